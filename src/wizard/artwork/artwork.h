#pragma once

#include <QIcon>
#include <QPixmap>

#include <vector>

namespace tamberlo::artwork {

// The window's pictures, loaded from the resources compiled into this library. Need a
// QGuiApplication. The 32 px pictures fill their 32 x 32 px places at their natural size.

QIcon ProgramIcon();                 // 16, 32 and 48 px: window icon and the applet picture
QPixmap TipBulb();                   // 32 x 32, transparent background
QPixmap Signature();                 // 32 x 32, dark strokes, transparent elsewhere
QPixmap SignatureWide();             // 64 x 32, the same signature with room to spread
QPixmap FramedPicture();             // 32 x 32
QPixmap ScannerPicture();            // 32 x 32
QPixmap SideBitmap();                // 118 x 226
std::vector<QPixmap> ArrowFrames();  // 42 frames of 32 x 32; the first is the resting picture

}  // namespace tamberlo::artwork
