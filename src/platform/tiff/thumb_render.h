#pragma once

#include <QImage>
#include <QSize>

#include "platform/tiff/bitonal_page.h"

namespace tamberlo {

// The page shrunk to fit box, keeping its proportions, as 8-bit grey: each pixel is the share of
// black in the source area it covers, emphasised so that thin text strokes stay visible.
QImage RenderThumbnail(const scanfile::BitonalPage& page, QSize box);

}  // namespace tamberlo
