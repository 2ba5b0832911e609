#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tamberlo::testing {

// A cupsd of the test's own, in a temporary directory, that this process's libcups and the
// programs it starts talk to (CUPS_SERVER) while the object lives. Its "FAX:" backend puts each
// job's document into Outbox(). Needs root, as cupsd runs the backend as root.
class PrivateCupsd {
 public:
  enum class Queues { FaxQueue, None };

  // Starts cupsd; with FaxQueue it has the queue "Fax" on "FAX:". Throws std::runtime_error
  // when cupsd does not come up.
  explicit PrivateCupsd(Queues queues = Queues::FaxQueue);
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // A raw, accepting queue. A URI scheme without a backend gets one that fails every job.
  void AddQueue(const std::string& name, const std::string& deviceUri);
  void RemoveQueue(const std::string& name);
  void RejectJobs(const std::string& name);
  // Stops cupsd; the clients keep pointing at its (now dead) socket.
  void Stop();
  // Suspends cupsd: its socket still accepts connections, but nothing answers. Stop() wakes it.
  void Freeze();

  const std::filesystem::path& Outbox() const { return outbox_; }
  const std::string& Server() const { return socket_; }
  // The finished documents in the outbox, by name.
  std::vector<std::filesystem::path> OutboxFiles() const;
  // OutboxFiles() once it holds at least count documents, or as it is after timeout.
  std::vector<std::filesystem::path> WaitForDocuments(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::string Run(const std::vector<std::string>& arguments) const;

  std::filesystem::path dir_;
  std::filesystem::path outbox_;
  std::string socket_;
  bool running_ = false;
  bool frozen_ = false;
  bool hadServer_ = false;
  std::string oldServer_;
};

}  // namespace tamberlo::testing
