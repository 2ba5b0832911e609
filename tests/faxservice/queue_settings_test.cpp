// The fax queue's own settings as the backend reads them from a private cupsd, all in one
// request. Needs root for cupsd.
#include <gtest/gtest.h>

#include <QProcess>
#include <string>
#include <vector>

#include "common/error_number.h"
#include "faxservice/backend/queued_job.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/fax_pages.h"
#include "private_cupsd.h"

namespace tamberlo::fax {
namespace {

using testing::PrivateCupsd;

// Set as the queue's transport when the private cupsd is started and expected back unchanged.
constexpr char kTransport[] = "hylafax://127.0.0.1:4559";

struct SettingsCase {
  const char* label;
  // Each row's options are set on the queue before the settings are read; an empty list leaves the
  // queue as cupsd set it up.
  std::vector<std::string> options;  // as lpadmin -o takes them
  bool dialsTitles;
  int maxFaxPages;
  // The time limits are expected as the text that was set, and as empty text when unset.
  const char* pagesTimeLimit;
  const char* jobTimeLimit;
};

void PrintTo(const SettingsCase& test, std::ostream* out) { *out << test.label; }

class QueueSettingsRead : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(QueueSettingsRead, AsTheQueueHasThem) {
  // The private cupsd comes up with the fax queue already in place, so lpadmin can set options on
  // it.
  PrivateCupsd cupsd(PrivateCupsd::Queues::FaxQueue, kTransport);
  for (const std::string& option : GetParam().options)
    ASSERT_EQ(QProcess::execute("lpadmin", {"-p", "Fax", "-o", QString::fromStdString(option)}), 0);
  // All the checked settings come from this one call.
  const QueueSettings settings = ReadQueueSettings("Fax");
  EXPECT_EQ(settings.transport, kTransport);
  EXPECT_EQ(settings.opPolicy, "tamberlo-fax");
  EXPECT_EQ(settings.dialsTitles, GetParam().dialsTitles);
  EXPECT_EQ(settings.maxFaxPages, GetParam().maxFaxPages);
  EXPECT_EQ(settings.pagesTimeLimit, GetParam().pagesTimeLimit);
  EXPECT_EQ(settings.jobTimeLimit, GetParam().jobTimeLimit);
}

// A value of 100000 is lowered to kMostMaxFaxPages, 0 is raised to 1, and text that is not a
// number falls back to kDefaultMaxFaxPages. Setting the title option to false reads the same as
// leaving it unset.
INSTANTIATE_TEST_SUITE_P(
    Queues, QueueSettingsRead,
    ::testing::Values(
        SettingsCase{"Untouched", {}, false, kDefaultMaxFaxPages, "", ""},
        SettingsCase{"AllSet",
                     {"fax-number-from-title-default=true", "fax-max-pages-default=59",
                      "fax-pages-time-limit-default=30", "fax-job-time-limit-default=600"},
                     true,
                     59,
                     "30",
                     "600"},
        SettingsCase{"TitlesNotDialled",
                     {"fax-number-from-title-default=false"},
                     false,
                     kDefaultMaxFaxPages,
                     "",
                     ""},
        SettingsCase{"PagesBeyondTheMost",
                     {"fax-max-pages-default=100000"},
                     false,
                     kMostMaxFaxPages,
                     "",
                     ""},
        SettingsCase{"PagesNone", {"fax-max-pages-default=0"}, false, 1, "", ""},
        SettingsCase{
            "PagesNotANumber", {"fax-max-pages-default=many"}, false, kDefaultMaxFaxPages, "", ""}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(QueueSettings, AreALocalFailureWithoutCupsd) {
  PrivateCupsd cupsd;
  // With cupsd stopped, the read has nothing to ask, and its failure must carry kLocalFailure.
  cupsd.Stop();
  EXPECT_EQ(tamberlo::ErrorNumberOf([] { ReadQueueSettings("Fax"); }), faxerr::kLocalFailure);
}

}  // namespace
}  // namespace tamberlo::fax
