// The transports that end in a local folder: the outbox drop and the simulated fax line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/component_error.h"
#include "faxservice/backend/safe_folder.h"
#include "faxservice/backend/transports.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"
#include "faxservice/line/loopback_line.h"
#include "faxservice/message/job_message.h"

namespace tamberlo::fax {
namespace {

UniqueFd OpenIn(int folder, const std::string& name) {
  UniqueFd file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.Valid())
    throw ComponentError(faxerr::kLocalFailure, "Cannot open the fax pages of the job.");
  return file;
}

void CopyInto(int folder, const std::string& name, int to) {
  const UniqueFd from = OpenIn(folder, name);
  CopyAll(from.Get(), to);
}

// A value on one line of its own: the title is the job's to choose.
std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
  return text;
}

constexpr int kMaxStems = 1000;

// Names the job's pages STEM.tif and its description STEM.txt under the first stem of base,
// base-2, ... where both names are free. Others may write to a shared folder, and a name they
// planted must never pair the job's pages with a description not its own, nor its description
// with other pages: the .txt is reserved empty first, the .tif named next (the reservation
// given back when that name is taken), and the description goes into the reserved file, in
// one write, once both names are the job's. Returns the stem.
std::string PublishPair(int folder, UnnamedFile& pages, const std::string& base,
                        const std::string& description) {
  for (int n = 1; n <= kMaxStems; ++n) {
    const std::string stem = base + (n == 1 ? "" : "-" + std::to_string(n));
    const std::string text = stem + ".txt";
    const UniqueFd reserved(
        openat(folder, text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!reserved.Valid() && errno == EEXIST) continue;
    if (!reserved.Valid())
      throw ComponentError(faxerr::kLocalFailure, "Cannot make the job's description.");
    if (!pages.TryName(stem + ".tif")) {
      unlinkat(folder, text.c_str(), 0);
      continue;
    }
    const ssize_t put = write(reserved.Get(), description.data(), description.size());
    if (put != static_cast<ssize_t>(description.size()) || fsync(reserved.Get()) != 0) {
      unlinkat(folder, (stem + ".tif").c_str(), 0);
      unlinkat(folder, text.c_str(), 0);
      throw ComponentError(faxerr::kLocalFailure, "Cannot write the job's description.");
    }
    return stem;
  }
  throw ComponentError(faxerr::kLocalFailure, "No free names for " + base + ".tif and .txt.");
}

// The fax pages as job-N.tif and a description beside them as job-N.txt (key=value lines),
// for gateways that pick them up.
class OutboxTransport : public Transport {
 public:
  OutboxTransport(std::string path, UniqueFd folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}

  std::string Send(const FaxJob& job, const WorkFolder& work) override {
    const std::string description = "number=" + job.number + "\nowner=" + OneLine(job.owner) +
                                    "\ntitle=" + OneLine(job.title) +
                                    "\npages=" + std::to_string(job.pages) + "\n";
    // The pages are whole before they are named, so a cancel never leaves a part of them.
    UnnamedFile pagesFile(folder_.Get(), [&](int fd) { CopyInto(work.Fd(), job.faxPages, fd); });
    StopIfCanceled();
    const std::string stem =
        PublishPair(folder_.Get(), pagesFile, "job-" + std::to_string(job.id), description);
    return DeliveredMessage({job.pages, FaxDelivery::LeftIn, path_ + "/" + stem + ".tif"});
  }

 private:
  std::string path_;
  UniqueFd folder_;
};

// Sends the pages through a fax session in memory to a virtual receiving machine, whose
// received fax appears in the folder as fax-N.tif.
class LoopbackTransport : public Transport {
 public:
  LoopbackTransport(std::string path, UniqueFd folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}

  std::string Send(const FaxJob& job, const WorkFolder& work) override {
    const std::string received = "received.tif";
    const int pages = SendOverLoopbackLine(work.PathOf(job.faxPages), work.PathOf(received));
    const std::string name = PublishFile(folder_.Get(), "fax-" + std::to_string(job.id), ".tif",
                                         [&](int fd) { CopyInto(work.Fd(), received, fd); });
    return DeliveredMessage({pages, FaxDelivery::ReceivedAs, path_ + "/" + name});
  }

 private:
  std::string path_;
  UniqueFd folder_;
};

}  // namespace

std::unique_ptr<Transport> MakeOutboxTransport(const std::string& folder, const Identity& writer) {
  return std::make_unique<OutboxTransport>(folder, OpenSafeFolder(folder, writer.uid));
}

std::unique_ptr<Transport> MakeLoopbackTransport(const std::string& folder,
                                                 const Identity& writer) {
  return std::make_unique<LoopbackTransport>(folder, OpenSafeFolder(folder, writer.uid));
}

}  // namespace tamberlo::fax
