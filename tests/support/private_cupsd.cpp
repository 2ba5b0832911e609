/*
 * Drives a private cupsd through the private-cupsd.sh script. The constructor runs "start" in a
 * fresh temp dir and points CUPS_SERVER and libcups at the socket path the script prints. The
 * destructor stops cupsd and restores CUPS_SERVER. Queue changes, release and stop each run one
 * script command. Jobs go in through lp, or through lp under runuser, and their state comes back
 * over IPP. Freeze and Thaw signal the pid the script wrote, and frozen_ lets Stop resume the
 * daemon before stopping it.
 */
#include "private_cupsd.h"

#include <cups/cups.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tamberlo::testing {
namespace fs = std::filesystem;

namespace {

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "tamberlo-cupsd.XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created directory's path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp dir");
  return pattern;
}

// Signals the cupsd whose pid the script wrote into dir.
void Signal(const fs::path& dir, int signal) {
  std::ifstream file(dir / "cupsd.pid");
  pid_t pid = 0;
  // A missing pid file, an unreadable pid, a pid of 0 or less, or a failed kill all throw, so kill
  // never gets a value that would signal a process group.
  if (!(file >> pid) || pid <= 0 || kill(pid, signal) != 0)
    throw std::runtime_error("cannot signal the private cupsd");
}

}  // namespace

PrivateCupsd::PrivateCupsd(Queues queues, const std::string& transport, const std::string& onlyUser,
                           const CupsdSettings& settings)
    : dir_(MakeTempDir()), outbox_(dir_ / "outbox") {
  std::vector<std::string> start = {"start", dir_.string(), "--owner", std::to_string(getpid())};
  if (queues == Queues::None) start.push_back("--no-queue");
  if (!transport.empty()) start.insert(start.end(), {"--transport", transport});
  if (!onlyUser.empty()) start.insert(start.end(), {"--only-user", onlyUser});
  for (const auto& [name, value] : settings.backendEnvironment)
    start.insert(start.end(), {"--setenv", name, value});
  if (settings.debugLog) start.insert(start.end(), {"--log-level", "debug"});
  // The destructor does not run for a throwing constructor, so a failed start is followed here by
  // "stop" and removal of the temp dir before the error is rethrown.
  try {
    socket_ = Run(start);
  } catch (...) {
    Run({"stop", dir_.string()});
    fs::remove_all(dir_);
    throw;
  }
  running_ = true;
  // The previous CUPS_SERVER is kept so the destructor can put it back, or unset the variable if
  // there was none.
  if (const char* old = std::getenv("CUPS_SERVER")) {
    hadServer_ = true;
    oldServer_ = old;
  }
  setenv("CUPS_SERVER", socket_.c_str(), 1);
  cupsSetServer(socket_.c_str());  // libcups keeps the server it read first
}

