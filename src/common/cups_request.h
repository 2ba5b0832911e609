#pragma once

#include <cups/cups.h>

#include <chrono>
#include <memory>
#include <string>

namespace tamberlo {

// Owners of the libcups handles that every talk with cupsd uses, freed on every return path.
struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// How long one talk with cupsd may wait for it, from connecting to its last answer. A cupsd that
// is stopped or stuck still accepts connections: without a limit a talk would wait for ever.
inline constexpr std::chrono::milliseconds kCupsdDeadline{5000};

// The URIs cupsd knows a queue and a job by.
std::string QueueUri(const std::string& queue);
std::string JobUri(int job);

// A request of `operation` on the queue, or on the job, in the name of `user`.
IppPtr QueueRequest(ipp_op_t operation, const std::string& queue, const std::string& user);
IppPtr JobRequest(ipp_op_t operation, int job, const std::string& user);

// An attribute's first value as text (a number as its digits: lpadmin and lp may send one so);
// empty when it is missing or of another kind.
std::string TextOf(ipp_attribute_t* attribute);

// Whether cupsd did what was asked: the one limit of success for every answer.
bool IsSuccessful(ipp_status_t status);
// An answer that came and is successful.
bool IsSuccessful(ipp_t* answer);

// One talk with the cupsd libcups selects (CUPS_SERVER, client.conf), which ends by
// kCupsdDeadline: the connection is made within it, and once it has passed any wait for cupsd
// fails within half a second, and libcups adds about 2 s of its own at most. Its failures raise
// ComponentError with the number the caller gave.
class CupsdTalk {
 public:
  explicit CupsdTalk(int errorNumber);
  CupsdTalk(const CupsdTalk&) = delete;
  CupsdTalk& operator=(const CupsdTalk&) = delete;

  // Null when cupsd could not be reached; for the libcups calls that make exchanges of their own
  // (cupsGetDests2, cupsStartDocument, ...), never libcups's own connection, which has no limit.
  http_t* get() const { return http_.get(); }

  // Sends the request and returns its successful answer; else raises `what` with libcups's
  // reason.
  IppPtr Ask(IppPtr request, const char* what) const;
  // As Ask, with the file as the request's document.
  IppPtr AskWithFile(IppPtr request, const std::string& file, const char* what) const;
  // Raises `what` with libcups's reason for the last failure.
  [[noreturn]] void Fail(const char* what) const;

 private:
  http_t* Reached() const;

  int errorNumber_;
  std::chrono::steady_clock::time_point deadline_;
  HttpPtr http_;
};

// The array that cupsGetDests2 fills on http, freed as a whole. A null http gives an empty list:
// libcups would take it for its own connection, which has no time limit of ours.
class DestList {
 public:
  explicit DestList(http_t* http) {
    if (http != nullptr) count_ = cupsGetDests2(http, &dests_);
  }
  ~DestList() { cupsFreeDests(count_, dests_); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
  const cups_dest_t* begin() const { return dests_; }
  const cups_dest_t* end() const { return dests_ + count_; }
  // The queue itself, not an instance of it; names compare as libcups compares them.
  bool Contains(const char* name) const {
    return cupsGetDest(name, nullptr, count_, dests_) != nullptr;
  }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_ = 0;
};

}  // namespace tamberlo
