#include "faxservice/desk/preview_maker.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <fstream>
#include <memory>

#include "common/component_error.h"
#include "common/fd_io.h"
#include "common/unique_fd.h"
#include "faxservice/desk/off_thread.h"
#include "faxservice/desk/fax_jobs.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// The preview maker's own bounds. Their ceilings leave room for what the page maker grants
// pdftoppm (a gigabyte, a minute), which it sets for itself below them.
constexpr rlim_t kMakerSpace = 768ull << 20;
constexpr rlim_t kDrawerSpace = 1024ull << 20;
constexpr rlim_t kDrawerSeconds = 60;
// What of a reason the window shows.
constexpr qsizetype kMostReasonBytes = 300;

QString& ProgramSetting() {
  static QString program;
  return program;
}

UniqueFd DocumentInMemory(const std::string& document) {
  UniqueFd file(memfd_create("fax-document", MFD_CLOEXEC));
  if (!file.Valid() || !WriteAll(file.Get(), document) || lseek(file.Get(), 0, SEEK_SET) != 0)
    throw ComponentError(faxerr::kLocalFailure, "no memory for the document");
  return file;
}

// In the preview maker between fork and exec: system calls only. Its own process group, so
// that pdftoppm is ended with it; gone with the window's process; no privilege to gain; no core
// file of a document that crashed it; the document on its standard input and no other
// descriptor of the window's past exec.
void Confine(int document) {
  const rlimit cpu{static_cast<rlim_t>(kPreviewTime.count()), kDrawerSeconds};
  const rlimit core{0, 0};
  if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0 ||
      setrlimit(RLIMIT_CORE, &core) != 0 || dup2(document, STDIN_FILENO) < 0 ||
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    _exit(127);
}

// The maker's memory, bounded once it runs, from what it has mapped by then: a sanitizer's build
// maps terabytes of shadow memory at its start, which a bound set before exec leaves no room for.
bool BoundOwnMemory() {
  unsigned long mappedPages = 0;
  std::ifstream("/proc/self/statm") >> mappedPages;
  const rlim_t mapped = mappedPages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit space{mapped + kMakerSpace, mapped + kDrawerSpace};
  return setrlimit(RLIMIT_AS, &space) == 0;
}

// The maker's reason as the window may show it: short, printable, one line.
QString Reason(const QByteArray& said) {
  QString reason = QString::fromUtf8(said.left(kMostReasonBytes)).simplified();
  for (QChar& c : reason)
    if (!c.isPrint()) c = u'?';
  return reason;
}

}  // namespace

int MakePreviewOnStandardStreams() {
  FaxSheets sheets;
  if (!BoundOwnMemory()) return 1;
  QString reason;
  const bool made = Attempt(
      [&] {
        sheets = ReadFaxSheetsOf(STDIN_FILENO, 1);
        if (sheets.pages.empty())
          throw ComponentError(faxerr::kUnreadableDocument, "the document has no pages");
      },
      [&](const QString& why) { reason = why; });
  const bool written =
      WriteAll(STDOUT_FILENO, made ? PackFirstSheet(sheets) : reason.toStdString());
  return made && written ? 0 : 1;
}

void SetPreviewProgram(const QString& program) { ProgramSetting() = program; }

PreviewMaker::PreviewMaker(QObject* parent) : QObject(parent) {
  connect(&process_, &QProcess::readyReadStandardOutput, this, &PreviewMaker::Read);
  connect(&process_, &QProcess::finished, this, &PreviewMaker::Finished);
  connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) Fail(tr("the preview maker cannot be started"));
  });
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this,
          [this] { Stop(tr("the document takes too long to draw")); });
}

PreviewMaker::~PreviewMaker() {
  process_.disconnect(this);
  if (process_.state() == QProcess::NotRunning) return;
  EndProcesses();
  process_.waitForFinished(1000);
}

void PreviewMaker::Start(const std::string& document) {
  UniqueFd input;
  QString why;
  if (!Attempt([&] { input = DocumentInMemory(document); }, [&](const QString& r) { why = r; }))
    return Fail(why);
  const int fd = input.Get();
  const QString& program = ProgramSetting();
  process_.setProgram(program.isEmpty() ? QCoreApplication::applicationFilePath() : program);
  process_.setArguments({kPreviewArgument});
  process_.setStandardErrorFile(QProcess::nullDevice());
  process_.setChildProcessModifier([fd] { Confine(fd); });
  deadline_.start(kPreviewTime);
  // The maker has its own copy of the document's descriptor once started.
  process_.start(QIODevice::ReadOnly);
}

void PreviewMaker::StartForJob(int job, const std::string& owner, std::size_t limit) {
  struct Fetched {
    std::string document;
    QString why;
    bool read = false;
  };
  RunOffThread(
      this,
      [job, owner, limit] {
        Fetched fetched;
        fetched.read = Attempt([&] { fetched.document = FetchDocument(job, owner, limit); },
                               [&](const QString& why) { fetched.why = why; });
        return fetched;
      },
      [this](const Fetched& fetched) {
        if (!fetched.read) return Fail(fetched.why);
        Start(fetched.document);
      });
}

void PreviewMaker::Read() {
  const QByteArray more = process_.readAllStandardOutput();
  if (told_) return;
  answer_ += more;
  if (answer_.size() > MostPackedSheetBytes()) Stop(tr("the preview maker gave no page"));
}

void PreviewMaker::Finished(int exitCode, QProcess::ExitStatus status) {
  Read();
  if (told_) return;
  if (status != QProcess::NormalExit) return Fail(tr("the document stopped the preview maker"));
  if (exitCode != 0) {
    const QString reason = Reason(answer_);
    return Fail(reason.isEmpty() ? tr("the preview maker gave no page") : reason);
  }
  const std::optional<FaxSheets> sheets = UnpackFirstSheet(answer_);
  if (!sheets) return Fail(tr("the preview maker gave no page"));
  deadline_.stop();
  told_ = true;
  emit made(*sheets);
}

void PreviewMaker::Stop(const QString& why) {
  EndProcesses();
  Fail(why);
}

// The whole group: pdftoppm too. Only while the maker is not yet reaped, when its process id
// still names its group.
void PreviewMaker::EndProcesses() {
  const qint64 pid = process_.processId();
  if (process_.state() != QProcess::NotRunning && pid > 0) kill(-static_cast<pid_t>(pid), SIGKILL);
}

void PreviewMaker::Fail(const QString& why) {
  deadline_.stop();
  if (told_) return;
  told_ = true;
  emit failed(why);
}

}  // namespace tamberlo::fax
