// The job's message both ways: each piece the backend writes reads back as what was written,
// and the desk's readers take no text the backend does not write.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "faxservice/message/job_message.h"

namespace tamberlo::fax {
namespace {

// A fax that ended unsent, by its reason.
struct NotSent {
  // The text that comes before " The fax was not sent." in the message. NotSentMessage joins the
  // two with one space, as the NotSentAfterTheServersReply row shows.
  std::string reason;
  // Defaulted so that a NotSent read back can be compared inside a Piece, whose == first compares
  // which alternative is held and then its value.
  bool operator==(const NotSent&) const = default;
};
using Piece = std::variant<DeliveredFax, HylafaxJob, NextTry, NotSent, SentFax>;

// Joins the lambdas given to std::visit into one object. Each base brings its call operator, and
// the using declaration puts them all in one overload set, so the lambda for the held alternative
// is the one chosen. The template arguments are deduced from the braced lambdas by C++20 aggregate
// deduction.
template <typename... Reader>
struct Overloaded : Reader... {
  using Reader::operator()...;
};

// Writes a piece with the backend writer for its alternative. For a HylafaxJob it dereferences the
// server, so it must only get a job that has one; Shown keeps a job without a server away from it.
std::string Written(const Piece& piece) {
  return std::visit(
      Overloaded{[](const DeliveredFax& fax) { return DeliveredMessage(fax); },
                 [](const HylafaxJob& job) { return HylafaxJobMessage(job.id, *job.server); },
                 [](const NextTry& next) { return NextTryMessage(next); },
                 [](const NotSent& unsent) { return NotSentMessage(unsent.reason); },
                 [](const SentFax& fax) { return SentFaxMessage(fax); }},
      piece);
}

// Lifts a reader's optional of one alternative into an optional Piece. This gives every lambda in
// ReadAs the same result type, which std::visit requires of a visitor.
template <typename Read>
std::optional<Piece> AsPiece(const std::optional<Read>& read) {
  // A refused text stays nullopt instead of becoming an empty piece.
  if (!read) return std::nullopt;
  // The Piece is built from the alternative the reader returned, so a DeliveredFax that was read
  // stays a DeliveredFax.
  return Piece(*read);
}

// `message` as the reader of the piece `kind` is of reads it.
std::optional<Piece> ReadAs(const Piece& kind, std::string_view message) {
  // Only the alternative held by `kind` matters. Its field values are ignored and only pick the
  // reader, so the odd-text table can pass default-built pieces.
  return std::visit(
      Overloaded{[&](const DeliveredFax&) { return AsPiece(ReadDeliveredMessage(message)); },
                 [&](const HylafaxJob&) { return AsPiece(ReadHylafaxJobMessage(message)); },
                 [&](const NextTry&) { return AsPiece(ReadNextTryMessage(message)); },
                 [&](const NotSent&) {
                   // NotSent is local to this test, so its reader hands back the bare reason and
                   // this lambda wraps it itself rather than going through AsPiece.
                   const std::optional<std::string> reason = ReadNotSentMessage(message);
                   // Both branches are spelled as optional<Piece>, so the conditional has one type
                   // and this lambda's result matches the other lambdas'.
                   return reason ? std::optional<Piece>(NotSent{*reason}) : std::nullopt;
                 },
                 [&](const SentFax&) { return AsPiece(ReadSentFaxMessage(message)); }},
      kind);
}

// A piece read, for a failure's message.
std::string Shown(const std::optional<Piece>& read) {
  // A refused read is shown as a word rather than as quoted text, so it cannot be mistaken for an
  // empty message.
  if (!read) return "nothing";
  // A job read without a server cannot go to Written, which dereferences the server, so it is
  // described in words here. The OddMessage rows that expect such a job depend on this branch to
  // print.
  if (const auto* job = std::get_if<HylafaxJob>(&*read); job != nullptr && !job->server)
    return "HylaFAX job " + job->id + " at no server";
  // Anything else is shown as the backend would write it, in quotes so that leading or trailing
  // spaces can be seen.
  return '"' + Written(*read) + '"';
}

// One written piece: `value` is what the backend writes, `text` is the exact message expected from
// it, and reading `text` back must give `value` again.
struct RoundTrip {
  // Names the generated test, and is all that PrintTo shows of the row.
  const char* label;
  Piece value;
  std::string text;
};
// GoogleTest finds this PrintTo by argument-dependent lookup and prints the row by its label
// instead of its raw bytes.
void PrintTo(const RoundTrip& row, std::ostream* out) { *out << row.label; }
class WrittenPiece : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WrittenPiece, ReadsBackAsWhatWasWritten) {
  const RoundTrip& row = GetParam();
  EXPECT_EQ(Written(row.value), row.text);
  // The expected text is read, not the writer's output, so the reader is still checked when the
  // writer fails the line above.
  const std::optional<Piece> read = ReadAs(row.value, row.text);
  // The whole variant is compared, so a read into another alternative fails just as a wrong field
  // does. The failure shows what was read in the writer's own words.
  EXPECT_TRUE(read == row.value) << "read back as " << Shown(read);
}

// kDecember13 + 60 is written as 22:56:07Z in the NextTryAfterAnEarlierNote row, which is one
// minute later, formatted in UTC to the second.
constexpr std::time_t kDecember13 = 1797202507;  // 2026-12-13T22:55:07Z

// The rows pin down the writer's rules. One page is "page" and more are "pages". An IPv6 host is
// put in brackets before the port. An eleven-digit job id reads back as written. A reason is
// joined to its note by one space, so an empty reason leaves the message starting with a space. A
// reason that already ends in a next-try note keeps it and gets a second note.
INSTANTIATE_TEST_SUITE_P(
    Pieces, WrittenPiece,
    ::testing::Values(
        RoundTrip{"LeftInTheOutbox",
                  DeliveredFax{3, FaxDelivery::LeftIn, "/var/spool/fax/job-12.tif"},
                  "Fax of 3 pages left in /var/spool/fax/job-12.tif"},
        RoundTrip{"ReceivedOnePage",
                  DeliveredFax{1, FaxDelivery::ReceivedAs, "/home/a/Faxes/fax-9.tif"},
                  "Fax of 1 page received as /home/a/Faxes/fax-9.tif"},
        RoundTrip{"SentThroughAModem", DeliveredFax{2, FaxDelivery::SentThrough, "/dev/ttyS0"},
                  "Fax of 2 pages sent through /dev/ttyS0"},
        RoundTrip{"FolderWithSpacesAndWords",
                  DeliveredFax{2, FaxDelivery::LeftIn, "/srv/faxes left in here/job-3-2.tif"},
                  "Fax of 2 pages left in /srv/faxes left in here/job-3-2.tif"},
        RoundTrip{"MostPages", DeliveredFax{999999, FaxDelivery::ReceivedAs, "/r/fax-1.tif"},
                  "Fax of 999999 pages received as /r/fax-1.tif"},
        RoundTrip{"HylafaxJobAtItsServer", HylafaxJob{"12", HylafaxServer{"fax.example.org", 4559}},
                  "HylaFAX job 12 at fax.example.org:4559"},
        RoundTrip{"HylafaxJobAtAnIpv6Server", HylafaxJob{"3", HylafaxServer{"::1", 4560}},
                  "HylaFAX job 3 at [::1]:4560"},
        RoundTrip{"HylafaxJobBeyond32Bits",
                  HylafaxJob{"12345678901", HylafaxServer{"127.0.0.1", 65535}},
                  "HylaFAX job 12345678901 at 127.0.0.1:65535"},
        RoundTrip{"NextTry",
                  NextTry{"Cannot connect to the fax server 127.0.0.1 port 9: Connection refused.",
                          kDecember13},
                  "Cannot connect to the fax server 127.0.0.1 port 9: Connection refused. Next try "
                  "at 2026-12-13T22:55:07Z."},
        RoundTrip{"NextTryInUtcWithoutAReason", NextTry{"", 0},
                  " Next try at 1970-01-01T00:00:00Z."},
        RoundTrip{"NextTryAfterAnEarlierNote",
                  NextTry{"Busy. Next try at 2026-12-13T22:55:07Z.", kDecember13 + 60},
                  "Busy. Next try at 2026-12-13T22:55:07Z. Next try at 2026-12-13T22:56:07Z."},
        RoundTrip{"NotSent", NotSent{"The fax number may not contain \"a\"."},
                  "The fax number may not contain \"a\". The fax was not sent."},
        RoundTrip{"NotSentAfterTheServersReply", NotSent{"331 Password required for fax-u1."},
                  "331 Password required for fax-u1. The fax was not sent."},
        RoundTrip{"SentOverT38", SentFax{3, "+4930123", true, "+49 30 123", 14400, true, 52},
                  "Fax of 3 pages sent to +4930123 over T.38; the far end is \"+49 30 123\"; "
                  "14400 bit/s with ECM, 52 s on the line."},
        RoundTrip{"SentOverG711WithoutAnId", SentFax{1, "030123", false, "", 9600, false, 0},
                  "Fax of 1 page sent to 030123 over G.711; the far end gave no id; 9600 bit/s "
                  "without ECM, 0 s on the line."},
        RoundTrip{"SentWithTheLongestId",
                  SentFax{999999, std::string(40, '9'), true, "ABCDEFGHI 0123456789", 999999, true,
                          999999},
                  "Fax of 999999 pages sent to " + std::string(40, '9') +
                      " over T.38; the far end is \"ABCDEFGHI 0123456789\"; 999999 bit/s with "
                      "ECM, 999999 s on the line."}),
    [](const auto& row) { return std::string(row.param.label); });

// A text the backend did not write as it stands: refused (nullopt), or, for a HylaFAX job whose
// server is not named as the backend names one, read as the job at no server.
struct OddText {
  const char* label;
  // Only its alternative counts, because it selects the reader in ReadAs.
  Piece kind;
  std::string text;
  // What the reader must return: nullopt for a refused text, or a HylafaxJob whose server is
  // empty.
  std::optional<Piece> read;
};
void PrintTo(const OddText& row, std::ostream* out) { *out << row.label; }
class OddMessage : public ::testing::TestWithParam<OddText> {};

TEST_P(OddMessage, IsReadOnlyAsFarAsItWasWritten) {
  const OddText& row = GetParam();
  // These texts are not the writer's output, so only the reader is exercised and there is no
  // written text to compare.
  const std::optional<Piece> read = ReadAs(row.kind, row.text);
  // Both sides go through Shown, so an expected job at no server prints in words instead of having
  // its empty server dereferenced.
  EXPECT_TRUE(read == row.read) << "read as " << Shown(read) << ", not as " << Shown(row.read);
}

// ReadAs uses only the alternative these hold to pick a reader, and their field values are not
// read.
const Piece kDelivered = DeliveredFax{};
const Piece kHylafax = HylafaxJob{};
const Piece kNextTry = NextTry{};
const Piece kNotSent = NotSent{};
const Piece kSent = SentFax{};

// A SIP fax's message with `id` written where the far end's id goes.
std::string SentWithId(const std::string& id) {
  // Everything except the id is a valid SIP fax message, so a row built with this helper is
  // refused for its id alone.
  return "Fax of 2 pages sent to 123 over T.38; the far end is \"" + id +
         "\"; 14400 bit/s with ECM, 9 s on the line.";
}

// A row whose text the reader must refuse outright.
OddText Refused(const char* label, const Piece& kind, std::string text) {
  return {label, kind, std::move(text), std::nullopt};
}

// A row whose job id is read but whose server part is not accepted, so the job comes back with the
// given id and no server.
OddText JobAtNoServer(const char* label, std::string text, const char* id) {
  return {label, kHylafax, std::move(text), Piece(HylafaxJob{id, std::nullopt})};
}

// A bad job id refuses the whole text. A single-word server part that is not named the way the
// backend writes it keeps the job and drops the server. Examples are port 0, a port above 65535, a
// leading zero, no port, IPv6 without or with empty brackets, and a 254-character host. More than
// one word after "at", nothing after it, or "on" in its place is refused. A next-try note needs a
// real calendar date, a T, zero padding, the Z zone, a final stop and one space before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, OddMessage,
    ::testing::Values(
        Refused("NoWay", kDelivered, "Fax of 2 pages"),
        Refused("UnknownWay", kDelivered, "Fax of 2 pages sent to /x"),
        Refused("OnePages", kDelivered, "Fax of 1 pages left in /x"),
        Refused("TwoPage", kDelivered, "Fax of 2 page left in /x"),
        Refused("LeadingZero", kDelivered, "Fax of 02 pages left in /x"),
        Refused("SevenDigits", kDelivered, "Fax of 1234567 pages left in /x"),
        Refused("NegativePages", kDelivered, "Fax of -1 pages left in /x"),
        Refused("RelativeFile", kDelivered, "Fax of 2 pages left in x/job-1.tif"),
        Refused("NoFile", kDelivered, "Fax of 2 pages left in "),
        Refused("TerminalTrickInTheFile", kDelivered, "Fax of 2 pages left in /x\x1b[2J.tif"),
        Refused("LineBreakInTheFile", kDelivered, "Fax of 2 pages left in /x\n/etc/passwd"),
        Refused("NotAtTheStart", kDelivered, "Oh. Fax of 2 pages left in /x"),
        Refused("OtherCase", kDelivered, "fax of 2 pages left in /x"),
        Refused("EndlessFile", kDelivered, "Fax of 2 pages left in /" + std::string(5000, 'a')),
        Refused("NoJobId", kHylafax, "HylaFAX job "),
        Refused("JobIdOfLetters", kHylafax, "HylaFAX job x12"),
        Refused("CommandAfterTheJob", kHylafax, "HylaFAX job 12; rm -rf /"),
        Refused("JobIdOf21Digits", kHylafax, "HylaFAX job 123456789012345678901"),
        Refused("NothingAfterAt", kHylafax, "HylaFAX job 12 at "),
        Refused("ServerOfTwoWords", kHylafax, "HylaFAX job 3 at two words:1"),
        Refused("ServerAndMore", kHylafax, "HylaFAX job 3 at h:1 and more"),
        Refused("OtherServerWord", kHylafax, "HylaFAX job 3 on h:1"),
        JobAtNoServer("NamedByAnEarlierBackend", "HylaFAX job 7", "7"),
        JobAtNoServer("OptionLikeServer", "HylaFAX job 3 at -oProxyCommand:4559", "3"),
        JobAtNoServer("PortBeyondRange", "HylaFAX job 3 at host:99999", "3"),
        JobAtNoServer("PortZero", "HylaFAX job 3 at host:0", "3"),
        JobAtNoServer("PortLeftOut", "HylaFAX job 3 at localhost", "3"),
        JobAtNoServer("PortWithALeadingZero", "HylaFAX job 3 at host:04559", "3"),
        JobAtNoServer("Ipv6WithoutBrackets", "HylaFAX job 3 at ::1:4559", "3"),
        JobAtNoServer("UnclosedBracket", "HylaFAX job 3 at [::1:4559", "3"),
        JobAtNoServer("EmptyBrackets", "HylaFAX job 3 at []:4559", "3"),
        JobAtNoServer("HostBeyondItsLength", "HylaFAX job 3 at " + std::string(254, 'h') + ":1",
                      "3"),
        Refused("NoteNotAtTheEnd", kNextTry, "Next try at 2026-12-13T22:55:07Z. and more"),
        Refused("NoSpaceBeforeTheNote", kNextTry, "Busy.Next try at 2026-12-13T22:55:07Z."),
        Refused("MonthThirteen", kNextTry, "Busy. Next try at 2026-13-13T22:55:07Z."),
        Refused("February30", kNextTry, "Busy. Next try at 2026-02-30T22:55:07Z."),
        Refused("LocalTime", kNextTry, "Busy. Next try at 2026-12-13T22:55:07+01."),
        Refused("SpaceForTheT", kNextTry, "Busy. Next try at 2026-12-13 22:55:07Z."),
        Refused("SpacePadded", kNextTry, "Busy. Next try at 2026-12- 3T22:55:07Z."),
        Refused("NoStop", kNextTry, "Busy. Next try at 2026-12-13T22:55:07Z"),
        Refused("EndlessReason", kNextTry,
                std::string(5000, 'r') + " Next try at 2026-12-13T22:55:07Z."),
        Refused("CanceledByItsOwner", kNotSent, "The fax was canceled."),
        Refused("NoteNotAtTheEndOfUnsent", kNotSent, "The fax was not sent. Really."),
        Refused("NoSpaceBeforeUnsent", kNotSent, "Busy.The fax was not sent."),
        Refused("EndlessUnsent", kNotSent, std::string(5000, 'r') + " The fax was not sent."),
        Refused("SentOverAnotherMedium", kSent,
                "Fax of 2 pages sent to 123 over ISDN; the far end gave no id; 14400 bit/s with "
                "ECM, 9 s on the line."),
        Refused("LettersInTheNumber", kSent,
                "Fax of 2 pages sent to 12a over T.38; the far end gave no id; 14400 bit/s with "
                "ECM, 9 s on the line."),
        Refused("PlusInsideTheNumber", kSent,
                "Fax of 2 pages sent to 1+2 over T.38; the far end gave no id; 14400 bit/s with "
                "ECM, 9 s on the line."),
        Refused("NoNumber", kSent,
                "Fax of 2 pages sent to + over T.38; the far end gave no id; 14400 bit/s with "
                "ECM, 9 s on the line."),
        Refused("NumberOf41Digits", kSent,
                "Fax of 2 pages sent to " + std::string(41, '1') +
                    " over T.38; the far end gave no id; 14400 bit/s with ECM, 9 s on the line."),
        Refused("IdOf21Characters", kSent, SentWithId(std::string(21, 'x'))),
        Refused("QuoteInTheId", kSent, SentWithId("a\"; 1 bit/s with ECM, 1 s on the line.")),
        Refused("BackslashInTheId", kSent, SentWithId("a\\")),
        Refused("TerminalTrickInTheId", kSent, SentWithId("\x1b[2J")),
        Refused("LineBreakInTheId", kSent, SentWithId("a\nb")),
        Refused("SpacesAroundTheId", kSent, SentWithId(" 123 ")),
        Refused("EmptyQuotedId", kSent, SentWithId("")),
        Refused("UnclosedId", kSent,
                "Fax of 2 pages sent to 123 over T.38; the far end is \"123; 14400 bit/s with "
                "ECM, 9 s on the line."),
        Refused("NegativeSeconds", kSent,
                "Fax of 2 pages sent to 123 over T.38; the far end gave no id; 14400 bit/s with "
                "ECM, -9 s on the line."),
        Refused("RateOfSevenDigits", kSent,
                "Fax of 2 pages sent to 123 over T.38; the far end gave no id; 1440000 bit/s with "
                "ECM, 9 s on the line."),
        Refused("MoreAfterTheEnd", kSent,
                "Fax of 2 pages sent to 123 over T.38; the far end gave no id; 14400 bit/s with "
                "ECM, 9 s on the line. And more"),
        Refused("SentThroughAModemAsSip", kSent, "Fax of 2 pages sent through /dev/ttyS0"),
        Refused("EndlessSipFax", kSent,
                "Fax of 2 pages sent to 123 over T.38; the far end gave no id; 14400 bit/s with "
                "ECM, 9 s on the line." +
                    std::string(5000, ' '))),
    [](const auto& row) { return std::string(row.param.label); });

