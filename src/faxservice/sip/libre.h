#pragma once

// libre's headers for the files that call it. They define min() and max() as macros, which
// would break the standard library's functions of those names included after them.
#include <re.h>
// Its debug header asks each file for a module name and a level; it is here only to silence
// the library (dbg_init).
#define DEBUG_MODULE "tamberlo_sip"
#define DEBUG_LEVEL 0
#include <re_dbg.h>
#undef min
#undef max

namespace tamberlo::fax {

// Gives a libre object up and forgets it.
template <class T>
void Release(T*& object) {
  mem_deref(object);
  object = nullptr;
}

}  // namespace tamberlo::fax
