/*
 * Writes and reads the one-line messages that record a job's outcome: a delivered fax, a sent fax,
 * a HylaFAX job and its server, a next try and a fax that was not sent. Each reader parses the
 * fixed words and bounded figures and then, through IfWrittenAs, accepts only when the matching
 * writer rebuilds exactly the same text, so every accepted message has a single form.
 * ReadNotSentMessage needs no such check, since its writer only appends a fixed suffix.
 * ReadHylafaxJobMessage keeps the job even when the server part fails that check.
 */
#include "faxservice/message/job_message.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "faxservice/hylafax/hylafax_client.h"

namespace tamberlo::fax {
namespace {

constexpr std::size_t kMostHostBytes = 253;
constexpr int kMostPageDigits = 6;
constexpr int kMostJobDigits = 20;
// Only ASCII digits count, so signs, spaces and other scripts' digits end a figure.
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kHostCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";

constexpr std::string_view kFaxOf = "Fax of ";
constexpr std::string_view kHylafaxJob = "HylaFAX job ";
constexpr std::string_view kAt = " at ";
constexpr std::string_view kNextTryAt = " Next try at ";
constexpr std::string_view kNotSent = " The fax was not sent.";
constexpr std::string_view kSentTo = " sent to ";
constexpr std::string_view kOverT38 = " over T.38", kOverG711 = " over G.711";
constexpr std::string_view kFarEndIs = "; the far end is \"", kNoId = "; the far end gave no id";
constexpr std::string_view kWithEcm = " bit/s with ECM, ", kWithoutEcm = " bit/s without ECM, ";
constexpr std::string_view kOnTheLine = " s on the line.";
constexpr int kMostFigureDigits = 6;
// The time of the next try as strftime writes it, 20 characters for any year of four digits.
constexpr const char* kStampFormat = "%Y-%m-%dT%H:%M:%SZ";
// "%Y-%m-%dT%H:%M:%SZ" with a four-digit year is 4+1+2+1+2+1+2+1+2+1+2+1 = 20 bytes.
constexpr std::size_t kStampBytes = 20;

struct Way {
  FaxDelivery way;
  std::string_view words;
};
constexpr Way kWays[] = {{FaxDelivery::ReceivedAs, " received as "},
                         {FaxDelivery::LeftIn, " left in "},
                         {FaxDelivery::SentThrough, " sent through "}};

bool Consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool AllOf(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// Lets bytes from 0x80 up through, so UTF-8 text passes; only C0 controls and DEL fail.
bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7f;
  });
}

// The leading digits of `text`, at most `most` of them, taken off it; empty when there are none
// or more.
std::string_view TakeDigits(std::string_view& text, int most) {
  // When more than `most` digits lead, nothing is taken and `text` stays as it was: with most 6,
  // "1234567 pages" gives empty.
  const std::string_view digits = text.substr(0, text.find_first_not_of(kDigits));
  if (digits.empty() || digits.size() > static_cast<std::size_t>(most)) return {};
  text.remove_prefix(digits.size());
  return digits;
}

// What a reader read, when writing it again gives the message it was read from.
template <typename Piece, typename Writer>
std::optional<Piece> IfWrittenAs(Piece piece, std::string_view message, Writer write) {
  // Catches forms a reader would let through but the writer never makes, such as leading zeros
  // ("007") or "1 pages".
  if (write(piece) != message) return std::nullopt;
  return piece;
}

// A figure of at most kMostFigureDigits digits taken off `text`; none when there is none.
std::optional<int> TakeFigure(std::string_view& text) {
  // At most six digits, so the value always fits in an int.
  const std::string_view digits = TakeDigits(text, kMostFigureDigits);
  int figure = 0;
  if (digits.empty()) return std::nullopt;
  std::from_chars(digits.data(), digits.data() + digits.size(), figure);
  return figure;
}

std::string PagesWords(int pages) {
  return std::string(kFaxOf) + std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

HylafaxServerReading Fault(const char* why) { return {{}, why}; }

}  // namespace

std::string DeliveredMessage(const DeliveredFax& fax) {
  const auto way = std::find_if(std::begin(kWays), std::end(kWays),
                                [&](const Way& known) { return known.way == fax.way; });
  // A way missing from kWays has no words to write.
  return PagesWords(fax.pages) + std::string(way->words) + fax.where;
}

