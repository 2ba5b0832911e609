#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/tiff_handle.h"
#include "faxservice/pages/page_rows.h"

namespace tamberlo::fax {

// What libtiff said last about a file; its messages become the reason of the error raised.
// Its room is taken beforehand: keeping a message allocates nothing, so that running out of
// memory inside libtiff raises nothing through libtiff's own code.
struct TiffMessages {
  TiffMessages() { last.reserve(kRoom); }
  static constexpr std::size_t kRoom = 256;
  std::string last;
};

// Opens a duplicate of `fd` (the TIFF owns the duplicate) with libtiff's allocations bounded
// and its messages kept in `messages`. Null when libtiff cannot open it.
TiffPtr OpenTiffFd(int fd, const char* mode, TiffMessages& messages);

// Raises kUnreadableDocument unless the current page's strips lie inside a file of
// `fileSize` bytes, without overlapping, and it is a page this service reads (1 bit, 8-bit grey or
// RGB, in strips).
void CheckTiffPage(TIFF* tiff, std::uint64_t fileSize);

// The current (checked) page's rows: Group 4 pages decoded by the service's own decoder as
// they are read, any other page decoded by libtiff first. Resolution from its tags, as
// PageDpi reads them.
SourcePage ReadTiffPage(TIFF* tiff);

// The resolution the current page is taken at along `tag`: what it states when that is
// believable, else that of a common scan.
double PageDpi(TIFF* tiff, ttag_t tag);

// The reason to give for a failed libtiff call.
std::string TiffReason(const TiffMessages& messages, const char* what);

}  // namespace tamberlo::fax
