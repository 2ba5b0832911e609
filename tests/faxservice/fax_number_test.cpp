#include "faxservice/number/fax_number.h"

#include <gtest/gtest.h>

#include <string>

#include "common/component_error.h"
#include "common/error_number.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// A number as written, and what the rules make of it: the form every transport dials, or the
// start of the reason it is refused.
struct NumberCase {
  const char* label;
  std::string text;
  std::string dialled;  // empty: refused
  std::string reason = {};
};

void PrintTo(const NumberCase& test, std::ostream* out) { *out << test.label; }

class FaxNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FaxNumber, IsNormalizedOrRefusedWithAReason) {
  const NumberCase& test = GetParam();
  if (!test.dialled.empty()) {
    EXPECT_EQ(CheckFaxNumber(test.text), test.dialled);
    // The normalized form passes again unchanged: the desk checks it, then the backend.
    EXPECT_EQ(CheckFaxNumber(test.dialled), test.dialled);
    return;
  }
  try {
    CheckFaxNumber(test.text);
    ADD_FAILURE() << "accepted";
  } catch (const ComponentError& error) {
    EXPECT_EQ(error.Number(), faxerr::kInvalidNumber);
    const std::string reason = error.what();
    EXPECT_TRUE(reason.starts_with(test.reason)) << reason;
    // The reason is shown beside a field: one short line, none of the refused bytes raw.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_LT(reason.size(), 80u) << reason;
  }
}

const std::string kMayNot = "The fax number may not contain ";

INSTANTIATE_TEST_SUITE_P(
    Rules, FaxNumber,
    ::testing::Values(
        NumberCase{"Digits", "0301234567", "0301234567"},
        NumberCase{"International", "+49 (30) 123-456", "+49 (30) 123-456"},
        NumberCase{"CommaPausesAndTones", "0,,123*45#", "0,,123*45#"},
        NumberCase{"SlashSeparates", "030/1234567", "030-1234567"},
        NumberCase{"DotsSeparate", "+49.30.123.45.67", "+49-30-123-45-67"},
        NumberCase{"PAndWArePauses", "0p030w123P4W", "0,030,123,4,"},
        NumberCase{"ThreeDigits", "112", "112"},
        NumberCase{"TwentyDigits", "+" + std::string(20, '1'), "+" + std::string(20, '1')},
        NumberCase{"FortyCharacters", std::string(18, '1') + std::string(22, ' '),
                   std::string(18, '1') + std::string(22, ' ')},
        NumberCase{"Empty", "", "", "The fax number is empty."},
        NumberCase{"FortyOne", "1" + std::string(40, ' '), "", "The fax number is longer than 40"},
        NumberCase{"OnlyPunctuation", "+ (-) ,*#/.pw", "", "The fax number has no digits."},
        NumberCase{"TwoDigits", "12", "", "The fax number is too short: it needs at least 3"},
        NumberCase{"TwoDigitsWithPauses", "1,p,2", "", "The fax number is too short"},
        NumberCase{"TwentyOneDigits", std::string(21, '1'), "", "The fax number is too long"},
        NumberCase{"ThirtyFourDigits", std::string(34, '5'), "", "The fax number is too long"},
        NumberCase{"Letters", "0800 FAXME", "", kMayNot + "\"F\""},
        NumberCase{"DoubleQuote", "123\"; JSUBM", "", kMayNot + "\"\"\""},
        NumberCase{"SingleQuote", "123'4", "", kMayNot + "\"'\""},
        NumberCase{"Backslash", "123\\4", "", kMayNot + "\"\\\""},
        NumberCase{"Newline", "123\nJPARM DIALSTRING 999", "", kMayNot + "a line break"},
        NumberCase{"CarriageReturn", "123\r", "", kMayNot + "a control character"},
        NumberCase{"Nul", std::string{'1', '2', '\0', '3'}, "", kMayNot + "a control character"},
        NumberCase{"Tab", "12\t3", "", kMayNot + "a tab"},
        NumberCase{"ArabicIndicDigits", "\u0661\u0662\u0663", "", kMayNot + "a character outside"},
        NumberCase{"FullwidthDigits", "\uff11\uff12\uff13", "", kMayNot + "a character outside"},
        NumberCase{"Semicolon", "123;456", "", kMayNot + "\";\""},
        NumberCase{"HayesCommand", "123;ATH", "", kMayNot + "\";\""},
        NumberCase{"OptionLike", "-d /dev/ttyS0", "", kMayNot + "\"d\""}),
    [](const auto& test) { return std::string(test.param.label); });

// What a GTK print dialog sends for a typed phone option; checked afterwards like any number.
TEST(PhoneOption, CustomNamesItsNumberAndNoneNamesNone) {
  EXPECT_EQ(NumberOfPhoneOption("Custom.030/1234567"), "030/1234567");
  EXPECT_EQ(NumberOfPhoneOption("None"), "");
  EXPECT_EQ(NumberOfPhoneOption("Custom."), "");
  EXPECT_EQ(NumberOfPhoneOption("0301234567"), "0301234567");
  // Only the dialog's own words are taken off: anything else stays for the rules to refuse.
  EXPECT_EQ(NumberOfPhoneOption("custom.123"), "custom.123");
  EXPECT_EQ(NumberOfPhoneOption("Custom.Custom.123"), "Custom.123");
}

TEST(FaxNumberReason, NamesTheCharacter) {
  EXPECT_EQ(tamberlo::ErrorNumberOf([] { CheckFaxNumber("12x4"); }), faxerr::kInvalidNumber);
  try {
    CheckFaxNumber("12x4");
  } catch (const ComponentError& error) {
    EXPECT_NE(std::string(error.what()).find("\"x\""), std::string::npos) << error.what();
  }
  try {
    CheckFaxNumber("12\n4");
  } catch (const ComponentError& error) {
    EXPECT_NE(std::string(error.what()).find("line break"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tamberlo::fax
