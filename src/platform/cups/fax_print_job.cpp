#include "platform/cups/fax_print_job.h"

#include "common/component_error.h"
#include "platform/cups/cups_connection.h"
#include "platform/tiff/scan_pdf.h"

namespace tamberlo {
namespace {

// How long one exchange with cupsd may take. A daemon that is stopped or stuck still accepts
// connections, so without a limit the hand-off would wait for it forever.
constexpr int kExchangeMs = 5000;

void Refused(const char* what) { throw ComponentError(errnum::kOperationFailed, what); }

// Asked by libcups when a wait reaches the limit: give up, the call then fails.
int GiveUp(http_t*, void*) { return 0; }

// Creates the job on http alone. cupsCreateJob would first look the queue up on a connection of
// its own, where no time limit of ours applies.
int CreateJob(http_t* http, const char* queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", queue);
  ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "Fax");
  const IppPtr response(cupsDoRequest(http, request, "/"));  // frees request
  if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) return 0;
  ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
  return id != nullptr ? ippGetInteger(id, 0) : 0;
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
  if (cupsFinishDocument(http, queue) != IPP_STATUS_OK) Refused("document not accepted");
}

}  // namespace

void PrintScanFile(const QString& tiffPath, int firstPage, int lastPage, const QString& queueName) {
  // The pages are read before a job exists, so a bad file leaves nothing behind in the queue.
  ScanPdf pdf(tiffPath, firstPage, lastPage);
  HttpPtr http = ConnectToCupsd(std::chrono::milliseconds(kExchangeMs));
  if (!http) Refused("print service unreachable");
  httpSetTimeout(http.get(), kExchangeMs / 1000.0, GiveUp, nullptr);
  const QByteArray queue = queueName.toUtf8();
  const int job = CreateJob(http.get(), queue.constData());
  if (job == 0) Refused("job refused");
  try {
    SendDocument(http.get(), queue.constData(), job, pdf);
  } catch (...) {
    cupsCancelJob2(http.get(), queue.constData(), job, 0);
    throw;
  }
}

}  // namespace tamberlo
