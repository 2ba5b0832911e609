// bench_sip_call <fax pages> <folder>: one fax call over SIP in real time to the tests' answering
// endpoint on 127.0.0.1, which answers with audio and re-INVITEs to T.38, as gateways do.
// Prints the pages the far end confirmed, the T.30 line time the same pages need between two
// T.38 terminals with nothing between them, the call's wall time from the INVITE to the end of
// the BYE, the T.38 session's own time in the call (from the switch to T.38 to the end of T.30),
// and the CPU time (user + system) the calling side spent on the call, in seconds.

// spandsp's headers need the C library's declarations first.
#include <tiffio.h>
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES 0
#include <spandsp.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "common/component_error.h"
#include "faxservice/line/t30_terminal.h"
#include "faxservice/sip/sip_call.h"
#include "sip_answerer.h"

namespace {

constexpr int kBlock = 160;  // 20 ms at 8000 samples a second

struct Packet {
  std::vector<std::uint8_t> ifp;
  std::uint16_t sequence;
};

// One T.38 terminal whose packets wait for the next 20 ms step before the other end hears them.
struct Terminal {
  t38_terminal_state_t* t38 = nullptr;
  std::deque<Packet> outbox;
  std::uint16_t sequence = 0;
  bool done = false;
  int result = -1;
};

int Queue(t38_core_state_t*, void* user, const std::uint8_t* ifp, int length, int) {
  auto* terminal = static_cast<Terminal*>(user);
  terminal->outbox.push_back({{ifp, ifp + length}, terminal->sequence++});
  return 0;
}

void Ended(t30_state_t*, void* user, int result) {
  auto* terminal = static_cast<Terminal*>(user);
  terminal->done = true;
  terminal->result = result;
}

// The answering endpoint's station id: its CSI frame is part of the line time, some 0.7 s at
// V.21's 300 bit/s. The calling side sends none, as the call below.
constexpr const char* kAnswererId = "ANSWERER";

void Open(Terminal& terminal, bool calling, const std::string& file) {
  terminal.t38 = t38_terminal_init(nullptr, calling, Queue, &terminal);
  t38_set_data_rate_management_method(t38_terminal_get_t38_core_state(terminal.t38),
                                      T38_DATA_RATE_MANAGEMENT_TRANSFERRED_TCF);
  t30_state_t* t30 = t38_terminal_get_t30_state(terminal.t38);
  tamberlo::fax::OfferOfficeMachine(t30);
  if (calling) {
    t30_set_tx_file(t30, file.c_str(), -1, -1);
  } else {
    t30_set_rx_file(t30, file.c_str(), -1);
    t30_set_tx_ident(t30, kAnswererId);
  }
  t30_set_phase_e_handler(t30, Ended, &terminal);
}

void Deliver(Terminal& from, Terminal& to) {
  for (; !from.outbox.empty(); from.outbox.pop_front()) {
    Packet& packet = from.outbox.front();
    t38_core_rx_ifp_packet(t38_terminal_get_t38_core_state(to.t38), packet.ifp.data(),
                           static_cast<int>(packet.ifp.size()), packet.sequence);
  }
}

// The line time two T.38 terminals need for the pages, stepped 20 ms at a time without waiting.
double NeededLineSeconds(const std::string& pages, const std::string& received) {
  Terminal caller;
  Terminal answerer;
  Open(caller, true, pages);
  Open(answerer, false, received);
  long blocks = 0;
  for (; !(caller.done && answerer.done) && blocks < 30L * 60 * 50; ++blocks) {
    t38_terminal_send_timeout(caller.t38, kBlock);
    t38_terminal_send_timeout(answerer.t38, kBlock);
    Deliver(caller, answerer);
    Deliver(answerer, caller);
  }
  t38_terminal_free(caller.t38);
  t38_terminal_free(answerer.t38);
  return caller.result == T30_ERR_OK ? static_cast<double>(blocks) * kBlock / 8000 : -1;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <fax pages> <folder>\n", argv[0]);
    return 2;
  }
  const std::string pages = argv[1];
  const std::string folder = argv[2];
  const double needed = NeededLineSeconds(pages, folder + "/in-memory.tif");
  std::remove((folder + "/in-memory.tif").c_str());

  tamberlo::testing::SipAnswerer answerer({"audio-reinvite-t38", "", folder + "/received.tif", 0});
  if (answerer.Port() == 0) return 1;
  tamberlo::fax::SipCallSettings settings;
  settings.account = {"fax", "127.0.0.1", answerer.Port(), "bench"};
  settings.number = "+4930123456";
  settings.faxPages = pages;
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  tamberlo::fax::SipCallReport report;
  const bool sent =
      tamberlo::IgnoringErrors([&] { report = tamberlo::fax::PlaceSipFaxCall(settings); });
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  const double cpu = CpuSeconds() - cpuBefore;
  std::remove((folder + "/received.tif").c_str());
  std::printf("%d %.3f %.3f %.3f %.3f %s\n", report.fax.pages, needed, wall.count(),
              report.fax.lineSeconds, cpu, report.overT38 ? "t38" : "audio");
  return sent && report.overT38 ? 0 : 1;
}
