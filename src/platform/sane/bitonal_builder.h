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

// How grey becomes black and white. 1-bit frames (the device's own line art) are kept as they
// come whatever is chosen here.
struct Binarization {
  enum class Method {
    Text,   // a threshold that follows the local background, for documents
    Photo,  // error diffusion, so that shades survive as dot density
    Fixed,  // one threshold for the whole page
  };
  Method method = Method::Text;
  // 0..100, 50 neutral; higher makes the page darker (more turns black).
  int level = 50;
};

class BitonalBuilder {
 public:
  explicit BitonalBuilder(Binarization binarization = {});

  // Adds one complete frame; a trailing partial line is dropped. Raises ComponentError for a
  // layout that cannot be read (unknown depth, lines shorter than their pixels).
  void AddFrame(const FrameLayout& layout, const std::uint8_t* data, std::size_t size);

  // The page made of the frames added since the last call; its height is 0 when no line came.
  // The resolution sets the size of the neighbourhood the Text method looks at.
  scanfile::BitonalPage TakePage(double xResolution, double yResolution);

 private:
  void AddLineArt(const FrameLayout& layout, const std::uint8_t* data, int lines);
  void AddSingleBand(const FrameLayout& layout, const std::uint8_t* data, int lines);
  void AddColourBand(const FrameLayout& layout, const std::uint8_t* data, int lines);

  Binarization binarization_;
  scanfile::BitonalPage page_;
  // Brightness 0..255 of each pixel, weighted by kFullWeight, until the page is taken; separate
  // red, green and blue frames are summed here until the last one has come. Empty when the page
  // came as line art.
  std::vector<std::uint32_t> weighted_;
  int pendingBands_ = 0;  // separate colour frames summed so far
};

}  // namespace tamberlo
