#include "review/review_controls.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

#include "common/conversions.h"
#include "review/scan_document.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

void ShowSelectedPageInBox() { Wizard().txtPage->setText(QString::number(GetSelectedPage())); }

// The page box's reading of a number: plain decimal with an optional sign, fraction and
// exponent, blanks around it allowed. Nothing when the text is not such a number.
std::optional<double> ReadNumber(const QString& text) {
  static const QRegularExpression number(
      QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
  if (!number.match(text).hasMatch()) return std::nullopt;
  // Decimal point regardless of the locale: the digits the user types are plain decimal.
  const QByteArray digits = text.trimmed().toLatin1();
  return std::strtod(digits.constData(), nullptr);
}

// Rounds to the nearest whole number, halves to the even neighbour.
qint64 RoundHalfEven(double value) {
  return static_cast<qint64>(std::nearbyint(value));  // the default rounding mode: to even
}

}  // namespace

void OnThumbClick(qint32 page) {
  if (GetSelectedPage() == page)
    SelectPage(0);
  else
    SelectPage(page);
}

void OnPageScrollChange(int value) { SelectPage(std::abs(static_cast<qint32>(value))); }

void OnPageBoxLostFocus() {
  const std::optional<double> v = ReadNumber(Wizard().txtPage->text());
  if (!v) {
    ShowSelectedPageInBox();
    return;
  }
  const qint32 c = GetPageCount();
  if (*v < 0 || *v > c) {
    ShowSelectedPageInBox();
    return;
  }
  SelectPage(ToInt32(RoundHalfEven(*v)));
}

void OnDeleteClick() { DeletePages(GetSelectedPage(), 1); }

void OnDeleteAllClick() { DeletePages(1, GetPageCount()); }

void DeletePages(qint64 first, std::optional<qint64> count) {
  const qint32 run = ToInt32(count.value_or(1));
  qint32 s = GetSelectedPage();
  ErrorsIgnored stretch;
  const bool inStep = stretch.Run([&] {
    gAdmin->SetImage(gScan->Image());
    gAdmin->DeletePages(ToInt32(first), run);
  }) && stretch.Run([&] { gThumb->DeleteThumbs(ToInt32(first), run); });
  // After a failure the thumbnails are read from the file again, so that they never show pages
  // the file no longer has, or miss pages it still has.
  if (!inStep) ReloadThumbnails();
  if (GetPageCount() < s) s = GetPageCount();
  SelectPage(s);
  if (!inStep) throw ComponentError(stretch.LastError());
}

}  // namespace tamberlo
