/*
 * Reads the pages of a TIFF document through libtiff, with its allocations bounded and its last
 * complaint kept for the refusal's reason. CheckTiffPage vets the current page before ReadTiffPage
 * may read it: layout, coding, decoded size and where its strips lie in the file. ReadTiffPage
 * hands the raw strips of 1-bit Group 4 pages to PageOfGroup4; every other page is decoded by
 * libtiff into a Bitmap, with grey and colour cut to black and white. Every refusal raises
 * kUnreadableDocument.
 */
#include "faxservice/pages/tiff_io.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/component_error.h"
#include "common/tiff_handle.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// No single allocation libtiff makes for a document may exceed this (its own tables included).
constexpr tmsize_t kMaxTiffAlloc = 64 << 20;

[[noreturn]] void Unreadable(const std::string& reason) {
  throw ComponentError(faxerr::kUnreadableDocument, reason);
}

// Formats into a stack buffer, cutting longer messages at kRoom bytes; the assignment then fits
// the capacity that TiffMessages reserved. A non-zero return tells libtiff the message was
// handled.
int KeepMessage(TIFF*, void* userData, const char*, const char* format, va_list args) {
  char text[TiffMessages::kRoom];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<TiffMessages*>(userData)->last = text;
  return 1;
}

// Keeps libtiff's last complaint, for the reason a document is refused with.
TiffOptionsPtr BoundedOptions(TiffMessages& messages) {
  TiffOptionsPtr options = QuietTiffOptions(kMaxTiffAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepMessage, &messages);
  return options;
}

// Accepts only 1-bit or 8-bit single-sample grey in either polarity, or 8-bit three-sample RGB;
// other combinations, such as 16-bit samples or a palette, are refused.
bool IsSupportedLayout(std::uint16_t bits, std::uint16_t samples, std::uint16_t photometric) {
  if (bits == 1 && samples == 1)
    return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  if (bits == 8 && samples == 1)
    return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  return bits == 8 && samples == 3 && photometric == PHOTOMETRIC_RGB;
}

// Writing the bound as bytes > fileSize - offset keeps offset + bytes from overflowing. A running
// total above the file size means strips share bytes: in a 1000-byte file, two strips of 600 bytes
// each fit alone but total 1200, so the page is refused.
void CheckStrips(TIFF* tiff, std::uint64_t fileSize) {
  const std::uint32_t strips = TIFFNumberOfStrips(tiff);
  if (strips == 0) Unreadable("a page has no image data");
  std::uint64_t total = 0;
  for (std::uint32_t s = 0; s < strips; ++s) {
    int failed = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, s, &failed);
    const std::uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, s, &failed);
    if (failed || bytes == 0) Unreadable("a page's image data is not where the file says");
    if (offset > fileSize || bytes > fileSize - offset)
      Unreadable("a page's image data lies past the end of the file");
    total += bytes;
    if (total > fileSize) Unreadable("a page's image data overlaps itself");
  }
}

// The rows of strip `s` of a page with `rowsPerStrip` rows per strip.
std::uint32_t RowsOfStrip(std::uint32_t s, std::uint32_t rowsPerStrip, std::uint32_t height) {
  // Only the last strip can be short. With height 100 and 30 rows per strip, strip 3 gets min(30,
  // 10) = 10. Callers pass only s with s * rowsPerStrip < height, so the subtraction never wraps.
  return std::min(rowsPerStrip, height - s * rowsPerStrip);
}

void ReadStrip(TIFF* tiff, std::uint32_t s, std::uint8_t* into, tmsize_t bytes) {
  // A decode that yields fewer bytes than the rows need is treated as damage, not padded.
  if (TIFFReadEncodedStrip(tiff, s, into, bytes) != bytes) Unreadable("a page's image is damaged");
}

