/*
 * Converts between BitonalPage and Group 4 TIFF data with libtiff. EncodeGroup4 lets libtiff write
 * a one-strip page into a MemoryFile through the Mem callbacks, then copies out only the
 * compressed strip. DecodePage opens the scan file at a directory's offset. DecodeStrip wraps a
 * lone strip in a one-page TIFF built in memory and opens that through the same callbacks. Both
 * decoders end in DecodeDirectory, which returns the rows in BitonalPage's layout with set bits
 * black.
 */
#include "platform/tiff/g4_codec.h"

#include <tiffio.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/component_error.h"
#include "common/tiff_handle.h"
#include "platform/tiff/tiff_page.h"

namespace tamberlo::scanfile {
namespace {

using tiffpage::DotsPerInch;
using tiffpage::PageFits;
using tiffpage::RowBytes;

// A growable in-memory file for libtiff to encode into.
struct MemoryFile {
  std::vector<std::uint8_t> data;
  // The read and write position; a seek may leave it past the end of data.
  std::uint64_t pos = 0;
};

MemoryFile& Mem(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t MemRead(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = Mem(handle);
  // Reading at or past the end yields 0 bytes rather than failing.
  const auto available = file.pos < file.data.size() ? file.data.size() - file.pos : 0;
  const auto count = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(size));
  std::memcpy(buffer, file.data.data() + file.pos, count);
  file.pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t MemWrite(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = Mem(handle);
  const auto count = static_cast<std::uint64_t>(size);
  // Writing past the end grows data, and any gap is filled with zeros.
  if (file.pos + count > file.data.size()) file.data.resize(file.pos + count);
  std::memcpy(file.data.data() + file.pos, buffer, count);
  file.pos += count;
  return size;
}

toff_t MemSeek(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = Mem(handle);
  // SEEK_SET takes offset as it is; the other two add it to the position or to the size.
  if (whence == SEEK_CUR) offset += file.pos;
  if (whence == SEEK_END) offset += file.data.size();
  file.pos = offset;
  return offset;
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t handle) { return Mem(handle).data.size(); }
// Returning 0 tells libtiff no mapping is available, so it reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

}  // namespace

EncodedPage EncodeGroup4(const BitonalPage& page) {
  // Rejects pages whose bits are not exactly height rows of RowBytes(width): a page 1700 pixels
  // wide and 2200 rows high needs 213 * 2200 = 468600 bytes.
  if (page.width <= 0 || page.height <= 0 || page.xResolution <= 0 || page.yResolution <= 0 ||
      !PageFits(static_cast<std::uint64_t>(page.width), static_cast<std::uint64_t>(page.height)) ||
      page.bits.size() != RowBytes(static_cast<std::uint32_t>(page.width)) * page.height) {
    throw ComponentError(errnum::kInvalidPropertyValue, "page size and bits disagree");
  }
  const auto width = static_cast<std::uint32_t>(page.width);
  const auto height = static_cast<std::uint32_t>(page.height);
  MemoryFile memory;
  const TiffOptionsPtr options = QuietTiffOptions();
  const TiffPtr tif(TIFFClientOpenExt("page", "w", &memory, MemRead, MemWrite, MemSeek, MemClose,
                                      MemSize, MemMap, MemUnmap, options.get()));
  if (!tif) throw ComponentError(errnum::kOperationFailed, "cannot start an encoder");
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // The whole page is one strip, so strip 0 holds all of it.
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, height);
  // The encoder may scribble on its input, so it gets a copy.
  std::vector<std::uint8_t> bits = page.bits;
  std::uint64_t* offsets = nullptr;
  std::uint64_t* counts = nullptr;
  // The strip's place is read back from the encoder's tags, and the bound check keeps the copy
  // inside what was written to memory.
  if (TIFFWriteEncodedStrip(tif.get(), 0, bits.data(), static_cast<tmsize_t>(bits.size())) < 0 ||
      !TIFFGetField(tif.get(), TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      offsets[0] + counts[0] > memory.data.size()) {
    throw ComponentError(errnum::kOperationFailed, "Group 4 encoding failed");
  }
  // Only the strip bytes are kept; the rest of the memory file is dropped with it.
  EncodedPage encoded{width, height, page.xResolution, page.yResolution, {}};
  const auto begin = memory.data.begin() + static_cast<std::ptrdiff_t>(offsets[0]);
  encoded.strip.assign(begin, begin + static_cast<std::ptrdiff_t>(counts[0]));
  return encoded;
}

namespace {

// The page of the directory tif is at, which must be 1-bit black and white.
BitonalPage DecodeDirectory(TIFF* tif) {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISWHITE;
  // Width, height and photometric must be present; bits and samples per pixel take libtiff's
  // defaults.
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
      !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    throw ComponentError(errnum::kOperationFailed, "page directory unreadable");
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  const std::size_t stride = RowBytes(width);
  // Only 1-bit, one-sample, white- or black-is-zero pages whose scanline matches the packed row
  // width are decoded.
  if (!PageFits(width, height) || bitsPerSample != 1 || samplesPerPixel != 1 ||
      (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) ||
      static_cast<std::size_t>(TIFFScanlineSize(tif)) != stride) {
    throw ComponentError(errnum::kOperationFailed, "not a black-and-white page");
  }
  BitonalPage page;
  page.width = static_cast<int>(width);
  page.height = static_cast<int>(height);
  page.xResolution = DotsPerInch(tif, TIFFTAG_XRESOLUTION);
  page.yResolution = DotsPerInch(tif, TIFFTAG_YRESOLUTION);
  page.bits.resize(stride * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    // Rows are read in order, each straight into its place in bits.
    if (TIFFReadScanline(tif, page.bits.data() + row * stride, row) < 0) {
      throw ComponentError(errnum::kOperationFailed, "page data damaged");
    }
  }
  // A black-is-zero page is inverted so that set bits are black, as BitonalPage requires.
  if (photometric == PHOTOMETRIC_MINISBLACK) {
    for (std::uint8_t& byte : page.bits) byte = static_cast<std::uint8_t>(~byte);
    // The bits past the width stay white, as in every other page.
    const auto padding = static_cast<std::uint8_t>(0xFF >> (width % 8 == 0 ? 8 : width % 8));
    for (std::uint32_t row = 0; row < height; ++row) {
      page.bits[row * stride + stride - 1] &= static_cast<std::uint8_t>(~padding);
    }
  }
  return page;
}

}  // namespace

BitonalPage DecodePage(const QString& path, std::uint32_t ifdOffset) {
  const TiffOptionsPtr options = QuietTiffOptions();
  // "m": read with plain reads, so a file shrinking under us cannot fault a mapping.
  const TiffPtr tif(TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options.get()));
  // A file that cannot be opened and an offset libtiff cannot move to fail alike.
  if (!tif || !TIFFSetSubDirectory(tif.get(), ifdOffset)) {
    throw ComponentError(errnum::kOperationFailed, "page directory unreadable");
  }
  return DecodeDirectory(tif.get());
}

BitonalPage DecodeStrip(const PageInfo& info, std::vector<std::uint8_t> strip) {
  // Starts from a header that points at no page, with the position at 0.
  MemoryFile memory{MakeHeader(0), 0};
  // The strip is appended with base 0, the buffer being the whole file, so the page record points
  // into this buffer.
  const std::vector<PageInfo> records = {AppendStrip(
      memory.data, 0,
      EncodedPage{info.width, info.height, info.xResolution, info.yResolution, std::move(strip)})};
  // The header's first-directory field is then patched to point at the new directory, which makes
  // a one-page TIFF.
  PutU32(memory.data, kFirstIfdField, AppendDirectories(memory.data, 0, records, 0));
  const TiffOptionsPtr options = QuietTiffOptions();
  const TiffPtr tif(TIFFClientOpenExt("page", "r", &memory, MemRead, MemWrite, MemSeek, MemClose,
                                      MemSize, MemMap, MemUnmap, options.get()));
  // A built file that libtiff cannot open is reported as an unreadable directory.
  if (!tif) throw ComponentError(errnum::kOperationFailed, "page directory unreadable");
  return DecodeDirectory(tif.get());
}

}  // namespace tamberlo::scanfile
