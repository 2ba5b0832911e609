#pragma once

#include <cstdint>
#include <vector>

#include "faxservice/pages/fax_grid.h"
#include "faxservice/pages/tiff_io.h"

namespace tamberlo::fax {

// Writes TIFF/F pages one after the other to a descriptor: 1728 px, min-is-white, one strip,
// 204 dpi across and the grid's rows down, coded as asked (the pages come coded).
class FaxTiffWriter {
 public:
  FaxTiffWriter(int fd, const FaxGrid& grid, FaxCoding coding);

  void WriteCodedPage(const CodedPage& page);
  // Completes the file; raises when it could not be written whole.
  void Finish();
  int Pages() const { return pages_; }

 private:
  void StartPage(std::uint32_t height);
  void EndPage(bool written);

  FaxGrid grid_;
  FaxCoding coding_;
  TiffMessages messages_;
  TiffPtr tiff_;
  int pages_ = 0;
};

// True when a page with these tags can be sent as it is in `coding` on `grid`.
bool IsOnFaxGrid(TIFF* tiff, const FaxGrid& grid, FaxCoding coding);

}  // namespace tamberlo::fax