void DecodeBilevel(TIFF* tiff, std::uint32_t rowsPerStrip, Bitmap& page) {
  // Each strip decodes straight into consecutive bitmap rows, since the packed 1-bit rows libtiff
  // yields have the bitmap's layout.
  for (std::uint32_t s = 0; s * rowsPerStrip < page.height; ++s)
    ReadStrip(tiff, s, page.Row(s * rowsPerStrip),
              static_cast<tmsize_t>(RowsOfStrip(s, rowsPerStrip, page.height) * page.rowBytes));
  // A set bit is black here, as MINISWHITE codes it; MINISBLACK pages are flipped to match.
  if (DefaultedTag<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_MINISBLACK)
    Invert(page);
}

// Grey and colour pages: darker than half brightness is black.
void DecodeContinuousTone(TIFF* tiff, std::uint32_t rowsPerStrip, Bitmap& page) {
  const auto samples = DefaultedTag<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
  const bool whiteIs0 =
      DefaultedTag<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_MINISWHITE;
  const std::size_t rowSamples = static_cast<std::size_t>(page.width) * samples;
  // Sized for a full strip; the last, shorter strip uses only its front.
  std::vector<std::uint8_t> strip(rowSamples * rowsPerStrip);
  for (std::uint32_t s = 0; s * rowsPerStrip < page.height; ++s) {
    const std::uint32_t rows = RowsOfStrip(s, rowsPerStrip, page.height);
    ReadStrip(tiff, s, strip.data(), static_cast<tmsize_t>(rows * rowSamples));
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint8_t* in = strip.data() + r * rowSamples;
      std::uint8_t* out = page.Row(s * rowsPerStrip + r);
      for (std::uint32_t x = 0; x < page.width; ++x, in += samples) {
        // Integer luma weights of 0.299, 0.587 and 0.114. Pure red (255,0,0) gives 76 and becomes
        // black; pure green gives 149 and stays white.
        const unsigned luma =
            samples == 3 ? (299u * in[0] + 587u * in[1] + 114u * in[2]) / 1000 : in[0];
        // Bits go most significant first: x = 9 lands in byte 1 under mask 0x40. MINISWHITE grey
        // 200 counts as 55, so it is black.
        if ((whiteIs0 ? 255 - luma : luma) < 128)
          out[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }
}

}  // namespace

TiffPtr OpenTiffFd(int fd, const char* mode, TiffMessages& messages) {
  // libtiff closes the descriptor it is given, so it gets a duplicate and the caller's fd stays
  // open. When opening fails, no TIFF owns the duplicate and it is closed here.
  const int own = dup(fd);
  if (own < 0) return nullptr;
  auto options = BoundedOptions(messages);
  TiffPtr tiff(TIFFFdOpenExt(own, "document", mode, options.get()));
  if (!tiff) close(own);
  return tiff;
}

void CheckTiffPage(TIFF* tiff, std::uint64_t fileSize) {
  if (TIFFIsTiled(tiff)) Unreadable("pages stored in tiles are not read");
  const auto width = TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
  const auto height = TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
  CheckPageSize(width, height);
  const auto bits = DefaultedTag<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
  const auto samples = DefaultedTag<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
  // A page without a photometric tag gets 0xFFFF, which no supported layout matches, so it is
  // refused.
  const auto photometric = TagOr<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, 0xFFFF);
  if (!IsSupportedLayout(bits, samples, photometric) ||
      (samples > 1 &&
       DefaultedTag<std::uint16_t>(tiff, TIFFTAG_PLANARCONFIG) != PLANARCONFIG_CONTIG))
    Unreadable("a page is neither black and white, grey nor RGB");
  const auto compression = DefaultedTag<std::uint16_t>(tiff, TIFFTAG_COMPRESSION);
  if (!TIFFIsCODECConfigured(compression)) Unreadable("a page's coding is not known");
  // Both one strip and the whole page must fit kMaxDecodedBytes once decoded.
  if (static_cast<std::uint64_t>(TIFFStripSize64(tiff)) > limits::kMaxDecodedBytes ||
      static_cast<std::uint64_t>(TIFFScanlineSize64(tiff)) * height > limits::kMaxDecodedBytes)
    Unreadable("a page's image is larger than a fax can take");
  CheckStrips(tiff, fileSize);
}

