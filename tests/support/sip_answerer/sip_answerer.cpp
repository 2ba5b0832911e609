// The far end of a SIP fax call for the tests: a SIP endpoint on 127.0.0.1 that answers the
// way a carrier's gateway or a fax machine behind one does, as its --mode says, and writes what
// it sees as lines on standard output for the tests to read. Its media side is the answering
// fax terminal writing the pages it receives to --received.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/component_error.h"
#include "faxservice/sip/fax_media.h"
#include "faxservice/sip/libre.h"
#include "faxservice/sip/sip_sdp.h"
#include "udp_loss_shim.h"

namespace tamberlo::fax {
namespace {

constexpr const char* kRealm = "tamberlo-test";
constexpr const char* kSdpType = "application/sdp";
constexpr const char* kAllow = "Allow: INVITE, ACK, BYE, CANCEL\r\n";
constexpr uint64_t kRingMs = 200;      // a ring before the answer, as a provisional answer
constexpr uint64_t kReinviteMs = 300;  // the gateway hears the calling tone, then switches
constexpr uint64_t kHangUpMs = 200;    // with no fax to take, it hangs up soon after
// The sizes of the hash tables given to sip_alloc and sipsess_listen.
constexpr int kHashSize = 16;

struct Options {
  std::string mode;
  std::string password;
  std::string received;
  double loss = 0;  // share of the media's datagrams dropped both ways
};

// The whole state of the process, reached by every libre callback through its arg pointer. Ring
// releases any earlier session, so only one call is served at a time.
struct Answerer {
  Options options;
  sip* stack = nullptr;
  sipsess_sock* listener = nullptr;
  sipsess* session = nullptr;
  sdp_session* audioSdp = nullptr;
  sdp_media* audio = nullptr;
  sdp_session* t38Sdp = nullptr;
  sdp_media* image = nullptr;
  // Carries media end reports into the re_main thread, where OnMediaEnd handles them.
  mqueue* mediaEvents = nullptr;
  // One timer serves the ring delay, the hang-up and the re-INVITE, so Ring cancels whatever an
  // earlier call left pending.
  tmr timer{};
  int mediaSocket = -1;
  sa mediaAddress{};
  // The nonce of the latest challenge; an Authorization header must quote it.
  std::string nonce;
  bool established = false;
  std::unique_ptr<FaxMedia> media;
  // Counts media starts, so a report can be matched to the media that sent it.
  int mediaGeneration = 0;
  std::unique_ptr<testing::UdpLossShim> shim;  // with --loss: the far end's media goes through it
};

Answerer& Of(void* arg) { return *static_cast<Answerer*>(arg); }

// One event per line, as soon as it happens: the tests read the lines while we run.
void Event(const std::string& line) {
  // With stdout redirected to a file it is block-buffered, so without the flush the tests would
  // see nothing until exit.
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void OnMediaEnd(int generation, void*, void* arg) {
  Answerer& answerer = Of(arg);
  // A report from media that was since replaced is ignored. For example, audio starts as
  // generation 1 and T.38 as generation 2, so a late report carrying 1 prints nothing.
  if (generation != answerer.mediaGeneration || !answerer.media) return;
  const FaxOutcome outcome = answerer.media->Outcome();
  Event("pages " + std::to_string(outcome.pages));
  // A t30Code of 0 counts as success; any other code prints the outcome's reason.
  Event("fax " + std::string(outcome.t30Code == 0 ? "ok" : "failed: " + outcome.reason));
}

// The callback may run off the loop thread, so it only pushes the generation it was made for onto
// the queue.
MediaEnded MediaEndReport(Answerer& answerer) {
  mqueue* events = answerer.mediaEvents;
  const int generation = ++answerer.mediaGeneration;
  return [events, generation] { mqueue_push(events, generation, nullptr); };
}

FaxEnd OurEnd(const Answerer& answerer) { return {false, answerer.options.received, "ANSWERER"}; }

void HangUp(void* arg) {
  Answerer& answerer = Of(arg);
  // The media is stopped before the session is released, so it no longer sends to a call that is
  // ending.
  answerer.media.reset();
  Release(answerer.session);
  Event("bye sent");
}

// The far end's media address as its description says, or the loss shim's in front of it.
bool MediaPathOf(const Answerer& answerer, const sdp_media* media, MediaPath& path) {
  // When a shim exists, our media is sent to the shim rather than straight to the far end, so both
  // directions pass through it.
  if (!FarEndPath(media, answerer.mediaSocket, path)) return false;
  if (!answerer.shim) return true;
  const sockaddr_in shim = answerer.shim->Address();
  std::memcpy(&path.remote, &shim, sizeof shim);
  path.remoteLength = sizeof shim;
  return true;
}

// With --loss, puts the shim between the far end's media socket and ours, and describes its
// port as ours.
void PutShimBetween(Answerer& answerer) {
  // The shim is made once per process. A later call keeps the first call's peer addresses.
  if (answerer.options.loss <= 0 || answerer.shim) return;
  const sa* far = sdp_media_raddr(answerer.audio);
  sockaddr_in ours{};
  std::memcpy(&ours, &answerer.mediaAddress.u.in, sizeof ours);
  sockaddr_in theirs{};
  std::memcpy(&theirs, &far->u.in, sizeof theirs);
  // The first peer is the far end's media address from its offer; the second is our own socket,
  // copied before its port is rewritten below.
  answerer.shim = std::make_unique<testing::UdpLossShim>(theirs, ours, answerer.options.loss);
  const int port = ntohs(answerer.shim->Address().sin_port);
  // The shim's port is advertised in our audio description and in mediaAddress, so the later T.38
  // description also sends the far end to the shim.
  sdp_media_set_lport(answerer.audio, static_cast<uint16_t>(port));
  sa_set_port(&answerer.mediaAddress, static_cast<uint16_t>(port));
  Event("loss " + std::to_string(answerer.options.loss));
}

void StartAudio(Answerer& answerer) {
  MediaPath path;
  const std::optional<G711Law> law = AgreedLaw(answerer.audio);
  // Without an agreed G.711 law or a usable far-end address, the call is hung up instead of
  // answered with media.
  if (!law || !MediaPathOf(answerer, answerer.audio, path)) return HangUp(&answerer);
  Event(std::string("audio ") + (*law == G711Law::Ulaw ? "PCMU" : "PCMA"));
  if (!IgnoringErrors([&] {
        answerer.media = StartAudioFax(path, *law, OurEnd(answerer), MediaEndReport(answerer));
      }))
    Event("media failed");
}

void StartT38(Answerer& answerer) {
  MediaPath path;
  if (!MediaPathOf(answerer, answerer.image, path)) return HangUp(&answerer);
  // The audio media is stopped first, so only one fax media runs at a time.
  answerer.media.reset();
  Event("t38");
  const T38Settings agreed = AgreedT38(answerer.image, T38Settings{});
  if (!IgnoringErrors([&] {
        answerer.media = StartT38Fax(path, agreed, OurEnd(answerer), MediaEndReport(answerer));
      }))
    Event("media failed");
}

int PrepareT38(Answerer& answerer) {
  // The T.38 session is built once, on the same address and port as audio, and reused for
  // re-INVITEs in both directions.
  if (answerer.t38Sdp != nullptr) return 0;
  int err = sdp_session_alloc(&answerer.t38Sdp, &answerer.mediaAddress);
  if (err == 0)
    err = AddT38Media(answerer.t38Sdp, sa_port(&answerer.mediaAddress), T38Settings{},
                      &answerer.image);
  return err;
}

void OfferT38(void* arg) {
  Answerer& answerer = Of(arg);
  mbuf* offer = nullptr;
  int err = PrepareT38(answerer);
  // true encodes an offer; its answer arrives in AnswerHandler.
  if (err == 0) err = sdp_encode(&offer, answerer.t38Sdp, true);
  if (err == 0) err = sipsess_modify(answerer.session, offer);
  mem_deref(offer);
  Event(err == 0 ? "reinvite sent" : "reinvite failed");
}

int OfferHandler(mbuf** answer, const sip_msg* msg, void* arg) {
  Answerer& answerer = Of(arg);
  Event("reinvite received");
  // In g711-only mode a nonzero return refuses the caller's switch, and the call stays on audio.
  if (answerer.options.mode == "g711-only") {
    Event("reinvite refused");
    return EPROTO;
  }
  int err = PrepareT38(answerer);
  if (err == 0) err = sdp_decode(answerer.t38Sdp, msg->mb, true);
  // An offer without T.38 media is refused instead of answered.
  if (err == 0 && !FarEndHasT38(answerer.image)) err = EPROTO;
  if (err == 0) err = sdp_encode(answer, answerer.t38Sdp, false);
  if (err == 0) StartT38(answerer);
  return err;
}

int AnswerHandler(const sip_msg* msg, void* arg) {
  Answerer& answerer = Of(arg);
  // Decodes the answer to the re-INVITE sent by OfferT38, and starts T.38 only if the far end kept
  // T.38 media.
  const int err = sdp_decode(answerer.t38Sdp, msg->mb, false);
  if (err == 0 && FarEndHasT38(answerer.image)) StartT38(answerer);
  return err;
}

void EstablishHandler(const sip_msg*, void* arg) {
  Answerer& answerer = Of(arg);
  answerer.established = true;
  Event("answered");
  // With no file for received pages, the call is answered and then hung up kHangUpMs later.
  if (answerer.options.received.empty())
    return tmr_start(&answerer.timer, kHangUpMs, HangUp, &answerer);
  StartAudio(answerer);
  // Only this mode switches to T.38 itself. Other modes wait for the caller's re-INVITE.
  if (answerer.options.mode == "audio-reinvite-t38")
    tmr_start(&answerer.timer, kReinviteMs, OfferT38, &answerer);
}

void CloseHandler(int, const sip_msg*, void* arg) {
  Answerer& answerer = Of(arg);
  // established tells a hang-up after the answer (BYE) from one before it (CANCEL).
  Event(answerer.established ? "bye" : "cancel");
  if (answerer.shim)
    Event("relayed " + std::to_string(answerer.shim->Relayed()) + " dropped " +
          std::to_string(answerer.shim->Dropped()));
  // The media is stopped and any pending ring, hang-up or re-INVITE timer is cancelled, so nothing
  // fires on the closed call.
  answerer.media.reset();
  tmr_cancel(&answerer.timer);
}

void Answer(void* arg) {
  Answerer& answerer = Of(arg);
  mbuf* description = nullptr;
  // The audio description is encoded as an answer (false), after PutShimBetween may have changed
  // its port.
  int err = sdp_encode(&description, answerer.audioSdp, false);
  if (err == 0) err = sipsess_answer(answerer.session, 200, "OK", description, kAllow);
  mem_deref(description);
  if (err != 0) Event("answer failed");
}

// Takes the call: rings, then answers with audio unless the mode never answers.
void Ring(Answerer& answerer, const sip_msg* msg) {
  // Clears everything a previous call left, so this call starts with no session, timer or media.
  Release(answerer.session);
  tmr_cancel(&answerer.timer);
  answerer.established = false;
  answerer.media.reset();
  int err = sdp_decode(answerer.audioSdp, msg->mb, true);
  // The shim is set up before accepting, so the later 200 OK advertises the shim's port.
  if (err == 0) PutShimBetween(answerer);
  if (err == 0)
    err = sipsess_accept(&answerer.session, answerer.listener, msg, 180, "Ringing", "answerer",
                         kSdpType, nullptr, nullptr, nullptr, false, OfferHandler, AnswerHandler,
                         EstablishHandler, nullptr, nullptr, CloseHandler, &answerer, kAllow);
  if (err != 0) {
    // Any failure in the offer or the accept is reported to the caller as 488.
    sip_treply(nullptr, answerer.stack, msg, 488, "Not Acceptable Here");
    return Event("offer refused");
  }
  Event("ringing");
  // In never mode the call only rings, until the caller cancels it.
  if (answerer.options.mode != "never") tmr_start(&answerer.timer, kRingMs, Answer, &answerer);
}

// The digest the caller computed from the password, checked against ours.
bool Authorized(const Answerer& answerer, const sip_msg* msg) {
  const sip_hdr* header = sip_msg_hdr(msg, SIP_HDR_AUTHORIZATION);
  httpauth_digest_resp response{};
  if (header == nullptr || httpauth_digest_response_decode(&response, &header->val) != 0 ||
      pl_strcmp(&response.nonce, answerer.nonce.c_str()) != 0 ||
      pl_strcmp(&response.realm, kRealm) != 0)
    return false;
  uint8_t ha1[MD5_SIZE];
  // HA1 is MD5 of "username:realm:password"; httpauth_digest_response_auth combines it with the
  // request method and URI and compares the result with the caller's response.
  md5_printf(ha1, "%r:%s:%s", &response.username, kRealm, answerer.options.password.c_str());
  return httpauth_digest_response_auth(&response, &msg->met, ha1) == 0;
}

void Challenge(Answerer& answerer, const sip_msg* msg) {
  // Each challenge issues a fresh nonce, so a response computed for an earlier challenge is
  // refused.
  answerer.nonce = std::to_string(rand_u64());
  sip_replyf(answerer.stack, msg, 401, "Unauthorized",
             "WWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\", algorithm=MD5\r\n"
             "Content-Length: 0\r\n\r\n",
             kRealm, answerer.nonce.c_str());
  Event("challenged");
}

void IncomingHandler(const sip_msg* msg, void* arg) {
  Answerer& answerer = Of(arg);
  const std::string& mode = answerer.options.mode;
  Event("invite " + std::string(msg->ruri.p, msg->ruri.l) + " from " +
        std::string(msg->from.auri.p, msg->from.auri.l));
  // busy486 and notfound404 reply with a final error and never ring.
  if (mode == "busy486") return (void)sip_treply(nullptr, answerer.stack, msg, 486, "Busy Here");
  if (mode == "notfound404")
    return (void)sip_treply(nullptr, answerer.stack, msg, 404, "Not Found");
  if (mode == "auth401") {
    // auth401 challenges a first INVITE, refuses a wrong digest with 403, and rings only after a
    // correct one.
    if (sip_msg_hdr(msg, SIP_HDR_AUTHORIZATION) == nullptr) return Challenge(answerer, msg);
    if (!Authorized(answerer, msg)) {
      Event("auth refused");
      return (void)sip_treply(nullptr, answerer.stack, msg, 403, "Forbidden");
    }
    Event("auth ok");
  }
  Ring(answerer, msg);
}

int BindMediaSocket(Answerer& answerer) {
  // Port 0 lets the kernel choose a free port, which BoundPort reads into mediaAddress. On failure
  // errno is returned as the error.
  answerer.mediaSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (answerer.mediaSocket < 0 ||
      bind(answerer.mediaSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    return errno;
  sa_set_str(&answerer.mediaAddress, "127.0.0.1",
             static_cast<uint16_t>(BoundPort(answerer.mediaSocket)));
  return 0;
}

int Open(Answerer& answerer) {
  sa local{};
  sa_set_str(&local, "127.0.0.1", 0);
  // The media socket is bound first, because both SDP sessions take their address and port from
  // mediaAddress.
  int err = BindMediaSocket(answerer);
  if (err == 0)
    err = sip_alloc(&answerer.stack, nullptr, kHashSize, kHashSize, kHashSize, "answerer", nullptr,
                    nullptr);
  if (err == 0) err = sip_transp_add(answerer.stack, SIP_TRANSP_UDP, &local);
  if (err == 0)
    err = sipsess_listen(&answerer.listener, answerer.stack, kHashSize, IncomingHandler, &answerer);
  if (err == 0) err = mqueue_alloc(&answerer.mediaEvents, OnMediaEnd, &answerer);
  if (err == 0) err = sdp_session_alloc(&answerer.audioSdp, &answerer.mediaAddress);
  if (err == 0)
    err = AddAudioMedia(answerer.audioSdp, sa_port(&answerer.mediaAddress), &answerer.audio);
  // The SIP transport was bound to port 0; this reads back the real port into local.
  if (err == 0) err = sip_transp_laddr(answerer.stack, &local, SIP_TRANSP_UDP, nullptr);
  // This must be the first line printed: the parent reads the first line and takes the number
  // after "port ", so "port 5062" gives 5062.
  if (err == 0) Event("port " + std::to_string(sa_port(&local)));
  return err;
}

bool Parse(int argc, char** argv, Options& options) {
  // Arguments come as name–value pairs. An unknown name fails, and a non-numeric --loss parses as
  // 0, which means no shim.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--mode")
      options.mode = argv[i + 1];
    else if (name == "--received")
      options.received = argv[i + 1];
    else if (name == "--loss")
      options.loss = std::atof(argv[i + 1]);
    else
      return false;
  }
  // From the environment, which no other user can read, as an account's password must be kept.
  if (const char* password = std::getenv("SIP_ANSWERER_PASSWORD")) options.password = password;
  // An even argc leaves a name without a value, as in "sip_answerer --mode" (argc 2), and is
  // refused.
  return argc % 2 == 1 && !options.mode.empty();
}

}  // namespace
}  // namespace tamberlo::fax

int main(int argc, char** argv) {
  using namespace tamberlo::fax;
  Answerer answerer;
  if (!Parse(argc, argv, answerer.options)) {
    std::fprintf(stderr,
                 "usage: sip_answerer --mode audio-reinvite-t38|accept-t38|g711-only|busy486|"
                 "notfound404|auth401|never [--received FILE] [--loss SHARE]\n"
                 "auth401 takes the password in SIP_ANSWERER_PASSWORD\n");
    return 2;
  }
  // Exit code 1 marks a setup failure and 2 marks a usage error.
  if (libre_init() != 0) return 1;
  // The timer is initialised before any handler can start or cancel it.
  tmr_init(&answerer.timer);
  const int err = Open(answerer);
  if (err != 0) {
    std::fprintf(stderr, "sip_answerer: %s\n", std::strerror(err));
    return 1;
  }
  // Runs libre's event loop; every handler above runs on this thread.
  return re_main(nullptr);
}
