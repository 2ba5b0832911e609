/*
 * Checks fax::PrintableStationId on station ids as the far end sent them. The result is trimmed of
 * surrounding spaces and keeps only printable ASCII. It is cut to 20 characters, and it is empty
 * for a null or all-space id.
 */
#include "faxservice/line/t30_terminal.h"

#include <gtest/gtest.h>

#include "fax_test_files.h"

namespace tamberlo::testing {
namespace {

struct StationIdRow {
  const char* name;
  const char* received;  // as the far end sent it
  std::string shown;
};

// Lets gtest print a row by its name rather than as the raw bytes of the struct.
void PrintTo(const StationIdRow& row, std::ostream* out) { *out << row.name; }

class StationIdTest : public ::testing::TestWithParam<StationIdRow> {};

// The far end's station id reaches job messages and reports: nothing but what T.30 allows.
TEST_P(StationIdTest, KeepsPrintableAsciiOnly) {
  EXPECT_EQ(fax::PrintableStationId(GetParam().received), GetParam().shown);
}

// In the EightBit row both bytes above 127 are dropped one by one. In the control row only the
// printable bytes between the controls stay.
INSTANTIATE_TEST_SUITE_P(
    Ids, StationIdTest,
    ::testing::Values(StationIdRow{"Number", "+49 30 1234567", "+49 30 1234567"},
                      StationIdRow{"PaddedWithSpaces", "   +1 555 0100      ", "+1 555 0100"},
                      StationIdRow{"ControlsAndEscapes", "12\x1b[2J34\n\r56\x7f", "12[2J3456"},
                      StationIdRow{"EightBit", "Z\xc3\xbcrich 01", "Zrich 01"},
                      StationIdRow{"LongerThanTwenty", "123456789012345678901234",
                                   "12345678901234567890"},
                      StationIdRow{"OnlySpaces", "     ", ""},
                      StationIdRow{"Missing", nullptr, ""}),
    RowName<StationIdRow>);

}  // namespace
}  // namespace tamberlo::testing
