#pragma once

#include <memory>

#include "components/quit_requests.h"

namespace tamberlo {

// Holds SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) back from the calling
// thread and every thread it starts later. Call it first, before any other thread exists: a
// signal that no thread takes waits until the window's thread reads it, whatever action a
// library sets for it meanwhile (SANE backends reset SIGTERM's action in their reader threads).
void BlockTerminationSignals();

// Those signals, read on the calling thread, as requests to end the program.
std::unique_ptr<QuitRequests> MakeSignalQuitRequests();

}  // namespace tamberlo
