#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// A job's message (cupsd's job-printer-state-message) is the one way the FAX backend tells the
// desk program what became of a fax. Each piece the backend writes there has its writer and
// its reader here, side by side. A reader takes a message of at most kMostMessageBytes, and only
// the very text its writer writes, so nothing it returns was not written as such; the one
// leniency is a HylaFAX job's, whose server may be missing or odd (see HylafaxJob).

namespace tamberlo::fax {

inline constexpr std::size_t kMostMessageBytes = 4096;

// Where the fax went once it left the machine, with its pages:
// "Fax of 3 pages received as /srv/faxes/fax-4.tif".
enum class FaxDelivery { ReceivedAs, LeftIn, SentThrough };
struct DeliveredFax {
  int pages = 0;  // at most six digits are read back
  FaxDelivery way = FaxDelivery::LeftIn;
  std::string where;  // the file received as or left in, or the modem's device: an absolute path
  bool operator==(const DeliveredFax&) const = default;
};
std::string DeliveredMessage(const DeliveredFax& fax);
std::optional<DeliveredFax> ReadDeliveredMessage(std::string_view message);

// A fax the far end confirmed over a SIP call, with the call's figures: "Fax of 3 pages sent to
// +4930123 over T.38; the far end is \"+49 30 123\"; 14400 bit/s with ECM, 52 s on the line."
// The far end's id (its CSI) is written as StationIdOf makes it; an empty one as "gave no id".
struct SentFax {
  int pages = 0;         // at most six digits are read back
  std::string number;    // digits with an optional leading '+', at most kMostDialledBytes
  bool overT38 = false;  // else G.711 audio
  std::string remoteId;
  int bitRate = 0;  // at most six digits are read back
  bool ecm = false;
  int lineSeconds = 0;  // at most six digits are read back
  bool operator==(const SentFax&) const = default;
};
inline constexpr std::size_t kMostDialledBytes = 40;
inline constexpr std::size_t kMostStationIdBytes = 20;
// A far end's station id as a message shows it: printable ASCII without '"' or '\\', the spaces
// around it dropped, at most kMostStationIdBytes.
std::string StationIdOf(std::string_view id);
std::string SentFaxMessage(const SentFax& fax);
std::optional<SentFax> ReadSentFaxMessage(std::string_view message);

// A HylaFAX server as a queue's hylafax:// value and a job's message name it.
inline constexpr int kHylafaxPort = 4559;
struct HylafaxServer {
  std::string host;  // a name or IPv4 address, or an IPv6 address without its brackets
  int port = kHylafaxPort;
  bool operator==(const HylafaxServer&) const = default;
};

// HOST[:PORT]: HOST a name or IPv4 address of letters, digits, dots and dashes (not first), or
// [IPv6]; PORT 1 to 65535, kHylafaxPort when left out. `fault` says why a text is none, in
// words that follow the text's name ("has a bad port").
struct HylafaxServerReading {
  HylafaxServer server;
  const char* fault = nullptr;
};
HylafaxServerReading ReadHylafaxServer(std::string_view text);

// The job a HylaFAX server accepted, and that server: "HylaFAX job 12 at fax.example.org:4559".
// The server is named with the job so that the job is asked of, and killed at, the server it
// went to, wherever the queue sends later faxes.
struct HylafaxJob {
  std::string id;  // the server's job id: digits, read as text
  // None when the message names none (that of an earlier backend: "HylaFAX job 12") or one that
  // is no valid server: such a job is asked of no server.
  std::optional<HylafaxServer> server;
  bool operator==(const HylafaxJob&) const = default;
};
std::string HylafaxJobMessage(const std::string& id, const HylafaxServer& server);
std::optional<HylafaxJob> ReadHylafaxJobMessage(std::string_view message);

// A reason as the message's sentence: the pages and the transports give their reasons as phrases
// ("the PDF has more pages than a fax can take"), which the desk also shows after words of its
// own; before a note, the reason begins with a capital and ends with a full stop.
std::string AsSentence(std::string reason);

// A fax to be tried again: the reason, then when. cupsd shows a requeued job only as held, so
// the desk learns the time from here. "The line is busy. Next try at 2026-12-13T22:55:07Z."
struct NextTry {
  std::string reason;
  std::time_t when = 0;  // written in UTC, to the second
  bool operator==(const NextTry&) const = default;
};
std::string NextTryMessage(const NextTry& next);
std::optional<NextTry> ReadNextTryMessage(std::string_view message);

// A fax that ended unsent: the reason, then the note. cupsd shows such a job as canceled, like
// one its owner canceled, so the desk learns from here that it failed.
// "The number holds the letter a. The fax was not sent."
std::string NotSentMessage(std::string_view reason);
// The reason; none when the message is not of a fax that ended unsent.
std::optional<std::string> ReadNotSentMessage(std::string_view message);

}  // namespace tamberlo::fax
