#include "faxservice/desk/fax_status.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QRegularExpression>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// IPP job states.
constexpr int kPending = 3, kHeld = 4, kProcessing = 5, kStopped = 6, kCanceled = 7,
              kAborted = 8, kCompleted = 9;

QString Message(const QueuedFax& fax) { return QString::fromStdString(fax.message).trimmed(); }

// The backend's note of the next try, at the end of its message.
const QRegularExpression& NextTryNote() {
  static const QRegularExpression kNote(
      QStringLiteral(" Next try at (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\\.$"));
  return kNote;
}

FaxProgress WithReason(FaxStage stage, const QString& words, const QString& reason) {
  return {stage, reason.isEmpty() ? words : words + ": " + reason};
}

// The backend's note on a fax that ended unsent (cupsd shows it canceled).
const QString kNotSent = QStringLiteral(" The fax was not sent.");

// A fax the queue will try again; with the backend's note, at the time it names.
FaxProgress Retrying(const QueuedFax& fax) {
  const QDateTime next = NextTryOf(fax);
  const QString reason = Message(fax).remove(NextTryNote());
  if (!next.isValid()) return WithReason(FaxStage::Retrying, "Retrying soon", reason);
  return WithReason(FaxStage::Retrying,
                    "Retrying at " + next.toLocalTime().toString(QStringLiteral("HH:mm")), reason);
}

// The server's word on a job it holds (HylaFAX's job states).
FaxProgress ServerProgress(const HylafaxJobState& server, const QString& job) {
  const QString state = QString::fromStdString(server.state).toUpper();
  const QString status = QString::fromStdString(server.status).trimmed();
  if (state == "DONE") return {FaxStage::Delivered, "Delivered (HylaFAX job " + job + ")"};
  if (state == "FAILED") return WithReason(FaxStage::Failed, "Failed", status);
  if (state == "ACTIVE") return {FaxStage::Sending, "Sending (HylaFAX job " + job + ")"};
  if (state == "SLEEPING") return WithReason(FaxStage::Retrying, "Waiting to retry", status);
  return WithReason(FaxStage::Queued, "Queued at the fax server (HylaFAX job " + job + ")",
                    status);
}

std::string Unbracketed(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// A name of the machine it is said on: a loopback name or address, or a local socket's path
// (or no name at all: libcups' default, the local cupsd).
bool IsThisMachine(const std::string& name) {
  const std::string host = Unbracketed(name);
  if (host.empty() || host.front() == '/' || host == "localhost" || host == "ip6-localhost" ||
      host == "localhost.localdomain")
    return true;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

QDateTime NextTryOf(const QueuedFax& fax) {
  const QString stamp = NextTryNote().match(Message(fax)).captured(1);
  return stamp.isEmpty() ? QDateTime() : QDateTime::fromString(stamp, Qt::ISODate);
}

// "HylaFAX job N at HOST:PORT", or "HylaFAX job N" from an earlier backend.
const QRegularExpression& HylafaxJobNote() {
  static const QRegularExpression kJob(
      QStringLiteral("^HylaFAX job (\\d+)(?: at ([\\[\\]A-Za-z0-9.:-]+))?$"));
  return kJob;
}

QString HylafaxJobOf(const QueuedFax& fax) {
  return HylafaxJobNote().match(Message(fax)).captured(1);
}

TransportChoice HylafaxServerOf(const QueuedFax& fax, const std::string& printServer) {
  const QString named = HylafaxJobNote().match(Message(fax)).captured(2);
  // Never the queue's server of today: the job may have gone to another one.
  if (named.isEmpty())
    throw ComponentError(faxerr::kInvalidTransport, "The fax's message names no fax server.");
  // The value goes through the same checks as the queue's own before it is connected to.
  TransportChoice server = ParseTransport("hylafax://" + named.toStdString());
  if (server.kind != TransportKind::Hylafax)
    throw ComponentError(faxerr::kInvalidTransport, "The fax's message names no fax server.");
  // The backend named the server as the print server's machine sees it: its own machine is
  // the print server's, not this one, where any user could listen on that port.
  if (IsThisMachine(server.where) && !IsThisMachine(printServer))
    server.where = Unbracketed(printServer);
  return server;
}

void CancelAtServer(const QueuedFax& fax, const std::string& user) {
  const TransportChoice server = HylafaxServerOf(fax, PrintServer());
  KillHylafaxJob(server.where, server.port, user, HylafaxJobOf(fax).toStdString());
}

QString DeliveredFileOf(const QueuedFax& fax) {
  static const QRegularExpression kFile(
      QStringLiteral("^Fax of \\d+ pages? (?:received as|left in) (/.+)$"));
  return kFile.match(Message(fax)).captured(1);
}

int PagesOf(const QueuedFax& fax) {
  if (fax.pages > 0) return fax.pages;
  static const QRegularExpression kPages(QStringLiteral("^Fax of (\\d{1,6}) pages? "));
  return kPages.match(Message(fax)).captured(1).toInt();
}

FaxProgress ProgressOf(const QueuedFax& fax, const std::optional<HylafaxJobState>& server) {
  const QString message = Message(fax);
  switch (fax.state) {
    case kHeld:
      if (StillArriving(fax)) return {FaxStage::Queued, "Still being printed"};
      if (fax.phone.empty()) return {FaxStage::WaitingForNumber, "Waiting for a number"};
      // cupsd holds a fax it is to try again until the retry interval has passed.
      if (NextTryOf(fax).isValid()) return Retrying(fax);
      return WithReason(FaxStage::Queued, "Held", message);
    case kPending:
      // A pending fax with a message has been tried: the queue sends it again shortly.
      if (!message.isEmpty()) return Retrying(fax);
      return {FaxStage::Queued, "Queued"};
    case kProcessing:
      return {FaxStage::Sending, "Sending"};
    case kStopped:
      return WithReason(FaxStage::Retrying, "Stopped", message);
    case kCanceled:
      if (message.endsWith(kNotSent))
        return WithReason(FaxStage::Failed, "Failed", message.chopped(kNotSent.size()));
      return {FaxStage::Canceled, "Canceled"};
    case kAborted:
      return WithReason(FaxStage::Failed, "Failed", message);
    case kCompleted: {
      const QString job = HylafaxJobOf(fax);
      if (!job.isEmpty())
        return server ? ServerProgress(*server, job)
                      : FaxProgress{FaxStage::Queued, "Handed to the fax server (HylaFAX job " +
                                                          job + ")"};
      return WithReason(FaxStage::Delivered, "Delivered", message);
    }
    default:
      return {FaxStage::Queued, "Queued"};
  }
}

}  // namespace tamberlo::fax
