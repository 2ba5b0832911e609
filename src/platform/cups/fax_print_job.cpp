#include "platform/cups/fax_print_job.h"

#include "common/component_error.h"
#include "platform/cups/cups_handles.h"
#include "platform/cups/scan_pdf.h"

namespace tamberlo {
namespace {

void Refused(const char* what) { throw ComponentError(errnum::kOperationFailed, what); }

// Streams the PDF into the job; returns once cupsd has answered for the whole document.
void SendDocument(http_t* http, const char* queue, int job, ScanPdf& pdf) {
  if (cupsStartDocument(http, queue, job, "fax.pdf", CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
    Refused("document refused");
  pdf.WriteTo([http](const unsigned char* data, std::size_t size) {
    if (cupsWriteRequestData(http, reinterpret_cast<const char*>(data), size) !=
        HTTP_STATUS_CONTINUE)
      Refused("document not sent");
  });
  if (cupsFinishDocument(http, queue) != IPP_STATUS_OK) Refused("document not accepted");
}

}  // namespace

void PrintScanFile(const QString& tiffPath, int firstPage, int lastPage, const QString& queueName) {
  // The pages are read before a job exists, so a bad file leaves nothing behind in the queue.
  ScanPdf pdf(tiffPath, firstPage, lastPage);
  HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                            nullptr));
  if (!http) Refused("print service unreachable");
  const QByteArray queue = queueName.toUtf8();
  const int job = cupsCreateJob(http.get(), queue.constData(), "Fax", 0, nullptr);
  if (job == 0) Refused("job refused");
  try {
    SendDocument(http.get(), queue.constData(), job, pdf);
  } catch (...) {
    cupsCancelJob2(http.get(), queue.constData(), job, 0);
    throw;
  }
}

}  // namespace tamberlo
