/*
 * Runs a private HylaFAX server for tests through private-hylafax.sh, spawned with posix_spawn.
 * The object takes a temp dir as its spool and a free loopback port. It starts the server when
 * constructed and stops it when destroyed. DenyUser edits the spool's hosts.hfaxd, while JobFile
 * and JobDocument read a job's queue file from sendq or doneq.
 */
#include "private_hylafax.h"

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace tamberlo::testing {
namespace fs = std::filesystem;

namespace {

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "tamberlo-hylafax.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp dir");
  return pattern;
}

// A loopback port nobody listens on now: the kernel's choice for a socket bound to port 0.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // With sin_port left 0, bind picks a port, and getsockname writes it back into address.
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("cannot find a free loopback port");
  return ntohs(address.sin_port);
}

}  // namespace

bool CanRunHylafax() { return ::geteuid() == 0; }

PrivateHylafax::PrivateHylafax() : dir_(MakeTempDir()), spool_(dir_), port_(FreeLoopbackPort()) {
  try {
    Start();
  } catch (...) {
    // The destructor does not run for a throwing constructor, so "stop" runs here without the
    // port, and the temp dir is removed before rethrowing.
    Run("stop", false);
    fs::remove_all(dir_);
    throw;
  }
}

PrivateHylafax::~PrivateHylafax() {
  Stop();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void PrivateHylafax::Start() {
  if (running_) return;
  Run("start", true);
  running_ = true;
}

void PrivateHylafax::Stop() {
  if (!running_) return;
  running_ = false;
  Run("stop", false);
}

void PrivateHylafax::DenyUser(const std::string& user) {
  // The first matching line decides, so the refusal goes in front; rewriting the file in place
  // keeps the owner and mode the server insists on.
  const fs::path hosts = spool_ / "etc" / "hosts.hfaxd";
  // The refusal is "!" followed by the user, anchored at the start of the line and ending at "@".
  // The old contents are read in full before the truncating write.
  std::string lines = "!^" + user + "@\n";
  {
    std::ifstream old(hosts);
    lines.append(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>());
  }
  std::ofstream(hosts, std::ios::trunc) << lines;
}

std::map<std::string, std::string> PrivateHylafax::JobFile(const std::string& jobId) const {
  std::map<std::string, std::string> fields;
  // sendq is read before doneq, and the first queue whose file yields any field wins; a job in
  // neither gives an empty map. emplace keeps the first value of a repeated key, and lines without
  // a colon are skipped.
  for (const char* queue : {"sendq", "doneq"}) {
    std::ifstream file(spool_ / queue / ("q" + jobId));
    std::string line;
    while (std::getline(file, line)) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) fields.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    if (!fields.empty()) break;
  }
  return fields;
}

fs::path PrivateHylafax::JobDocument(const std::string& jobId) const {
  const auto fields = JobFile(jobId);
  const auto tiff = fields.find("tiff");
  if (tiff == fields.end()) return {};
  // The document is the text after the last "::", taken relative to the spool: a tiff value of
  // "0::docq/doc7.tif" gives spool/docq/doc7.tif.
  const std::size_t at = tiff->second.rfind("::");
  return at == std::string::npos ? fs::path() : spool_ / tiff->second.substr(at + 2);
}

void PrivateHylafax::Run(const std::string& command, bool withPort) const {
  std::vector<std::string> arguments = {TAMBERLO_PRIVATE_HYLAFAX_SCRIPT, command, dir_.string()};
  if (withPort) {
    arguments.push_back(std::to_string(port_));
    arguments.push_back("--owner");
    arguments.push_back(std::to_string(::getpid()));
  }
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, so those must stay alive until the spawn; exec
  // needs the terminating nullptr.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot run private-hylafax.sh");
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("private-hylafax.sh " + command + " failed (see " +
                             (spool_ / "log" / "daemons.out").string() + ")");
}

}  // namespace tamberlo::testing
