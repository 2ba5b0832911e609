#pragma once

#include "common/component_error.h"

namespace tamberlo {

// The number of the component error that `call` raises; errnum::kNone when it raises none. The
// one way a failure becomes a number: to cross to another thread, or for a test to check it.
template <class Call>
int ErrorNumberOf(Call&& call) {
  try {
    call();
  } catch (const ComponentError& error) {
    return error.Number();
  }
  return errnum::kNone;
}

}  // namespace tamberlo
