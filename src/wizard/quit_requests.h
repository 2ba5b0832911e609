#pragma once

#include "components/quit_requests.h"

namespace tamberlo {

// From now on each request closes the wizard by its own road: open dialogs are answered as by
// Esc, and the window closes on its own thread, after a scan run in progress has ended.
void CloseOnQuitRequests(QuitRequests& requests);

}  // namespace tamberlo
