#pragma once

#include "common/component_error.h"

namespace tamberlo::testing {

// The number of the component error that `call` raises; errnum::kNone when it raises none. The
// one way tests look at a failure's number.
template <class Call>
int ErrorNumberOf(Call&& call) {
  try {
    call();
  } catch (const ComponentError& error) {
    return error.Number();
  }
  return errnum::kNone;
}

}  // namespace tamberlo::testing
