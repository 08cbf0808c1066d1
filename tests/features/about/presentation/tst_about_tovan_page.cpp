/*
 * Follows the about page from its placeholder to the version label or the unavailable text. The
 * page reads through a repository over a scripted service, which can hold its answer until the
 * test opens a gate, so the state before the answer can be observed. Other tests cover a page
 * deleted in mid-read, both ways back, and pictures rendered on request.
 */
#include <qcoro/qcorosignal.h>
#include <QVBoxLayout>
#include <QtTest>

#include "build_config.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/about/data/about_repository.h"
#include "features/about/presentation/pages/about_tovan_page.h"
#include "features/about/presentation/providers/about_tovan_view_model.h"
#include "shared/widgets/navigator.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Its signal is what a waiting read() is suspended on. An emission is not remembered, so opening
// the gate before the read has begun would wake nobody.
class Gate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void opened();
};

// A record that answers when the test opens its gate (or at once when it has none).
class ScriptedPackageInfo final : public AppPackageInfoService {
 public:
  explicit ScriptedPackageInfo(AppPackageInfo info, bool gated = false) : m_info(std::move(info)), m_gated(gated) {}
  QCoro::Task<AppPackageInfo> read() override {
    // Counted before the wait, so a read that is still unanswered shows up too.
    ++reads;
    if (m_gated) co_await qCoro(&gate, &Gate::opened);
    co_return m_info;
  }
  void open() { Q_EMIT gate.opened(); }
  int reads = 0;

 private:
  AppPackageInfo m_info;
  bool m_gated;
  Gate gate;
};

// A read that fails with something that is not a standard exception.
class ForeignFailurePackageInfo final : public AppPackageInfoService {
 public:
  QCoro::Task<AppPackageInfo> read() override {
    throw 42;
    // Never reached, but it makes the function a coroutine: the thrown value is kept in the task
    // and comes out where the task is awaited.
    co_return AppPackageInfo{};
  }
};

std::shared_ptr<AboutRepository> repositoryOver(std::shared_ptr<AppPackageInfoService> service) {
  return std::make_shared<AboutRepository>(std::move(service));
}

}  // namespace

class AboutTovanPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs after each test function and row. The appearance is shared by the process, and grabs()
  // would otherwise leave the dark theme behind.
  void cleanup() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void versionLabel_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("label");
    QTest::newRow("trimmed") << QStringLiteral("  1.4.2 \n") << QStringLiteral("版本 1.4.2");
    QTest::newRow("empty") << QString() << QStringLiteral("版本信息暂不可用");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("版本信息暂不可用");
  }
  void versionLabel() {
    QFETCH(QString, version);
    QFETCH(QString, label);
    auto service = std::make_shared<ScriptedPackageInfo>(AppPackageInfo{version, QStringLiteral(" 7 ")}, true);
    AboutTovanPage page(repositoryOver(service));
    // The gate is still closed, so this is the label of a page whose read has begun but not
    // answered.
    QCOMPARE(page.versionLabel(), QStringLiteral("版本 --"));
    service->open();
    QVERIFY(waitUntil([&] { return page.versionLabel() == label; }));
    // Loading again after an answer must not reach the service a second time, for blank versions
    // as well.
    page.viewModel()->load();
    QCOMPARE(service->reads, 1);
  }

  void anyFailureReadsAsUnavailable() {
    AboutTovanPage page(repositoryOver(std::make_shared<ForeignFailurePackageInfo>()));
    QVERIFY(waitUntil([&] { return page.versionLabel() == QStringLiteral("版本信息暂不可用"); }));
  }

  void readsTheBuildsVersionAndNumber() {
    const AppVersionInfo info =
        runTask(AboutRepository(std::make_shared<PlatformAppPackageInfoService>()).readVersion());
    QCOMPARE(info.version, QString::fromUtf8(build::kVersion));
    QVERIFY(!info.version.isEmpty());
    QVERIFY(!info.buildNumber.isEmpty());
  }

  void leavingBeforeTheReadRaisesNothing() {
    auto service = std::make_shared<ScriptedPackageInfo>(AppPackageInfo{QStringLiteral("1.0.0"), QString()}, true);
    auto* page = new AboutTovanPage(repositoryOver(service));
    // The test keeps its own reference to the service, so the gate outlives the page and can still
    // be opened under the suspended read.
    delete page;
    service->open();
    // Gives queued continuations the chance to run and touch the deleted page.
    QCoreApplication::processEvents();
    QCOMPARE(service->reads, 1);
  }

  void backRunsTheCallbackOrPops() {
    auto service = std::make_shared<ScriptedPackageInfo>(AppPackageInfo{QStringLiteral("1.0.0"), QString()});
    int backs = 0;
    AboutTovanPage wide(repositoryOver(service), [&] { ++backs; });
    QTest::mouseClick(wide.findChild<QWidget*>(QStringLiteral("aboutTovanBack")), Qt::LeftButton);
    QCOMPARE(backs, 1);

    Navigator navigator;
    navigator.setFirstRoute(new QWidget());
    // Without a callback, Escape takes the page off the navigator: depth goes from 2 back to 1.
    navigator.pushPage(new AboutTovanPage(repositoryOver(service)));
    navigator.show();
    QTest::keyClick(navigator.currentPage(), Qt::Key_Escape);
    QCOMPARE(navigator.depth(), 1);
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR to write them.
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      AboutTovanPage page(repositoryOver(std::make_shared<PlatformAppPackageInfoService>()));
      page.resize(390, 844);
      page.show();
      // Rendering earlier would capture the placeholder instead of the version.
      QVERIFY(waitUntil([&] { return page.versionLabel() != QStringLiteral("版本 --"); }));
      for (const int dpr : {1, 2}) {
        // At ratio 2 the 390x844 page gets 780x1688 pixels; the ratio set on the picture keeps the
        // drawing at its logical size.
        QPixmap picture(page.size() * dpr);
        picture.setDevicePixelRatio(dpr);
        page.render(&picture);
        picture.save(QStringLiteral("%1/about_%2_dpr%3.png")
                         .arg(out, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                         .arg(dpr));
      }
    }
  }
};

QTEST_MAIN(AboutTovanPageTest)
#include "tst_about_tovan_page.moc"
