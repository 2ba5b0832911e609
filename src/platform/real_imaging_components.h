#pragma once

#include "components/imaging_components.h"

namespace tamberlo {

// The imaging components as the program runs with them: scanning on SANE, the document
// components on libtiff, printing to the fax queue through CUPS.
ImagingComponents MakeRealImagingComponents();

}  // namespace tamberlo
