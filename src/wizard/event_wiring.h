#pragma once

namespace tamberlo {

class frmVellumor;

// Connects the window's events to their handlers, each under the top-level error guard.
void ConnectEvents(frmVellumor& window);

}  // namespace tamberlo
