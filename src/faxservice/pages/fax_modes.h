#pragma once

// The two choices every part of the fax pages makes its pages by; a header of its own so that
// the parts below the library's entry point and the HylaFAX client need nothing above them.

namespace tamberlo::fax {

enum class FaxResolution { Fine, Standard };  // 196 / 98 rows per inch, 1728 px per line
enum class FaxCoding { G4, G3OneD };          // G3OneD for efax

}  // namespace tamberlo::fax
