#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/error_number.h"
#include "fax_test_files.h"
#include "faxservice/fax_errors.h"
#include "faxservice/sip/fax_media.h"
#include "loopback_socket.h"

namespace tamberlo::testing {
namespace {

using namespace std::chrono_literals;

// The answering end never writes through a link or over a file that is there already.
TEST(FaxMediaTest, AnsweringEndRefusesAFileThatExists) {
  TempDir dir;
  std::filesystem::create_symlink(dir.File("elsewhere.tif"), dir.File("received.tif"));
  LoopbackSocket socket;
  EXPECT_EQ(ErrorNumberOf([&] {
              fax::StartT38Fax(PathTo(socket, socket.Address()), {},
                               {false, dir.File("received.tif"), ""}, {});
            }),
            faxerr::kLocalFailure);
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.tif")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("received.tif")));
}

// A call abandoned before its end leaves no half fax behind, and never reports it ended.
TEST(FaxMediaTest, AbandonedAnsweringEndLeavesNoFile) {
  TempDir dir;
  LoopbackSocket socket;
  LoopbackSocket silent;
  std::atomic<int> endedCalls{0};
  auto media =
      fax::StartAudioFax(PathTo(socket, silent.Address()), fax::G711Law::Alaw,
                         {false, dir.File("received.tif"), ""}, [&endedCalls] { ++endedCalls; });
  EXPECT_TRUE(std::filesystem::exists(dir.File("received.tif")));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(media->Outcome().ended);
  media.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.File("received.tif")));
  EXPECT_EQ(endedCalls, 0);
}

}  // namespace
}  // namespace tamberlo::testing