std::optional<DeliveredFax> ReadDeliveredMessage(std::string_view message) {
  std::string_view rest = message;
  if (message.size() > kMostMessageBytes || !Consume(rest, kFaxOf)) return std::nullopt;
  const std::string_view digits = TakeDigits(rest, kMostPageDigits);
  DeliveredFax fax;
  // Parsed before the emptiness check; with no digits pages stays 0 and the next line returns
  // nothing.
  std::from_chars(digits.data(), digits.data() + digits.size(), fax.pages);
  // " pages" is tried first because " page" is its prefix; either is taken, and the round trip
  // then rejects the wrong one.
  if (digits.empty() || (!Consume(rest, " pages") && !Consume(rest, " page"))) return std::nullopt;
  for (const Way& way : kWays) {
    if (!Consume(rest, way.words)) continue;
    // The place must be an absolute path and printable right to the message's end.
    if (!rest.starts_with('/') || !Printable(rest)) return std::nullopt;
    fax.way = way.way;
    fax.where = rest;
    return IfWrittenAs(fax, message, DeliveredMessage);
  }
  return std::nullopt;
}

std::string StationIdOf(std::string_view id) {
  std::string shown;
  for (const char c : id)
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') shown += c;
  const std::size_t first = shown.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  shown = shown.substr(first, shown.find_last_not_of(' ') + 1 - first);
  // The cut can leave spaces at its end; the next line trims them again.
  shown.resize(std::min(shown.size(), kMostStationIdBytes));
  return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

std::string SentFaxMessage(const SentFax& fax) {
  const std::string id = StationIdOf(fax.remoteId);
  return PagesWords(fax.pages) + std::string(kSentTo) + fax.number +
         std::string(fax.overT38 ? kOverT38 : kOverG711) +
         (id.empty() ? std::string(kNoId) : std::string(kFarEndIs) + id + '"') + "; " +
         std::to_string(fax.bitRate) + std::string(fax.ecm ? kWithEcm : kWithoutEcm) +
         std::to_string(fax.lineSeconds) + std::string(kOnTheLine);
}

std::optional<SentFax> ReadSentFaxMessage(std::string_view message) {
  std::string_view rest = message;
  if (message.size() > kMostMessageBytes || !Consume(rest, kFaxOf)) return std::nullopt;
  SentFax fax;
  const std::optional<int> pages = TakeFigure(rest);
  if (!pages || (!Consume(rest, " pages") && !Consume(rest, " page")) || !Consume(rest, kSentTo))
    return std::nullopt;
  fax.pages = *pages;
  // Taken up to the first space but never more than kMostDialledBytes + 1 bytes, so an overlong
  // number still shows its excess size.
  fax.number = rest.substr(0, std::min(rest.find(' '), kMostDialledBytes + 1));
  rest.remove_prefix(fax.number.size());
  // The bool offset skips one byte for a leading '+'; all that follows must be digits, and at
  // least one.
  const std::string_view digits = std::string_view(fax.number).substr(fax.number.starts_with('+'));
  if (fax.number.size() > kMostDialledBytes || !AllOf(digits, kDigits)) return std::nullopt;
  fax.overT38 = Consume(rest, kOverT38);
  if (!fax.overT38 && !Consume(rest, kOverG711)) return std::nullopt;
  if (Consume(rest, kFarEndIs)) {
    const std::size_t close = rest.find('"');
    if (close == std::string_view::npos || close > kMostStationIdBytes) return std::nullopt;
    // Read raw; the round trip then rejects an id that StationIdOf would change, such as one with
    // spaces around it.
    fax.remoteId = rest.substr(0, close);
    rest.remove_prefix(close + 1);
  } else if (!Consume(rest, kNoId)) {
    return std::nullopt;
  }
  const std::optional<int> bitRate = Consume(rest, "; ") ? TakeFigure(rest) : std::nullopt;
  fax.ecm = bitRate && Consume(rest, kWithEcm);
  if (!bitRate || (!fax.ecm && !Consume(rest, kWithoutEcm))) return std::nullopt;
  const std::optional<int> seconds = TakeFigure(rest);
  // What follows the seconds must be exactly " s on the line.", so no trailing text is accepted.
  if (!seconds || rest != kOnTheLine) return std::nullopt;
  fax.bitRate = *bitRate;
  fax.lineSeconds = *seconds;
  return IfWrittenAs(fax, message, SentFaxMessage);
}

HylafaxServerReading ReadHylafaxServer(std::string_view text) {
  std::string_view host;
  // A bracketed host holds only hex digits, ':' and '.'; an empty one fails AllOf.
  if (Consume(text, "[")) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return Fault("has an unclosed [");
    host = text.substr(0, close);
    if (!AllOf(host, "0123456789abcdefABCDEF:.")) return Fault("has a bad IPv6 address");
    text.remove_prefix(close + 1);
  } else {
    host = text.substr(0, text.find(':'));
    text.remove_prefix(host.size());
    // AllOf is false on an empty host, so front() is never reached for one.
    if (!AllOf(host, kHostCharacters) || host.front() == '-') return Fault("names no valid host");
  }
  if (host.size() > kMostHostBytes) return Fault("names no valid host");
  int port = kHylafaxPort;
  // Nothing after the host means the default port; "host:" alone is a bad port, since no digits
  // follow.
  if (!text.empty()) {
    if (!Consume(text, ":")) return Fault("has a bad port");
    const std::string_view digits = TakeDigits(text, 5);
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Five digits at most, then 1 to 65535 and nothing after: "[::1]:7000" gives host "::1" and
    // port 7000.
    if (digits.empty() || !text.empty() || port < 1 || port > 65535) return Fault("has a bad port");
  }
  return {{std::string(host), port}};
}

