/*
 * Simulates a fax call inside the process: two spandsp terminals, one calling and one answering,
 * swap 20 ms audio blocks until both have reached phase E. RunCall then checks both completion
 * codes and that every page sent was received. CallOverLoopbackLine creates the received file
 * first and guards it with ReceivedFile, so that any exception removes it and only a successful
 * call keeps it.
 */
#include "faxservice/line/loopback_line.h"

// spandsp's headers need the C library's declarations first.
#include <tiffio.h>
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES 0
#include <spandsp.h>

#include <array>
#include <cstdint>
#include <memory>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/line/t30_terminal.h"

namespace tamberlo::fax {
namespace {

constexpr int kSampleRate = 8000;
constexpr int kBlock = 160;  // 20 ms of audio, the block size of a real line card
// A call that has not ended after this much line time is hung; 30 minutes carry ~100 pages.
constexpr long kMaxLineSamples = 30L * 60 * kSampleRate;

struct FaxFree {
  void operator()(fax_state_t* fax) const { fax_free(fax); }
};
using FaxPtr = std::unique_ptr<fax_state_t, FaxFree>;

// Its address is handed to spandsp as the phase E user data, so a Terminal must not move after
// MakeTerminal; both live on RunCall's stack for the whole call.
struct Terminal {
  FaxPtr fax;
  bool done = false;
  int result = T30_ERR_OK;
};

void OnPhaseE(t30_state_t*, void* userData, int completionCode) {
  auto* terminal = static_cast<Terminal*>(userData);
  terminal->done = true;
  terminal->result = completionCode;
}

void MakeTerminal(Terminal& terminal, bool calling) {
  // The null state asks spandsp to allocate one; FaxPtr frees it with fax_free.
  terminal.fax.reset(fax_init(nullptr, calling));
  if (!terminal.fax) throw ComponentError(faxerr::kLocalFailure, "cannot set up a fax terminal");
  fax_set_transmit_on_idle(terminal.fax.get(), 1);
  t30_state_t* t30 = fax_get_t30_state(terminal.fax.get());
  OfferOfficeMachine(t30);
  t30_set_phase_e_handler(t30, OnPhaseE, &terminal);
}

// One 20 ms block from `from`, heard by `to`; silence fills what `from` did not say.
void PassBlock(Terminal& from, Terminal& to) {
  std::array<std::int16_t, kBlock> audio{};
  const int produced = fax_tx(from.fax.get(), audio.data(), kBlock);
  // Zeroes any part of the block that fax_tx did not fill, so that `to` always hears exactly
  // kBlock samples.
  for (int i = produced; i < kBlock; ++i) audio[static_cast<std::size_t>(i)] = 0;
  fax_rx(to.fax.get(), audio.data(), kBlock);
}

[[noreturn]] void FailCall(int result) {
  // The caller's code is checked first in RunCall, so when both ends fail its reason is the one
  // reported.
  const std::string reason = t30_completion_code_to_str(result);
  throw ComponentError(IsRefusal(result) ? faxerr::kFarEndRefused : faxerr::kCallFailed, reason);
}

LoopbackCall RunCall(const std::string& faxPages, const std::string& received) {
  Terminal caller;
  Terminal answerer;
  MakeTerminal(caller, true);
  MakeTerminal(answerer, false);
  t30_set_tx_file(fax_get_t30_state(caller.fax.get()), faxPages.c_str(), -1, -1);
  t30_set_rx_file(fax_get_t30_state(answerer.fax.get()), received.c_str(), -1);

  long samples = 0;
  // Each round carries one block each way, caller first, and counts 160 samples of line time.
  while (!(caller.done && answerer.done)) {
    if (samples >= kMaxLineSamples)
      throw ComponentError(faxerr::kCallFailed, "the call did not end");
    PassBlock(caller, answerer);
    PassBlock(answerer, caller);
    samples += kBlock;
  }
  if (caller.result != T30_ERR_OK) FailCall(caller.result);
  if (answerer.result != T30_ERR_OK) FailCall(answerer.result);

  t30_stats_t sent{};
  t30_stats_t got{};
  t30_get_transfer_statistics(fax_get_t30_state(caller.fax.get()), &sent);
  t30_get_transfer_statistics(fax_get_t30_state(answerer.fax.get()), &got);
  // Both ends may report success yet lose pages; the counts must match and at least one page must
  // arrive.
  if (got.pages_rx != sent.pages_tx || got.pages_rx < 1)
    throw ComponentError(faxerr::kCallFailed, "the far end received " +
                                                  std::to_string(got.pages_rx) + " of " +
                                                  std::to_string(sent.pages_tx) + " pages");
  // lineSeconds is samples over 8000: 480,000 samples give 60.0 s.
  return {got.pages_rx, static_cast<double>(samples) / kSampleRate, got.bit_rate,
          got.error_correcting_mode != 0};
}

}  // namespace

LoopbackCall CallOverLoopbackLine(const std::string& faxPages, const std::string& received) {
  // O_EXCL: an existing file at `received` raises kLocalFailure before any call starts.
  CreateNewFile(received);
  ReceivedFile file{received};
  const LoopbackCall call = RunCall(faxPages, received);
  // Reached only when RunCall returned; on any exception the destructor unlinks the half-written
  // file.
  file.Keep();
  return call;
}

int SendOverLoopbackLine(const std::string& faxPages, const std::string& received) {
  return CallOverLoopbackLine(faxPages, received).pages;
}

}  // namespace tamberlo::fax