namespace {

Bitmap DecodeTiffPage(TIFF* tiff) {
  const auto width = TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
  const auto height = TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
  Bitmap page = Bitmap::White(width, height);
  page.xDpi = PageDpi(tiff, TIFFTAG_XRESOLUTION);
  page.yDpi = PageDpi(tiff, TIFFTAG_YRESOLUTION);
  // Zero becomes 1 and anything above height becomes height, so the strip loops below always move
  // forward.
  const std::uint32_t rowsPerStrip =
      std::clamp<std::uint32_t>(DefaultedTag<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP), 1, height);
  if (DefaultedTag<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE) == 1)
    DecodeBilevel(tiff, rowsPerStrip, page);
  else
    DecodeContinuousTone(tiff, rowsPerStrip, page);
  return page;
}

std::vector<std::vector<std::uint8_t>> RawStrips(TIFF* tiff) {
  std::vector<std::vector<std::uint8_t>> strips(TIFFNumberOfStrips(tiff));
  // Bits are reversed for LSB-first fill order, so the Group 4 decoder always sees bytes most
  // significant bit first.
  const bool reversed = DefaultedTag<std::uint16_t>(tiff, TIFFTAG_FILLORDER) == FILLORDER_LSB2MSB;
  for (std::uint32_t s = 0; s < strips.size(); ++s) {
    std::vector<std::uint8_t>& strip = strips[s];
    // Byte counts were bounded by CheckStrips before this sizes buffers from them.
    strip.resize(TIFFGetStrileByteCount(tiff, s));
    if (TIFFReadRawStrip(tiff, s, strip.data(), static_cast<tmsize_t>(strip.size())) !=
        static_cast<tmsize_t>(strip.size()))
      Unreadable("a page's image is damaged");
    if (reversed) TIFFReverseBits(strip.data(), static_cast<tmsize_t>(strip.size()));
  }
  return strips;
}

}  // namespace

SourcePage ReadTiffPage(TIFF* tiff) {
  if (DefaultedTag<std::uint16_t>(tiff, TIFFTAG_COMPRESSION) != COMPRESSION_CCITTFAX4 ||
      DefaultedTag<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE) != 1)
    return PageOfBitmap(DecodeTiffPage(tiff));
  const auto width = TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
  const auto height = TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
  const std::uint32_t rowsPerStrip =
      std::clamp<std::uint32_t>(DefaultedTag<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP), 1, height);
  // Strip count must be the ceiling of height over rows per strip, e.g. 100 rows at 30 per strip
  // needs 4 strips, else PageOfGroup4 would misplace rows.
  if ((height + rowsPerStrip - 1) / rowsPerStrip != TIFFNumberOfStrips(tiff))
    Unreadable("a page's image data does not match its rows");
  const bool inverted =
      DefaultedTag<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_MINISBLACK;
  SourcePage page = PageOfGroup4(width, height, rowsPerStrip, RawStrips(tiff), inverted);
  page.xDpi = PageDpi(tiff, TIFFTAG_XRESOLUTION);
  page.yDpi = PageDpi(tiff, TIFFTAG_YRESOLUTION);
  return page;
}

// A missing resolution passes 0 on, for BelievableDpi to judge.
double PageDpi(TIFF* tiff, ttag_t tag) { return BelievableDpi(StatedDpi(tiff, tag).value_or(0)); }

std::string TiffReason(const TiffMessages& messages, const char* what) {
  // Gives just `what` when libtiff said nothing, else "what: message".
  return messages.last.empty() ? std::string(what) : std::string(what) + ": " + messages.last;
}

}  // namespace tamberlo::fax
