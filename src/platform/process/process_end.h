#pragma once

namespace tamberlo {

// Ends the process once everything it keeps is written, without the shared libraries' exit
// handlers. A SANE backend that stops its reader thread with an asynchronous cancel can leave a
// C library lock taken (the one strerror reads the locale under); p11-kit's exit handler, loaded
// with CUPS, waits for that lock and the finished process would never end. Under
// LeakSanitizer the leak check still runs first.
[[noreturn]] void EndProcess(int status);

}  // namespace tamberlo
