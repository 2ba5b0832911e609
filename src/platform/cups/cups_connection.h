#pragma once

#include <chrono>

#include "platform/cups/cups_handles.h"

namespace tamberlo {

// Connects to the CUPS server libcups selects (CUPS_SERVER, client.conf), waiting at most limit
// for the connection. Null when cupsd cannot be reached.
HttpPtr ConnectToCupsd(std::chrono::milliseconds limit);

// A connection for the libcups calls that make several exchanges of their own (cupsGetDests2):
// any of them fails once limit has passed since the connection was made, and libcups adds about
// 2 s of its own at most. A stopped cupsd still accepts connections, and on libcups's own
// connection (CUPS_HTTP_DEFAULT) such a call would wait for it for ever.
class DeadlineConnection {
 public:
  explicit DeadlineConnection(std::chrono::milliseconds limit);
  DeadlineConnection(const DeadlineConnection&) = delete;
  DeadlineConnection& operator=(const DeadlineConnection&) = delete;

  // Null when cupsd could not be reached.
  http_t* get() const { return http_.get(); }

 private:
  std::chrono::steady_clock::time_point deadline_;
  HttpPtr http_;
};

}  // namespace tamberlo
