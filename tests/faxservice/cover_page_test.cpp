// The cover page the backend draws from a job's cover note: first of the fax's pages, saying
// what the desk program's cover says, and safe whatever the note holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "fax_grid.h"
#include "fax_test_files.h"
#include "faxservice/backend/job_pages.h"
#include "faxservice/backend/work_folder.h"
#include "faxservice/pages/cover_page.h"

namespace tamberlo::testing {
namespace {

using fax::CoverSheet;

// A line of text the page draws: its font size, where, and its bytes (WinAnsi).
struct DrawnLine {
  double size = 0;
  double y = 0;
  std::string text;
};

std::string ContentOf(const std::string& pdf) {
  const std::size_t start = pdf.find("stream\n");
  const std::size_t end = pdf.find("endstream");
  if (start == std::string::npos || end == std::string::npos || end < start) return {};
  return pdf.substr(start + 7, end - start - 7);
}

// The lines of the content stream; the test fails on any line that is not a line of text in
// one of the two fonts, shown as a hex string, or the rule.
std::vector<DrawnLine> LinesOf(const std::string& pdf) {
  static const std::regex kText(
      R"(BT /F[12] (\d+\.\d\d) Tf 57\.60 (\d+\.\d\d) Td <([0-9A-F]*)> Tj ET)");
  static const std::regex kRule(R"(0\.75 w 57\.60 (\d+\.\d\d) m 552\.28 \1 l S)");
  std::vector<DrawnLine> lines;
  const std::string content = ContentOf(pdf);
  EXPECT_FALSE(content.empty());
  std::size_t start = 0;
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = content.substr(start, end - start);
    std::smatch match;
    if (std::regex_match(line, kRule)) continue;
    if (!std::regex_match(line, match, kText)) {
      ADD_FAILURE() << "not a line of text: " << line;
      continue;
    }
    DrawnLine drawn{std::stod(match[1]), std::stod(match[2]), {}};
    const std::string hex = match[3];
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      drawn.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    lines.push_back(drawn);
  }
  EXPECT_EQ(start, content.size()) << "the content stream ends in a partial line";
  return lines;
}

std::vector<std::string> TextsOf(const std::vector<DrawnLine>& lines) {
  std::vector<std::string> texts;
  for (const DrawnLine& line : lines) texts.push_back(line.text);
  return texts;
}

CoverSheet Sheet(const std::string& note) {
  return {"Alice Example", "+49 30 1234", "alice", "2026-12-14 10:00", note, 4};
}

// The rows of a page, as a share of its height, that hold black.
bool InkBetween(const BilevelPage& page, double top, double bottom) {
  for (auto y = static_cast<std::uint32_t>(page.height * top);
       y < static_cast<std::uint32_t>(page.height * bottom); ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (IsBlack(page, x, y)) return true;
  return false;
}

TEST(CoverPagePdf, SaysWhatTheDesksCoverSaysInItsOrder) {
  const std::vector<DrawnLine> lines =
      LinesOf(fax::CoverPagePdf(Sheet("Please sign both pages.\n\nThanks, A.")));
  EXPECT_EQ(TextsOf(lines),
            (std::vector<std::string>{"Fax", "To: Alice Example", "Fax number: +49 30 1234",
                                      "From: alice", "Date: 2026-12-14 10:00",
                                      "Pages: 4, this one included", "Please sign both pages.", "",
                                      "Thanks, A."}));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0].size, 28);
  EXPECT_EQ(lines[1].size, 14);
  EXPECT_EQ(lines[8].size, 12);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i].y, lines[i - 1].y) << i;
}

struct HostileNote {
  std::string name;
  std::string note;
  std::vector<std::string> noteLines;  // what the page shows of it; empty: not checked
};

void PrintTo(const HostileNote& row, std::ostream* out) { *out << row.name; }

// A note of that many x, as lines of 82 (what a line holds at 12 points).
std::vector<std::string> LinesOfX(std::size_t count) {
  std::vector<std::string> lines;
  for (; count > 82; count -= 82) lines.emplace_back(82, 'x');
  lines.emplace_back(count, 'x');
  return lines;
}

