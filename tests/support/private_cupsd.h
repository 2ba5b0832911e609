#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QStringList>

namespace tamberlo::testing {

// A job as cupsd reports it.
struct JobStatus {
  int state = 0;        // IPP job-state: 3 pending, 4 held, 5 processing, 7 canceled, 9 completed
  std::string message;  // job-printer-state-message: the backend's last INFO or ERROR line
  int pages = 0;        // job-impressions-completed: the fax pages the backend counted
};

// What a cupsd is started with beyond its queue: variables it passes to the backends it runs
// (SetEnv in cups-files.conf), and debug logging into ErrorLog().
struct CupsdSettings {
  std::vector<std::pair<std::string, std::string>> backendEnvironment;
  bool debugLog = false;
};

// A cupsd of the test's own, in a temporary directory, that this process's libcups and the
// programs it starts talk to (CUPS_SERVER) while the object lives. Its queue "Fax" on "FAX:"
// sends through the fax backend; by default into Outbox() as fax pages and a description.
// Needs root, as cupsd runs the backend as root.
class PrivateCupsd {
 public:
  enum class Queues { FaxQueue, None };

  // Starts cupsd; with FaxQueue it has the queue "Fax" on "FAX:" sending through `transport`
  // (empty: into Outbox()) under the policy "tamberlo-fax". With `onlyUser`, only that user and
  // root reach it, as the demo's cupsd. Throws std::runtime_error when cupsd does not come up.
  explicit PrivateCupsd(Queues queues = Queues::FaxQueue, const std::string& transport = {},
                        const std::string& onlyUser = {}, const CupsdSettings& settings = {});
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
  // Wakes a frozen cupsd; it then answers what waited for it. May be called from another thread.
  void Thaw();
  // Sets the fax queue's transport; empty removes it.
  void SetTransport(const std::string& value);

  // Prints a file to the fax queue with `lp` and these further arguments ("-o", "phone=..."; a
  // value with spaces in quotes, as lp reads options); returns the job id.
  int Submit(const std::string& file, const std::vector<std::string>& lpArguments = {});
  // As Submit, with `lp` run as the account `user`, as an ordinary user prints; the folder of
  // cupsd's socket is opened for passing through (0711) so that the user reaches it.
  int SubmitAs(const std::string& user, const std::string& file,
               const std::vector<std::string>& lpArguments = {});
  // Does what the addressing window does for a held fax: gives it its number and releases it.
  void Release(int job, const std::string& number);
  JobStatus Status(int job) const;
  // The job's status once it is in `state`, or as it is after timeout.
  JobStatus WaitForState(int job, int state,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The id of the first held job of the fax queue, once there is one; 0 after timeout.
  int WaitForHeldJob(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  const std::filesystem::path& Outbox() const { return outbox_; }
  // cupsd's log, where the backends' status lines go too.
  std::filesystem::path ErrorLog() const { return dir_ / "log" / "error_log"; }
  const std::string& Server() const { return socket_; }
  // The finished documents in the outbox, by name (the fax pages, job-N.tif, and their
  // description, job-N.txt).
  std::vector<std::filesystem::path> OutboxFiles() const;
  // OutboxFiles() once it holds at least count documents, or as it is after timeout.
  std::vector<std::filesystem::path> WaitForDocuments(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::string Run(const std::vector<std::string>& arguments) const;
  int Print(const QString& program, QStringList arguments, const std::string& file,
            const std::vector<std::string>& lpArguments);

  std::filesystem::path dir_;
  std::filesystem::path outbox_;
  std::string socket_;
  bool running_ = false;
  std::atomic<bool> frozen_ = false;
  bool hadServer_ = false;
  std::string oldServer_;
};

}  // namespace tamberlo::testing
