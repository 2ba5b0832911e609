/*
 * Carries out the desk's cupsd requests: listing the fax queues (device URI exactly "FAX:", base
 * queues only) and the user's jobs on them, addressing and releasing, cancelling, restarting,
 * fetching a job's document, and printing a new PDF. Each public call opens its own CupsdTalk
 * whose failures are kLocalFailure, except ListFaxes, which asks every queue in one talk. A job
 * listing is parsed by walking the answer's attributes, where a separator or the end closes one
 * job's group.
 */
#include "faxservice/desk/fax_jobs.h"

#include <cups/cups.h>

#include <algorithm>
#include <memory>

#include "common/component_error.h"
#include "common/cups_request.h"
#include "faxservice/fax_errors.h"
#include "faxservice/number/fax_number.h"

namespace tamberlo::fax {
namespace {

// One talk with cupsd; its failures are the desk's local ones.
CupsdTalk Talk() { return CupsdTalk(faxerr::kLocalFailure); }

// Sends one request (owned from here on) and returns its successful answer.
IppPtr Ask(IppPtr request, const char* what) { return Talk().Ask(std::move(request), what); }

// Values are joined with commas and null ones skipped: "job-hold-until-specified" and
// "job-incoming" give "job-hold-until-specified,job-incoming". An attribute with no values gives
// "".
std::string Keywords(ipp_attribute_t* attribute) {
  std::string all;
  for (int i = 0; i < ippGetCount(attribute); ++i) {
    const char* value = ippGetString(attribute, i, nullptr);
    if (value == nullptr) continue;
    all += (all.empty() ? "" : ",") + std::string(value);
  }
  return all;
}

// Fills one field of the job from the attribute of that name; the phone as a print dialog sent
// it ("None" is no number, "Custom.<number>" the number).
void Take(QueuedFax& fax, ipp_attribute_t* attribute) {
  const std::string name = ippGetName(attribute);
  // Unknown names are ignored. Both impression counts feed the larger value, so 5 made and 3
  // completed give 5. Only an integer time-at-completed is taken; any other value tag leaves
  // completed at 0.
  if (name == "job-id")
    fax.id = ippGetInteger(attribute, 0);
  else if (name == "job-originating-user-name")
    fax.owner = TextOf(attribute);
  else if (name == "job-name")
    fax.title = TextOf(attribute);
  else if (name == "fax-recipient")
    fax.recipient = TextOf(attribute);
  else if (name == "phone")
    fax.phone = NumberOfPhoneOption(TextOf(attribute));
  else if (name == "job-state")
    fax.state = ippGetInteger(attribute, 0);
  else if (name == "job-state-reasons")
    fax.reasons = Keywords(attribute);
  else if (name == "job-printer-state-message")
    fax.message = TextOf(attribute);
  else if (name == "job-impressions" || name == "job-impressions-completed")
    fax.pages = std::max(fax.pages, ippGetInteger(attribute, 0));
  else if (name == "time-at-creation")
    fax.created = ippGetInteger(attribute, 0);
  else if (name == "time-at-completed" && ippGetValueTag(attribute) == IPP_TAG_INTEGER)
    fax.completed = ippGetInteger(attribute, 0);
}

std::vector<QueuedFax> QueueFaxes(const CupsdTalk& cupsd, const std::string& queue,
                                  const std::string& user, bool waitingOnly) {
  // my-jobs asks cupsd for the requester's jobs only, and which-jobs picks waiting or all. The
  // attribute list is limited to what Take reads.
  IppPtr request = QueueRequest(IPP_OP_GET_JOBS, queue, user);
  ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 1);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
               waitingOnly ? "not-completed" : "all");
  static const char* const kWanted[] = {"job-id",
                                        "job-originating-user-name",
                                        "job-name",
                                        "fax-recipient",
                                        "phone",
                                        "job-state",
                                        "job-state-reasons",
                                        "job-printer-state-message",
                                        "job-impressions",
                                        "job-impressions-completed",
                                        "time-at-creation",
                                        "time-at-completed"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  // Ask raises on failure, so the loop below only sees a successful answer.
  const IppPtr answer = cupsd.Ask(std::move(request), "The print service did not list the faxes");
  std::vector<QueuedFax> faxes;
  QueuedFax fax;
  // Jobs follow one another in the answer, each a group of job attributes.
  for (ipp_attribute_t* a = ippFirstAttribute(answer.get());; a = ippNextAttribute(answer.get())) {
    // The end of a group is either an attribute without a name (the separator between jobs) or the
    // end of the answer.
    const bool end = a == nullptr || ippGetName(a) == nullptr;
    // A group without a job-id, such as the empty one before the first separator, is dropped.
    if (end && fax.id != 0) {
      fax.queue = queue;
      // The owner check keeps another user's jobs out even if cupsd returns them.
      if (fax.owner == user) faxes.push_back(fax);
      fax = QueuedFax{};
    }
    // The loop breaks only after the last group has been flushed above.
    if (a == nullptr) break;
    // Operation attributes and separators are not job fields, so they are passed over.
    if (!end && ippGetGroupTag(a) == IPP_TAG_JOB) Take(fax, a);
  }
  return faxes;
}

// The fax queues, asked in `cupsd`'s talk.
std::vector<std::string> FaxQueuesOf(const CupsdTalk& cupsd) {
  // No connection means cupsd cannot be reached, and Fail raises.
  if (cupsd.get() == nullptr) cupsd.Fail("The print service cannot be reached");
  const DestList dests(cupsd.get());
  // An empty list is an answer only when cupsd said it has no queues.
  if (dests.begin() == dests.end() && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND &&
      !IsSuccessful(cupsLastError()))
    cupsd.Fail("The print service did not list the fax printers");
  std::vector<std::string> queues;
  for (const cups_dest_t& dest : dests) {
    const char* device = cupsGetOption("device-uri", dest.num_options, dest.options);
    // Instances share their queue's device, so requiring no instance counts each queue once.
    if (device != nullptr && std::string(device) == "FAX:" && dest.instance == nullptr)
      queues.emplace_back(dest.name);
  }
  return queues;
}

}  // namespace

