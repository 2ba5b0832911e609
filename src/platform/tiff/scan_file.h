#pragma once

// The scan file: one multi-page black-and-white TIFF, every page 1 bit per pixel, CCITT Group 4,
// MINISWHITE, one strip per page, with its resolution tags. Every edit either happens whole or
// not at all, also when the process dies in the middle; a failed write raises ComponentError and
// leaves the old document as it was. Pages are numbered from 1.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/tiff/bitonal_page.h"

namespace tamberlo::scanfile {

// 0 for a missing, empty, unreadable or damaged file.
int CountPages(const QString& path);

// What tells one state of a file from another without reading it: the file the name leads to,
// its size and times, and how many edits of scan files this process has ended (the times alone
// are too coarse to tell two quick edits apart). Nothing when the name leads to no file.
using FileState = std::array<std::int64_t, 8>;
std::optional<FileState> StateOf(const QString& path);

// Raises ComponentError when the page cannot be read.
BitonalPage ReadPage(const QString& path, int page);

// Each raises ComponentError on failure and then leaves the file as it was.
// AppendPage also starts a document in a missing or empty (0-byte) file.
void AppendPage(const QString& path, const BitonalPage& page);
void InsertPage(const QString& path, int beforePage, const BitonalPage& page);
void ReplacePage(const QString& path, int page, const BitonalPage& replacement);
void DeletePages(const QString& path, int first, int count);

}  // namespace tamberlo::scanfile
