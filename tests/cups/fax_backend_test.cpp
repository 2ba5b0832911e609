/*
 * Starts the built fax backend as its own process, the way cupsd would, and checks what it leaves
 * in the folder named by FAX_OUTBOX. RunBackend builds the arguments and environment, feeds the
 * document on stdin or names a spooled file, and returns the exit code with stderr.
 * OutboxEnvironment and Contents supply the environment and read results back. One suite delivers
 * the same job id twice from each input and expects two separate files, the first with mode 0600.
 * The other expects a non-zero exit, an ERROR: line and an empty outbox for each failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace tamberlo {
namespace {

// Runs the backend as cupsd would for job 7: the document comes from stdin, or from the file
// named as the seventh argument.
struct BackendRun {
  int exitCode = -1;
  QByteArray errors;
};

BackendRun RunBackend(const QProcessEnvironment& environment, const QByteArray& input,
                      const QString& documentFile = {}) {
  QProcess backend;
  backend.setProcessEnvironment(environment);
  // Job id 7, user, title, one copy and empty options; a document file appended after them is read
  // instead of stdin.
  QStringList arguments = {"7", "user", "title", "1", ""};
  if (!documentFile.isEmpty()) arguments << documentFile;
  backend.start(TAMBERLO_FAX_BACKEND, arguments);
  // Writing and then closing stdin even when a file is named gives the backend an end of input, so
  // a backend reading stdin never waits for more.
  backend.write(input);
  backend.closeWriteChannel();
  EXPECT_TRUE(backend.waitForFinished(10000));
  // A crash counts as -1, so it can never pass a check for exit code 0.
  return {backend.exitStatus() == QProcess::NormalExit ? backend.exitCode() : -1,
          backend.readAllStandardError()};
}

QProcessEnvironment OutboxEnvironment(const QString& outbox) {
  // Starts from an empty environment, so only these two variables reach the backend.
  QProcessEnvironment environment;
  environment.insert("FAX_OUTBOX", outbox);
  environment.insert("CONTENT_TYPE", "application/pdf");
  return environment;
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parameter true feeds each document through a spooled file; false feeds it through stdin.
class FaxBackendDelivers : public ::testing::TestWithParam<bool> {};

TEST_P(FaxBackendDelivers, EachJobAsANewPrivateFile) {
  const bool fromFile = GetParam();
  QTemporaryDir dir;
  const QString outbox = dir.filePath("outbox");
  ASSERT_TRUE(QDir().mkdir(outbox));
  const QString spooled = dir.filePath("d00007-001");
  // The two documents differ, so each delivered file can be matched to its run.
  const QByteArray documents[] = {"%PDF-1.4 first\n", "%PDF-1.4 second\n"};

  // Job ids start again with a new cupsd, so the same id comes twice.
  for (const QByteArray& document : documents) {
    if (fromFile) {
      QFile file(spooled);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(document);
    }
    // From a file, stdin gets nothing; from stdin, no file is named.
    const BackendRun run = RunBackend(OutboxEnvironment(outbox), fromFile ? QByteArray() : document,
                                      fromFile ? spooled : QString());
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  }

  // Hidden files are listed too, so a dot-prefixed temporary left behind makes the list differ.
  const QStringList names = QDir(outbox).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  // Sorted by name, "job-7-2.pdf" comes before "job-7.pdf" because '-' sorts before '.'; the
  // second job with id 7 gets the -2 suffix instead of overwriting the first.
  ASSERT_EQ(names, (QStringList{"job-7-2.pdf", "job-7.pdf"}));
  EXPECT_EQ(Contents(QDir(outbox).filePath("job-7.pdf")), documents[0]);
  EXPECT_EQ(Contents(QDir(outbox).filePath("job-7-2.pdf")), documents[1]);
  struct stat info {};
  ASSERT_EQ(stat(QDir(outbox).filePath("job-7.pdf").toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Input, FaxBackendDelivers, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "FromFile" : "FromStdin"; });

struct Failure {
  const char* label;
  bool setOutbox;
  const char* outbox;  // under the test's directory
  // Empty means no document file argument at all.
  const char* documentFile;
};

void PrintTo(const Failure& test, std::ostream* out) { *out << test.label; }

class FaxBackendFails : public ::testing::TestWithParam<Failure> {};

TEST_P(FaxBackendFails, WithNonZeroExitAndNothingWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkdir(dir.filePath("outbox")));
  const QProcessEnvironment environment = GetParam().setOutbox
                                              ? OutboxEnvironment(dir.filePath(GetParam().outbox))
                                              : QProcessEnvironment();
  // A non-empty name is resolved under the test directory; in the DocumentMissing case that file
  // is never created.
  const QString documentFile =
      *GetParam().documentFile ? dir.filePath(GetParam().documentFile) : QString();
  const BackendRun run = RunBackend(environment, "%PDF-1.4\n", documentFile);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.errors.startsWith("ERROR:")) << run.errors.toStdString();
  // Hidden files count here too, so a temporary left behind after a failure also fails the test.
  EXPECT_TRUE(QDir(dir.filePath("outbox")).isEmpty(QDir::Files | QDir::Hidden));
}

// OutboxMissing points FAX_OUTBOX at a folder that does not exist, while the real outbox is still
// the one checked for emptiness.
INSTANTIATE_TEST_SUITE_P(Backend, FaxBackendFails,
                         ::testing::Values(Failure{"NoOutboxVariable", false, "", ""},
                                           Failure{"OutboxMissing", true, "outbox/gone", ""},
                                           Failure{"DocumentMissing", true, "outbox",
                                                   "d00007-001"}),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace tamberlo