std::string CurrentUser() { return cupsUser(); }

std::string PrintServer() { return cupsServer(); }

// The talk lives only for this call.
std::vector<std::string> FaxQueues() { return FaxQueuesOf(Talk()); }

// One talk for the queues and their jobs: one connection a look, within one deadline.
std::vector<QueuedFax> ListFaxes(const std::string& user, bool waitingOnly) {
  // One talk for every queue keeps a look on a single connection.
  const CupsdTalk cupsd = Talk();
  std::vector<QueuedFax> all;
  for (const std::string& queue : FaxQueuesOf(cupsd)) {
    std::vector<QueuedFax> some = QueueFaxes(cupsd, queue, user, waitingOnly);
    all.insert(all.end(), some.begin(), some.end());
  }
  // Jobs from several queues are merged by descending id, newest first, since one cupsd numbers
  // them all.
  std::sort(all.begin(), all.end(),
            [](const QueuedFax& a, const QueuedFax& b) { return a.id > b.id; });
  return all;
}

bool StillArriving(const QueuedFax& fax) {
  // Commas around the list and the keyword match whole keywords only: "a,job-incoming" becomes
  // ",a,job-incoming," and matches.
  const std::string reasons = "," + fax.reasons + ",";
  return reasons.find(",job-incoming,") != std::string::npos;
}

bool WaitsForNumber(const QueuedFax& fax) {
  // A held job with no number whose documents are all in.
  return fax.state == IPP_JSTATE_HELD && fax.phone.empty() && !StillArriving(fax);
}

