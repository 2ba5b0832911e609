// The HylaFAX client against a real HylaFAX server of the test's own (no modem): what arrives in
// the server's spool, what the server says about the job, and the server down or refusing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "bilevel_tiff.h"
#include "common/error_number.h"
#include "faxservice/fax_errors.h"
#include "faxservice/hylafax/hylafax_client.h"
#include "private_hylafax.h"

namespace tamberlo::fax {
namespace {

namespace fs = std::filesystem;
using tamberlo::ErrorNumberOf;
using testing::BilevelPage;
using testing::PrivateHylafax;

constexpr char kLocalhost[] = "127.0.0.1";

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the server's own checker says the document needs before it goes out on a line: "OK"
// when it goes out as it is, without conversion.
std::string FaxCheck(const fs::path& document, int rowsPerInch) {
  const std::string command = "/usr/sbin/tiffcheck -3 -w 1728 -l 297 -r " +
                              std::to_string(rowsPerInch) + " '" + document.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string verdict;
  std::array<char, 256> block{};
  while (pipe && fgets(block.data(), block.size(), pipe.get()) != nullptr) verdict += block.data();
  return verdict.substr(0, verdict.find('\n'));
}

class HylafaxServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CanRunHylafax()) GTEST_SKIP() << "the HylaFAX daemons need root";
    server_ = std::make_unique<PrivateHylafax>();
    pages_ = server_->Spool().parent_path() / (server_->Spool().filename().string() + ".tif");
  }
  void TearDown() override {
    server_.reset();
    std::error_code ignored;
    fs::remove(pages_, ignored);
  }

  // Fax pages as they leave the backend: 1728 px lines, Group 4, one strip per page.
  void WritePages(int count, FaxResolution resolution) {
    const bool fine = resolution == FaxResolution::Fine;
    std::vector<BilevelPage> pages;
    for (int page = 0; page < count; ++page)
      pages.push_back(testing::TextLikePage(1728, fine ? 2200 : 1100, 204, fine ? 196 : 98,
                                            static_cast<unsigned>(page + 1)));
    testing::WriteBilevelTiff(pages_, pages);
  }

  HylafaxSubmission Job(std::string number = "030 1234-567",
                        FaxResolution resolution = FaxResolution::Fine) const {
    return {"alice", std::move(number), pages_.string(), resolution};
  }

  std::unique_ptr<PrivateHylafax> server_;
  fs::path pages_;
};

struct ArrivalCase {
  const char* name;
  FaxResolution resolution;
  int rowsPerInch;
};

void PrintTo(const ArrivalCase& c, std::ostream* out) { *out << c.name; }

class HylafaxArrivalTest : public HylafaxServerTest,
                           public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(HylafaxArrivalTest, JobArrivesWithNumberResolutionAndPagesUnchanged) {
  const ArrivalCase& c = GetParam();
  WritePages(2, c.resolution);
  const std::string number = "+49 (30) 1234-567,,#12*";

  const std::string id = SubmitToHylafax(kLocalhost, server_->Port(), Job(number, c.resolution));

  const auto job = server_->JobFile(id);
  ASSERT_FALSE(job.empty()) << "no q-file for job " << id;
  EXPECT_EQ(job.at("jobid"), id);
  EXPECT_EQ(job.at("number"), number);
  EXPECT_EQ(job.at("owner"), "alice");
  EXPECT_EQ(job.at("resolution"), std::to_string(c.rowsPerInch));
  EXPECT_EQ(job.at("notify"), "none");
  const fs::path document = server_->JobDocument(id);
  ASSERT_TRUE(fs::is_regular_file(document)) << document;
  EXPECT_EQ(FileBytes(document), FileBytes(pages_)) << "the server changed the pages";
  EXPECT_EQ(FaxCheck(document, c.rowsPerInch), "OK");
}

INSTANTIATE_TEST_SUITE_P(Resolutions, HylafaxArrivalTest,
                         ::testing::Values(ArrivalCase{"fine", FaxResolution::Fine, 196},
                                           ArrivalCase{"standard", FaxResolution::Standard, 98}),
                         [](const ::testing::TestParamInfo<ArrivalCase>& row) {
                           return row.param.name;
                         });

TEST_F(HylafaxServerTest, ServerDownIsUnreachableAtOnceAndTheSameJobGoesThroughOnceItRuns) {
  WritePages(1, FaxResolution::Fine);
  server_->Stop();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorNumberOf([&] { SubmitToHylafax(kLocalhost, server_->Port(), Job()); }),
            faxerr::kServerUnreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "a refused connection must not wait for the step timeout";

  server_->Start();
  const std::string id = SubmitToHylafax(kLocalhost, server_->Port(), Job());
  EXPECT_EQ(server_->JobFile(id).at("number"), "030 1234-567");
}

TEST_F(HylafaxServerTest, RefusedLoginFailsWithTheServersReply) {
  WritePages(1, FaxResolution::Fine);
  server_->DenyUser("mallory");
  HylafaxSubmission job = Job();
  job.user = "mallory";

  try {
    SubmitToHylafax(kLocalhost, server_->Port(), job);
    FAIL() << "the server took a job from a refused user";
  } catch (const ComponentError& error) {
    EXPECT_EQ(error.Number(), faxerr::kServerRefused);
    // hfaxd does not say that a user is refused; it asks for a password no entry has.
    EXPECT_STREQ(error.what(), "331 Password required for mallory.");
  }
  EXPECT_NO_THROW(SubmitToHylafax(kLocalhost, server_->Port(), Job())) << "others still may";
}

// Without a modem the job waits until its kill time and then fails; with the shortest kill
// time the protocol takes (one minute) that is what a user following the job sees.
TEST_F(HylafaxServerTest, QueryFollowsAJobFromQueuedToFailedAtItsKillTime) {
  WritePages(1, FaxResolution::Fine);
  HylafaxSubmission job = Job();
  job.killTime = std::chrono::minutes(1);
  const std::string id = SubmitToHylafax(kLocalhost, server_->Port(), job);

  HylafaxJobState state = QueryHylafaxJob(kLocalhost, server_->Port(), "alice", id);
  EXPECT_NE(state.state, "FAILED");
  EXPECT_NE(state.state, "DONE");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (state.state != "FAILED" && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state = QueryHylafaxJob(kLocalhost, server_->Port(), "alice", id);
  }
  EXPECT_EQ(state.state, "FAILED");
  EXPECT_EQ(state.status, "Kill time expired");

  try {
    QueryHylafaxJob(kLocalhost, server_->Port(), "alice", "999999");
    FAIL() << "a job that does not exist was found";
  } catch (const ComponentError& error) {
    EXPECT_EQ(error.Number(), faxerr::kServerRefused);
    EXPECT_NE(std::string(error.what()).find("does not exist"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tamberlo::fax
