#include <QFontInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "app/display_shell.h"
#include "desktop/linux_text_scale_service.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

// Qt already follows Xft.dpi (through the screen's DPI and device pixel ratio); the service reports only what
// is left, so text is scaled once.
class LinuxTextScaleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs the probe below in a child on its own X server whose Xft.dpi is 120.
  void xftDpiScalesTextOnce() {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xrdb")).isEmpty()) {
      QSKIP("needs xvfb-run and xrdb");
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("TOVAN_XFT_DPI_PROBE"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    environment.remove(QStringLiteral("QT_FONT_DPI"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // -noreset keeps the resources once xrdb disconnects.
    child.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24 -noreset"),
                          QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("printf 'Xft.dpi: 120\\n' | xrdb -nocpp -merge && exec \"$0\" xftDpiProbe"),
                          QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
  }

  void xftDpiProbe() {
    if (!qEnvironmentVariableIsSet("TOVAN_XFT_DPI_PROBE")) QSKIP("runs in the child of xftDpiScalesTextOnce");
    QCOMPARE(LinuxTextScaleService::platformAppliedScale(), 1.25);
    // Read from the server's resources, as xrdb prints them.
    const std::optional<QString> resources = LinuxTextScaleService::serverResources();
    QVERIFY(resources);
    QCOMPARE(LinuxTextScaleService::parseXftDpi(*resources), std::optional(1.25));
    LinuxTextScaleService service;
    runTask(service.initialize());
    QCOMPARE(service.factor(), 1.0);

    DisplayShell shell(&service);
    shell.build();
    QLabel label(QStringLiteral("消息"));
    QFont font = label.font();
    font.setPointSizeF(14 * shell.currentTextScale());
    label.setFont(font);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    // 14 pt at 96 dpi is 18.67 px; Xft.dpi 120 makes it 23.33 device pixels, once.
    const double devicePixels = QFontInfo(label.font()).pixelSize() * label.devicePixelRatioF();
    QVERIFY2(qAbs(devicePixels - 14.0 * 120 / 72) <= 1.0, qPrintable(QString::number(devicePixels)));
  }
};

QTEST_MAIN(LinuxTextScaleTest)
#include "tst_linux_text_scale.moc"
