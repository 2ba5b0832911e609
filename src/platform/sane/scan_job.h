#pragma once

// One scan run on the device thread: pages from the device into the scan file.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

#include "platform/sane/bitonal_builder.h"
#include "platform/sane/device_settings.h"
#include "components/scan_settings.h"

namespace tamberlo {

// Test hooks, apart from what the program sets: device options changed in the middle of a run
// once a number of pages is written (a feeder that jams after some pages, a different sheet from
// page 3 on, ...). The program never sets any.
struct ScanTestHooks {
  struct OptionChange {
    int afterPages = 0;
    QByteArray name;
    QString value;
  };
  std::vector<OptionChange> optionChanges;
};

struct ScanPlan {
  QString device;
  OptionValues settings;  // set on the device, in order, before anything else
  QString path;
  int pageOption = kPageOptionNewDocument;  // or append, insert before `page`, replace `page`
  int page = 0;
  int pagesBefore = 0;  // pages in the file when the run starts
  bool multiPage = false;
  int pageCount = 1;    // the most pages a feeder run takes
  Binarization binarization;  // for grey and colour frames
  ScanTestHooks testHooks;
};

// Scans and writes page after page; `pageDone` gets each page's number in the file once it is
// written. `stop` ends the run before the next page. Returns 0 or the error number; pages
// written before an error stay in the file.
int RunScan(const ScanPlan& plan, const std::atomic<bool>& stop,
            const std::function<void(int)>& pageDone);

}  // namespace tamberlo