// One row: `reason` as a caller gives it, and `sentence` as AsSentence must return it.
struct Phrase {
  const char* label;
  std::string reason;
  std::string sentence;
};

class ReasonAsSentence : public ::testing::TestWithParam<Phrase> {};

TEST_P(ReasonAsSentence, BeginsWithACapitalAndEndsWithAStop) {
  EXPECT_EQ(AsSentence(GetParam().reason), GetParam().sentence);
  // A sentence stays as it is: a reason that went through twice reads the same.
  EXPECT_EQ(AsSentence(GetParam().sentence), GetParam().sentence);
}

// From the rows: a lowercase first letter is raised and the rest is left as it is, while a reason
// that starts with a digit or a capital keeps its start. A stop is added unless the text already
// ends in a full stop or question mark. After a closing quote the stop goes outside the quote. An
// empty reason stays empty rather than becoming a lone stop.
INSTANTIATE_TEST_SUITE_P(
    Table, ReasonAsSentence,
    ::testing::Values(Phrase{"PagesPhrase", "the PDF's page tree is deeper than 64 levels",
                             "The PDF's page tree is deeper than 64 levels."},
                      Phrase{
                          "ServerPhrase",
                          "cannot connect to the fax server 127.0.0.1 port 9: Connection refused",
                          "Cannot connect to the fax server 127.0.0.1 port 9: Connection refused."},
                      Phrase{"Sentence", "The line is busy.", "The line is busy."},
                      Phrase{"ServersReply", "331 Password required for fax-u1.",
                             "331 Password required for fax-u1."},
                      Phrase{"Question", "no answer?", "No answer?"},
                      Phrase{"QuotedEnd", "the number may not contain \"a\"",
                             "The number may not contain \"a\"."},
                      Phrase{"Nothing", "", ""}),
    [](const auto& row) { return std::string(row.param.label); });

