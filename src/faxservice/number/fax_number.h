#pragma once

#include <string>
#include <string_view>

namespace tamberlo::fax {

// The number as it will be dialled: digits, '+', space, '-', '(', ')', ',', '*', '#', at most
// 40 characters, at least one digit. Anything else raises kInvalidNumber with the reason in
// words, short enough to stand next to an input field.
std::string CheckFaxNumber(std::string_view text);

}  // namespace tamberlo::fax
