/*
 * Ends the process through _exit, once the C library's buffered output is written.
 */
#include "platform/process/process_end.h"

#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tamberlo {

void EndProcess(int status) {
  // fflush(nullptr) flushes every open output stream; _exit alone would drop their buffered data.
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace tamberlo
