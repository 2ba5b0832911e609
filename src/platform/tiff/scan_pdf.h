#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

namespace tamberlo {

using ByteSink = std::function<void(const unsigned char* data, std::size_t size)>;

// Pages of a scan file as a PDF: one page per TIFF page, sized from the page's resolution.
// A one-strip Group 4 page is embedded as it is stored; any other page is decoded and stored
// as a 1-bit image, compressed. Group 4 data is read from the file only while the PDF is
// written, one page at a time, so the file must stay as it is until then.
class ScanPdf {
 public:
  // Reads the directories of pages firstPage..lastPage (1 = the first) and checks them. Raises
  // ComponentError when the file cannot be opened or read, or the pages are not in it.
  ScanPdf(const QString& tiffPath, int firstPage, int lastPage);
  ~ScanPdf();
  ScanPdf(const ScanPdf&) = delete;
  ScanPdf& operator=(const ScanPdf&) = delete;

  // Writes the PDF to sink in pieces; an exception from sink ends the writing. Raises
  // ComponentError when a page cannot be read now.
  void WriteTo(const ByteSink& sink);

  class PageSource;

 private:
  std::unique_ptr<PageSource> source_;
};

}  // namespace tamberlo
