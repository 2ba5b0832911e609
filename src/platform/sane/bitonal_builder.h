#pragma once

// Turns the frames a scanner delivers (grey or colour, 1, 8 or 16 bits a sample, lines padded
// to bytes_per_line) into one black-and-white page for the scan file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/tiff/scan_file.h"

namespace tamberlo {

enum class FrameKind { Gray, Rgb, Red, Green, Blue };

struct FrameLayout {
  FrameKind kind = FrameKind::Gray;
  int depth = 8;
  int pixelsPerLine = 0;
  int bytesPerLine = 0;
};

class BitonalBuilder {
 public:
  // Adds one complete frame; a trailing partial line is dropped. Raises ComponentError for a
  // layout that cannot be read (unknown depth, lines shorter than their pixels).
  void AddFrame(const FrameLayout& layout, const std::uint8_t* data, std::size_t size);

  // The page made of the frames added since the last call; its height is 0 when no line came.
  scanfile::BitonalPage TakePage(double xResolution, double yResolution);

 private:
  void AddSingleBand(const FrameLayout& layout, const std::uint8_t* data, int lines);
  void AddColourBand(const FrameLayout& layout, const std::uint8_t* data, int lines);

  scanfile::BitonalPage page_;
  // Separate red, green and blue frames are summed here as weighted brightness until the
  // last one has come.
  std::vector<std::uint32_t> weighted_;
};

}  // namespace tamberlo
