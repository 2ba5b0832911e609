/*
 * Builds and reads the SDP media lines of a fax call through libre. The Add functions put our
 * offer into a session: audio (RTP, PCMU and PCMA at 8000 Hz) or image (UDPTL, T.38 with our
 * T38Fax* attributes). The other functions read the far end's description of a media line to pick
 * the G.711 law, detect T.38, agree the T.38 parameters and fill a MediaPath with the far end's
 * IPv4 address. BoundPort gives the local port of an already bound socket, to be put into a media
 * line.
 */
#include "faxservice/sip/sip_sdp.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "faxservice/sip/libre.h"

namespace tamberlo::fax {
namespace {

// These are compared with the far end's chosen format id. They must therefore stay equal to the
// ids passed to sdp_format_add when offering.
constexpr const char* kPcmu = "0";
constexpr const char* kPcma = "8";
constexpr const char* kT38 = "t38";

// The far end's value of a T38Fax* attribute as a number within [low, high]; `absent` when it
// has none or it is no number.
int RemoteNumber(const sdp_media* media, const char* name, int low, int high, int absent) {
  const char* text = sdp_media_rattr(media, name);
  if (text == nullptr) return absent;
  // strnlen stops the scan at 16 characters, so only the start of a long value is read. from_chars
  // then needs a number at the very start; text after the number is ignored.
  const std::string_view value(text, strnlen(text, 16));
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end == value.data()) return absent;
  return std::clamp(number, low, high);
}

}  // namespace

int AddAudioMedia(sdp_session* session, int port, sdp_media** media) {
  // Each step runs only if the previous one returned 0, so the first libre error is the one
  // returned. If a later step fails, *media may already be in the session.
  int err = sdp_media_add(media, session, "audio", static_cast<uint16_t>(port), "RTP/AVP");
  if (err == 0)
    err = sdp_format_add(nullptr, *media, false, kPcmu, "PCMU", 8000, 1, nullptr, nullptr, nullptr,
                         false, nullptr);
  if (err == 0)
    err = sdp_format_add(nullptr, *media, false, kPcma, "PCMA", 8000, 1, nullptr, nullptr, nullptr,
                         false, nullptr);
  return err;
}

int AddT38Media(sdp_session* session, int port, const T38Settings& ours, sdp_media** media) {
  int err = sdp_media_add(media, session, "image", static_cast<uint16_t>(port), "udptl");
  if (err == 0)
    err = sdp_format_add(nullptr, *media, false, kT38, nullptr, 0, 0, nullptr, nullptr, nullptr,
                         false, nullptr);
  if (err == 0) err = sdp_media_set_lattr(*media, true, "T38FaxVersion", "%d", ours.version);
  if (err == 0) err = sdp_media_set_lattr(*media, true, "T38MaxBitRate", "%d", ours.maxBitRate);
  if (err == 0) err = sdp_media_set_lattr(*media, true, "T38FaxRateManagement", "transferredTCF");
  if (err == 0)
    err = sdp_media_set_lattr(*media, true, "T38FaxMaxDatagram", "%d", ours.maxDatagram);
  if (err == 0) err = sdp_media_set_lattr(*media, true, "T38FaxUdpEC", "t38UDPRedundancy");
  return err;
}

std::optional<G711Law> AgreedLaw(const sdp_media* media) {
  const sdp_format* format = sdp_media_rformat(media, nullptr);
  // Port 0 means the far end declined this media line, so no law is agreed even when a format is
  // listed.
  if (format == nullptr || sdp_media_rport(media) == 0) return std::nullopt;
  if (std::strcmp(format->id, kPcmu) == 0) return G711Law::Ulaw;
  if (std::strcmp(format->id, kPcma) == 0) return G711Law::Alaw;
  return std::nullopt;
}

bool FarEndHasT38(const sdp_media* media) {
  const sdp_format* format = sdp_media_rformat(media, nullptr);
  return format != nullptr && std::strcmp(format->id, kT38) == 0 && sdp_media_rport(media) != 0;
}

T38Settings AgreedT38(const sdp_media* media, const T38Settings& ours) {
  constexpr int kLowestRate = 2400;
  constexpr int kSmallestDatagram = 64;
  constexpr int kLargestDatagram = 1400;  // one Ethernet frame with room for the headers
  T38Settings agreed = ours;
  // Each far-end value is clamped to what we offered. For maxBitRate with ours at 14400, a remote
  // 9600 gives 9600, 1200 is raised to 2400, and an absent or non-numeric value keeps 14400.
  // Version falls to 0 when absent.
  agreed.version = RemoteNumber(media, "T38FaxVersion", 0, ours.version, 0);
  agreed.maxBitRate =
      RemoteNumber(media, "T38MaxBitRate", kLowestRate, ours.maxBitRate, ours.maxBitRate);
  agreed.maxDatagram = RemoteNumber(media, "T38FaxMaxDatagram", kSmallestDatagram, kLargestDatagram,
                                    ours.maxDatagram);
  const char* correction = sdp_media_rattr(media, "T38FaxUdpEC");
  if (correction == nullptr || std::strcmp(correction, "t38UDPRedundancy") != 0)
    agreed.redundancy = 1;
  return agreed;
}

bool FarEndPath(const sdp_media* media, int socket, MediaPath& path) {
  const sa* remote = sdp_media_raddr(media);
  if (remote == nullptr || remote->u.sa.sa_family != AF_INET || sdp_media_rport(media) == 0 ||
      remote->u.in.sin_addr.s_addr == INADDR_ANY)
    return false;
  path.socket = socket;
  std::memcpy(&path.remote, &remote->u.in, sizeof remote->u.in);
  path.remoteLength = sizeof remote->u.in;
  return true;
}

int BoundPort(int socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Returns 0 when getsockname fails, the same value the header gives for an unreadable port.
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace tamberlo::fax
