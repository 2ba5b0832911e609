#include "faxservice/backend/queued_job.h"

#include <cups/cups.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>

#include "common/component_error.h"
#include "common/cups_handles.h"
#include "faxservice/fax_errors.h"
#include "faxservice/number/fax_number.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::fax {
namespace {

// Sends one request to the cupsd that runs this backend (CUPS_SERVER, else the client
// configuration) and returns its successful answer.
IppPtr Ask(ipp_t* request) {
  HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                            nullptr));
  if (!http) {
    ippDelete(request);
    throw ComponentError(faxerr::kLocalFailure, "The print service cannot be reached.");
  }
  IppPtr answer(cupsDoRequest(http.get(), request, "/"));
  if (!answer || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
    throw ComponentError(faxerr::kLocalFailure,
                         std::string("The print service did not answer: ") + cupsLastErrorString());
  return answer;
}

// A text value of the answer (a number as text); empty when it is missing or neither.
std::string TextOf(ipp_t* answer, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(answer, name, IPP_TAG_ZERO);
  if (attribute == nullptr) return {};
  switch (ippGetValueTag(attribute)) {
    // lpadmin sends a number as one; cupsd may answer with it so.
    case IPP_TAG_INTEGER: return std::to_string(ippGetInteger(attribute, 0));
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG:
    case IPP_TAG_KEYWORD:
    case IPP_TAG_URI: break;
    default: return {};
  }
  const char* value = ippGetString(attribute, 0, nullptr);
  return value != nullptr ? value : "";
}

// cupsd's answer with the queue's own attribute `name`.
IppPtr AskQueue(const std::string& queue, const char* name) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name);
  return Ask(request);
}

int DigitsIn(const std::string& number) {
  return static_cast<int>(
      std::count_if(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace

std::string QueueOption(const std::string& queue, const char* name) {
  return TextOf(AskQueue(queue, name).get(), name);
}

std::string QueueTransport(const std::string& queue) {
  return QueueOption(queue, "fax-transport-default");
}

bool QueueDialsTitles(const std::string& queue) {
  constexpr const char* kName = "fax-number-from-title-default";
  const IppPtr answer = AskQueue(queue, kName);
  // "true", whether cupsd keeps it as a boolean or as text.
  ipp_attribute_t* value = ippFindAttribute(answer.get(), kName, IPP_TAG_BOOLEAN);
  return value != nullptr ? ippGetBoolean(value, 0) != 0 : TextOf(answer.get(), kName) == "true";
}

std::string QueueOpPolicy(const std::string& queue) {
  return QueueOption(queue, "printer-op-policy");
}

int QueueMaxFaxPages(const std::string& queue) {
  // A number lpadmin stored as an integer comes back as its text.
  const std::string text = QueueOption(queue, "fax-max-pages-default");
  long long pages = kDefaultMaxFaxPages;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pages);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    pages = kDefaultMaxFaxPages;
  return static_cast<int>(std::clamp<long long>(pages, 1, kMostMaxFaxPages));
}

QueuedJob ReadQueuedJob(int jobId) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d",
                   jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  static const char* const kWanted[] = {
      "job-originating-user-name", "job-name", "phone", "fax-recipient", "fax-cover-note",
      "job-originating-host-name"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  const IppPtr answer = Ask(request);
  return {TextOf(answer.get(), "job-originating-user-name"),
          TextOf(answer.get(), "job-name"),
          TextOf(answer.get(), "phone"),
          TextOf(answer.get(), "fax-recipient"),
          TextOf(answer.get(), "fax-cover-note"),
          TextOf(answer.get(), "job-originating-host-name")};
}

std::string NumberOf(const QueuedJob& job, bool titleIsNumber) {
  const std::string_view phone = NumberOfPhoneOption(job.phone);
  if (!phone.empty()) return CheckFaxNumber(phone);
  std::string number;
  if (titleIsNumber && IgnoringErrors([&] { number = CheckFaxNumber(job.title); }) &&
      DigitsIn(number) >= kMinTitleDigits)
    return number;
  throw ComponentError(faxerr::kNoNumber,
                       "The fax waits for a number: give the job its phone option and release it.");
}

}  // namespace tamberlo::fax
