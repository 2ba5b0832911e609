#pragma once

#include <QString>

#include "platform/tiff/scan_file.h"

namespace tamberlo::bench {

// An A4 page at 200 dpi with lines of text-like words, different for every seed.
// Needs a QGuiApplication for the fonts.
scanfile::BitonalPage TextLikePage(int seed);

// Writes a document of `pages` text-like pages to path, replacing what it held; pages repeat
// after the first 100.
void WriteTextDocument(const QString& path, int pages);

}  // namespace tamberlo::bench
