#include "platform/cups/cups_connection.h"

namespace tamberlo {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting call asks whether its time is up.
constexpr double kAskSeconds = 0.5;

// Asked by libcups each time a wait reaches kAskSeconds: 1 waits on, 0 fails the call.
int BeforeDeadline(http_t*, void* deadline) {
  return Clock::now() < *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

}  // namespace

HttpPtr ConnectToCupsd(std::chrono::milliseconds limit) {
  return HttpPtr(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              static_cast<int>(limit.count()), nullptr));
}

DeadlineConnection::DeadlineConnection(std::chrono::milliseconds limit)
    : deadline_(Clock::now() + limit), http_(ConnectToCupsd(limit)) {
  if (http_) httpSetTimeout(http_.get(), kAskSeconds, BeforeDeadline, &deadline_);
}

}  // namespace tamberlo