PrivateCupsd::~PrivateCupsd() {
  Stop();
  if (hadServer_)
    setenv("CUPS_SERVER", oldServer_.c_str(), 1);
  else
    unsetenv("CUPS_SERVER");
  // Passing nullptr returns libcups to its default choice of server.
  cupsSetServer(nullptr);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void PrivateCupsd::AddQueue(const std::string& name, const std::string& deviceUri) {
  Run({"add-queue", dir_.string(), name, deviceUri});
}

void PrivateCupsd::RemoveQueue(const std::string& name) {
  Run({"remove-queue", dir_.string(), name});
}

void PrivateCupsd::RejectJobs(const std::string& name) { Run({"reject", dir_.string(), name}); }

void PrivateCupsd::Stop() {
  // running_ is cleared first so that a second Stop, or the destructor after an explicit Stop,
  // does nothing. A frozen cupsd is continued before the stop command runs.
  if (!running_) return;
  running_ = false;
  if (frozen_) Signal(dir_, SIGCONT);
  frozen_ = false;
  Run({"stop", dir_.string()});
}

void PrivateCupsd::Freeze() {
  Signal(dir_, SIGSTOP);
  frozen_ = true;
}

void PrivateCupsd::Thaw() {
  Signal(dir_, SIGCONT);
  frozen_ = false;
}

void PrivateCupsd::SetTransport(const std::string& value) {
  Run({"transport", dir_.string(), "Fax", value});
}

int PrivateCupsd::Submit(const std::string& file, const std::vector<std::string>& lpArguments) {
  return Print("lp", {}, file, lpArguments);
}

int PrivateCupsd::SubmitAs(const std::string& user, const std::string& file,
                           const std::vector<std::string>& lpArguments) {
  // This leaves mode 0711: others may pass through to the socket but cannot list the folder.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  return Print("runuser", {"-u", QString::fromStdString(user), "--", "lp"}, file, lpArguments);
}

int PrivateCupsd::Print(const QString& program, QStringList arguments, const std::string& file,
                        const std::vector<std::string>& lpArguments) {
  // "-d Fax" picks the queue, and "--" keeps a file name that starts with a dash from being read
  // as an option.
  arguments << "-d"
            << "Fax";
  for (const std::string& argument : lpArguments) arguments << QString::fromStdString(argument);
  arguments << "--" << QString::fromStdString(file);
  QProcess lp;
  lp.start(program, arguments);
  if (!lp.waitForFinished(30000) || lp.exitCode() != 0)
    throw std::runtime_error("lp failed: " + lp.readAllStandardError().toStdString());
  // "request id is Fax-12 (1 file(s))"
  const QString said = QString::fromLocal8Bit(lp.readAllStandardOutput());
  // The first "Fax-N" in lp's output gives the id; for the example above, 12.
  const QRegularExpressionMatch id = QRegularExpression("Fax-(\\d+)").match(said);
  if (!id.hasMatch()) throw std::runtime_error("lp named no job: " + said.toStdString());
  return id.captured(1).toInt();
}

void PrivateCupsd::Release(int job, const std::string& number) {
  Run({"release", dir_.string(), std::to_string(job), number});
}

JobStatus PrivateCupsd::Status(int job) const {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // cupsDoRequest frees the request, and unique_ptr frees the answer. With no answer, the status
  // keeps its defaults, including state 0.
  std::unique_ptr<ipp_t, decltype(&ippDelete)> answer(
      cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"), &ippDelete);
  JobStatus status;
  if (!answer) return status;
  status.state = ippGetInteger(ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM), 0);
  // Message and pages are set only when the answer carries them; otherwise they stay empty and 0.
  if (ipp_attribute_t* message =
          ippFindAttribute(answer.get(), "job-printer-state-message", IPP_TAG_TEXT))
    status.message = ippGetString(message, 0, nullptr);
  if (ipp_attribute_t* pages =
          ippFindAttribute(answer.get(), "job-impressions-completed", IPP_TAG_INTEGER))
    status.pages = ippGetInteger(pages, 0);
  return status;
}

JobStatus PrivateCupsd::WaitForState(int job, int state, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  JobStatus status = Status(job);
  // Polls every 50 ms; the status is read at least once even with a zero timeout.
  while (status.state != state && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = Status(job);
  }
  return status;
}

int PrivateCupsd::WaitForHeldJob(std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // A do-while loop means a zero timeout still looks once. The first held job in the list cupsd
  // returns wins.
  do {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "Fax", 0, CUPS_WHICHJOBS_ACTIVE);
    int held = 0;
    for (int i = 0; i < count && held == 0; ++i)
      if (jobs[i].state == IPP_JSTATE_HELD) held = jobs[i].id;
    cupsFreeJobs(count, jobs);
    if (held != 0) return held;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

std::vector<fs::path> PrivateCupsd::OutboxFiles() const {
  std::vector<fs::path> files;
  std::error_code missing;
  for (const fs::directory_entry& entry : fs::directory_iterator(outbox_, missing))
    if (entry.path().filename().string().front() != '.') files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> PrivateCupsd::WaitForDocuments(std::size_t count,
                                                     std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // A job's description is reserved empty and written once its pages have their name too.
  const auto whole = [](const std::vector<fs::path>& found) {
    std::error_code gone;
    // Any zero-length file is a description that is still reserved, so the wait goes on.
    return std::none_of(found.begin(), found.end(),
                        [&](const fs::path& file) { return fs::file_size(file, gone) == 0; });
  };
  std::vector<fs::path> files = OutboxFiles();
  while ((files.size() < count || !whole(files)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    files = OutboxFiles();
  }
  return files;
}

std::string PrivateCupsd::Run(const std::vector<std::string>& arguments) const {
  QProcess script;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The script gets the full system environment plus FAX_BACKEND; both it and the script path are
  // build-time macros.
  environment.insert("FAX_BACKEND", TAMBERLO_FAX_BACKEND);
  script.setProcessEnvironment(environment);
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  script.start(TAMBERLO_PRIVATE_CUPSD_SCRIPT, list);
  // A crash, a timeout or a nonzero exit throws with the command name and its stderr. Otherwise
  // the trimmed stdout is returned, which is how "start" hands back the socket path.
  if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit ||
      script.exitCode() != 0)
    throw std::runtime_error("private-cupsd.sh " + arguments.front() +
                             " failed: " + script.readAllStandardError().toStdString());
  return script.readAllStandardOutput().trimmed().toStdString();
}

}  // namespace tamberlo::testing
