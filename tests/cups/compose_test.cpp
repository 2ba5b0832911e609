/*
 * Tests the start log the compose program writes and its placeholder window. Each test works in a
 * fresh temporary directory; LogLines reads compose.log there and splits it into non-empty lines,
 * giving an empty list when the file cannot be opened. The log tests call AppendStartLine and
 * LogStart directly, while the last test starts the built program as its own process with
 * FAX_OUTBOX pointing at the directory.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/compose/compose_log.h"
#include "platform/compose/compose_window.h"

namespace tamberlo {

class ComposeTest : public QObject {
  Q_OBJECT

 private:
  static QStringList LogLines(const QString& dir) {
    QFile log(QDir(dir).filePath("compose.log"));
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  }

 private slots:
  void appendsOneLinePerStart() {
    QTemporaryDir dir;
    // Each line holds the start time with milliseconds, then each argument after a tab; without
    // arguments the time stands alone.
    const QDateTime first(QDate(2024, 3, 1), QTime(9, 30, 5, 250));
    QVERIFY(AppendStartLine(dir.path(), first, {}));
    QVERIFY(AppendStartLine(dir.path(), first.addSecs(60), {"/s", "two words"}));
    QCOMPARE(LogLines(dir.path()),
             (QStringList{"2024-03-01T09:30:05.250", "2024-03-01T09:31:05.250\t/s\ttwo words"}));
  }

  // The outbox may be shared with others: the log is the owner's alone and no planted link is
  // followed.
  void logIsPrivateAndFollowsNoLink() {
    QTemporaryDir dir;
    QVERIFY(AppendStartLine(dir.path(), QDateTime::currentDateTime(), {}));
    // Only the owner's read and write bits may be set.
    QCOMPARE(QFile::permissions(QDir(dir.path()).filePath("compose.log")),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    QTemporaryDir planted;
    const QString target = QDir(planted.path()).filePath("elsewhere");
    // A symbolic link named compose.log points at a file that does not exist; the append must fail
    // and must not create the target.
    QVERIFY(QFile::link(target, QDir(planted.path()).filePath("compose.log")));
    QVERIFY(!AppendStartLine(planted.path(), QDateTime::currentDateTime(), {"x"}));
    QVERIFY(!QFile::exists(target));
  }

  void logsIntoFaxOutboxOnlyWhenSet() {
    QTemporaryDir dir;
    // An existing outbox gets a line; a missing one makes LogStart fail; with the variable unset
    // LogStart succeeds yet writes nothing there, as the count stays 1.
    qputenv("FAX_OUTBOX", dir.path().toLocal8Bit());
    QVERIFY(LogStart({"x"}));
    QCOMPARE(LogLines(dir.path()).size(), 1);
    qputenv("FAX_OUTBOX", dir.filePath("missing").toLocal8Bit());
    QVERIFY(!LogStart({"x"}));
    qunsetenv("FAX_OUTBOX");
    QVERIFY(LogStart({"x"}));
    QCOMPARE(LogLines(dir.path()).size(), 1);
  }

  void closeButtonClosesTheWindow() {
    ComposeWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* message = window.findChild<QLabel*>("lblMessage");
    QVERIFY(message != nullptr);
    QVERIFY(message->text().contains("compose wizard would start here"));
    auto* close = window.findChild<QPushButton*>("btnClose");
    QVERIFY(close != nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!window.isVisible());
  }

  // The installed program logs each start before it shows its window, which stays up.
  void programLogsItsStart() {
    QTemporaryDir dir;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FAX_OUTBOX", dir.path());
    // The offscreen platform lets the child show its window without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(TAMBERLO_COMPOSE_PROGRAM, {"/from", "tamberlo"});
    QVERIFY(program.waitForStarted());
    // Polls until the line appears, since the child writes it at its own pace.
    QTRY_COMPARE(LogLines(dir.path()).size(), 1);
    QVERIFY(LogLines(dir.path()).at(0).endsWith("\t/from\ttamberlo"));
    // Still running after logging shows the window stays up; kill then ends it.
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
  }
};

}  // namespace tamberlo

QTEST_MAIN(tamberlo::ComposeTest)
#include "compose_test.moc"
