#include "faxservice/desk/fax_status.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// IPP job states.
constexpr int kPending = 3, kHeld = 4, kProcessing = 5, kStopped = 6, kCanceled = 7, kAborted = 8,
              kCompleted = 9;

// The backend's message on the fax, for the readers of job_message.h.
std::string Message(const QueuedFax& fax) {
  return QString::fromStdString(fax.message).trimmed().toStdString();
}

FaxProgress WithReason(FaxStage stage, const QString& words, const QString& reason) {
  return {stage, reason.isEmpty() ? words : words + ": " + reason};
}

// A fax the queue will try again; with the backend's note, at the time it names.
FaxProgress Retrying(const QueuedFax& fax) {
  const std::string message = Message(fax);
  const std::optional<NextTry> next = ReadNextTryMessage(message);
  if (!next)
    return WithReason(FaxStage::Retrying, "Retrying soon", QString::fromStdString(message));
  const QDateTime when = QDateTime::fromSecsSinceEpoch(next->when, Qt::UTC).toLocalTime();
  return WithReason(FaxStage::Retrying, "Retrying at " + when.toString(QStringLiteral("HH:mm")),
                    QString::fromStdString(next->reason));
}

// The server's word on a job it holds (HylaFAX's job states).
FaxProgress ServerProgress(const HylafaxJobState& server, const QString& job) {
  const QString state = QString::fromStdString(server.state).toUpper();
  const QString status = QString::fromStdString(server.status).trimmed();
  if (state == "DONE") return {FaxStage::Delivered, "Delivered (HylaFAX job " + job + ")"};
  if (state == "FAILED") return WithReason(FaxStage::Failed, "Failed", status);
  if (state == "ACTIVE") return {FaxStage::Sending, "Sending (HylaFAX job " + job + ")"};
  if (state == "SLEEPING") return WithReason(FaxStage::Retrying, "Waiting to retry", status);
  return WithReason(FaxStage::Queued, "Queued at the fax server (HylaFAX job " + job + ")", status);
}

// A fax sent over SIP: its pages, where they went and who took them.
FaxProgress SentProgress(const SentFax& sent) {
  QString words = QStringLiteral("Delivered: %1 %2 to %3")
                      .arg(sent.pages)
                      .arg(sent.pages == 1 ? "page" : "pages")
                      .arg(QString::fromStdString(sent.number));
  if (!sent.remoteId.empty())
    words += QStringLiteral(", taken by \"%1\"").arg(QString::fromStdString(sent.remoteId));
  return {FaxStage::Delivered, words};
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
  const std::optional<NextTry> next = ReadNextTryMessage(Message(fax));
  return next ? QDateTime::fromSecsSinceEpoch(next->when, Qt::UTC) : QDateTime();
}

QString HylafaxJobOf(const QueuedFax& fax) {
  const std::optional<HylafaxJob> job = ReadHylafaxJobMessage(Message(fax));
  return job ? QString::fromStdString(job->id) : QString();
}

HylafaxServer HylafaxServerOf(const QueuedFax& fax, const std::string& printServer) {
  const std::optional<HylafaxJob> job = ReadHylafaxJobMessage(Message(fax));
  // Never the queue's server of today: the job may have gone to another one.
  if (!job || !job->server)
    throw ComponentError(faxerr::kInvalidTransport, "The fax's message names no fax server.");
  HylafaxServer server = *job->server;
  // The backend named the server as the print server's machine sees it: its own machine is
  // the print server's, not this one, where any user could listen on that port.
  if (IsThisMachine(server.host) && !IsThisMachine(printServer))
    server.host = Unbracketed(printServer);
  return server;
}

void CancelAtServer(const QueuedFax& fax, const std::string& user) {
  const HylafaxServer server = HylafaxServerOf(fax, PrintServer());
  KillHylafaxJob(server.host, server.port, user, HylafaxJobOf(fax).toStdString());
}

QString DeliveredFileOf(const QueuedFax& fax) {
  const std::optional<DeliveredFax> delivered = ReadDeliveredMessage(Message(fax));
  if (!delivered || delivered->way == FaxDelivery::SentThrough) return {};
  return QString::fromStdString(delivered->where);
}

std::optional<SentFax> SentFaxOf(const QueuedFax& fax) { return ReadSentFaxMessage(Message(fax)); }

int PagesOf(const QueuedFax& fax) {
  if (fax.pages > 0) return fax.pages;
  if (const std::optional<SentFax> sent = SentFaxOf(fax)) return sent->pages;
  const std::optional<DeliveredFax> delivered = ReadDeliveredMessage(Message(fax));
  return delivered ? delivered->pages : 0;
}

FaxProgress ProgressOf(const QueuedFax& fax, const std::optional<HylafaxJobState>& server) {
  const QString message = QString::fromStdString(Message(fax));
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
    case kProcessing: return {FaxStage::Sending, "Sending"};
    case kStopped: return WithReason(FaxStage::Retrying, "Stopped", message);
    case kCanceled:
      if (const std::optional<std::string> reason = ReadNotSentMessage(Message(fax)))
        return WithReason(FaxStage::Failed, "Failed", QString::fromStdString(*reason));
      return {FaxStage::Canceled, "Canceled"};
    case kAborted: return WithReason(FaxStage::Failed, "Failed", message);
    case kCompleted: {
      if (const std::optional<SentFax> sent = SentFaxOf(fax)) return SentProgress(*sent);
      const QString job = HylafaxJobOf(fax);
      if (!job.isEmpty())
        return server ? ServerProgress(*server, job)
                      : FaxProgress{FaxStage::Queued,
                                    "Handed to the fax server (HylaFAX job " + job + ")"};
      return WithReason(FaxStage::Delivered, "Delivered", message);
    }
    default: return {FaxStage::Queued, "Queued"};
  }
}

}  // namespace tamberlo::fax
