#pragma once

#include <cups/cups.h>

#include "common/cups_handles.h"

namespace tamberlo {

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
