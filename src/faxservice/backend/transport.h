#pragma once

#include <string>

#include "faxservice/backend/work_folder.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::fax {

// A job as the transports see it once its fax pages are made.
struct FaxJob {
  int id = 0;
  std::string owner;  // the name the job is handed over under
  std::string title;
  std::string number;  // checked by the number rules
  int pages = 0;
  std::string faxPages;  // name of the TIFF/F file in the work folder
};

// One way out of the machine. Made as root (it opens what only the administrator's value names),
// used after root is given up.
class Transport {
 public:
  virtual ~Transport() = default;
  // How the pages must be coded for this way out.
  virtual FaxCoding Coding() const { return FaxCoding::G4; }
  // Hands the job over; returns the job's message that says what became of it (job_message.h).
  // Raises a ComponentError whose number says whether to retry, hold or end the job.
  virtual std::string Send(const FaxJob& job, const WorkFolder& work) = 0;
};

}  // namespace tamberlo::fax