class CoverPageOfHostileNote : public ::testing::TestWithParam<HostileNote> {};

// Whatever the note, the page is a valid one-page PDF of text lines inside the margins, in
// bytes the font draws, and the page maker puts it on the fax grid as one page.
TEST_P(CoverPageOfHostileNote, DrawsOnlyTextInsideThePage) {
  const std::string pdf = fax::CoverPagePdf(Sheet(GetParam().note));
  const std::vector<DrawnLine> lines = LinesOf(pdf);
  ASSERT_GE(lines.size(), 6u);
  std::size_t shown = 0;
  for (const DrawnLine& line : lines) {
    EXPECT_GE(line.y, 57.6) << line.text;
    for (const char c : line.text) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && byte != 0x81 && byte != 0x8D && byte != 0x8F &&
                  byte != 0x90 && byte != 0x9D)
          << "byte " << int{byte} << " in " << line.text;
    }
    shown += line.text.size();
  }
  const std::vector<std::string> texts = TextsOf(lines);
  const std::vector<std::string> note(texts.begin() + 6, texts.end());
  EXPECT_LE(shown, 200 + fax::kMaxCoverNoteBytes);
  if (!GetParam().noteLines.empty()) {
    EXPECT_EQ(note, GetParam().noteLines);
  }

  TempDir dir;
  WriteFile(dir.File("cover.pdf"), pdf);
  EXPECT_EQ(MakeFaxFile(dir.File("cover.pdf"), dir.File("cover.tif")), 1);
  const std::vector<BilevelPage> page = ReadBilevelTiff(dir.File("cover.tif"));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_TRUE(InkBetween(page[0], 0.05, 0.3));
}

INSTANTIATE_TEST_SUITE_P(
    Notes, CoverPageOfHostileNote,
    ::testing::Values(
        HostileNote{"Parentheses", "(a) \\ b) ( \\\\", {"(a) \\ b) ( \\\\"}},
        HostileNote{"ContentOperators",
                    "> Tj ET 0 0 m 600 800 l S BT /F9 99 Tf <41",
                    {"> Tj ET 0 0 m 600 800 l S BT /F9 99 Tf <41"}},
        HostileNote{"ControlCharacters",
                    "bell\a esc\x1b[1m del\x7f c1\xc2\x85 tab\tx\r\nnext",
                    {"bell esc[1m del c1 tab x", "next"}},
        HostileNote{"NonLatin",
                    "\xd0\x9f\xd1\x80\xd0\xb8, \xe4\xb8\x96 \xe2\x80\x93 5 \xe2\x82\xac",
                    {"???, ? \x96 5 \x80"}},
        HostileNote{"BrokenUtf8",
                    "a\xff\xc3"
                    "b\xed\xa0\x80"
                    "c\xf0\x9f",
                    {"a??b???c??"}},
        HostileNote{"Latin1",
                    "Gr\xc3\xbc\xc3\x9f"
                    "e, \xc3\xa9t\xc3\xa9",
                    {"Gr\xfc\xdf"
                     "e, \xe9t\xe9"}},
        // 43 of Helvetica's widest letter fill a line at 12 points.
        HostileNote{"OneLongWord",
                    std::string(100, 'W'),
                    {std::string(43, 'W'), std::string(43, 'W'), std::string(14, 'W')}},
        HostileNote{"BeyondTheBound", std::string(5000, 'x'), LinesOfX(fax::kMaxCoverNoteBytes)},
        // The bound falls inside the last "\xc3\xa9": cut before it, not into a "?".
        HostileNote{"BoundInsideACharacter", std::string(1022, 'x') + "\xc3\xa9", LinesOfX(1022)},
        HostileNote{"MoreLinesThanThePage", std::string(2000, '\n') + "end", {}}),
    RowName<HostileNote>);

