// bench_fax_pages <document> <fax pages to create>: fine, Group 4; prints the pages written.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/component_error.h"
#include "faxservice/pages/fax_pages.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <document> <fax pages>\n", argv[0]);
    return 2;
  }
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int out = open(argv[2], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  int pages = 0;
  const bool made = tamberlo::IgnoringErrors([&] {
    pages = tamberlo::fax::MakeFaxPages(in, out, tamberlo::fax::FaxResolution::Fine,
                                        tamberlo::fax::FaxCoding::G4);
  });
  std::printf("%d\n", pages);
  return made ? 0 : 1;
}
