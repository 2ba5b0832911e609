#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <string>
#include <vector>

#include "common/error_number.h"
#include "fax_test_files.h"
#include "faxservice/fax_errors.h"
#include "faxservice/sip/sip_call.h"
#include "sip_answerer.h"

namespace tamberlo::testing {
namespace {

using namespace std::chrono_literals;

// One standard-resolution page, white but for a few strokes: the shortest real call.
std::string SparsePage(const TempDir& dir) {
  const BilevelPage text = TextLikePage(1654, 2339, 200, 200, 41);
  BilevelPage page = WhitePage(1654, 2339, 200, 200);
  for (std::uint32_t y = 600; y < 700; ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (IsBlack(text, x, y)) Blacken(page, x, y);
  WriteBilevelTiff(dir.File("scan.tif"), {page});
  EXPECT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("fax.tif"), fax::FaxResolution::Standard),
            1);
  return dir.File("fax.tif");
}

// How many media datagrams the answerer's loss shim dropped, from its "relayed N dropped M".
int DroppedDatagrams(const SipAnswerer& answerer) {
  for (const std::string& event : answerer.Events())
    if (event.rfind("relayed ", 0) == 0) return std::stoi(event.substr(event.find("dropped ") + 8));
  return 0;
}

struct CallCase {
  const char* name;
  const char* mode;
  std::chrono::milliseconds t38Wait;
  double loss;
  bool overT38;
  const char* event;  // the answerer's part in how the call came to its media
};

void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class SipFaxCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(SipFaxCallTest, PageArrivesPixelIdentical) {
  const CallCase& c = GetParam();
  TempDir dir;
  const std::string pages = SparsePage(dir);
  SipAnswerer answerer({c.mode, "", dir.File("received.tif"), c.loss});
  ASSERT_GT(answerer.Port(), 0);
  fax::SipCallSettings settings;
  settings.account = {"fax", "127.0.0.1", answerer.Port(), "pw"};
  settings.number = "+49 30 1234567";
  settings.faxPages = pages;
  settings.localId = "+49 30 7654321";
  settings.answerBound = 5s;
  settings.t38Wait = c.t38Wait;
  settings.callBound = 120s;

  const fax::SipCallReport report = fax::PlaceSipFaxCall(settings);
  EXPECT_TRUE(report.fax.ended);
  EXPECT_EQ(report.fax.pages, 1);
  EXPECT_EQ(report.fax.remoteId, "ANSWERER");
  EXPECT_EQ(report.overT38, c.overT38);
  EXPECT_TRUE(answerer.WaitFor("bye", 2s));
  const std::vector<std::string> events = answerer.Events();
  EXPECT_TRUE(answerer.Saw(c.event)) << ::testing::PrintToString(events);
  EXPECT_TRUE(answerer.Saw("fax ok")) << ::testing::PrintToString(events);
  EXPECT_EQ(DroppedDatagrams(answerer) > 0, c.loss > 0) << ::testing::PrintToString(events);
  const std::vector<StoredPage> sent = ReadTiffPages(pages);
  const std::vector<StoredPage> received = ReadTiffPages(dir.File("received.tif"));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].pixels.height, sent[0].pixels.height);
  EXPECT_TRUE(received[0].pixels.bits == sent[0].pixels.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SipFaxCallTest,
    ::testing::Values(
        // A gateway that hears the fax tones and re-INVITEs first.
        CallCase{"TheirReinviteToT38", "audio-reinvite-t38", 1500ms, 0, true, "reinvite sent"},
        // A far end that takes T.38 when we ask for it.
        CallCase{"OurReinviteToT38", "accept-t38", 200ms, 0, true, "reinvite received"},
        // A far end without T.38 refuses our re-INVITE: the pages go as audio.
        CallCase{"StaysOnG711", "g711-only", 200ms, 0, false, "reinvite refused"},
        CallCase{"T38ThroughLoss", "accept-t38", 200ms, 0.05, true, "loss"}),
    RowName<CallCase>);

// A page the far end cannot take (a scan not put on the fax grid) fails the job: trying again
// cannot help.
TEST(SipFaxCallTest, PageTheFarEndCannotTakeIsRefused) {
  TempDir dir;
  WriteBilevelTiff(dir.File("scan.tif"), {WhitePage(1654, 2339, 200, 200)});
  SipAnswerer answerer({"accept-t38", "", dir.File("received.tif")});
  ASSERT_GT(answerer.Port(), 0);
  fax::SipCallSettings settings;
  settings.account = {"fax", "127.0.0.1", answerer.Port(), "pw"};
  settings.number = "12345";
  settings.faxPages = dir.File("scan.tif");
  settings.t38Wait = 200ms;
  settings.callBound = 120s;

  EXPECT_EQ(ErrorNumberOf([&] { fax::PlaceSipFaxCall(settings); }), faxerr::kFarEndRefused);
  EXPECT_TRUE(answerer.WaitFor("bye", 2s)) << ::testing::PrintToString(answerer.Events());
}

}  // namespace
}  // namespace tamberlo::testing
