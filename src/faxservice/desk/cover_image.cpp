/*
 * Draws the cover page on a grayscale canvas the size of one fine-grid fax page. A heading, the
 * addressing lines, a rule and the wrapped note follow one another, each block starting half a
 * margin below the one before. The page is then thresholded to a 1-bit image in the fax palette.
 */
#include "faxservice/desk/cover_image.h"

#include <QDateTime>
#include <QPainter>

#include "faxservice/desk/fax_sheets.h"
#include "faxservice/pages/fax_grid.h"

namespace tamberlo::fax {

QImage RenderCoverPage(const CoverText& text) {
  const FaxGrid grid = GridOf(FaxResolution::Fine);
  // The width is one fax line of dots and the height is the fine grid's rows, so the cover matches
  // the attachment pages.
  QImage canvas(kFaxLine, static_cast<int>(grid.pageRows), QImage::Format_Grayscale8);
  // Dots per metre is dpi divided by 0.0254 m per inch, so the page's physical size follows from
  // its dot counts.
  canvas.setDotsPerMeterX(qRound(kFaxXDpi / 0.0254));
  canvas.setDotsPerMeterY(qRound(grid.yDpiTag / 0.0254));
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.setPen(Qt::black);
    const int margin = qRound(kFaxXDpi * 0.8);  // 2 cm
    QRect area = canvas.rect().adjusted(margin, margin, -margin, -margin);
    QFont heading("DejaVu Sans", 28, QFont::Bold);
    painter.setFont(heading);
    // drawText fills in `used` with the rectangle the text took, and the next block starts below
    // it.
    QRect used;
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Fax"), &used);
    area.setTop(used.bottom() + margin / 2);
    painter.setFont(QFont("DejaVu Sans", 14));
    QString head =
        QStringLiteral("To: %1\nFax number: %2\nFrom: %3\nDate: %4")
            .arg(text.recipient, text.number, text.sender,
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // A count of 0 leaves the Pages line out.
    if (text.pages > 0) head += QStringLiteral("\nPages: %1, this one included").arg(text.pages);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, head, &used);
    area.setTop(used.bottom() + margin / 2);
    painter.drawLine(area.left(), area.top(), area.right(), area.top());
    area.setTop(area.top() + margin / 2);
    painter.setFont(QFont("DejaVu Sans", 12));
    // The note is drawn within `area`, so text running past the bottom margin is cut off.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text.note);
  }
  // Threshold conversion turns the grey antialiased edges into pure black or white, with no dither
  // patterns.
  return canvas.convertToFormat(QImage::Format_Mono, FaxColours(), Qt::ThresholdDither);
}

}  // namespace tamberlo::fax
