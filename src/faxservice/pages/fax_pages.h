#pragma once

#include <initializer_list>

#include "faxservice/pages/fax_modes.h"

namespace tamberlo::fax {

// The fax pages one document (or one job's documents together) may make unless told otherwise,
// and the most anyone may allow: a short file of long pages can ask for tens of thousands.
inline constexpr int kDefaultMaxFaxPages = 250;
inline constexpr int kMostMaxFaxPages = 5000;

// Reads a document (PDF or TIFF, told apart by content) from the readable descriptor `input`
// and writes every page, converted to the fax grid, as one multi-page TIFF/F file to the
// empty writable descriptor `output`. Returns the number of pages written. A document it
// cannot read, or one beyond its bounds (more than `maxFaxPages` fax pages, which it stops
// making as soon as they are passed), raises ComponentError(faxerr::kUnreadableDocument,
// reason); nothing is allocated from a size before it is checked, and running out of memory
// all the same is such a refusal too.
//
// Pages are resampled to a 1728-px line at 204 dpi and 7.7 (fine) or 3.85 (standard) rows per
// mm, centred, so that every black source pixel stays black somewhere (thin strokes survive).
// A page up to a quarter longer than an A4 fax page (Legal) is scaled down to fit; a longer
// one is split into several fax pages; no row is dropped. Pages already on the fax grid keep
// their coded data unchanged.
int MakeFaxPages(int input, int output, FaxResolution resolution, FaxCoding coding,
                 int maxFaxPages = kDefaultMaxFaxPages);
// The same for several documents, whose pages follow one another in the one file.
int MakeFaxPages(std::initializer_list<int> inputs, int output, FaxResolution resolution,
                 FaxCoding coding, int maxFaxPages = kDefaultMaxFaxPages);

// Writes page `index` (0-based) of a TIFF/F file to `output` as a file of its own (efax wants
// one page per file), unchanged.
void CopyFaxPage(int faxPages, int index, int output);

}  // namespace tamberlo::fax
