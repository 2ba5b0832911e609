#pragma once

// One scan run on the device thread: pages from the device into the scan file.

#include <QString>
#include <atomic>
#include <functional>

#include "platform/sane/bitonal_builder.h"
#include "platform/sane/device_settings.h"
#include "components/scan_settings.h"

namespace tamberlo {

class SaneDevice;

// Runs on the device thread once `pagesWritten` pages of a run are in the file, before the next
// one is read: the seam through which a test changes the device in the middle of a run (a feeder
// that jams after some pages, another sheet from page 3 on). The program sets none.
using AfterPage = std::function<void(int pagesWritten, SaneDevice& device)>;

struct ScanPlan {
  QString device;
  OptionValues settings;  // set on the device, in order, before anything else
  QString path;
  int pageOption = kPageOptionNewDocument;  // or append, insert before `page`, replace `page`
  int page = 0;
  int pagesBefore = 0;  // pages in the file when the run starts
  bool multiPage = false;
  int pageCount = 1;          // the most pages a feeder run takes
  Binarization binarization;  // for grey and colour frames
  AfterPage afterPage;        // may be empty
};

// Scans and writes page after page; `pageDone` gets each page's number in the file once it is
// written. `stop` ends the run before the next page. Returns 0 or the error number; pages
// written before an error stay in the file.
int RunScan(const ScanPlan& plan, const std::atomic<bool>& stop,
            const std::function<void(int)>& pageDone);

}  // namespace tamberlo
