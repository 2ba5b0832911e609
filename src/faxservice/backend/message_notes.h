#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tamberlo::fax {

// cupsd's JobRetryInterval in seconds as its configuration text sets it; cupsd's own default
// when the text sets none or an unusable value.
int RetryIntervalIn(std::string_view cupsdConfig);

// The interval of the cupsd that runs this backend ($CUPS_SERVERROOT/cupsd.conf); read while
// the backend is still root, as the file need not be readable by others.
int CupsdRetryInterval();

// What the job's message ends with when it is to be tried again at `when`: cupsd shows a
// requeued job only as held, so the user's side learns the time from here.
std::string NextTryNote(std::time_t when);

// What the job's message ends with when it ends unsent: cupsd shows such a job as canceled,
// like one its owner canceled, so the user's side learns from here that it failed.
inline constexpr char kNotSentNote[] = " The fax was not sent.";

}  // namespace tamberlo::fax
