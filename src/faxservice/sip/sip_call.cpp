#include "faxservice/sip/sip_call.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/component_error.h"
#include "common/unique_fd.h"
#include "faxservice/fax_errors.h"
#include "faxservice/sip/libre.h"
#include "faxservice/sip/sip_sdp.h"

namespace tamberlo::fax {
namespace {

constexpr int kLookupSeconds = 10;
constexpr uint64_t kHangupBoundMs = 4000;  // for the far end to take our BYE or CANCEL
constexpr uint64_t kCancelLookMs = 200;
constexpr std::size_t kLongestName = 253;
constexpr std::size_t kLongestUser = 64;
constexpr int kSipHashSize = 16;  // libre's transaction tables: one call needs few entries
constexpr const char* kSdpType = "application/sdp";
constexpr int kT30Ok = 0;  // spandsp's T30_ERR_OK: the pages went through

[[noreturn]] void Fail(int number, const std::string& reason) {
  throw ComponentError(number, reason);
}

// The number as it goes into the request URI: its digits and a leading '+'. The separators of
// a written number are left out; pauses and tone keys mean nothing to a SIP server.
std::string DialledNumber(std::string_view number) {
  std::string dialled;
  for (const char c : number) {
    if ((c >= '0' && c <= '9') || (c == '+' && dialled.empty()))
      dialled += c;
    else if (c != ' ' && c != '-' && c != '(' && c != ')')
      Fail(faxerr::kInvalidNumber,
           "Over SIP a fax number may hold only digits, a leading '+' and the separators "
           "space, '-', '(' and ')'.");
  }
  if (dialled.find_first_of("0123456789") == std::string::npos)
    Fail(faxerr::kInvalidNumber, "The fax number has no digits.");
  return dialled;
}

// The account's parts go into SIP headers as they are: anything that could end a header or a
// URI is refused.
bool IsNamePart(char c, std::string_view extra) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         extra.find(c) != std::string_view::npos;
}

bool IsPlain(std::string_view text, std::size_t longest, std::string_view extra) {
  if (text.empty() || text.size() > longest) return false;
  for (const char c : text)
    if (!IsNamePart(c, extra)) return false;
  return true;
}

void CheckAccount(const SipAccount& account) {
  if (!IsSipUser(account.user) || !IsPlain(account.host, kLongestName, "-.") || account.port < 1 ||
      account.port > 65535)
    Fail(faxerr::kInvalidTransport, "The SIP account is not of the form USER@HOST[:PORT].");
}

// One name lookup of glibc's asynchronous kind, with what it points to.
struct Lookup {
  explicit Lookup(const std::string& host) : name(host) {
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    block.ar_name = name.c_str();
    block.ar_request = &hints;
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
  ~Lookup() {
    if (block.ar_result != nullptr) freeaddrinfo(block.ar_result);
  }
  std::string name;
  addrinfo hints{};
  gaicb block{};
};

// Looks `host` up within kLookupSeconds: 0 or getaddrinfo's error. A lookup that can neither
// end nor be cancelled in time keeps its request, which glibc may still write to.
int LookUp(const std::string& host, in_addr& address) {
  auto lookup = std::make_unique<Lookup>(host);
  gaicb* list[] = {&lookup->block};
  int result = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (result != 0) return result;
  const timespec bound{kLookupSeconds, 0};
  if (gai_suspend(list, 1, &bound) != 0 && gai_cancel(list[0]) == EAI_NOTCANCELED) {
    static_cast<void>(lookup.release());
    return EAI_AGAIN;
  }
  result = gai_error(list[0]);
  if (result == 0)
    address = reinterpret_cast<const sockaddr_in*>(lookup->block.ar_result->ai_addr)->sin_addr;
  return result;
}

// The account's host as an IPv4 address.
sockaddr_in ResolvedServer(const SipAccount& account) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(account.port));
  if (inet_pton(AF_INET, account.host.c_str(), &server.sin_addr) == 1) return server;
  const int result = LookUp(account.host, server.sin_addr);
  if (result != 0)
    Fail(faxerr::kServerUnreachable, "The SIP server's name " + account.host +
                                         " cannot be resolved: " + gai_strerror(result) + ".");
  return server;
}

