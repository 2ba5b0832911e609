/*
 * Handlers for the review step's page controls, and deletion of a run of pages.
 */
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

}  // namespace tamberlo
