#pragma once

#include <string>
#include <string_view>

namespace tamberlo::fax {

// The number as it will be dialled, in its one written form: digits, '+', space, '-', '(', ')',
// '*', '#' and ',' for a pause; the separators people write, '/' and '.', become '-', and the
// pauses 'p' and 'w' (either case) become ','. Every transport takes that form: efax hands it
// to the modem's dial command and HylaFAX to its dial rules, where ',' is a pause; the outbox
// and the loopback line record it. At most 40 characters and 3 to 20 digits. Anything else
// raises kInvalidNumber with the reason in words, short enough to stand next to an input field.
std::string CheckFaxNumber(std::string_view text);

// The number a job's `phone` option names, unchecked: GTK's print dialog sends a typed value as
// "Custom.<value>" and "None" when nothing was typed, which names no number (empty).
std::string_view NumberOfPhoneOption(std::string_view option);

}  // namespace tamberlo::fax
