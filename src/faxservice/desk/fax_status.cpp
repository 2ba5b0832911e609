#include "faxservice/desk/fax_status.h"

#include <QRegularExpression>

#include "common/component_error.h"
#include "faxservice/backend/queued_job.h"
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

TransportChoice HylafaxServerOf(const QueuedFax& fax) {
  const QString named = HylafaxJobNote().match(Message(fax)).captured(2);
  // The value goes through the same checks as the queue's own before it is connected to.
  const TransportChoice server = ParseTransport(
      named.isEmpty() ? QueueTransport(fax.queue) : "hylafax://" + named.toStdString());
  if (server.kind != TransportKind::Hylafax)
    throw ComponentError(faxerr::kInvalidTransport, "The fax's queue sends to no fax server.");
  return server;
}

void CancelAtServer(const QueuedFax& fax, const std::string& user) {
  const TransportChoice server = HylafaxServerOf(fax);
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
