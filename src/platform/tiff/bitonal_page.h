#pragma once

#include <cstdint>
#include <vector>

namespace tamberlo::scanfile {

// One page in memory: rows packed 8 pixels a byte, most significant bit first,
// (width + 7) / 8 bytes a row, a set bit is black.
struct BitonalPage {
  int width = 0;
  int height = 0;
  double xResolution = 200.0;  // dots per inch
  double yResolution = 200.0;
  std::vector<std::uint8_t> bits;
};

}  // namespace tamberlo::scanfile
