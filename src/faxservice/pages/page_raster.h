#pragma once

#include "faxservice/pages/page_bitmap.h"

namespace tamberlo::fax {

// Draws page `number` (1 = the first) of the PDF open on `pdf` (a descriptor this process may
// open again by its /proc name) in black and white at xDpi x yDpi, by pdftoppm in a child process
// of its own: no shell, bounded CPU time, address space and files, and only as many bytes read back
// as the page's size allows. The page's size in points must have been checked already. Raises
// kUnreadableDocument when it cannot.
Bitmap RasterisePdfPage(int pdf, int number, double xDpi, double yDpi);

}  // namespace tamberlo::fax
