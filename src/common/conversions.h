#pragma once

#include <QtGlobal>
#include <limits>

#include "common/component_error.h"

namespace tamberlo {

// Narrows to a 16-bit integer; a value that does not fit raises the overflow error.
inline qint16 ToInt16(qint64 value) {
  if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
    throw ComponentError(errnum::kOverflow);
  return static_cast<qint16>(value);
}

// Narrows to a 32-bit integer; a value that does not fit raises the overflow error.
inline qint32 ToInt32(qint64 value) {
  if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
    throw ComponentError(errnum::kOverflow);
  return static_cast<qint32>(value);
}

}  // namespace tamberlo
