#include "faxservice/number/fax_number.h"

#include <gtest/gtest.h>

#include <string>

#include "common/component_error.h"
#include "error_number.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

struct NumberCase {
  const char* label;
  std::string text;
  bool good;
};

void PrintTo(const NumberCase& test, std::ostream* out) { *out << test.label; }

class FaxNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FaxNumber, PassesUnchangedOrIsRefusedWithAReason) {
  const NumberCase& test = GetParam();
  if (test.good) {
    EXPECT_EQ(CheckFaxNumber(test.text), test.text);
    return;
  }
  try {
    CheckFaxNumber(test.text);
    ADD_FAILURE() << "accepted";
  } catch (const ComponentError& error) {
    EXPECT_EQ(error.Number(), faxerr::kInvalidNumber);
    const std::string reason = error.what();
    EXPECT_FALSE(reason.empty());
    // The reason is shown beside a field: one short line, none of the refused bytes raw.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_LT(reason.size(), 80u) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FaxNumber,
    ::testing::Values(
        NumberCase{"Digits", "0301234567", true},
        NumberCase{"International", "+49 (30) 123-456", true},
        NumberCase{"PauseAndTones", "0,,123*45#", true},
        NumberCase{"FortyCharacters", std::string(40, '1'), true},
        NumberCase{"Empty", "", false},
        NumberCase{"FortyOne", std::string(41, '1'), false},
        NumberCase{"OnlyPunctuation", "+ (-) ,*#", false},
        NumberCase{"Letters", "0800 FAXME", false},
        NumberCase{"DoubleQuote", "123\"; JSUBM", false},
        NumberCase{"SingleQuote", "123'4", false},
        NumberCase{"Newline", "123\nJPARM DIALSTRING 999", false},
        NumberCase{"CarriageReturn", "123\r", false},
        NumberCase{"Nul", std::string("12\0" "3", 4), false},
        NumberCase{"Tab", "12\t3", false},
        NumberCase{"ArabicIndicDigits", "\u0661\u0662\u0663", false},
        NumberCase{"FullwidthDigits", "\uff11\uff12\uff13", false},
        NumberCase{"Semicolon", "123;456", false},
        NumberCase{"OptionLike", "-d /dev/ttyS0", false}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(FaxNumberReason, NamesTheCharacter) {
  EXPECT_EQ(testing::ErrorNumberOf([] { CheckFaxNumber("12x4"); }), faxerr::kInvalidNumber);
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
