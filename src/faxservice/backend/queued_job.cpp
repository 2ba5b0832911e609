/*
 * Reads a queue's settings and a job's attributes from cupsd, with one IPP request each, and picks
 * the number a job is dialled at. Each request lists its wanted attributes. The answer is read
 * attribute by attribute, and the page limit and the title rule are interpreted here.
 */
#include "faxservice/backend/queued_job.h"

#include <cups/cups.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>

#include "common/component_error.h"
#include "common/cups_request.h"
#include "faxservice/fax_errors.h"
#include "faxservice/number/fax_number.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::fax {
namespace {

// The answer of the cupsd that runs this backend (CUPS_SERVER, else the client configuration).
IppPtr Ask(IppPtr request) {
  return CupsdTalk(faxerr::kLocalFailure)
      .Ask(std::move(request), "The print service did not answer");
}

// The named attribute of the answer as text.
std::string TextOf(ipp_t* answer, const char* name) {
  // IPP_TAG_ZERO matches the attribute whatever its value tag.
  return tamberlo::TextOf(ippFindAttribute(answer, name, IPP_TAG_ZERO));
}

// "true", whether cupsd keeps it as a boolean or as text.
bool IsTrue(ipp_t* answer, const char* name) {
  ipp_attribute_t* value = ippFindAttribute(answer, name, IPP_TAG_BOOLEAN);
  // Without a boolean attribute of that name, only the text "true" counts; any other text is
  // false.
  return value != nullptr ? ippGetBoolean(value, 0) != 0 : TextOf(answer, name) == "true";
}

int MaxFaxPagesOf(const std::string& text) {
  long long pages = kDefaultMaxFaxPages;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pages);
  // An empty, non-numeric, out-of-range or partly numeric text falls back to the default. For
  // example, "12x" parses 12 but stops before the end, so pages is reset.
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    pages = kDefaultMaxFaxPages;
  // Clamping happens in long long before narrowing, so "0" becomes 1 and a huge value becomes
  // kMostMaxFaxPages without overflowing int.
  return static_cast<int>(std::clamp<long long>(pages, 1, kMostMaxFaxPages));
}

int DigitsIn(const std::string& number) {
  // Only the ASCII digits 0 to 9 are counted; every other character is ignored.
  return static_cast<int>(
      std::count_if(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace

QueueSettings ReadQueueSettings(const std::string& queue) {
  static const char* const kWanted[] = {
      "fax-transport-default", "fax-number-from-title-default", "printer-op-policy",
      "fax-max-pages-default", "fax-pages-time-limit-default",  "fax-job-time-limit-default"};
  IppPtr request = QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue, cupsUser());
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  const IppPtr answer = Ask(std::move(request));
  // A number lpadmin stored as an integer comes back as its text.
  return {TextOf(answer.get(), "fax-transport-default"),
          IsTrue(answer.get(), "fax-number-from-title-default"),
          TextOf(answer.get(), "printer-op-policy"),
          MaxFaxPagesOf(TextOf(answer.get(), "fax-max-pages-default")),
          TextOf(answer.get(), "fax-pages-time-limit-default"),
          TextOf(answer.get(), "fax-job-time-limit-default")};
}

QueuedJob ReadQueuedJob(int jobId) {
  static const char* const kWanted[] = {
      "job-originating-user-name", "job-name", "phone", "fax-recipient", "fax-cover-note",
      "job-originating-host-name"};
  IppPtr request = JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, jobId, cupsUser());
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  const IppPtr answer = Ask(std::move(request));
  return {TextOf(answer.get(), "job-originating-user-name"),
          TextOf(answer.get(), "job-name"),
          TextOf(answer.get(), "phone"),
          TextOf(answer.get(), "fax-recipient"),
          TextOf(answer.get(), "fax-cover-note"),
          TextOf(answer.get(), "job-originating-host-name")};
}

std::string NumberOf(const QueuedJob& job, bool titleIsNumber) {
  const std::string_view phone = NumberOfPhoneOption(job.phone);
  // A phone option, once present, decides alone. A CheckFaxNumber failure on it propagates instead
  // of falling back to the title.
  if (!phone.empty()) return CheckFaxNumber(phone);
  std::string number;
  // The title is tried only when the queue allows it. IgnoringErrors swallows a title that is no
  // valid number, and a valid one still needs kMinTitleDigits digits, so one normalizing to 112
  // has 3 and is refused.
  if (titleIsNumber && IgnoringErrors([&] { number = CheckFaxNumber(job.title); }) &&
      DigitsIn(number) >= kMinTitleDigits)
    return number;
  // Reached when there is no phone and no usable title.
  throw ComponentError(faxerr::kNoNumber,
                       "The fax waits for a number: give the job its phone option and release it.");
}

}  // namespace tamberlo::fax
