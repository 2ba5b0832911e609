#pragma once

#include <mutex>
#include <optional>

#include "faxservice/line/t30_terminal.h"
#include "faxservice/sip/fax_media.h"

namespace tamberlo::fax {

// The T.30 side both media share: one end's files and station id, the outcome as it grows, and
// the one call of MediaEnded. Its owner gives it a block at a time from the media's thread.
class T30Session {
 public:
  // The answering end's file is created new here (kLocalFailure when it cannot be).
  T30Session(const FaxEnd& end, MediaEnded ended);
  T30Session(const T30Session&) = delete;
  T30Session& operator=(const T30Session&) = delete;

  // Sets up the terminal's T.30 engine for this end; once, before the first block.
  void Attach(t30_state_t* t30);
  // One 20 ms block has passed; the first after phase E tells the owner the session ended.
  void Advance();
  FaxOutcome Outcome() const;

 private:
  static void OnPhaseE(t30_state_t* t30, void* self, int completionCode);
  void Record(int completionCode);

  FaxEnd end_;
  MediaEnded ended_;
  std::optional<ReceivedFile> received_;  // the answering end's, until the session succeeds
  t30_state_t* t30_ = nullptr;
  long blocks_ = 0;
  bool phaseE_ = false;
  mutable std::mutex mutex_;
  FaxOutcome outcome_;
};

}  // namespace tamberlo::fax
