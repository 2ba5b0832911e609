#pragma once

#include <QColor>
#include <QList>
#include <QRgb>

namespace tamberlo::artgen {

// The sixteen colours of the classic 4-bit system palette; every small picture is drawn in these
// so that reducing it to 16 colours loses nothing.
inline const QColor kBlack{0x00, 0x00, 0x00};
inline const QColor kMaroon{0x80, 0x00, 0x00};
inline const QColor kGreen{0x00, 0x80, 0x00};
inline const QColor kOlive{0x80, 0x80, 0x00};
inline const QColor kNavy{0x00, 0x00, 0x80};
inline const QColor kPurple{0x80, 0x00, 0x80};
inline const QColor kTeal{0x00, 0x80, 0x80};
inline const QColor kSilver{0xC0, 0xC0, 0xC0};
inline const QColor kGrey{0x80, 0x80, 0x80};
inline const QColor kRed{0xFF, 0x00, 0x00};
inline const QColor kLime{0x00, 0xFF, 0x00};
inline const QColor kYellow{0xFF, 0xFF, 0x00};
inline const QColor kBlue{0x00, 0x00, 0xFF};
inline const QColor kFuchsia{0xFF, 0x00, 0xFF};
inline const QColor kAqua{0x00, 0xFF, 0xFF};
inline const QColor kWhite{0xFF, 0xFF, 0xFF};

QList<QRgb> Palette16();
// The 16 system colours, a 6x6x6 colour cube and a grey ramp: 256 entries.
QList<QRgb> Palette256();

}  // namespace tamberlo::artgen
