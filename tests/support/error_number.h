#pragma once

#include "common/error_number.h"

namespace tamberlo::testing {

// The program's own helper, under the name the tests have always used for it.
using tamberlo::ErrorNumberOf;

}  // namespace tamberlo::testing
