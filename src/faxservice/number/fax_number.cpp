#include "faxservice/number/fax_number.h"

#include <algorithm>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

constexpr std::size_t kMaxLength = 40;
constexpr std::string_view kPunctuation = "+ -(),*#";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The character in words: it is shown to the user, and a control character or a byte of a
// multi-byte letter would not show as itself.
std::string Describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '\n') return "a line break";
  if (c == '\t') return "a tab";
  if (byte < 0x20 || byte == 0x7f) return "a control character";
  if (byte >= 0x80) return "a character outside plain digits";
  return std::string("\"") + c + "\"";
}

}  // namespace

std::string CheckFaxNumber(std::string_view text) {
  if (text.empty()) throw ComponentError(faxerr::kInvalidNumber, "The fax number is empty.");
  if (text.size() > kMaxLength)
    throw ComponentError(faxerr::kInvalidNumber, "The fax number is longer than 40 characters.");
  for (const char c : text)
    if (!IsDigit(c) && kPunctuation.find(c) == std::string_view::npos)
      throw ComponentError(faxerr::kInvalidNumber,
                           "The fax number may not contain " + Describe(c) + ".");
  if (std::none_of(text.begin(), text.end(), IsDigit))
    throw ComponentError(faxerr::kInvalidNumber, "The fax number has no digits.");
  return std::string(text);
}

}  // namespace tamberlo::fax
