#pragma once

namespace tamberlo::fax {
enum class FaxResolution { Fine, Standard };   // 196 / 98 rows per inch, 1728 px per line
enum class FaxCoding { G4, G3OneD };             // G3OneD for efax
// Reads a document (PDF or TIFF, told apart by content) from the readable descriptor `input`
// and writes every page, converted to the fax grid, as one multi-page TIFF/F file to the
// empty writable descriptor `output`. Returns the number of pages written. A document it
// cannot read, or one beyond its bounds, raises ComponentError(faxerr::kUnreadableDocument,
// reason); nothing is allocated from a size before it is checked.
int MakeFaxPages(int input, int output, FaxResolution resolution, FaxCoding coding);
// Writes page `index` (0-based) of a TIFF/F file to `output` as a file of its own (efax wants
// one page per file), unchanged.
void CopyFaxPage(int faxPages, int index, int output);
}
