#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <chrono>
#include <string>

#include "faxservice/desk/fax_sheets.h"

namespace tamberlo::fax {

// The argument that makes the desk program the preview maker: it reads a document on its
// standard input and writes its page count and first fax page (PackFirstSheet), or the reason
// it cannot, to its standard output.
inline constexpr char kPreviewArgument[] = "--preview";

// The preview maker itself; returns its exit code: 0 with the page written, 1 with a reason.
int MakePreviewOnStandardStreams();

// The program started as preview maker: this program itself, unless set (a test program sets
// the desk program).
void SetPreviewProgram(const QString& program);

// The longest a preview may take; then its maker is ended with whatever it started.
inline constexpr std::chrono::seconds kPreviewTime{20};

// Makes the preview of a printed fax in a process of its own, limited in memory, CPU time and
// wall-clock time, so that a document that crashes or stalls the page maker costs the window
// no more than its preview. Started with Start(); one of the signals follows, on this thread.
class PreviewMaker : public QObject {
  Q_OBJECT

 public:
  explicit PreviewMaker(QObject* parent = nullptr);
  // A maker still at work is ended, with every process it started.
  ~PreviewMaker() override;

  void Start(const std::string& document);
  // The same for a printed fax's document, read over IPP as its owner (at most `limit` bytes)
  // on a thread of its own first.
  void StartForJob(int job, const std::string& owner, std::size_t limit);

 signals:
  void made(const tamberlo::fax::FaxSheets& sheets);
  // Why there is no preview, in a few words.
  void failed(const QString& why);

 private:
  void Read();
  void Finished(int exitCode, QProcess::ExitStatus status);
  void Stop(const QString& why);
  void EndProcesses();
  void Fail(const QString& why);

  QProcess process_;
  QTimer deadline_;
  QByteArray answer_;
  bool told_ = false;  // one of the signals was emitted
};

}  // namespace tamberlo::fax
