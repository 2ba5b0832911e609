#pragma once
// The tests' SIP answering endpoint (tests/support/sip_answerer) as a child process: started
// with a mode, its port read from its first line, its events read from its log, stopped by pid.
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tamberlo::testing {

struct SipAnswererOptions {
  std::string mode;
  std::string password;  // auth401: the one it takes
  std::string received;  // where its fax end writes the pages; none: it hangs up after answering
  double loss = 0;       // share of the media's datagrams a shim drops both ways
};

class SipAnswerer {
 public:
  explicit SipAnswerer(const SipAnswererOptions& options) {
    char folder[] = "/tmp/tamberlo-sip-answerer-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    log_ = folder_ / "events";
    std::vector<std::string> arguments = {TAMBERLO_SIP_ANSWERER, "--mode", options.mode};
    if (!options.received.empty())
      arguments.insert(arguments.end(), {"--received", options.received});
    if (options.loss > 0)
      arguments.insert(arguments.end(), {"--loss", std::to_string(options.loss)});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The password goes in the environment: a process's arguments are anybody's to read.
    std::vector<std::string> variables = {"SIP_ANSWERER_PASSWORD=" + options.password};
    for (char** variable = environ; *variable != nullptr; ++variable)
      if (std::string_view(*variable).rfind("SIP_ANSWERER_PASSWORD=", 0) != 0)
        variables.push_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0 && WaitFor("port", std::chrono::seconds(5)))
      port_ = std::stoi(Events().front().substr(5));
  }
  SipAnswerer(const SipAnswerer&) = delete;
  SipAnswerer& operator=(const SipAnswerer&) = delete;
  ~SipAnswerer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // 0 when it did not start.
  int Port() const { return port_; }

  // Its events so far, one a line: "invite REQUEST-URI from FROM-URI", "challenged", "auth ok",
  // "auth refused", "ringing", "answered", "audio PCMU", "reinvite sent", "reinvite received",
  // "reinvite refused", "t38", "cancel", "bye", "bye sent", "pages N", "fax ok" / "fax failed:
  // ...", and with a loss share "loss SHARE" and at the end "relayed N dropped M".
  std::vector<std::string> Events() const {
    std::vector<std::string> lines;
    std::ifstream log(log_);
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  bool Saw(const std::string& event) const {
    for (const std::string& line : Events())
      if (line.rfind(event, 0) == 0) return true;
    return false;
  }

  // Whether an event starting with `event` shows within `bound`.
  bool WaitFor(const std::string& event, std::chrono::milliseconds bound) const {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!Saw(event)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path log_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace tamberlo::testing
