#pragma once

#include <string>
#include <utility>

// What every fax terminal of the fax service shares, whatever carries its signals: the T.30
// capabilities it offers, the refusals that trying again cannot cure, and the received file.

typedef struct t30_state_s t30_state_t;  // spandsp's T.30 engine

namespace tamberlo::fax {

// Offers what a good office machine offers: V.17 down to V.27ter, error correction and every
// coding, so that two of ours settle on V.17 with ECM.
void OfferOfficeMachine(t30_state_t* t30);

// spandsp's completion codes that mean the far end cannot take these pages at all.
bool IsRefusal(int completionCode);

// A station id (TSI/CSI) as T.30 allows it and as it may be shown: printable ASCII, without
// spaces around it, at most 20 characters. A null id is empty.
std::string PrintableStationId(const char* id);

// Creates `path` new and not through a link (kLocalFailure otherwise); the receiver fills it.
void CreateNewFile(const std::string& path);

// Half a fax must never look like one that arrived: the file goes unless it is kept.
class ReceivedFile {
 public:
  explicit ReceivedFile(std::string path) : path_(std::move(path)) {}
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;
  ~ReceivedFile();
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace tamberlo::fax
