#pragma once

#include "common/component_error.h"

namespace tamberlo {

// Shows a component error that no procedure handled, and leaves the wizard usable.
void ReportUnhandledError(int number);

// The top of every event handler: a component error that reaches it is reported once, here, and
// never ends the program.
template <class Handler>
void HandleEvent(Handler&& handler) {
  try {
    handler();
  } catch (const ComponentError& e) {
    ReportUnhandledError(e.Number());
  }
}

}  // namespace tamberlo
