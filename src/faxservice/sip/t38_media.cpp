// spandsp's headers need the C library's declarations first.
#include <tiffio.h>
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES 0
#include <spandsp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/sip/fax_media.h"
#include "faxservice/sip/media_pump.h"
#include "faxservice/sip/t30_session.h"
#include "faxservice/sip/udptl.h"

namespace tamberlo::fax {
namespace {

constexpr int kBlock = 160;  // 20 ms of line time at 8000 samples a second
// Far ends that announce absurd datagram sizes get what T.38 always fits: some dozens of bytes
// up to what one Ethernet frame carries.
constexpr int kLeastDatagram = 64;
constexpr int kMostDatagram = 1400;
constexpr int kMostRepeats = 3;

struct T38Free {
  void operator()(t38_terminal_state_t* t38) const { t38_terminal_free(t38); }
};

// T.30 carried as T.38 packets in UDPTL; spandsp's T.38 terminal makes and takes the packets.
class T38Media final : public FaxMedia, MediaPump::Handler {
 public:
  T38Media(const MediaPath& path, const T38Settings& settings, const FaxEnd& end, MediaEnded ended)
      : session_(end, std::move(ended)),
        datagram_(std::clamp(settings.maxDatagram, kLeastDatagram, kMostDatagram)),
        sender_(std::max(1, settings.redundancy), datagram_),
        t38_(t38_terminal_init(nullptr, end.calling, &T38Media::SendIfp, this)) {
    if (!t38_) throw ComponentError(faxerr::kLocalFailure, "cannot set up a T.38 terminal");
    Apply(settings);
    session_.Attach(t38_terminal_get_t30_state(t38_.get()));
    pump_ = std::make_unique<MediaPump>(path, static_cast<MediaPump::Handler&>(*this));
  }
  // The thread stops before the terminal it drives goes. It sends through pump_ until it has
  // stopped, so pump_ keeps pointing at the pump while it stops (reset() would clear it first).
  ~T38Media() override {
    delete pump_.get();
    static_cast<void>(pump_.release());
  }

  FaxOutcome Outcome() const override { return session_.Outcome(); }

 private:
  void Apply(const T38Settings& settings) {
    t38_core_state_t* core = t38_terminal_get_t38_core_state(t38_.get());
    t38_set_t38_version(core, settings.version);
    t38_set_fastest_image_data_rate(core, settings.maxBitRate);
    t38_set_data_rate_management_method(core, T38_DATA_RATE_MANAGEMENT_TRANSFERRED_TCF);
    t38_set_max_datagram_size(core, static_cast<int>(UdptlSender::LargestIfp(datagram_)));
  }

  // UDPTL's secondaries carry each packet again in the datagrams after it; the last packets of
  // a message have none after them, so spandsp asks for those to be sent more than once.
  static int SendIfp(t38_core_state_t*, void* self, const std::uint8_t* ifp, int length,
                     int count) {
    auto* media = static_cast<T38Media*>(self);
    const auto size = static_cast<std::size_t>(length);
    if (!media->pump_ || size == 0 || size > UdptlSender::LargestIfp(media->datagram_)) return -1;
    const std::vector<std::uint8_t> datagram = media->sender_.Wrap({ifp, size});
    for (int i = 0; i < std::clamp(count, 1, kMostRepeats); ++i) media->pump_->Send(datagram);
    return 0;
  }

  void Heard(std::span<const std::uint8_t> datagram) override {
    t38_core_state_t* core = t38_terminal_get_t38_core_state(t38_.get());
    for (const IfpPacket& packet : receiver_.Take(datagram))
      t38_core_rx_ifp_packet(core, packet.data.data(), static_cast<int>(packet.data.size()),
                             packet.sequence);
  }

  // The terminal keeps running after its phase E: its last packets are still on their way.
  void Tick() override {
    t38_terminal_send_timeout(t38_.get(), kBlock);
    session_.Advance();
  }

  T30Session session_;
  std::size_t datagram_;
  UdptlSender sender_;
  UdptlReceiver receiver_;
  std::unique_ptr<t38_terminal_state_t, T38Free> t38_;
  std::unique_ptr<MediaPump> pump_;
};

}  // namespace

std::unique_ptr<FaxMedia> StartT38Fax(const MediaPath& path, const T38Settings& settings,
                                      const FaxEnd& end, MediaEnded ended) {
  return std::make_unique<T38Media>(path, settings, end, std::move(ended));
}

}  // namespace tamberlo::fax
