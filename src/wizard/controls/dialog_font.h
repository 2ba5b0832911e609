#pragma once

#include <QFont>

namespace tamberlo {

// The window's font: Liberation Sans (Debian package fonts-liberation) at 8.25 pt, a free sans
// serif close in width and height to the small bitmap sans serif the captions were sized for.
QFont DialogFont();
// The same font in bold, for the tip heading.
QFont DialogBoldFont();

}  // namespace tamberlo
