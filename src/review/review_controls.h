#pragma once

#include <QString>
#include <optional>

namespace tamberlo {

void OnThumbClick(qint32 page);
void OnPageScrollChange(int value);
void OnPageBoxLostFocus();
void OnDeleteClick();
void OnDeleteAllClick();
void DeletePages(qint64 first, std::optional<qint64> count = std::nullopt);

// The page box's reading of a number: plain decimal with an optional sign, fraction and
// exponent, blanks around it allowed. Nothing when the text is not such a number.
std::optional<double> ReadNumber(const QString& text);
// Rounds to the nearest whole number, halves to the even neighbour.
qint64 RoundHalfEven(double value);

}  // namespace tamberlo
