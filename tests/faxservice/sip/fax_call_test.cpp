/*
 * Runs a fax call in real time between two fax media on loopback UDP sockets, over T.38 or G.711
 * audio in either law. It then checks both ends' outcomes and the pages received. SparsePage and
 * SparseFaxPages build short standard-resolution pages that can be told apart. Start chooses the
 * medium for a carrier and counts its ended callback. The test starts the answerer, then the
 * caller, and polls until both report ended or 180 s pass. It then destroys both media so the
 * received file is closed, and compares outcomes and pixels. One row sends the datagrams through a
 * shim that drops a share of them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "fax_test_files.h"
#include "faxservice/sip/fax_media.h"
#include "loopback_socket.h"
#include "udp_loss_shim.h"

namespace tamberlo::testing {
namespace {

using namespace std::chrono_literals;

// A scanned page that is mostly white, with one band of text-like strokes at a place of its
// own, so that pages are short on the line yet tell each other apart.
BilevelPage SparsePage(unsigned seed) {
  const BilevelPage text = TextLikePage(1654, 2339, 200, 200, seed);
  BilevelPage page = WhitePage(1654, 2339, 200, 200);
  // The band's top row depends on the seed modulo 4. Seeds 31, 32 and 33 give 200 + 500 × 3 =
  // 1700, then 200 and 700, so the three pages carry strokes at different heights.
  const std::uint32_t top = 200 + 500 * (seed % 4);
  for (std::uint32_t y = top; y < top + 120; ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (IsBlack(text, x, y)) Blacken(page, x, y);
  return page;
}

// Standard-resolution fax pages of `count` sparse pages; returns the fax file's path.
std::string SparseFaxPages(const TempDir& dir, int count) {
  std::vector<BilevelPage> pages;
  // Seeds start at 31, which gives each page in the file its own band position for up to four
  // pages.
  for (int i = 0; i < count; ++i) pages.push_back(SparsePage(static_cast<unsigned>(31 + i)));
  WriteBilevelTiff(dir.File("scan.tif"), pages);
  // EXPECT_EQ rather than ASSERT_EQ, because GoogleTest's fatal assertions can only be used in
  // functions returning void.
  EXPECT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("fax.tif"), fax::FaxResolution::Standard),
            count);
  return dir.File("fax.tif");
}

enum class Carrier { T38, Ulaw, Alaw };

struct CallRow {
  const char* name;
  Carrier carrier;
  int pages;
  double lossShare;  // of the datagrams both ways; 0: no shim between the ends
};

// Returns a T.38 medium for Carrier::T38 and a G.711 audio medium in the row's law for the other
// two carriers.
std::unique_ptr<fax::FaxMedia> Start(Carrier carrier, const fax::MediaPath& path,
                                     const fax::FaxEnd& end, std::atomic<int>& endedCalls) {
  // The callback holds the counter by reference, so the counter must outlive the medium. In the
  // test the counters are declared before the media and are therefore destroyed after them.
  fax::MediaEnded ended = [&endedCalls] { ++endedCalls; };
  if (carrier == Carrier::T38) return fax::StartT38Fax(path, {}, end, ended);
  return fax::StartAudioFax(
      path, carrier == Carrier::Ulaw ? fax::G711Law::Ulaw : fax::G711Law::Alaw, end, ended);
}

bool BothEnded(const fax::FaxMedia& a, const fax::FaxMedia& b) {
  return a.Outcome().ended && b.Outcome().ended;
}

void PrintTo(const CallRow& row, std::ostream* out) { *out << row.name; }

class FaxMediaCallTest : public ::testing::TestWithParam<CallRow> {};

// Two media on 127.0.0.1, each on its own socket, in real time: the pages arrive as they were
// sent, and both ends report the same call.
TEST_P(FaxMediaCallTest, PagesArrivePixelIdentical) {
  const CallRow& row = GetParam();
  TempDir dir;
  const std::string faxPages = SparseFaxPages(dir, row.pages);
  LoopbackSocket callerSocket;
  LoopbackSocket answererSocket;
  std::optional<UdpLossShim> shim;
  // With a shim, each end sends to the shim's address instead of to the other end's socket, so
  // every datagram passes through it in both directions.
  if (row.lossShare > 0)
    shim.emplace(callerSocket.Address(), answererSocket.Address(), row.lossShare);

  std::atomic<int> callerEnded{0};
  std::atomic<int> answererEnded{0};
  const auto started = std::chrono::steady_clock::now();
  auto answerer =
      Start(row.carrier, PathTo(answererSocket, shim ? shim->Address() : callerSocket.Address()),
            {false, dir.File("received.tif"), "+49 30 7654321"}, answererEnded);
  auto caller =
      Start(row.carrier, PathTo(callerSocket, shim ? shim->Address() : answererSocket.Address()),
            {true, faxPages, "+49 30 1234567"}, callerEnded);
  const auto deadline = started + 180s;
  // Polls every 50 ms. If the deadline passes first, the ASSERTs on `ended` below stop the test.
  while (!BothEnded(*caller, *answerer) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const fax::FaxOutcome sent = caller->Outcome();
  const fax::FaxOutcome got = answerer->Outcome();
  // The outcomes were copied above, so the media can be destroyed before they are checked.
  caller.reset();
  answerer.reset();  // closes the received file

  // Printed for every row, so line time, wall time and rate can be compared across carriers and
  // loss rates.
  std::cout << row.name << ": line " << sent.lineSeconds << " s, wall " << wallSeconds << " s, "
            << sent.bitRate << " bit/s"
            << (shim ? ", dropped " + std::to_string(shim->Dropped()) + " of " +
                           std::to_string(shim->Dropped() + shim->Relayed())
                     : std::string{})
            << "\n";
  // ASSERT rather than EXPECT, so a call that did not end within the deadline is not checked any
  // further.
  ASSERT_TRUE(sent.ended);
  ASSERT_TRUE(got.ended);
  // Each ended callback must have fired exactly once.
  EXPECT_EQ(callerEnded, 1);
  EXPECT_EQ(answererEnded, 1);
  EXPECT_EQ(sent.t30Code, 0) << sent.reason;  // T30_ERR_OK
  EXPECT_EQ(got.t30Code, 0) << got.reason;
  EXPECT_FALSE(sent.refused);
  EXPECT_EQ(sent.pages, row.pages);
  EXPECT_EQ(got.pages, row.pages);
  // Each end must report the id that the other end was started with.
  EXPECT_EQ(sent.remoteId, "+49 30 7654321");
  EXPECT_EQ(got.remoteId, "+49 30 1234567");
  EXPECT_EQ(sent.bitRate, 14400);
  EXPECT_TRUE(sent.ecm);
  EXPECT_GT(sent.lineSeconds, 5);
  if (shim) {
    // At least one datagram must have been dropped, so a passing loss row has really run with
    // losses.
    EXPECT_GT(shim->Dropped(), 0);
  }

  const std::vector<StoredPage> original = ReadTiffPages(faxPages);
  const std::vector<StoredPage> received = ReadTiffPages(dir.File("received.tif"));
  ASSERT_EQ(received.size(), static_cast<std::size_t>(row.pages));
  for (std::size_t i = 0; i < received.size(); ++i) {
    // Received pages are checked against the fax file the caller sent, not the scan. They must be
    // 1728 px wide with the sent page's height and bits.
    EXPECT_EQ(received[i].pixels.width, 1728u);
    EXPECT_EQ(received[i].pixels.height, original[i].pixels.height);
    EXPECT_TRUE(received[i].pixels.bits == original[i].pixels.bits) << "page " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Carriers, FaxMediaCallTest,
                         ::testing::Values(CallRow{"T38", Carrier::T38, 3, 0},
                                           CallRow{"G711Ulaw", Carrier::Ulaw, 3, 0},
                                           CallRow{"G711Alaw", Carrier::Alaw, 3, 0},
                                           CallRow{"T38FivePercentLost", Carrier::T38, 1, 0.05}),
                         RowName<CallRow>);

}  // namespace
}  // namespace tamberlo::testing
