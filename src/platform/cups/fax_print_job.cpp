#include "platform/cups/fax_print_job.h"

#include "common/component_error.h"
#include "common/cups_request.h"
#include "platform/tiff/scan_pdf.h"

namespace tamberlo {
namespace {

void Refused(const char* what) { throw ComponentError(errnum::kOperationFailed, what); }

// Creates the job on this talk alone. cupsCreateJob would first look the queue up on a
// connection of its own, where no time limit of ours applies.
int CreateJob(const CupsdTalk& cupsd, const std::string& queue) {
  IppPtr request = QueueRequest(IPP_OP_CREATE_JOB, queue, cupsUser());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "Fax");
  const IppPtr answer = cupsd.Ask(std::move(request), "job refused");
  ipp_attribute_t* id = ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER);
  if (id == nullptr) Refused("job refused");
  return ippGetInteger(id, 0);
}

// Streams the PDF into the job; returns once cupsd has answered for the whole document.
void SendDocument(http_t* http, const char* queue, int job, ScanPdf& pdf) {
  if (cupsStartDocument(http, queue, job, "fax.pdf", CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
    Refused("document refused");
  pdf.WriteTo([http](const unsigned char* data, std::size_t size) {
    if (cupsWriteRequestData(http, reinterpret_cast<const char*>(data), size) !=
        HTTP_STATUS_CONTINUE)
      Refused("document not sent");
  });
  if (!IsSuccessful(cupsFinishDocument(http, queue))) Refused("document not accepted");
}

}  // namespace

void PrintScanFile(const QString& tiffPath, int firstPage, int lastPage, const QString& queueName) {
  // The pages are read before a job exists, so a bad file leaves nothing behind in the queue.
  ScanPdf pdf(tiffPath, firstPage, lastPage);
  const CupsdTalk cupsd(errnum::kOperationFailed);
  const std::string queue = queueName.toStdString();
  const int job = CreateJob(cupsd, queue);
  try {
    SendDocument(cupsd.get(), queue.c_str(), job, pdf);
  } catch (...) {
    cupsCancelJob2(cupsd.get(), queue.c_str(), job, 0);
    throw;
  }
}

}  // namespace tamberlo
