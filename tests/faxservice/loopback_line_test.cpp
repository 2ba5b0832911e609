/*
 * Sends fax files over a loopback line and checks what arrives. The first test converts a
 * three-page scan 1654 px wide with MakeFaxFile. It expects the call to report the page count,
 * 14400 bit/s, error correction and more than 20 s on the line, and each received page to be 1728
 * px wide with the sent page's height and bits. The other tests check that an unconverted scan is
 * refused by the far end and leaves no received file. They also check that a received path already
 * present as a symlink fails locally without its target being created.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/error_number.h"
#include "fax_test_files.h"
#include "faxservice/fax_errors.h"
#include "faxservice/line/loopback_line.h"

namespace tamberlo::testing {
namespace {

TEST(LoopbackLineTest, ThreeFaxPagesArrivePixelIdentical) {
  TempDir dir;
  WriteBilevelTiff(dir.File("scan.tif"),
                   {TextLikePage(1654, 2339, 200, 200, 21), TextLikePage(1654, 2339, 200, 200, 22),
                    TextLikePage(1654, 2339, 200, 200, 23)});
  // MakeFaxFile returns the number of pages it wrote; the ASSERT stops the test before a call if
  // the conversion failed.
  ASSERT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("fax.tif")), 3);

  const fax::LoopbackCall call =
      fax::CallOverLoopbackLine(dir.File("fax.tif"), dir.File("received.tif"));
  EXPECT_EQ(call.pages, 3);
  EXPECT_EQ(call.bitRate, 14400);
  EXPECT_TRUE(call.errorCorrection);
  EXPECT_GT(call.lineSeconds, 20);
  const std::vector<StoredPage> sent = ReadTiffPages(dir.File("fax.tif"));
  const std::vector<StoredPage> received = ReadTiffPages(dir.File("received.tif"));
  ASSERT_EQ(received.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(received[i].pixels.width, 1728u);
    EXPECT_EQ(received[i].pixels.height, sent[i].pixels.height);
    EXPECT_TRUE(received[i].pixels.bits == sent[i].pixels.bits) << "page " << i;
  }
}

// The scan as it comes from the scanner, 1654 px wide, is what a fax machine cannot take.
TEST(LoopbackLineTest, UnconvertedScanIsRefusedByTheFarEnd) {
  TempDir dir;
  WriteBilevelTiff(dir.File("scan.tif"), {TextLikePage(1654, 2339, 200, 200, 24)});

  EXPECT_EQ(ErrorNumberOf(
                [&] { fax::SendOverLoopbackLine(dir.File("scan.tif"), dir.File("received.tif")); }),
            faxerr::kFarEndRefused);
  EXPECT_FALSE(std::filesystem::exists(dir.File("received.tif")));
}

TEST(LoopbackLineTest, ReceivedFileMustBeNew) {
  TempDir dir;
  WriteBilevelTiff(dir.File("scan.tif"), {TextLikePage(1654, 2339, 200, 200, 25)});
  ASSERT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("fax.tif")), 1);
  // The link points at a file that does not exist yet, so the test can tell whether the send
  // followed it.
  std::filesystem::create_symlink(dir.File("elsewhere.tif"), dir.File("received.tif"));

  EXPECT_EQ(ErrorNumberOf(
                [&] { fax::SendOverLoopbackLine(dir.File("fax.tif"), dir.File("received.tif")); }),
            faxerr::kLocalFailure);
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.tif")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("received.tif")));
}

}  // namespace
}  // namespace tamberlo::testing
