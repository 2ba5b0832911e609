#pragma once

#include <QImage>

namespace tamberlo::artgen {

// Each function draws one picture at full colour on a transparent background; the caller reduces
// it to the picture's colour depth.
QImage ProgramIcon(int size);    // 16, 32 or 48 px
QImage TipBulb();                // 32 px
QImage Signature(int width);     // width 32 or 64, height 32
QImage FramedPicture(int size);  // 16 or 32 px
QImage Scanner(int size);        // 16 or 32 px
QImage SideBitmap();             // 118 x 226 px
QImage ArrowFrame(int index);    // index 0 .. kArrowFrameCount - 1, 32 px

inline constexpr int kArrowFrameCount = 42;

}  // namespace tamberlo::artgen
