#pragma once

#include <functional>

#include "common/component_error.h"

namespace tamberlo::testing {

// The number of the component error that call raises; 0 when it raises none.
inline int ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ComponentError& error) {
    return error.Number();
  }
  return errnum::kNone;
}

}  // namespace tamberlo::testing