void AddressFax(int job, const std::string& user, const std::string& number,
                const std::string& recipient, const std::string& coverNote) {
  IppPtr request = JobRequest(IPP_OP_SET_JOB_ATTRIBUTES, job, user);
  // The number is sent as given; the recipient and note are added only when non-empty.
  ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_TEXT, "phone", nullptr, number.c_str());
  if (!recipient.empty())
    ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_TEXT, "fax-recipient", nullptr,
                 recipient.c_str());
  if (!coverNote.empty())
    ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_TEXT, "fax-cover-note", nullptr,
                 coverNote.c_str());
  // Releasing the job in the same request: the backend never sees it numbered but held.
  ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "no-hold");
  Ask(std::move(request), "The print service did not take the number");
}

void CancelFax(int job, const std::string& user) {
  Ask(JobRequest(IPP_OP_CANCEL_JOB, job, user), "The print service did not cancel the fax");
}

void ResendFax(int job, const std::string& user) {
  Ask(JobRequest(IPP_OP_RESTART_JOB, job, user), "The print service did not send the fax again");
}

std::string FetchDocument(int job, const std::string& user, std::size_t limit) {
  // Only the job's first document is asked for.
  const IppPtr request = JobRequest(IPP_OP_CUPS_GET_DOCUMENT, job, user);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", 1);
  const CupsdTalk cupsd = Talk();
  http_t* http = cupsd.get();
  if (http == nullptr) cupsd.Fail("The print service cannot be reached");
  IppPtr answer;
  // Where cupsd wants the owner authenticated it first answers 401; libcups then proves this
  // process's user (on the local socket by its credentials) and the request goes again.
  for (int tries = 0; !answer && tries < 3; ++tries) {
    // The loop sends at most three times and stops as soon as an answer arrives or a failure other
    // than 401 occurs.
    const http_status_t sent = cupsSendRequest(http, request.get(), "/", ippLength(request.get()));
    // CONTINUE means the request went out whole, so the response can be read.
    if (sent == HTTP_STATUS_CONTINUE) answer.reset(cupsGetResponse(http, "/"));
    if (!answer && sent != HTTP_STATUS_UNAUTHORIZED &&
        httpGetStatus(http) != HTTP_STATUS_UNAUTHORIZED)
      break;
  }
  if (!IsSuccessful(answer.get())) cupsd.Fail("The print service did not hand out the document");
  std::string document;
  char buffer[65536];
  // The document's bytes follow the IPP response on the same connection and are read until
  // httpRead2 returns 0 or less.
  for (ssize_t got; (got = httpRead2(http, buffer, sizeof buffer)) > 0;) {
    // The size is checked before appending. With a limit of 1,000,000 and 983,040 bytes held, the
    // next 65,536 would make 1,048,576, so it raises and never holds more than the limit.
    if (document.size() + static_cast<std::size_t>(got) > limit)
      throw ComponentError(faxerr::kUnreadableDocument, "The document is too large to show.");
    document.append(buffer, static_cast<std::size_t>(got));
  }
  return document;
}

int PrintFax(const std::string& queue, const std::string& file, const std::string& user,
             const std::string& number, const std::string& recipient) {
  IppPtr request = QueueRequest(IPP_OP_PRINT_JOB, queue, user);
  // The title names the recipient when there is one, e.g. "Fax to Ann", and is plain "Fax"
  // otherwise.
  const std::string title = recipient.empty() ? "Fax" : "Fax to " + recipient;
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/pdf");
  ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_TEXT, "phone", nullptr, number.c_str());
  if (!recipient.empty())
    ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_TEXT, "fax-recipient", nullptr,
                 recipient.c_str());
  const IppPtr answer =
      Talk().AskWithFile(std::move(request), file, "The print service did not take the fax");
  // Without a job-id in an otherwise successful answer, there is no id to return, so it raises.
  ipp_attribute_t* id = ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER);
  if (id == nullptr)
    throw ComponentError(faxerr::kLocalFailure, "The print service named no job for the fax.");
  return ippGetInteger(id, 0);
}

}  // namespace tamberlo::fax
