// The transports that end in a local folder: the outbox drop and the simulated fax line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "common/component_error.h"
#include "faxservice/backend/safe_folder.h"
#include "faxservice/backend/transports.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"
#include "faxservice/line/loopback_line.h"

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
  std::replace_if(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
  return text;
}

void WriteText(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0) throw ComponentError(faxerr::kLocalFailure, "Cannot write the job's description.");
    done += static_cast<std::size_t>(put);
  }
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
    // Both written before either is named, so a cancel never leaves one without the other.
    UnnamedFile pagesFile(folder_.Get(), [&](int fd) { CopyInto(work.Fd(), job.faxPages, fd); });
    UnnamedFile descriptionFile(folder_.Get(), [&](int fd) { WriteText(fd, description); });
    StopIfCanceled();
    const std::string pages = pagesFile.Name("job-" + std::to_string(job.id), ".tif");
    descriptionFile.Name(pages.substr(0, pages.size() - 4), ".txt");
    return FaxOfPages(job.pages) + " left in " + path_ + "/" + pages;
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
    return FaxOfPages(pages) + " received as " + path_ + "/" + name;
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
