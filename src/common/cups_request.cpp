/*
 * Builds IPP requests on a cupsd queue or job and runs one connection to cupsd through CupsdTalk,
 * bounded by a deadline. The constructor connects and registers BeforeDeadline as the libcups
 * timeout callback, handing it the address of its own deadline_ member. Ask and AskWithFile check
 * that the connection exists, send the request, and turn a missing or unsuccessful answer into a
 * ComponentError carrying the caller's number and the last libcups error text.
 */
#include "common/cups_request.h"

#include "common/component_error.h"

namespace tamberlo {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting call asks whether its time is up.
constexpr double kAskSeconds = 0.5;

// Asked by libcups each time a wait reaches kAskSeconds: 1 waits on, 0 fails the call.
int BeforeDeadline(http_t*, void* deadline) {
  // Once the steady clock reaches the deadline fixed at construction, the pending wait is
  // abandoned at its next half-second check.
  return Clock::now() < *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

std::string Uri(const char* format, const char* value) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, format,
                   value);
  return uri;
}

IppPtr Request(ipp_op_t operation, const char* target, const std::string& uri,
               const std::string& user) {
  IppPtr request(ippNewRequest(operation));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, target, nullptr, uri.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               user.c_str());
  return request;
}

}  // namespace

std::string QueueUri(const std::string& queue) { return Uri("/printers/%s", queue.c_str()); }

std::string JobUri(int job) { return Uri("/jobs/%s", std::to_string(job).c_str()); }

IppPtr QueueRequest(ipp_op_t operation, const std::string& queue, const std::string& user) {
  return Request(operation, "printer-uri", QueueUri(queue), user);
}

IppPtr JobRequest(ipp_op_t operation, int job, const std::string& user) {
  return Request(operation, "job-uri", JobUri(job), user);
}

// Only the first value is read, and an integer becomes its digits, so 42 gives "42".
std::string TextOf(ipp_attribute_t* attribute) {
  if (attribute == nullptr) return {};
  switch (ippGetValueTag(attribute)) {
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

// Any status up to IPP_STATUS_OK_EVENTS_COMPLETE counts as success, including the ok statuses that
// report ignored or substituted attributes.
bool IsSuccessful(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

bool IsSuccessful(ipp_t* answer) {
  return answer != nullptr && IsSuccessful(ippGetStatusCode(answer));
}

CupsdTalk::CupsdTalk(int errorNumber)
    : errorNumber_(errorNumber),
      deadline_(Clock::now() + kCupsdDeadline),
      http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         static_cast<int>(kCupsdDeadline.count()), nullptr)) {
  // The deadline is passed by address, which stays valid because a talk cannot be copied. Without
  // a connection no callback is set, and Reached raises instead.
  if (http_) httpSetTimeout(http_.get(), kAskSeconds, BeforeDeadline, &deadline_);
}

http_t* CupsdTalk::Reached() const {
  if (!http_) throw ComponentError(errorNumber_, "The print service cannot be reached.");
  return http_.get();
}

IppPtr CupsdTalk::Ask(IppPtr request, const char* what) const {
  http_t* http = Reached();
  // cupsDoRequest takes ownership of the request, so it is released first to avoid freeing it
  // twice. IsSuccessful treats a null answer as a failure.
  IppPtr answer(cupsDoRequest(http, request.release(), "/"));  // frees the request
  if (!IsSuccessful(answer.get())) Fail(what);
  return answer;
}

IppPtr CupsdTalk::AskWithFile(IppPtr request, const std::string& file, const char* what) const {
  http_t* http = Reached();
  IppPtr answer(cupsDoFileRequest(http, request.release(), "/", file.c_str()));
  if (!IsSuccessful(answer.get())) Fail(what);
  return answer;
}

void CupsdTalk::Fail(const char* what) const {
  throw ComponentError(errorNumber_, std::string(what) + ": " + cupsLastErrorString());
}

}  // namespace tamberlo
