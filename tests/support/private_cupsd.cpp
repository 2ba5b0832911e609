#include "private_cupsd.h"

#include <cups/cups.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tamberlo::testing {
namespace fs = std::filesystem;

namespace {

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "tamberlo-cupsd.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp dir");
  return pattern;
}

// Signals the cupsd whose pid the script wrote into dir.
void Signal(const fs::path& dir, int signal) {
  std::ifstream file(dir / "cupsd.pid");
  pid_t pid = 0;
  if (!(file >> pid) || pid <= 0 || kill(pid, signal) != 0)
    throw std::runtime_error("cannot signal the private cupsd");
}

}  // namespace

PrivateCupsd::PrivateCupsd(Queues queues) : dir_(MakeTempDir()), outbox_(dir_ / "outbox") {
  std::vector<std::string> start = {"start", dir_.string(), "--owner", std::to_string(getpid())};
  if (queues == Queues::None) start.push_back("--no-queue");
  try {
    socket_ = Run(start);
  } catch (...) {
    Run({"stop", dir_.string()});
    fs::remove_all(dir_);
    throw;
  }
  running_ = true;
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
  std::vector<fs::path> files = OutboxFiles();
  while (files.size() < count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    files = OutboxFiles();
  }
  return files;
}

std::string PrivateCupsd::Run(const std::vector<std::string>& arguments) const {
  QProcess script;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("FAX_BACKEND", TAMBERLO_FAX_BACKEND);
  script.setProcessEnvironment(environment);
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  script.start(TAMBERLO_PRIVATE_CUPSD_SCRIPT, list);
  if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit ||
      script.exitCode() != 0)
    throw std::runtime_error("private-cupsd.sh " + arguments.front() +
                             " failed: " + script.readAllStandardError().toStdString());
  return script.readAllStandardOutput().trimmed().toStdString();
}

}  // namespace tamberlo::testing
