// The scanning component when SANE finds no device. Its own program: SANE reads its
// configuration directory once per process.
#include <QtTest>
#include <QTemporaryDir>

#include "common/component_error.h"
#include "platform/sane/sane_scan_component.h"
#include "platform/sane/sane_errors.h"
#include "common/error_number.h"

using namespace tamberlo;
using tamberlo::ErrorNumberOf;

class SaneNoDevices : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    // An empty dll.conf is written into the temporary directory so that SANE, pointed there, loads
    // no backend and so lists no device; this must happen before any SaneScanComponent is made,
    // since SANE reads its configuration only once per process.
    QVERIFY(QFile(dir_.filePath("dll.conf")).open(QIODevice::WriteOnly));
    qputenv("SANE_CONFIG_DIR", dir_.path().toLocal8Bit());
  }

  void everyDeviceCallFails_data() {
    // Each row holds one ScanComponent member as a callable, so the same body below checks every
    // device call against one fresh component.
    QTest::addColumn<std::function<void(ScanComponent&)>>("call");
    QTest::newRow("select") << std::function<void(ScanComponent&)>(
        &ScanComponent::ShowSelectScanner);
    QTest::newRow("setup") << std::function<void(ScanComponent&)>(&ScanComponent::ShowScannerSetup);
    QTest::newRow("scan") << std::function<void(ScanComponent&)>(&ScanComponent::StartScan);
  }
  void everyDeviceCallFails() {
    QFETCH(std::function<void(ScanComponent&)>, call);
    SaneScanComponent scan;
    QVERIFY(!scan.ScannerAvailable());
    // The image path is set before the call so that the last check can show that a failed call
    // leaves no scan file behind.
    scan.SetImage(dir_.filePath("scan.tif"));
    QCOMPARE(ErrorNumberOf([&] { call(scan); }), sane_errors::kNoDevice);
    QVERIFY(!QFile::exists(dir_.filePath("scan.tif")));
  }
};

QTEST_MAIN(SaneNoDevices)
#include "sane_no_devices_test.moc"
