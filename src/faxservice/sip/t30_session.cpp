/*
 * Runs one T.30 fax session on spandsp's state for either end. Attach must come first: it sets our
 * station id, the TIFF to send or receive, and the phase E callback, and stores the state that
 * Record reads. Advance counts 160-sample blocks at 8000 Hz and has Record refresh outcome_ under
 * a mutex, so Outcome can be read while the session runs. Once phase E is reported, the next
 * Advance marks the outcome ended and keeps a received file only on success. It then calls the
 * ended callback once.
 */
#include "faxservice/sip/t30_session.h"

// spandsp's headers need the C library's declarations first.
#include <tiffio.h>
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES 0
#include <spandsp.h>

namespace tamberlo::fax {
namespace {

constexpr int kSampleRate = 8000;
constexpr int kBlock = 160;

}  // namespace

T30Session::T30Session(const FaxEnd& end, MediaEnded ended) : end_(end), ended_(std::move(ended)) {
  if (end_.calling) return;
  // Only the answering end creates the receiving file here. received_->Keep() is called later only
  // when phase E ended with T30_ERR_OK.
  CreateNewFile(end.file);
  received_.emplace(end.file);
}

void T30Session::Attach(t30_state_t* t30) {
  t30_ = t30;
  OfferOfficeMachine(t30);
  t30_set_tx_ident(t30, PrintableStationId(end_.localId.c_str()).c_str());
  if (end_.calling)
    t30_set_tx_file(t30, end_.file.c_str(), -1, -1);
  else
    t30_set_rx_file(t30, end_.file.c_str(), -1);
  t30_set_phase_e_handler(t30, &T30Session::OnPhaseE, this);
}

void T30Session::Advance() {
  ++blocks_;
  if (!phaseE_) {
    // 8000 / 160 = 50 blocks make one second of line time, so the figures refresh once a second.
    // The -1 leaves the completion code unset.
    if (blocks_ % (kSampleRate / kBlock) == 0) Record(-1);
    return;
  }
  {
    const std::lock_guard lock{mutex_};
    if (outcome_.ended) return;
    outcome_.ended = true;
    if (received_ && outcome_.t30Code == T30_ERR_OK) received_->Keep();
  }
  // Called outside the lock, and only once, because later calls return early on the ended flag
  // above.
  if (ended_) ended_();
}

FaxOutcome T30Session::Outcome() const {
  const std::lock_guard lock{mutex_};
  return outcome_;
}

void T30Session::OnPhaseE(t30_state_t*, void* self, int completionCode) {
  auto* session = static_cast<T30Session*>(self);
  session->phaseE_ = true;
  session->Record(completionCode);
}

// The figures so far, from spandsp's statistics, with the completion code once there is one;
// once the end is reported they stay as they were.
void T30Session::Record(int completionCode) {
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30_, &stats);
  const std::lock_guard lock{mutex_};
  if (outcome_.ended) return;
  if (completionCode >= 0) {
    outcome_.t30Code = completionCode;
    outcome_.reason = t30_completion_code_to_str(completionCode);
    outcome_.refused = IsRefusal(completionCode);
  }
  outcome_.pages = end_.calling ? stats.pages_tx : stats.pages_rx;
  outcome_.remoteId = PrintableStationId(t30_get_rx_ident(t30_));
  outcome_.bitRate = stats.bit_rate;
  outcome_.ecm = stats.error_correcting_mode != 0;
  // Example: 500 blocks × 160 samples / 8000 = 10 seconds of line time.
  outcome_.lineSeconds = static_cast<double>(blocks_ * kBlock) / kSampleRate;
}

}  // namespace tamberlo::fax
