#include "faxservice/number/fax_number.h"

#include <algorithm>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

constexpr std::size_t kMaxLength = 40;
// A shorter number reaches no fax machine; a longer one is no telephone number (E.164 has at
// most 15 digits, and a dialling prefix and an extension leave room to 20).
constexpr long kFewestDigits = 3;
constexpr long kMostDigits = 20;
constexpr std::string_view kPunctuation = "+ -(),*#";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The character as every transport dials it; 0 for one no number may contain.
char Normalized(char c) {
  if (IsDigit(c) || kPunctuation.find(c) != std::string_view::npos) return c;
  switch (c) {
    case '/':
    case '.': return '-';
    case 'p':
    case 'P':
    case 'w':
    case 'W': return ',';
    default: return 0;
  }
}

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

[[noreturn]] void Refuse(const std::string& reason) {
  throw ComponentError(faxerr::kInvalidNumber, reason);
}

}  // namespace

std::string CheckFaxNumber(std::string_view text) {
  if (text.empty()) Refuse("The fax number is empty.");
  if (text.size() > kMaxLength) Refuse("The fax number is longer than 40 characters.");
  std::string number;
  for (const char c : text) {
    const char dialled = Normalized(c);
    if (dialled == 0) Refuse("The fax number may not contain " + Describe(c) + ".");
    number += dialled;
  }
  const long digits = std::count_if(number.begin(), number.end(), IsDigit);
  if (digits == 0) Refuse("The fax number has no digits.");
  if (digits < kFewestDigits) Refuse("The fax number is too short: it needs at least 3 digits.");
  if (digits > kMostDigits) Refuse("The fax number is too long: it may have at most 20 digits.");
  return number;
}

std::string_view NumberOfPhoneOption(std::string_view option) {
  constexpr std::string_view kCustom = "Custom.";
  if (option == "None") return {};
  if (option.starts_with(kCustom)) option.remove_prefix(kCustom.size());
  return option;
}

}  // namespace tamberlo::fax
