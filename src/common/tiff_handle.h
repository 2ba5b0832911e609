#pragma once

// What every reader and writer of TIFF files shares: the owner of a libtiff handle, the reading
// of a tag, and the one rule for a page's resolution. Header only: those who include it link
// libtiff themselves.

#include <tiffio.h>

#include <cstdarg>
#include <memory>
#include <optional>

namespace tamberlo {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using TiffOptionsPtr = std::unique_ptr<TIFFOpenOptions, TiffOptionsFree>;

// libtiff would print its complaints about damaged files; each reader reports a failure through
// what it raises instead.
inline int DropTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Options that keep libtiff quiet and, with `maxAlloc`, bound what it allocates in one call,
// whatever a directory claims.
inline TiffOptionsPtr QuietTiffOptions(tmsize_t maxAlloc = 0) {
  TiffOptionsPtr options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), DropTiffMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropTiffMessage, nullptr);
  if (maxAlloc > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxAlloc);
  return options;
}

// The tag's value, or `fallback` when the page does not have it.
template <class T>
T TagOr(TIFF* tiff, ttag_t tag, T fallback) {
  T value{};
  return TIFFGetField(tiff, tag, &value) == 1 ? value : fallback;
}

// The tag's value, or the default TIFF gives it when the page does not have it.
template <class T>
T DefaultedTag(TIFF* tiff, ttag_t tag) {
  T value{};
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

// The dots per inch a page states along `tag` (TIFFTAG_XRESOLUTION or TIFFTAG_YRESOLUTION), the
// value being per centimetre when the unit says so and per inch otherwise. Nothing when it
// states none: the tag is missing or not positive, or the unit is "none" (the values then give
// only the pixels' aspect). Each reader says what it takes such a page for.
inline std::optional<double> StatedDpi(TIFF* tiff, ttag_t tag) {
  const float value = TagOr<float>(tiff, tag, 0.0f);
  const auto unit = DefaultedTag<std::uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT);
  if (!(value > 0.0f) || unit == RESUNIT_NONE) return std::nullopt;
  return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
}

}  // namespace tamberlo
