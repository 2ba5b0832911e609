#pragma once

#include <chrono>

namespace tamberlo::fax {

// The longest a server may stay silent in any one step (connect, a reply, a block of data)
// before it counts as unreachable.
inline constexpr std::chrono::seconds kHylafaxStepTimeout{5};

}  // namespace tamberlo::fax
