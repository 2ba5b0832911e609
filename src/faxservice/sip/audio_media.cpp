// spandsp's headers need the C library's declarations first.
#include <tiffio.h>
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES 0
#include <spandsp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/sip/fax_media.h"
#include "faxservice/sip/media_pump.h"
#include "faxservice/sip/rtp.h"
#include "faxservice/sip/t30_session.h"

namespace tamberlo::fax {
namespace {

constexpr std::size_t kBlock = 160;  // 20 ms at 8000 samples a second, one RTP packet

struct FaxFree {
  void operator()(fax_state_t* fax) const { fax_free(fax); }
};
struct G711Free {
  void operator()(g711_state_t* g711) const { g711_free(g711); }
};

std::uint8_t PayloadType(G711Law law) { return law == G711Law::Ulaw ? 0 : 8; }

// The fax tones as G.711 audio in RTP; spandsp's fax terminal hears and speaks them.
class AudioMedia final : public FaxMedia, MediaPump::Handler {
 public:
  AudioMedia(const MediaPath& path, G711Law law, const FaxEnd& end, MediaEnded ended)
      : session_(end, std::move(ended)),
        fax_(fax_init(nullptr, end.calling)),
        g711_(g711_init(nullptr, law == G711Law::Ulaw ? G711_ULAW : G711_ALAW)),
        sender_(PayloadType(law)) {
    if (!fax_ || !g711_)
      throw ComponentError(faxerr::kLocalFailure, "cannot set up a fax terminal");
    fax_set_transmit_on_idle(fax_.get(), 1);
    session_.Attach(fax_get_t30_state(fax_.get()));
    pump_ = std::make_unique<MediaPump>(path, static_cast<MediaPump::Handler&>(*this));
  }
  // The thread stops before the terminal it drives goes. It sends through pump_ until it has
  // stopped, so pump_ keeps pointing at the pump while it stops (reset() would clear it first).
  ~AudioMedia() override {
    delete pump_.get();
    static_cast<void>(pump_.release());
  }

  FaxOutcome Outcome() const override { return session_.Outcome(); }

 private:
  void Heard(std::span<const std::uint8_t> datagram) override {
    const std::optional<RtpPacket> packet = ParseRtp(datagram);
    if (!packet || packet->payloadType != sender_.PayloadType() || packet->payload.size() > kMax)
      return;
    std::array<std::int16_t, kMax> audio{};
    const int samples = g711_decode(g711_.get(), audio.data(), packet->payload.data(),
                                    static_cast<int>(packet->payload.size()));
    jitter_.Put(packet->timestamp, {audio.data(), static_cast<std::size_t>(samples)});
  }

  // The terminal keeps running after its phase E: the tones of its last message still sound.
  void Tick() override {
    std::array<std::int16_t, kBlock> audio{};
    jitter_.Take(audio);
    fax_rx(fax_.get(), audio.data(), kBlock);
    const int produced = fax_tx(fax_.get(), audio.data(), kBlock);
    std::fill(audio.begin() + produced, audio.end(), 0);
    std::array<std::uint8_t, kBlock> coded{};
    g711_encode(g711_.get(), coded.data(), audio.data(), kBlock);
    pump_->Send(sender_.Wrap(coded));
    session_.Advance();
  }

  static constexpr std::size_t kMax = 1024;  // samples of one packet: far more than 20 ms

  T30Session session_;
  std::unique_ptr<fax_state_t, FaxFree> fax_;
  std::unique_ptr<g711_state_t, G711Free> g711_;
  RtpSender sender_;
  JitterBuffer jitter_;
  std::unique_ptr<MediaPump> pump_;
};

}  // namespace

std::unique_ptr<FaxMedia> StartAudioFax(const MediaPath& path, G711Law law, const FaxEnd& end,
                                        MediaEnded ended) {
  return std::make_unique<AudioMedia>(path, law, end, std::move(ended));
}

}  // namespace tamberlo::fax