// The far end chooses its id: what a message shows of it is plain, short and unquoted.
struct FarEndId {
  const char* label;
  // The raw id as the far end gives it; `shown` is what StationIdOf must make of it.
  std::string sent;
  std::string shown;
};

class StationId : public ::testing::TestWithParam<FarEndId> {};

TEST_P(StationId, ShowsOnlyPrintableTextWithoutQuotes) {
  EXPECT_EQ(StationIdOf(GetParam().sent), GetParam().shown);
  // A SIP fax carrying the raw id. Writing it must clean the id on the way, since the read below
  // is compared with the cleaned id.
  SentFax fax{1, "123", true, GetParam().sent, 14400, true, 5};
  const std::optional<SentFax> read = ReadSentFaxMessage(SentFaxMessage(fax));
  // The expected fax differs from the one written only in its id.
  fax.remoteId = GetParam().shown;
  // The whole SentFax is compared, so the other fields must survive the round trip unchanged as
  // well.
  EXPECT_TRUE(read == fax);
}

// Outer spaces are trimmed. Quotes, backslashes, control bytes and bytes above the printable range
// are dropped, so in ControlsAndHighBytes only "[2J" and "x" remain. The text is cut at 20
// characters and a space left at the end by the cut is trimmed. In SpaceAtTheCut the first 20
// characters are 19 digits and a space, which leaves 19 characters.
INSTANTIATE_TEST_SUITE_P(
    Table, StationId,
    ::testing::Values(FarEndId{"Plain", "+49 30 123", "+49 30 123"},
                      FarEndId{"PaddedWithSpaces", "   +49 30 123    ", "+49 30 123"},
                      FarEndId{"QuotesAndBackslashes", "a\"b\\c", "abc"},
                      FarEndId{"ControlsAndHighBytes", "\x1b[2J\n\xc3\xa4x\x7f", "[2Jx"},
                      FarEndId{"CutAfter20", "0123456789 123456789 end", "0123456789 123456789"},
                      FarEndId{"SpaceAtTheCut", "0123456789012345678 x", "0123456789012345678"},
                      FarEndId{"OnlySpaces", "     ", ""}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace tamberlo::fax
