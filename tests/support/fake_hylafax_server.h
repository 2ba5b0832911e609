#pragma once
// A stand-in HylaFAX server for one session that records every byte it is sent, for tests of
// the client and of the backend: it answers like hfaxd unless told otherwise.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"

namespace tamberlo::testing {

inline constexpr char kGreeting[] =
    "220-fake server\r\n220-with a greeting of three lines\r\n220 ready.\r\n";

// A listening loopback socket on a port the kernel chose.
inline UniqueFd Listen(int& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd.Get(), 4) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port = ntohs(address.sin_port);
  return fd;
}

// A stand-in HylaFAX server for one session. It answers like hfaxd unless a reply is set for a
// command (by its first words); an empty reply makes it fall silent from there on.
class FakeServer {
 public:
  struct Reply {
    std::string command;
    std::string reply;
  };

  // `passiveHost` is the address its PASV reply names, as h1,h2,h3,h4.
  explicit FakeServer(std::string greeting = kGreeting, std::vector<Reply> replies = {},
                      std::string passiveHost = "127,0,0,1")
      : greeting_(std::move(greeting)),
        replies_(std::move(replies)),
        passiveHost_(std::move(passiveHost)),
        listener_(Listen(port_)),
        thread_([this] { Serve(); }) {}
  ~FakeServer() {
    stop_ = true;
    thread_.join();
  }

  int Port() const { return port_; }
  int Connections() const { return connections_; }
  // Sends `pid` SIGTERM when `command` arrives, before it is answered: cupsd canceling the job.
  void CancelOn(const std::string& command, pid_t pid) {
    std::lock_guard lock(mutex_);
    cancelOn_ = command;
    cancelPid_ = pid;
  }
  // Answers `command` only after `delay`: a server that takes its time (within the client's step).
  void HoldOn(const std::string& command, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    holdOn_ = command;
    holdFor_ = delay;
  }
  // Every byte the client sent on the control connection, and on the data connection.
  std::string Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::string Uploaded() const {
    std::lock_guard lock(mutex_);
    return uploaded_;
  }

 private:
  // Waits for `fd` to be readable, giving up when the test ends.
  bool Readable(int fd) const {
    while (!stop_) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 50) > 0) return true;
    }
    return false;
  }

  UniqueFd Accept(int listener) {
    if (!Readable(listener)) return {};
    return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  }

  void Say(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

  void Serve() {
    const UniqueFd session = Accept(listener_.Get());
    if (!session.Valid()) return;
    ++connections_;
    bool silent = greeting_.empty();
    if (!silent) Say(session.Get(), greeting_);
    std::string pending;
    char block[4096];
    while (Readable(session.Get())) {
      const ssize_t got = ::recv(session.Get(), block, sizeof block, 0);
      if (got <= 0) return;
      {
        std::lock_guard lock(mutex_);
        received_.append(block, static_cast<std::size_t>(got));
      }
      pending.append(block, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        const std::string command = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (!silent) silent = !Answer(session.Get(), command);
      }
    }
  }

  // Answers one command; false when the server falls silent.
  bool Answer(int session, const std::string& command) {
    std::chrono::milliseconds hold{0};
    {
      std::lock_guard lock(mutex_);
      if (cancelPid_ > 0 && command.rfind(cancelOn_, 0) == 0) ::kill(cancelPid_, SIGTERM);
      if (!holdOn_.empty() && command.rfind(holdOn_, 0) == 0) hold = holdFor_;
    }
    std::this_thread::sleep_for(hold);
    for (const Reply& set : replies_)
      if (command.rfind(set.command, 0) == 0) {
        Say(session, set.reply);
        return !set.reply.empty();
      }
    if (command == "EPSV") {
      data_ = Listen(dataPort_);
      Say(session,
          "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort_) + "|)\r\n");
    } else if (command == "PASV") {
      data_ = Listen(dataPort_);
      Say(session, "227 Entering Passive Mode (" + passiveHost_ + "," +
                       std::to_string(dataPort_ / 256) + "," + std::to_string(dataPort_ % 256) +
                       ")\r\n");
    } else if (command == "STOT") {
      Say(session, "150 FILE: /tmp/doc1.tif (Opening new data connection).\r\n");
      Receive(Accept(data_.Get()));
      Say(session, "226 Transfer complete (FILE: /tmp/doc1.tif).\r\n");
    } else if (command == "JSUBM") {
      Say(session, "200 Job 17 submitted.\r\n");
    } else if (command == "JPARM STATE") {
      Say(session, "213 SLEEPING\r\n");
    } else if (command == "JPARM STATUS") {
      Say(session, "213 Busy signal detected\r\n");
    } else {
      Say(session, command.rfind("JPARM", 0) == 0 ? "213 Set.\r\n" : "200 OK.\r\n");
    }
    return true;
  }

  void Receive(UniqueFd data) {
    char block[4096];
    ssize_t got;
    while (data.Valid() && Readable(data.Get()) &&
           (got = ::recv(data.Get(), block, sizeof block, 0)) > 0) {
      std::lock_guard lock(mutex_);
      uploaded_.append(block, static_cast<std::size_t>(got));
    }
  }

  const std::string greeting_;
  const std::vector<Reply> replies_;
  const std::string passiveHost_;
  int port_ = 0;
  UniqueFd listener_;
  int dataPort_ = 0;
  UniqueFd data_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string cancelOn_;
  pid_t cancelPid_ = 0;
  std::string holdOn_;
  std::chrono::milliseconds holdFor_{0};
  std::string received_;
  std::string uploaded_;
  std::thread thread_;
};

}  // namespace tamberlo::testing
