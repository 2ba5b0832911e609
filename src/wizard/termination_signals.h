#pragma once

namespace tamberlo {

// Holds SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) back from the calling
// thread and every thread it starts later. Call it first, before any other thread exists: a
// signal that no thread takes waits until the window's thread reads it, whatever action a
// library sets for it meanwhile (SANE backends reset SIGTERM's action in their reader threads).
void BlockTerminationSignals();

// From now on those signals close the wizard by its own road: open dialogs are answered as by
// Esc, and the window closes on its own thread, after a scan run in progress has ended.
void CloseOnTerminationSignals();

}  // namespace tamberlo
