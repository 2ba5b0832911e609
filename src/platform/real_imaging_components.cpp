/*
 * Builds the imaging components the program runs with, each from its own factory.
 */
#include "platform/real_imaging_components.h"

#include "platform/cups/fax_print_job.h"
#include "platform/sane/sane_scan_component.h"
#include "platform/tiff/edit_admin_components.h"
#include "platform/tiff/thumb_view.h"

namespace tamberlo {

ImagingComponents MakeRealImagingComponents() {
  // The edit component is handed PrintScanFile from the CUPS fax print job as its printing step.
  return {MakeSaneScanComponent(), MakeTiffEditComponent(PrintScanFile), MakeTiffAdminComponent(),
          MakeTiffThumbComponent()};
}

}  // namespace tamberlo
