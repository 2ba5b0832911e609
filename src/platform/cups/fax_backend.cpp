// CUPS backend for the device URI "FAX:": the fax service's queue. Each job's document is put
// into the outbox directory named by FAX_OUTBOX (cupsd passes it from its SetEnv), as a new
// file readable by its owner only that appears complete or not at all.
#include <cups/backend.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno != EINTR) return false;
      if (put > 0) done += put;
    }
  }
}

std::string Extension() {
  const char* type = std::getenv("CONTENT_TYPE");
  return type != nullptr && std::strcmp(type, "application/pdf") == 0 ? ".pdf" : ".prn";
}

// Gives the finished temporary file its name without replacing a file of an earlier job with
// the same id (job ids start again with each new cupsd).
bool Publish(const std::string& temp, const std::string& stem, const std::string& extension) {
  for (int n = 1; n < 1000; ++n) {
    const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
    if (link(temp.c_str(), name.c_str()) == 0) return unlink(temp.c_str()) == 0;
    if (errno != EEXIST) break;
  }
  return false;
}

int Fail(const char* what, const std::string& temp = {}) {
  std::fprintf(stderr, "ERROR: %s: %s\n", what, std::strerror(errno));
  if (!temp.empty()) unlink(temp.c_str());
  return CUPS_BACKEND_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    std::puts("direct FAX \"Unknown\" \"Fax service outbox\"");
    return CUPS_BACKEND_OK;
  }
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  const char* outbox = std::getenv("FAX_OUTBOX");
  if (outbox == nullptr || *outbox == '\0') {
    errno = EINVAL;
    return Fail("FAX_OUTBOX is not set");
  }
  const int input = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
  if (input < 0) return Fail("cannot open the document");

  const std::string stem = std::string(outbox) + "/job-" + argv[1];
  std::string temp = std::string(outbox) + "/.job-" + argv[1] + ".XXXXXX";
  const int output = mkstemp(temp.data());  // mode 0600
  if (output < 0) return Fail("cannot create a file in the outbox");
  const bool written = CopyAll(input, output) && fsync(output) == 0;
  if (close(output) != 0 || !written) return Fail("cannot write the document", temp);
  if (!Publish(temp, stem, Extension())) return Fail("cannot name the document", temp);
  return CUPS_BACKEND_OK;
}
