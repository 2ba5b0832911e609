/*
 * Runs one scan. RunScan opens the plan's device, sets its saved options and reads pages one by
 * one into a BitonalBuilder. WritePage places each page in the scan file by the plan's page
 * option, after which the afterPage hook and then pageDone run. BatchEnd cancels the device on
 * every way out of the run.
 */
#include "platform/sane/scan_job.h"

#include <QFile>
#include <QFileInfo>

#include "common/component_error.h"
#include "common/error_number.h"
#include "platform/sane/sane_device.h"
#include "platform/sane/sane_errors.h"
#include "platform/tiff/scan_file.h"

namespace tamberlo {
namespace {

// Writes the run's page `index` (from 0); returns its number in the file.
int WritePage(const ScanPlan& plan, int index, const scanfile::BitonalPage& page) {
  // Any ComponentError from the file code, the truncation failure below included, reaches the
  // caller as kScanFileWrite.
  try {
    switch (plan.pageOption) {
      case kPageOptionAppend:
        scanfile::AppendPage(plan.path, page);
        // The file's earlier pages come first: with 4 pages before, the run's third page (index 2)
        // becomes page 7.
        return plan.pagesBefore + index + 1;
      case kPageOptionInsert:
        // Each page goes right after the one inserted before it: with page 3, index 0 becomes page
        // 3 and index 1 becomes page 4.
        scanfile::InsertPage(plan.path, plan.page + index, page);
        return plan.page + index;
      case kPageOptionReplace: scanfile::ReplacePage(plan.path, plan.page, page); return plan.page;
      // A new document is emptied only when the run's first page is written, so a run that finds
      // no paper leaves the old file as it was.
      default:
        // A new document: whatever the file held goes, but only once a page has come.
        if (index == 0 && QFileInfo(plan.path).size() > 0 && !QFile::resize(plan.path, 0))
          throw ComponentError(sane_errors::kScanFileWrite);
        scanfile::AppendPage(plan.path, page);
        return index + 1;
    }
  } catch (const ComponentError&) {
    throw ComponentError(sane_errors::kScanFileWrite);
  }
}

// sane_cancel once when the run ends, whichever way it ends.
class BatchEnd {
 public:
  explicit BatchEnd(SaneDevice& device) : device_(device) {}
  ~BatchEnd() { device_.Cancel(); }
  BatchEnd(const BatchEnd&) = delete;
  BatchEnd& operator=(const BatchEnd&) = delete;

 private:
  SaneDevice& device_;
};

}  // namespace

int RunScan(const ScanPlan& plan, const std::atomic<bool>& stop,
            const std::function<void(int)>& pageDone) {
  return ErrorNumberOf([&] {
    SaneDevice device(plan.device);
    ApplyValues(device, plan.settings);
    // Replace never makes a feeder run, so it writes exactly one page.
    const bool feederRun = plan.multiPage && plan.pageOption != kPageOptionReplace &&
                           IsFeederSource(device.Text("source"));
    const int maxPages = feederRun ? plan.pageCount : 1;
    // A device without a resolution option is taken as 200 dpi; x and y fall back to the common
    // value.
    const double resolution = device.Number("resolution", 200.0);
    const double xResolution = device.Number("x-resolution", resolution);
    const double yResolution = device.Number("y-resolution", resolution);
    BitonalBuilder builder(plan.binarization);
    // Made after the device is set up, so sane_cancel runs on return and on every throw from the
    // loop.
    BatchEnd batchEnd(device);
    // Stop is checked only from the second page on, so each run reads at least one page even if
    // stop was already set.
    for (int written = 0; written < maxPages && !(written > 0 && stop.load()); ++written) {
      if (!device.ReadPage(builder)) {
        // No page at all is an error; an empty feeder after the first page is not.
        if (written == 0) throw ComponentError(sane_errors::kNoDocuments);
        break;  // the feeder is empty: the normal end of a run
      }
      const scanfile::BitonalPage page = builder.TakePage(xResolution, yResolution);
      if (page.height == 0) throw ComponentError(sane_errors::kEmptyPage);
      const int number = WritePage(plan, written, page);
      // afterPage receives the count written so far, 1 after the first page.
      if (plan.afterPage) plan.afterPage(written + 1, device);
      pageDone(number);
    }
  });
}

}  // namespace tamberlo
