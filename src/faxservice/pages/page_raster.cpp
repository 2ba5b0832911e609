#include "faxservice/pages/page_raster.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/component_error.h"
#include "common/fd_io.h"
#include "common/unique_fd.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

constexpr const char* kPdftoppm = "/usr/bin/pdftoppm";
constexpr rlim_t kCpuSeconds = 60;
constexpr rlim_t kAddressSpace = 1024ull << 20;
constexpr int kChildPdfFd = 3;

[[noreturn]] void Unreadable(const std::string& reason) {
  throw ComponentError(faxerr::kUnreadableDocument, reason);
}

// Numbers for the command line, with a point whatever the locale.
std::string Decimal(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, end.ptr);
}

// In the child, between fork and exec: only system calls.
[[noreturn]] void RunPdftoppm(int pdf, int out, char* const* argv) {
  const rlimit cpu{kCpuSeconds, kCpuSeconds};
  const rlimit space{kAddressSpace, kAddressSpace};
  const rlimit files{0, 0};
  // Out of the way first: the document may be on descriptor 0 (a backend's standard input).
  const int pdfCopy = fcntl(pdf, F_DUPFD, 10);
  const int outCopy = fcntl(out, F_DUPFD, 10);
  const int devNull = open("/dev/null", O_RDWR);
  if (setrlimit(RLIMIT_CPU, &cpu) != 0 || setrlimit(RLIMIT_AS, &space) != 0 ||
      setrlimit(RLIMIT_FSIZE, &files) != 0 || pdfCopy < 0 || outCopy < 0 || devNull < 0 ||
      dup2(devNull, 0) < 0 || dup2(outCopy, 1) < 0 || dup2(devNull, 2) < 0 ||
      dup2(pdfCopy, kChildPdfFd) < 0)
    _exit(127);
  char* const env[] = {nullptr};
  ExecChildOfJob(kPdftoppm, argv, env, kChildPdfFd + 1);
}

// A PGM header: "P5", width, height and the largest value (255), each after white space, then
// one white space byte.
bool ReadPgmHeader(int fd, std::uint32_t& width, std::uint32_t& height) {
  std::string text;
  char c = 0;
  int fields = 0;
  bool inField = false;
  while (fields < 4 && text.size() < 64) {
    if (!ReadAll(fd, &c, 1)) return false;
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!space) text += c;
    if (space && inField) {
      ++fields;
      text += ' ';
    }
    inField = !space;
  }
  unsigned long w = 0;
  unsigned long h = 0;
  unsigned long largest = 0;
  char magic[3] = {};
  if (std::sscanf(text.c_str(), "%2s %lu %lu %lu", magic, &w, &h, &largest) != 4 ||
      std::string(magic) != "P5" || largest != 255)
    return false;
  if (w > limits::kMaxSide || h > limits::kMaxSide) return false;
  width = static_cast<std::uint32_t>(w);
  height = static_cast<std::uint32_t>(h);
  return true;
}

// pdftoppm draws in grey without smoothing, so every sample is black or white; its own
// black-and-white mode draws rules of one or two points one pixel thin.
Bitmap ReadPgm(int fd) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!ReadPgmHeader(fd, width, height)) Unreadable("a page of the PDF cannot be drawn");
  CheckPageSize(width, height);
  Bitmap page = Bitmap::White(width, height);
  std::vector<std::uint8_t> samples(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (!ReadAll(fd, samples.data(), samples.size()))
      Unreadable("a page of the PDF cannot be drawn");
    std::uint8_t* row = page.Row(y);
    for (std::uint32_t x = 0; x < width; ++x)
      if (samples[x] < 128) row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
  }
  return page;
}

bool ChildSucceeded(pid_t child) {
  int status = 0;
  return IgnoringErrors([&] { status = WaitForChildOfJob(child); }) && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

Bitmap RasterisePdfPage(int pdf, int number, double xDpi, double yDpi) {
  const std::string page = std::to_string(number);
  // Opened anew by pdftoppm, so that its reading moves no offset the caller's reader relies on;
  // the page maker hands over only documents this user may open so.
  const std::string input = "/dev/fd/" + std::to_string(kChildPdfFd);
  std::vector<std::string> args = {
      "pdftoppm", "-q", "-gray", "-aa",         "no",  "-aaVector",   "no",          "-f", page,
      "-l",       page, "-rx",   Decimal(xDpi), "-ry", Decimal(yDpi), "-singlefile", input};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    throw ComponentError(faxerr::kLocalFailure, "cannot start pdftoppm");
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  // Ended by pid when the job is canceled.
  const pid_t child = ForkChildOfJob(SIGKILL);
  if (child == 0) RunPdftoppm(pdf, writeEnd.Get(), argv.data());
  writeEnd.Reset(-1);

  Bitmap drawn;
  const bool read = IgnoringErrors([&] { drawn = ReadPgm(readEnd.Get()); });
  // The child is ended and reaped whatever it sent, so that none is left behind.
  readEnd.Reset(-1);
  if (!read) kill(child, SIGKILL);
  if (!ChildSucceeded(child) || !read) Unreadable("page " + page + " of the PDF cannot be drawn");
  drawn.xDpi = xDpi;
  drawn.yDpi = yDpi;
  return drawn;
}

}  // namespace tamberlo::fax