TEST(CoverPagePdf, TheHeadsFieldsAreCutAndKeptOnTheirOwnLines) {
  CoverSheet sheet = Sheet("note");
  sheet.recipient = "Eve)\nBT (x) Tj\r\n";
  sheet.sender = std::string(1000, 'y');
  const std::vector<std::string> texts = TextsOf(LinesOf(fax::CoverPagePdf(sheet)));
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[1], "To: Eve) BT (x) Tj");
  // The sender is cut to 200 bytes and wrapped, not dropped and not run off the page.
  std::size_t ys = 0;
  for (const std::string& text : texts)
    ys += static_cast<std::size_t>(std::count(text.begin(), text.end(), 'y'));
  EXPECT_EQ(ys, 200u);
}

TEST(FirstUndrawable, NamesTheFirstCharacterTheCoverCannotShow) {
  struct Case {
    const char* name;
    std::string text;
    std::string first;
  };
  const Case cases[] = {
      {"Latin",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac 5 \xe2\x80\x93 \xc5\x93",
       ""},
      {"LinesAndTabs", "a\tb\nc\r\nd", ""},
      {"Cyrillic", "ok \xd0\x9f\xd1\x80", "\xd0\x9f"},
      {"Control",
       "a\x01"
       "b",
       "\x01"},
      {"Broken", "a\xff", "\xff"},
      {"Emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fax::FirstUndrawable(c.text), c.first);
  }
}

// The backend's page maker: a job with a cover note gets the cover first, then the document.
class JobPages : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBilevelTiff(dir.File("scan.tif"), {TextLikePage(1654, 2339, 200, 200, 7),
                                            TextLikePage(1654, 2339, 200, 200, 8)});
    document = FaxGridPages(dir.File("scan.tif"), dir.File(""));
    ASSERT_EQ(document.size(), 2u);
  }

  std::vector<BilevelPage> Make(const std::string& note, int* count,
                                fax::FaxCoding coding = fax::FaxCoding::G4) {
    const int input = open(dir.File("scan.tif").c_str(), O_RDONLY | O_CLOEXEC);
    const int output =
        open(dir.File("job.tif").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(input, 0);
    EXPECT_GE(output, 0);
    fax::QueuedJob job{"alice", "Fax", "0301234", "Bob", note};
    {
      fax::WorkFolder work;
      *count = fax::MakeJobPages(input, output, work, coding, fax::CoverOf(job, "0301234", "alice"),
                                 fax::kDefaultMaxFaxPages);
    }
    close(input);
    close(output);
    return ReadBilevelTiff(dir.File("job.tif"));
  }

  TempDir dir;
  std::vector<BilevelPage> document;
};

// In either coding: Group 4 for most transports, one-dimensional rows for efax.
TEST_F(JobPages, ACoverNoteIsPageOneAndCountsItself) {
  for (const fax::FaxCoding coding : {fax::FaxCoding::G4, fax::FaxCoding::G3OneD}) {
    SCOPED_TRACE(coding == fax::FaxCoding::G4 ? "G4" : "G3OneD");
    int count = 0;
    const std::vector<BilevelPage> pages = Make("Please sign both pages.", &count, coding);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(pages.size(), 3u);
    // The head at the top, the note below the rule, nothing in the lower half.
    EXPECT_TRUE(InkBetween(pages[0], 0.05, 0.28));
    EXPECT_TRUE(InkBetween(pages[0], 0.30, 0.34));
    EXPECT_FALSE(InkBetween(pages[0], 0.36, 1.0));
    EXPECT_FALSE(InkBetween(pages[0], 0.0, 0.05));
    EXPECT_EQ(pages[0].width, 1728u);
    EXPECT_TRUE(SamePixels(pages[1], document[0]));
    EXPECT_TRUE(SamePixels(pages[2], document[1]));
  }
}

TEST_F(JobPages, WithoutANoteThereIsNoCover) {
  for (const std::string note : {"", " \n\t "}) {
    SCOPED_TRACE("note \"" + note + "\"");
    int count = 0;
    const std::vector<BilevelPage> pages = Make(note, &count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(SamePixels(pages[0], document[0]));
    EXPECT_TRUE(SamePixels(pages[1], document[1]));
  }
}

}  // namespace
}  // namespace tamberlo::testing