std::string HylafaxJobMessage(const std::string& id, const HylafaxServer& server) {
  return std::string(kHylafaxJob) + id + std::string(kAt) +
         HylafaxServerName(server.host, server.port);
}

std::optional<HylafaxJob> ReadHylafaxJobMessage(std::string_view message) {
  std::string_view rest = message;
  if (message.size() > kMostMessageBytes || !Consume(rest, kHylafaxJob)) return std::nullopt;
  // Up to 20 digits; more, or none, leave the id empty and the message is no job.
  HylafaxJob job{std::string(TakeDigits(rest, kMostJobDigits)), std::nullopt};
  if (job.id.empty()) return std::nullopt;
  // A bare job id is a job with no server.
  if (rest.empty()) return job;
  // Words after the job that cannot be a server's name make the message none of a HylaFAX job.
  if (!Consume(rest, kAt) || !AllOf(rest, std::string(kHostCharacters) + "[]:"))
    return std::nullopt;
  // A server named otherwise than the backend names one is none: the job stays the job.
  const HylafaxServerReading named = ReadHylafaxServer(rest);
  // The server is taken only when rewriting the whole message with it reproduces the text;
  // otherwise the job stands without one.
  if (named.fault == nullptr && HylafaxJobMessage(job.id, named.server) == message)
    job.server = named.server;
  return job;
}

std::string AsSentence(std::string reason) {
  if (reason.empty()) return reason;
  // Only an ASCII lower-case first letter is raised: "line busy" becomes "Line busy.", and "Done!"
  // stays as it is.
  if (reason.front() >= 'a' && reason.front() <= 'z') reason.front() -= 'a' - 'A';
  if (std::string_view(".!?").find(reason.back()) == std::string_view::npos) reason += '.';
  return reason;
}

std::string NextTryMessage(const NextTry& next) {
  std::tm utc{};
  gmtime_r(&next.when, &utc);
  // Room for more than 20 bytes, so a year with more than four digits still fits;
  // ReadNextTryMessage reads back only the 20-byte form.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, kStampFormat, &utc);
  return next.reason + std::string(kNextTryAt) + stamp + ".";
}

std::optional<NextTry> ReadNextTryMessage(std::string_view message) {
  // 13 bytes of " Next try at " plus the 20-byte stamp plus the final period make 34; the reason
  // is whatever comes before them and may be empty.
  const std::size_t noteBytes = kNextTryAt.size() + kStampBytes + 1;
  if (message.size() > kMostMessageBytes || message.size() < noteBytes) return std::nullopt;
  const std::string_view reason = message.substr(0, message.size() - noteBytes);
  // The stamp sits at a fixed place from the end; the round trip checks the words around it and
  // the final period.
  const std::string stamp(message.substr(reason.size() + kNextTryAt.size(), kStampBytes));
  std::tm utc{};
  const char* end = strptime(stamp.c_str(), kStampFormat, &utc);
  // strptime must use up the whole stamp, or it is not one.
  if (end == nullptr || *end != '\0') return std::nullopt;
  return IfWrittenAs(NextTry{std::string(reason), timegm(&utc)}, message, NextTryMessage);
}

std::string NotSentMessage(std::string_view reason) {
  return std::string(reason) + std::string(kNotSent);
}

std::optional<std::string> ReadNotSentMessage(std::string_view message) {
  if (message.size() > kMostMessageBytes || !message.ends_with(kNotSent)) return std::nullopt;
  // Everything before the suffix, even nothing, is the reason.
  return std::string(message.substr(0, message.size() - kNotSent.size()));
}

}  // namespace tamberlo::fax
