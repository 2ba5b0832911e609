/*
 * Writes the TIFF/F file of fax pages and decides whether a source page may pass into it with its
 * coded data untouched. FaxTiffWriter opens the descriptor once. Each WriteCodedPage sets one
 * page's tags in StartPage, stores the already-coded strip, and closes the page's directory in
 * EndPage. Finish then flushes and closes the file. Every write failure raises kLocalFailure with
 * the text that libtiff left in the writer's messages_.
 */
#include "faxservice/pages/fax_tiff_writer.h"

#include <cmath>
#include <optional>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

[[noreturn]] void CannotWrite(const TiffMessages& messages) {
  throw ComponentError(faxerr::kLocalFailure, TiffReason(messages, "cannot write the fax pages"));
}

std::uint16_t CompressionOf(FaxCoding coding) {
  return coding == FaxCoding::G4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3;
}

// For G3 the compression tag alone is not enough: a page using 2-D or uncompressed-mode extensions
// would not match the 1-D pages this writer declares with GROUP3OPTIONS 0.
bool HasCoding(TIFF* tiff, FaxCoding coding) {
  if (DefaultedTag<std::uint16_t>(tiff, TIFFTAG_COMPRESSION) != CompressionOf(coding)) return false;
  if (coding == FaxCoding::G4) return true;
  // 1-D only, every row ending in an EOL, as the writer's own pages.
  return (DefaultedTag<std::uint32_t>(tiff, TIFFTAG_GROUP3OPTIONS) &
          (GROUP3OPT_2DENCODING | GROUP3OPT_UNCOMPRESSED)) == 0;
}

// Whether the page states a resolution along `tag` within `within` of `dpi`. A page that states
// none never keeps its coding: the readers take it for a common scan (PageDpi).
bool States(TIFF* tiff, ttag_t tag, double dpi, double within) {
  const std::optional<double> stated = StatedDpi(tiff, tag);
  return stated && std::abs(*stated - dpi) < within;
}

}  // namespace

// A missing width or height reads as 0, so it fails the width test. The tests mirror every tag
// StartPage writes, including a single strip and stated resolutions within 5 dpi across and 2 dpi
// down.
bool IsOnFaxGrid(TIFF* tiff, const FaxGrid& grid, FaxCoding coding) {
  const auto width = TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
  const auto height = TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
  return width == kFaxLine && height <= grid.pageRows && HasCoding(tiff, coding) &&
         DefaultedTag<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE) == 1 &&
         DefaultedTag<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL) == 1 &&
         DefaultedTag<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_MINISWHITE &&
         DefaultedTag<std::uint16_t>(tiff, TIFFTAG_FILLORDER) == FILLORDER_MSB2LSB &&
         TIFFNumberOfStrips(tiff) == 1 && States(tiff, TIFFTAG_XRESOLUTION, kFaxXDpi, 5) &&
         States(tiff, TIFFTAG_YRESOLUTION, grid.yDpiTag, 2);
}

// messages_ is declared before tiff_, so it exists by the time OpenTiffFd is given it here.
FaxTiffWriter::FaxTiffWriter(int fd, const FaxGrid& grid, FaxCoding coding)
    : grid_(grid), coding_(coding), tiff_(OpenTiffFd(fd, "w", messages_)) {
  if (!tiff_) CannotWrite(messages_);
}

void FaxTiffWriter::StartPage(std::uint32_t height) {
  TIFF* t = tiff_.get();
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kFaxLine);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, CompressionOf(coding_));
  if (coding_ == FaxCoding::G3OneD) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // One strip of the whole page, which IsOnFaxGrid also requires of pages kept as they are.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(kFaxXDpi));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(grid_.yDpiTag));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The total is not known while pages stream through; TIFF/F lets it be 0.
  TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(pages_), std::uint16_t{0});
}

void FaxTiffWriter::EndPage(bool written) {
  // A failed page raises before pages_ is counted, so Pages() reports only completed directories.
  if (!written || TIFFWriteDirectory(tiff_.get()) != 1) CannotWrite(messages_);
  ++pages_;
}

void FaxTiffWriter::WriteCodedPage(const CodedPage& page) {
  StartPage(page.height);
  // The strip is stored as raw bytes with no recoding. libtiff takes a non-const pointer, and a
  // negative result marks failure.
  EndPage(TIFFWriteRawStrip(tiff_.get(), 0, const_cast<std::uint8_t*>(page.strip.data()),
                            static_cast<tmsize_t>(page.strip.size())) >= 0);
}

void FaxTiffWriter::Finish() {
  // The flush result is kept before reset so that the handle is closed whether or not the flush
  // worked.
  const bool flushed = TIFFFlush(tiff_.get()) == 1;
  tiff_.reset();
  if (!flushed) CannotWrite(messages_);
}

}  // namespace tamberlo::fax
