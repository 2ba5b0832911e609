#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/tiff/scan_file.h"

namespace tamberlo::testing {

// A text-like page that differs from every other seed: rows of dark "words".
scanfile::BitonalPage TextPage(int seed, int width = 640, int height = 900);
// Random pixels: Group 4 cannot shrink it, so a few of these make a large file.
scanfile::BitonalPage NoisePage(int seed, int width, int height);

// A document at path built from pages, written through the engine.
void WriteDocument(const QString& path, const std::vector<scanfile::BitonalPage>& pages);

QByteArray FileBytes(const QString& path);
void SetFileBytes(const QString& path, const QByteArray& bytes);

// Every page's compressed strip, as an independent reader finds it.
std::vector<QByteArray> RawStrips(const QString& path);

}  // namespace tamberlo::testing
