/*
 * Checks PrintScanFile against a private cupsd. A written bilevel TIFF is submitted to a queue,
 * the job waits held until it is released with a number, and the delivered TIFF must match the
 * scan converted to the fax grid, pixel for pixel. A second suite breaks cupsd or its queue in one
 * of four ways and expects ComponentError from the submission itself.
 */
#include "platform/cups/fax_print_job.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bilevel_tiff.h"
#include "fax_grid.h"
#include "common/component_error.h"
#include "private_cupsd.h"

namespace tamberlo {
namespace {

using testing::BilevelPage;
using testing::PrivateCupsd;
using testing::TextLikePage;

// A scanner's page, a page stored with 0 as black, and a page in several strips.
std::vector<BilevelPage> ThreePages() {
  // 1728 wide at 204 by 98 dpi, with black stored as 0, covers the inverted page.
  BilevelPage inverted = TextLikePage(1728, 1145, 204, 98, 12);
  inverted.storedBlackIs0 = true;
  BilevelPage stripped = TextLikePage(800, 600, 100, 100, 13);
  // 50 rows per strip splits the 600 rows into twelve strips.
  stripped.rowsPerStrip = 50;
  return {TextLikePage(1728, 2290, 200, 200, 11), inverted, stripped};
}

TEST(PrintScanFile, PagesArriveAsTheScanOnTheFaxGrid) {
  PrivateCupsd cupsd;
  QTemporaryDir dir;
  const QString scan = dir.filePath("Fax1A2B.tmp");
  const std::vector<BilevelPage> pages = ThreePages();
  testing::WriteBilevelTiff(scan.toStdString(), pages);
  // The expected pages come from the scan before it is printed and removed.
  const std::vector<BilevelPage> expected =
      testing::FaxGridPages(scan.toStdString(), dir.path().toStdString());

  // Pages 1 to 3 of the scan go to the queue named Fax.
  PrintScanFile(scan, 1, 3, "Fax");
  // cupsd holds the whole document now: the scan file may go at once.
  ASSERT_TRUE(QFile::remove(scan));
  // The fax waits for its number, as the addressing window gives it.
  const int job = cupsd.WaitForHeldJob();
  ASSERT_NE(job, 0);
  cupsd.Release(job, "123");

  const std::vector<std::filesystem::path> documents = cupsd.WaitForDocuments(2);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0].filename(), "job-" + std::to_string(job) + ".tif");
  const std::vector<BilevelPage> faxed = testing::ReadBilevelTiff(documents[0].string());
  // The page counts must match before the pixel loop, so that indexing expected stays in range.
  ASSERT_EQ(faxed.size(), expected.size());
  for (std::size_t i = 0; i < faxed.size(); ++i)
    EXPECT_TRUE(testing::SamePixels(faxed[i], expected[i])) << "pixels differ on page " << i + 1;
}

struct Refusal {
  const char* label;
  // Runs against the started cupsd before printing, to break it in one way.
  std::function<void(PrivateCupsd&)> arrange;
  const char* queue;
};

void PrintTo(const Refusal& test, std::ostream* out) { *out << test.label; }

class PrintScanFileRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(PrintScanFileRefused, IsAnError) {
  PrivateCupsd cupsd;
  QTemporaryDir dir;
  const QString scan = dir.filePath("scan.tif");
  testing::WriteBilevelTiff(scan.toStdString(), {TextLikePage(400, 300, 100, 100, 1)});
  GetParam().arrange(cupsd);
  // Every refusal surfaces as ComponentError from this call, with no held job to wait for.
  EXPECT_THROW(PrintScanFile(scan, 1, 1, GetParam().queue), ComponentError);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, PrintScanFileRefused,
    ::testing::Values(Refusal{"MissingQueue", [](PrivateCupsd&) {}, "Nowhere"},
                      Refusal{"RejectingQueue", [](PrivateCupsd& c) { c.RejectJobs("Fax"); },
                              "Fax"},
                      Refusal{"CupsdDown", [](PrivateCupsd& c) { c.Stop(); }, "Fax"},
                      // Hangs without the limit on every exchange; ctest's timeout would end it.
                      Refusal{"CupsdFrozen", [](PrivateCupsd& c) { c.Freeze(); }, "Fax"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace tamberlo
