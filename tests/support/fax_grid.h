#pragma once

#include <string>
#include <vector>

#include "bilevel_tiff.h"

namespace tamberlo::testing {

// The pages of a document (PDF or TIFF) as the fax service puts them on the fax grid (fine
// resolution, Group 4), decoded; made in outDir.
std::vector<BilevelPage> FaxGridPages(const std::string& document, const std::string& outDir);

// Pixel for pixel; the bits that pad a row to whole bytes are not pixels.
bool SamePixels(const BilevelPage& a, const BilevelPage& b);

// An area of an A4 page in points from its lower left corner, as PDF and PostScript measure.
struct PointArea {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

// The share of black pixels in where `area` of an A4 page lands on its fax page (fine
// resolution, the page centred on the 1728 dots of the line).
double InkShare(const BilevelPage& faxPage, const PointArea& area);

// What a test expects of an area of a page: between `least` and `most` of it black.
struct ExpectedInk {
  const char* what;
  PointArea area;
  double least;
  double most;
};
inline ExpectedInk Inked(const char* what, PointArea area, double least) {
  return {what, area, least, 1};
}
inline ExpectedInk Blank(const char* what, PointArea area) { return {what, area, 0, 0}; }

}  // namespace tamberlo::testing
