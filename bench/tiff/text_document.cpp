#include "text_document.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <random>
#include <vector>

#include "platform/tiff/g4_codec.h"
#include "platform/tiff/tiff_layout.h"

namespace tamberlo::bench {

scanfile::BitonalPage TextLikePage(int seed) {
  constexpr int kWidth = 1654, kHeight = 2339;  // A4 at 200 dpi
  QImage sheet(kWidth, kHeight, QImage::Format_Grayscale8);
  sheet.fill(255);
  std::mt19937 random(static_cast<unsigned>(seed));
  {
    QPainter painter(&sheet);
    QFont font("Liberation Serif");
    font.setPixelSize(30);  // 11 pt at 200 dpi
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int y = 160; y < kHeight - 160; y += 44) {
      QString line;
      while (line.size() < 90) {
        const int length = 1 + static_cast<int>(random() % 9);
        for (int i = 0; i < length; ++i) line += QChar('a' + static_cast<int>(random() % 26));
        line += ' ';
      }
      painter.drawText(150, y, line);
    }
  }
  scanfile::BitonalPage page{kWidth, kHeight, 200.0, 200.0, {}};
  const int stride = (kWidth + 7) / 8;
  page.bits.assign(static_cast<std::size_t>(stride) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    const uchar* row = sheet.constScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      if (row[x] < 128) page.bits[static_cast<std::size_t>(y) * stride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return page;
}

void WriteTextDocument(const QString& path, int pages) {
  // Drawing and encoding a page takes tens of milliseconds, and appending page by page flushes
  // twice a page: thousands of pages would take many minutes. So a set of distinct pages is
  // repeated, and the file is written in one go, laid out as a compaction lays it out.
  constexpr int kDistinct = 100;
  std::vector<scanfile::EncodedPage> distinct;
  for (int page = 1; page <= std::min(pages, kDistinct); ++page) {
    distinct.push_back(scanfile::EncodeGroup4(TextLikePage(page)));
  }
  std::vector<std::uint8_t> out = scanfile::MakeHeader(0);
  std::vector<scanfile::PageInfo> records;
  for (int page = 0; page < pages; ++page) {
    records.push_back(
        scanfile::AppendStrip(out, 0, distinct[static_cast<std::size_t>(page) % distinct.size()]));
  }
  scanfile::PutU32(out, scanfile::kFirstIfdField, scanfile::AppendDirectories(out, 0, records, 0));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size())) !=
          static_cast<qint64>(out.size())) {
    qFatal("cannot write %s", qPrintable(path));
  }
}

}  // namespace tamberlo::bench
