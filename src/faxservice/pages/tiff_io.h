#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "faxservice/pages/page_bitmap.h"

namespace tamberlo::fax {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// What libtiff said last about a file; its messages become the reason of the error raised.
struct TiffMessages {
  std::string last;
};

// Opens a duplicate of `fd` (the TIFF owns the duplicate) with libtiff's allocations bounded
// and its messages kept in `messages`. Null when libtiff cannot open it.
TiffPtr OpenTiffFd(int fd, const char* mode, TiffMessages& messages);

// A TIFF file in memory, for coded image data that comes without one (a PDF's fax image).
class MemoryTiff {
 public:
  // Wraps one strip of fax-coded rows (compression is a libtiff COMPRESSION_CCITT* value).
  MemoryTiff(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
             std::uint32_t group3Options, std::vector<std::uint8_t> strip);
  ~MemoryTiff();
  MemoryTiff(const MemoryTiff&) = delete;
  MemoryTiff& operator=(const MemoryTiff&) = delete;
  TIFF* Get() const { return tiff_.get(); }
  std::uint64_t Size() const { return data_.size(); }

  struct File;

 private:
  std::vector<std::uint8_t> data_;
  TiffMessages messages_;
  std::unique_ptr<File> file_;
  TiffPtr tiff_;
};

// Raises kUnreadableDocument unless the current page's strips lie inside a file of
// `fileSize` bytes and it is a page this service reads (1 bit, 8-bit grey or RGB, in strips).
void CheckTiffPage(TIFF* tiff, std::uint64_t fileSize);

// Decodes the current (checked) page into black and white; resolution from its tags.
Bitmap DecodeTiffPage(TIFF* tiff);

// The reason to give for a failed libtiff call.
std::string TiffReason(const TiffMessages& messages, const char* what);

}  // namespace tamberlo::fax
