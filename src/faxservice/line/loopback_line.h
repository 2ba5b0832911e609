#pragma once

#include <string>

namespace tamberlo::fax {

// Sends the TIFF/F file `faxPages` through a T.30 session in memory (spandsp: a calling and
// an answering fax terminal exchanging audio, V.17 with ECM) to a virtual receiving machine
// that writes what it received as a multi-page TIFF to `received` (a path in a folder the
// caller has opened safely; the file is created new). Returns the pages received. A refusal
// by the far end raises kFarEndRefused, any other failed session kCallFailed, with spandsp's
// reason in words.
int SendOverLoopbackLine(const std::string& faxPages, const std::string& received);

// What one loopback call did: pages received, the time the audio exchanged would have taken
// on a real line, and how the two ends sent the pages.
struct LoopbackCall {
  int pages = 0;
  double lineSeconds = 0;
  int bitRate = 0;  // of the page data: 14400 is V.17 at its fastest
  bool errorCorrection = false;
};

// SendOverLoopbackLine with the line time it simulated.
LoopbackCall CallOverLoopbackLine(const std::string& faxPages, const std::string& received);

}  // namespace tamberlo::fax
