#include "platform/cups/printer_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/component_error.h"
#include "components/platform_services.h"
#include "fax/fax_printer.h"
#include "private_cupsd.h"

namespace tamberlo {
namespace {

using testing::PrivateCupsd;

struct LookupCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> queues;  // name, device URI
  std::optional<QString> fax;
};

void PrintTo(const LookupCase& test, std::ostream* out) { *out << test.label; }

class FaxPrinterLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FaxPrinterLookup, FindsTheFirstQueueOnFaxPort) {
  PrivateCupsd cupsd(PrivateCupsd::Queues::None);
  for (const auto& [name, uri] : GetParam().queues) cupsd.AddQueue(name, uri);
  PlatformServices services;
  services.printers = MakeCupsPrinterList();
  InstallPlatform(std::move(services));

  EXPECT_EQ(FaxPrinterExists(), GetParam().fax.has_value());
  const std::optional<Printer> fax = FindFaxPrinter();
  ASSERT_EQ(fax.has_value(), GetParam().fax.has_value());
  if (fax) {
    EXPECT_EQ(fax->DeviceName, *GetParam().fax);
    EXPECT_EQ(fax->Port, "FAX:");
  }
  InstallPlatform({});
}

// libcups lists queues by name, ignoring letter case.
INSTANTIATE_TEST_SUITE_P(
    PrivateCupsd, FaxPrinterLookup,
    ::testing::Values(
        LookupCase{"OneFaxQueue", {{"Office", "ipp://127.0.0.1:9/none"}, {"Fax", "FAX:"}}, "Fax"},
        LookupCase{"OnlyLookalikes",
                   {{"lower", "fax:"},
                    {"Mixed", "Fax:"},
                    {"Slash", "FAX:/"},
                    {"Null", "file:///dev/null"}},
                   std::nullopt},
        LookupCase{"SeveralFaxQueues",
                   {{"Mike", "FAX:"}, {"zulu", "FAX:"}, {"Aardvark", "fax:"}, {"alpha", "FAX:"}},
                   "alpha"},
        LookupCase{"NoQueues", {}, std::nullopt}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(CupsPrinterList, ListsQueueNameModelAndDeviceInLibcupsOrder) {
  PrivateCupsd cupsd;
  cupsd.AddQueue("lower", "fax:");
  const std::vector<Printer> printers = MakeCupsPrinterList()->Printers();
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].DeviceName, "Fax");
  EXPECT_EQ(printers[0].Port, "FAX:");
  EXPECT_EQ(printers[1].DeviceName, "lower");
  EXPECT_EQ(printers[1].Port, "fax:");
  // The fax queue's model is its PPD's; a queue without one has cupsd's own words for it.
  EXPECT_EQ(printers[0].DriverName, "Tamberlo Fax");
  EXPECT_EQ(printers[1].DriverName, "Local Raw Printer");
}

TEST(CupsPrinterList, IsEmptyWhenCupsdIsDown) {
  PrivateCupsd cupsd;
  cupsd.Stop();
  EXPECT_TRUE(MakeCupsPrinterList()->Printers().empty());
}

using Clock = std::chrono::steady_clock;

// A frozen cupsd still takes connections and never answers; libcups's own connection would wait
// for it for ever. Each look ends as a failure well within the time a person waits for the
// completion (a bound a hang exceeds, not a speed to reach).
TEST(CupsPrinterList, EveryLookEndsWhenCupsdIsFrozen) {
  PrivateCupsd cupsd;
  const std::unique_ptr<PrinterList> list = MakeCupsPrinterList();
  const Printer fax = list->Printers().at(0);
  cupsd.Freeze();
  const std::pair<const char*, std::function<void()>> looks[] = {
      {"list", [&] { EXPECT_TRUE(list->Printers().empty()); }},
      {"make current", [&] { EXPECT_THROW(list->SetCurrentPrinter(fax), ComponentError); }},
  };
  for (const auto& [name, look] : looks) {
    SCOPED_TRACE(name);
    const Clock::time_point start = Clock::now();
    look();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  }
}

// The limit is on the look as a whole, not on each wait in it: a cupsd that answers after a
// pause of a few seconds is still heard, and its answer counts.
TEST(CupsPrinterList, ACupsdThatAnswersLateIsHeard) {
  PrivateCupsd cupsd;
  const std::unique_ptr<PrinterList> list = MakeCupsPrinterList();
  const Printer fax = list->Printers().at(0);
  const std::pair<const char*, std::function<void()>> looks[] = {
      {"list", [&] { EXPECT_EQ(list->Printers().size(), 1u); }},
      {"make current", [&] { EXPECT_NO_THROW(list->SetCurrentPrinter(fax)); }},
  };
  for (const auto& [name, look] : looks) {
    SCOPED_TRACE(name);
    cupsd.Freeze();
    const Clock::time_point start = Clock::now();
    std::thread thaw([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
      cupsd.Thaw();
    });
    look();
    thaw.join();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3500));  // it did wait for cupsd
  }
  EXPECT_EQ(list->CurrentPrinter().DeviceName, "Fax");
}

TEST(CupsPrinterList, CurrentPrinterIsTheOneMadeCurrent) {
  PrivateCupsd cupsd;
  const std::unique_ptr<PrinterList> list = MakeCupsPrinterList();
  EXPECT_THROW(list->CurrentPrinter(), ComponentError);
  const Printer fax = list->Printers().at(0);
  list->SetCurrentPrinter(fax);
  EXPECT_EQ(list->CurrentPrinter().DeviceName, fax.DeviceName);
  EXPECT_EQ(list->CurrentPrinter().DriverName, fax.DriverName);
  EXPECT_EQ(list->CurrentPrinter().Port, fax.Port);
}

// The fax queue may vanish between start-up and completion; nothing else may take its place.
TEST(CupsPrinterList, RefusesNoPrinterAndAVanishedQueue) {
  PrivateCupsd cupsd;
  cupsd.AddQueue("Other", "FAX:");
  const std::unique_ptr<PrinterList> list = MakeCupsPrinterList();
  const Printer fax = list->Printers().at(0);
  list->SetCurrentPrinter(list->Printers().at(1));
  cupsd.RemoveQueue("Fax");

  EXPECT_THROW(list->SetCurrentPrinter(std::nullopt), ComponentError);
  EXPECT_THROW(list->SetCurrentPrinter(fax), ComponentError);
  EXPECT_EQ(list->CurrentPrinter().DeviceName, "Other");
}

}  // namespace
}  // namespace tamberlo
