#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tamberlo::testing {

// A HylaFAX server of the test's own: a spool in a temporary directory, its queue manager and
// client-protocol server on 127.0.0.1 at a free port, started and stopped by pid. No modem, so
// a submitted job waits in sendq/ until its kill time. Needs root (the daemons insist on it).
class PrivateHylafax {
 public:
  // Lays out the spool and starts the server; throws std::runtime_error when it does not come up.
  PrivateHylafax();
  ~PrivateHylafax();
  PrivateHylafax(const PrivateHylafax&) = delete;
  PrivateHylafax& operator=(const PrivateHylafax&) = delete;

  // Starts the server again on the same port and spool, after Stop().
  void Start();
  // Stops both daemons; the port refuses connections until Start().
  void Stop();

  // From now on the server refuses logins of `user` (a line of hosts.hfaxd).
  void DenyUser(const std::string& user);

  int Port() const { return port_; }
  const std::filesystem::path& Spool() const { return spool_; }
  // The job's description in the spool (sendq/qN while queued, doneq/qN once done or failed),
  // as its "name:value" lines; empty when there is no such job.
  std::map<std::string, std::string> JobFile(const std::string& jobId) const;
  // The path of a document the server keeps, from the job's "tiff:" line ("docq/doc3.tif.7").
  std::filesystem::path JobDocument(const std::string& jobId) const;

 private:
  void Run(const std::string& command, bool withPort) const;

  std::filesystem::path dir_;
  std::filesystem::path spool_;
  int port_ = 0;
  bool running_ = false;
};

// True when the daemons can be started here (the process runs as root).
bool CanRunHylafax();

}  // namespace tamberlo::testing