// The local address the system routes to the server from: what the far end must send to.
sockaddr_in LocalAddressTowards(const sockaddr_in& server) {
  const UniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (!probe.Valid() ||
      connect(probe.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 ||
      getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
    Fail(faxerr::kServerUnreachable,
         std::string("The SIP server cannot be reached: ") + std::strerror(errno) + ".");
  local.sin_port = 0;
  return local;
}

UniqueFd MediaSocket(const sockaddr_in& local) {
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid() || bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    Fail(faxerr::kLocalFailure, "No local UDP port for the fax media.");
  return fd;
}

// libre's loop on the calling thread, for the length of one call.
class LibreThread {
 public:
  LibreThread() {
    static std::once_flag once;
    std::call_once(once, [] {
      if (libre_init() != 0) Fail(faxerr::kLocalFailure, "The SIP library cannot start.");
      // Its own messages would carry the far end's text to our log; the call's errors say enough.
      dbg_init(DBG_EMERG, DBG_NONE);
    });
    if (re_thread_init() != 0) Fail(faxerr::kLocalFailure, "The SIP library cannot start.");
  }
  LibreThread(const LibreThread&) = delete;
  LibreThread& operator=(const LibreThread&) = delete;
  ~LibreThread() { re_thread_close(); }
};

struct Call {
  const SipCallSettings& settings;
  int mediaSocket;
  sa mediaAddress{};
  sip* stack = nullptr;
  sipsess_sock* listener = nullptr;
  sipsess* session = nullptr;
  sdp_session* audioSdp = nullptr;
  sdp_media* audio = nullptr;
  sdp_session* t38Sdp = nullptr;
  sdp_media* image = nullptr;
  mqueue* mediaEvents = nullptr;
  tmr answerTimer{};
  tmr callTimer{};
  tmr t38Timer{};
  tmr hangupTimer{};
  tmr cancelTimer{};
  std::unique_ptr<FaxMedia> media;
  int mediaGeneration = 0;  // an end reported by a media already replaced is stale
  FaxOutcome outcome;
  bool responded = false;
  bool credentialsGiven = false;
  bool answered = false;
  bool overT38 = false;
  bool awaitingT38Answer = false;
  bool over = false;
  bool closing = false;      // the stack was asked to close once its transactions are done
  bool stackExited = false;  // ...and they are
  std::optional<ComponentError> failure;

  Call(const SipCallSettings& s, int socket) : settings(s), mediaSocket(socket) {
    tmr_init(&answerTimer);
    tmr_init(&callTimer);
    tmr_init(&t38Timer);
    tmr_init(&hangupTimer);
    tmr_init(&cancelTimer);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    media.reset();
    tmr_cancel(&answerTimer);
    tmr_cancel(&callTimer);
    tmr_cancel(&t38Timer);
    tmr_cancel(&hangupTimer);
    tmr_cancel(&cancelTimer);
    mem_deref(session);
    mem_deref(listener);
    mem_deref(mediaEvents);
    mem_deref(audioSdp);
    mem_deref(t38Sdp);
    // Closing gave our reference up; the stack takes one back for us when it has exited.
    if (closing && !stackExited) sip_close(stack, true);
    if (!closing || stackExited) mem_deref(stack);
  }
};

Call& CallOf(void* arg) { return *static_cast<Call*>(arg); }

// Ends the call's first stretch: libre's loop returns, and the call is hung up.
void End(Call& call, std::optional<ComponentError> failure) {
  if (call.over) return;
  call.over = true;
  call.failure = std::move(failure);
  re_cancel();
}

// A step taken inside one of libre's callbacks: a failure may not unwind through C, so it ends
// the call with its error instead.
template <class Step>
void Guarded(Call& call, Step&& step) {
  try {
    step();
  } catch (const ComponentError& e) {
    End(call, e);
  }
}

std::string ServerName(const Call& call) {
  return call.settings.account.host + ":" + std::to_string(call.settings.account.port);
}

void OnMediaEnd(int generation, void*, void* arg) {
  Call& call = CallOf(arg);
  if (generation == call.mediaGeneration) End(call, std::nullopt);
}

MediaEnded MediaEndReport(Call& call) {
  mqueue* events = call.mediaEvents;
  const int generation = ++call.mediaGeneration;
  // The media's thread reports; the loop's thread reads the queue.
  return [events, generation] { mqueue_push(events, generation, nullptr); };
}

FaxEnd OurEnd(const Call& call) { return {true, call.settings.faxPages, call.settings.localId}; }

void StartAudio(Call& call) {
  const std::optional<G711Law> law = AgreedLaw(call.audio);
  MediaPath path;
  if (!law || !FarEndPath(call.audio, call.mediaSocket, path))
    Fail(faxerr::kFarEndRefused, "The far end answered without G.711 audio.");
  call.media = StartAudioFax(path, *law, OurEnd(call), MediaEndReport(call));
}

void SwitchToT38(Call& call) {
  MediaPath path;
  if (!FarEndPath(call.image, call.mediaSocket, path))
    Fail(faxerr::kCallFailed, "The far end switched to T.38 without a media address.");
  call.media.reset();
  call.overT38 = true;
  tmr_cancel(&call.t38Timer);
  call.media = StartT38Fax(path, AgreedT38(call.image, call.settings.t38), OurEnd(call),
                           MediaEndReport(call));
}

// The T.38 description of the call, made when either end first asks for T.38.
int PrepareT38(Call& call) {
  if (call.t38Sdp != nullptr) return 0;
  int err = sdp_session_alloc(&call.t38Sdp, &call.mediaAddress);
  if (err == 0)
    err = AddT38Media(call.t38Sdp, BoundPort(call.mediaSocket), call.settings.t38, &call.image);
  return err;
}

void OfferT38(void* arg) {
  Call& call = CallOf(arg);
  if (call.over || call.overT38) return;
  mbuf* offer = nullptr;
  int err = PrepareT38(call);
  if (err == 0) err = sdp_encode(&offer, call.t38Sdp, true);
  if (err == 0) err = sipsess_modify(call.session, offer);
  // A re-INVITE that cannot go out leaves the call on G.711, as a refused one does.
  call.awaitingT38Answer = err == 0;
  mem_deref(offer);
}

int AuthHandler(char** user, char** password, const char*, void* arg) {
  Call& call = CallOf(arg);
  call.credentialsGiven = true;
  const SipAccount& account = call.settings.account;
  int err = str_dup(user, account.user.c_str());
  if (err == 0) err = str_dup(password, account.password.c_str());
  return err;
}

void ProgressHandler(const sip_msg*, void* arg) { CallOf(arg).responded = true; }

int AnswerHandler(const sip_msg* msg, void* arg) {
  Call& call = CallOf(arg);
  call.responded = true;
  if (!call.awaitingT38Answer) return sdp_decode(call.audioSdp, msg->mb, false);
  call.awaitingT38Answer = false;
  const int err = sdp_decode(call.t38Sdp, msg->mb, false);
  if (err == 0 && FarEndHasT38(call.image)) Guarded(call, [&] { SwitchToT38(call); });
  return err;
}

void EstablishHandler(const sip_msg*, void* arg) {
  Call& call = CallOf(arg);
  call.answered = true;
  tmr_cancel(&call.answerTimer);
  Guarded(call, [&] { StartAudio(call); });
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(call.settings.t38Wait);
  if (!call.over) tmr_start(&call.t38Timer, static_cast<uint64_t>(wait.count()), OfferT38, &call);
}

// A far end's offer to T.38 goes into the T.38 description; any other offer (a refresh of the
// audio) into the audio one.
int TakeOffer(Call& call, const sip_msg* msg, mbuf** answer) {
  const size_t start = msg->mb->pos;
  if (PrepareT38(call) == 0 && sdp_decode(call.t38Sdp, msg->mb, true) == 0 &&
      FarEndHasT38(call.image)) {
    const int err = sdp_encode(answer, call.t38Sdp, false);
    if (err == 0) Guarded(call, [&] { SwitchToT38(call); });
    return err;
  }
  msg->mb->pos = start;
  if (call.overT38) return EPROTO;  // no way back to audio once the pages go as T.38
  const int err = sdp_decode(call.audioSdp, msg->mb, true);
  return err != 0 ? err : sdp_encode(answer, call.audioSdp, false);
}

int OfferHandler(mbuf** answer, const sip_msg* msg, void* arg) {
  return TakeOffer(CallOf(arg), msg, answer);
}

// Nobody answered: CANCEL when the server at least heard us, else it is out of reach.
void NoAnswer(Call& call) {
  const auto seconds = std::to_string(call.settings.answerBound.count());
  if (!call.responded)
    End(call, ComponentError(faxerr::kServerUnreachable,
                             "The SIP server " + ServerName(call) + " does not answer."));
  else
    End(call, ComponentError(faxerr::kLineBusy, "Nobody answered within " + seconds + " s."));
}

void AnswerTimeout(void* arg) { NoAnswer(CallOf(arg)); }

void LookForCancel(void* arg) {
  Call& call = CallOf(arg);
  if (call.settings.canceled())
    return End(call, ComponentError(faxerr::kJobCanceled, "The fax was canceled."));
  tmr_start(&call.cancelTimer, kCancelLookMs, LookForCancel, &call);
}

void CallTimeout(void* arg) {
  Call& call = CallOf(arg);
  if (!call.answered) return NoAnswer(call);
  End(call, ComponentError(faxerr::kCallFailed,
                           "The call took longer than its bound of " +
                               std::to_string(call.settings.callBound.count()) + " s."));
}

// A server that forbids the call once it has our credentials refuses the password, as one that
// challenges them again does.
SipRefusal RefusalOf(const Call& call, const sip_msg& msg) {
  const std::string_view phrase(msg.reason.p, msg.reason.l);
  SipRefusal refusal = SipRefusalOf(msg.scode, phrase);
  if (call.credentialsGiven && msg.scode == 403) {
    const SipRefusal challenged = SipRefusalOf(401, phrase);
    refusal.errorNumber = challenged.errorNumber;
    refusal.reason = challenged.reason.substr(0, challenged.reason.find(" (SIP")) +
                     refusal.reason.substr(refusal.reason.find(" (SIP"));
  }
  return refusal;
}

void CloseHandler(int err, const sip_msg* msg, void* arg) {
  Call& call = CallOf(arg);
  if (call.answered) return End(call, std::nullopt);  // the far end hung up: the media tells
  if (msg != nullptr && msg->scode < 300)
    return End(call, ComponentError(faxerr::kFarEndRefused,
                                    "The far end answered without G.711 audio we can use."));
  if (msg != nullptr) {
    const SipRefusal refusal = RefusalOf(call, *msg);
    return End(call, ComponentError(refusal.errorNumber, refusal.reason));
  }
  End(call, ComponentError(faxerr::kServerUnreachable,
                           "The SIP server " + ServerName(call) +
                               " cannot be reached: " + std::strerror(err) + "."));
}

// Another call to our address while we place ours: we take none.
void IncomingHandler(const sip_msg* msg, void* arg) {
  sip_treply(nullptr, CallOf(arg).stack, msg, 486, "Busy Here");
}

void StackExited(void* arg) {
  CallOf(arg).stackExited = true;
  re_cancel();
}

void HangupTimeout(void*) { re_cancel(); }

sa SaOf(const sockaddr_in& address) {
  sa converted{};
  sa_set_in(&converted, ntohl(address.sin_addr.s_addr), ntohs(address.sin_port));
  return converted;
}

void Open(Call& call, const sockaddr_in& local) {
  const sa sipAddress = SaOf(local);
  call.mediaAddress = sipAddress;
  sa_set_port(&call.mediaAddress, static_cast<uint16_t>(BoundPort(call.mediaSocket)));
  int err = sip_alloc(&call.stack, nullptr, kSipHashSize, kSipHashSize, kSipHashSize, "Tamberlo",
                      StackExited, &call);
  if (err == 0) err = sip_transp_add(call.stack, SIP_TRANSP_UDP, &sipAddress);
  if (err == 0)
    err = sipsess_listen(&call.listener, call.stack, kSipHashSize, IncomingHandler, &call);
  if (err == 0) err = mqueue_alloc(&call.mediaEvents, OnMediaEnd, &call);
  if (err == 0) err = sdp_session_alloc(&call.audioSdp, &call.mediaAddress);
  if (err == 0) err = AddAudioMedia(call.audioSdp, sa_port(&call.mediaAddress), &call.audio);
  if (err != 0)
    Fail(faxerr::kLocalFailure,
         std::string("The SIP call cannot be set up: ") + std::strerror(err) + ".");
}

void Dial(Call& call, const std::string& number, const sockaddr_in& server) {
  const SipAccount& account = call.settings.account;
  const std::string host = account.host + ":" + std::to_string(account.port);
  const std::string to = "sip:" + number + "@" + host;
  const std::string from = "sip:" + account.user + "@" + account.host;
  // The request goes to the address looked up, whatever the URI's host resolves to for libre.
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &server.sin_addr, ip, sizeof ip);
  const std::string route = "sip:" + std::string(ip) + ":" + std::to_string(account.port);
  const char* routes[] = {route.c_str()};
  mbuf* offer = nullptr;
  int err = sdp_encode(&offer, call.audioSdp, true);
  if (err == 0)
    err = sipsess_connect(&call.session, call.listener, to.c_str(), account.user.c_str(),
                          from.c_str(), account.user.c_str(), routes, 1, kSdpType, offer,
                          AuthHandler, &call, false, OfferHandler, AnswerHandler, ProgressHandler,
                          EstablishHandler, nullptr, nullptr, CloseHandler, &call,
                          "Allow: INVITE, ACK, BYE, CANCEL\r\n");
  mem_deref(offer);
  if (err != 0)
    Fail(faxerr::kServerUnreachable,
         "The SIP call to " + ServerName(call) + " cannot start: " + std::strerror(err) + ".");
  const auto seconds = [](std::chrono::seconds s) {
    return static_cast<uint64_t>(s.count()) * 1000;
  };
  tmr_start(&call.answerTimer, seconds(call.settings.answerBound), AnswerTimeout, &call);
  tmr_start(&call.callTimer, seconds(call.settings.callBound), CallTimeout, &call);
  tmr_start(&call.cancelTimer, kCancelLookMs, LookForCancel, &call);
}

// Stops the media, sends BYE (or CANCEL) and waits a bounded time for the far end to take it.
void Hangup(Call& call) {
  tmr_cancel(&call.answerTimer);
  tmr_cancel(&call.callTimer);
  tmr_cancel(&call.t38Timer);
  tmr_cancel(&call.cancelTimer);
  if (call.media) call.outcome = call.media->Outcome();
  call.media.reset();
  Release(call.session);
  Release(call.listener);
  Release(call.mediaEvents);
  tmr_start(&call.hangupTimer, kHangupBoundMs, HangupTimeout, &call);
  call.closing = true;
  sip_close(call.stack, false);
  // A server that never answered has nothing to hear: its transactions are not waited for.
  if (!call.responded) sip_close(call.stack, true);
  if (!call.stackExited) re_main(nullptr);
  tmr_cancel(&call.hangupTimer);
}

SipCallReport Result(const Call& call, const std::string& dialled) {
  if (call.failure) throw *call.failure;
  const FaxOutcome& fax = call.outcome;
  if (fax.ended && fax.t30Code == kT30Ok) return {fax, call.overT38, dialled};
  if (!fax.ended) Fail(faxerr::kCallFailed, "The call ended before the pages went through.");
  Fail(fax.refused ? faxerr::kFarEndRefused : faxerr::kCallFailed,
       "The fax did not go through: " + fax.reason + ".");
}

}  // namespace

bool IsSipUser(std::string_view user) { return IsPlain(user, kLongestUser, "-._~"); }

SipCallReport PlaceSipFaxCall(const SipCallSettings& settings) {
  const std::string number = DialledNumber(settings.number);
  CheckAccount(settings.account);
  const sockaddr_in server = ResolvedServer(settings.account);
  const sockaddr_in local = LocalAddressTowards(server);
  const UniqueFd media = MediaSocket(local);
  const LibreThread libre;
  Call call(settings, media.Get());
  Open(call, local);
  Dial(call, number, server);
  if (re_main(nullptr) != 0) Fail(faxerr::kLocalFailure, "The SIP library's loop failed.");
  Hangup(call);
  return Result(call, number);
}

}  // namespace tamberlo::fax
