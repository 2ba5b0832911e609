#pragma once

#include <string_view>

namespace tamberlo::fax {

// cupsd's JobRetryInterval in seconds as its configuration text sets it; cupsd's own default
// when the text sets none or an unusable value.
int RetryIntervalIn(std::string_view cupsdConfig);

// The interval of the cupsd that runs this backend ($CUPS_SERVERROOT/cupsd.conf); read while
// the backend is still root, as the file need not be readable by others.
int CupsdRetryInterval();

}  // namespace tamberlo::fax
