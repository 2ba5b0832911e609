/*
 * Builds synthetic one-bit pages and inspects TIFF files for the thumbnail tests. TextPage and
 * NoisePage fill a packed bit buffer from an mt19937 seeded with the given seed, so the same seed
 * always yields the same page. WriteDocument appends the pages in order through
 * scanfile::AppendPage. The byte helpers let a test read or overwrite a file on disk, and
 * RawStrips reads it with libtiff directly, apart from the engine.
 */
#include "test_pages.h"

#include <tiffio.h>

#include <QFile>
#include <memory>
#include <random>

namespace tamberlo::testing {

scanfile::BitonalPage TextPage(int seed, int width, int height) {
  scanfile::BitonalPage page{width, height, 200.0, 200.0, {}};
  // Rows are packed eight pixels to a byte and rounded up to whole bytes: width 640 gives 80
  // bytes, width 641 gives 81.
  const int stride = (width + 7) / 8;
  page.bits.assign(static_cast<std::size_t>(stride) * height, 0);
  std::mt19937 random(static_cast<unsigned>(seed));
  // Word lines start 40 pixels down and repeat every 36 rows, each 18 rows tall; the 40-pixel
  // margins keep words off every edge.
  for (int line = 40; line + 20 < height; line += 36) {
    for (int x = 40; x + 40 < width;) {
      const int word = 16 + static_cast<int>(random() % 60);
      for (int y = line; y < line + 18; ++y) {
        for (int dx = 0; dx < word && x + dx < width - 40; ++dx) {
          // About three pixels in four of a word are set; bit 7 of a byte is its leftmost pixel.
          if ((random() & 3) != 0) page.bits[y * stride + (x + dx) / 8] |= 0x80 >> ((x + dx) % 8);
        }
      }
      x += word + 12;
    }
  }
  return page;
}

scanfile::BitonalPage NoisePage(int seed, int width, int height) {
  scanfile::BitonalPage page{width, height, 200.0, 200.0, {}};
  std::mt19937 random(static_cast<unsigned>(seed));
  page.bits.resize(static_cast<std::size_t>((width + 7) / 8) * height);
  for (auto& byte : page.bits) byte = static_cast<std::uint8_t>(random());
  // Keep the unused bits of each row clear, as the engine hands them back.
  if (width % 8 != 0) {
    const int stride = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
      page.bits[y * stride + stride - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
  }
  return page;
}

void WriteDocument(const QString& path, const std::vector<scanfile::BitonalPage>& pages) {
  for (const auto& page : pages) scanfile::AppendPage(path, page);
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SetFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

std::vector<QByteArray> RawStrips(const QString& path) {
  std::vector<QByteArray> strips;
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFOpen(QFile::encodeName(path).constData(), "r"), [](TIFF* t) { TIFFClose(t); });
  if (!tif) return strips;
  do {
    // Only strip 0 of each directory is read, so each page is taken as one strip;
    // TIFFReadDirectory moves to the next page and returns 0 after the last.
    QByteArray strip(static_cast<int>(TIFFRawStripSize(tif.get(), 0)), '\0');
    TIFFReadRawStrip(tif.get(), 0, strip.data(), strip.size());
    strips.push_back(strip);
  } while (TIFFReadDirectory(tif.get()));
  return strips;
}

}  // namespace tamberlo::testing
