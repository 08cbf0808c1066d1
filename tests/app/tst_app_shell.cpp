/*
 * Drives the application's root widget, its display shell, its splash composition, a focus helper
 * and the navigator, with the outside world swapped for recorders. Window layout calls and frame
 * theme changes land in local lists, so a test acts, lets queued work run through a scheduler
 * flush or a polling wait, then compares the list. Preferences and credentials are process-wide
 * and are replaced once for the whole run, so the tests share them. Each recorder holds a pointer
 * or reference to a local list, which therefore has to outlive the widgets writing to it.
 */
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "app/app.h"
#include "app/app_keyboard_dismiss_on_tap.h"
#include "app/display_shell.h"
#include "app/startup_splash_screen.h"
#include "core/storage/preference_store.h"
#include "core/theme/appearance.h"
#include "desktop/linux_text_scale_service.h"
#include "desktop/window_frame_theme_controller.h"
#include "in_memory_credential_store.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/navigator.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Turns each layout call into one text entry, so that both the arguments and the order of the
// calls can be compared as a string list.
class RecordingPort final : public DesktopWindowLayoutPort {
 public:
  explicit RecordingPort(QStringList* calls) : m_calls(calls) {}
  QCoro::Task<void> setResizable(bool r) override { return step(QStringLiteral("resizable:%1").arg(r)); }
  QCoro::Task<void> setMinimumSize(int w, int h) override { return step(QStringLiteral("min:%1x%2").arg(w).arg(h)); }
  QCoro::Task<void> setMaximumSize(int w, int h) override { return step(QStringLiteral("max:%1x%2").arg(w).arg(h)); }
  QCoro::Task<void> setSize(int w, int h) override { return step(QStringLiteral("size:%1x%2").arg(w).arg(h)); }
  QCoro::Task<void> center() override { return step(QStringLiteral("center")); }

 private:
  // The body never suspends, so the entry is in the list by the time the setter returns its task.
  // Taking the string by value keeps it inside the coroutine frame.
  QCoro::Task<void> step(QString call) {
    *m_calls << call;
    co_return;
  }
  // Not owned. The list must live longer than the port and anything that holds the port.
  QStringList* m_calls;
};

// Builds a text scale service whose reader answers with a fixed factor instead of asking the
// desktop. The factor sits in the lambda, not in the coroutine frame, which works because the body
// finishes without suspending.
LinuxTextScaleService* fixedScale(double factor, QObject* parent) {
  return new LinuxTextScaleService(
      [factor]() -> QCoro::Task<std::optional<double>> { co_return std::optional<double>(factor); }, parent);
}

}  // namespace

class AppShellTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // Registered by address as the default store, so it is a member that lasts through all the tests
  // and is unregistered at the end.
  InMemoryCredentialStore m_credentials;

 private Q_SLOTS:
  // The root reads the stored login: keep it away from the user's own stores.
  void initTestCase() {
    PreferenceStore::setInstance(new PreferenceStore(m_dir.filePath(QStringLiteral("preferences.sqlite"))));
    setDefaultCredentialStore(&m_credentials);
  }

  void cleanupTestCase() {
    // Both globals are cleared while the members still exist, because one points at m_credentials
    // and the other was opened on a file inside m_dir.
    setDefaultCredentialStore(nullptr);
    PreferenceStore::setInstance(nullptr);
  }

  void splashThenSignInWithLoginLayout() {
    QStringList calls;
    // Declared after the call list, so it is destroyed first and takes the root widget with it
    // while the recorder's pointer is still valid.
    QWidget window;
    auto* scale = fixedScale(1.0, &window);
    CorvaneMobileDemo::Options options;
    options.layoutPortFactory = [&calls] { return std::make_shared<RecordingPort>(&calls); };
    options.textScaleService = scale;
    auto* root = new CorvaneMobileDemo(options, &window);
    QVERIFY(root->isRestoring());
    QVERIFY(root->findChild<QWidget*>(QStringLiteral("startupSplashImage")));
    // While the login is being restored no layout has been asked for; the mode is known only once
    // a screen has been chosen.
    QVERIFY(!root->requestedLayoutMode().has_value());
    // The splash image is decoded off the UI thread and painted once it is there.
    {
      StartupSplashScreen splash;
      splash.resize(200, 400);
      QVERIFY(waitUntil([&] { return splash.hasImage(); }));
      // The comparison is in device independent units, so it holds on a scaled display where the
      // image has more pixels than the widget.
      QCOMPARE(splash.image().deviceIndependentSize(), QSizeF(200, 400));
    }
    QVERIFY(waitUntil([&] { return root->findChild<QWidget*>(QStringLiteral("authScreen")) != nullptr; }));
    // A separate wait, since the splash may still be present when the sign-in screen first
    // appears.
    QVERIFY(waitUntil([&] { return root->findChild<QWidget*>(QStringLiteral("startupSplashImage")) == nullptr; }));
    FrameScheduler::instance().flush();
    QCOMPARE(root->requestedLayoutMode(), std::optional(DesktopWindowLayoutMode::login));
    // One full layout makes five calls: resizable, minimum, maximum, size and centre.
    QVERIFY(waitUntil([&] { return calls.size() == 5; }));
    QCOMPARE(calls.first(), QStringLiteral("resizable:0"));
    QCOMPARE(root->shell()->navigator()->depth(), 1);
  }

  void splashImageCoversTheBoxCentred_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("box");
    // Covering takes the larger of the two ratios: 50/200 is 0.25 and 120/100 is 1.2, so the image
    // grows to 240x120 and loses 95 pixels on the left and on the right.
    QTest::newRow("wider image, tall box") << QSize(200, 100) << QSize(50, 120);
    QTest::newRow("taller image, wide box") << QSize(100, 200) << QSize(120, 50);
    // Both ratios are 0.4, so nothing is cropped.
    QTest::newRow("same shape, smaller") << QSize(100, 200) << QSize(40, 80);
    QTest::newRow("same shape, larger") << QSize(60, 120) << QSize(100, 200);
  }

  void splashImageCoversTheBoxCentred() {
    QFETCH(QSize, source);
    QFETCH(QSize, box);
    // Quadrants of four colours: the composed picture shows all four around its centre and none of the
    // background at its corners.
    QImage image(source, QImage::Format_ARGB32);
    // The source sizes in the table are even, so the halves meet exactly and every pixel is
    // painted. That matters because a new QImage starts with undefined contents.
    const int w = source.width() / 2, h = source.height() / 2;
    QPainter painter(&image);
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, w, h, Qt::blue);
    painter.fillRect(0, h, w, h, Qt::green);
    painter.fillRect(w, h, w, h, Qt::yellow);
    painter.end();
    const QImage composed = StartupSplashScreen::composed(image, box);
    QCOMPARE(composed.size(), box);
    const int cx = box.width() / 2, cy = box.height() / 2;
    // The samples sit two whole pixels clear of the colour seams, where scaling may blend
    // neighbours. For a box 50 wide cx is 25, so columns 22 and 27 are read.
    QCOMPARE(composed.pixelColor(cx - 3, cy - 3), QColor(Qt::red));
    QCOMPARE(composed.pixelColor(cx + 2, cy - 3), QColor(Qt::blue));
    QCOMPARE(composed.pixelColor(cx - 3, cy + 2), QColor(Qt::green));
    QCOMPARE(composed.pixelColor(cx + 2, cy + 2), QColor(Qt::yellow));
    QCOMPARE(composed.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(composed.pixelColor(box.width() - 1, box.height() - 1), QColor(Qt::yellow));
  }

  void onlyTheLastLayoutRequestBeforeTheFrameApplies() {
    QStringList calls;
    QWidget window;
    CorvaneMobileDemo::Options options;
    options.layoutPortFactory = [&calls] { return std::make_shared<RecordingPort>(&calls); };
    options.textScaleService = fixedScale(1.0, &window);
    auto* root = new CorvaneMobileDemo(options, &window);
    // The three requests are made before any frame runs. Applying each of them would record
    // fifteen calls; the exact comparison below allows only the five of the last one.
    root->syncDesktopWindowLayout(DesktopWindowLayoutMode::login);
    root->syncDesktopWindowLayout(DesktopWindowLayoutMode::main);
    root->syncDesktopWindowLayout(DesktopWindowLayoutMode::login);
    FrameScheduler::instance().flush();
    QVERIFY(waitUntil([&] { return calls.size() >= 5; }));
    // Gives late calls a chance to arrive, so a surplus one shows up in the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(calls,
             (QStringList{QStringLiteral("resizable:0"), QStringLiteral("min:390x844"), QStringLiteral("max:390x844"),
                          QStringLiteral("size:390x844"), QStringLiteral("center")}));
    // The same mode again is not re-applied (a user's resize survives rebuilds).
    calls.clear();
    root->syncDesktopWindowLayout(DesktopWindowLayoutMode::login);
    FrameScheduler::instance().flush();
    QCoreApplication::processEvents();
    QVERIFY(calls.isEmpty());
  }

  void shellThemeFrameAndTextScale() {
    QList<bool> frames;
    // The handler is global and captures a local list by reference, so it has to be removed before
    // this test returns.
    WindowFrameThemeController::setHandler([&frames](bool dark) -> QCoro::Task<void> {
      frames << dark;
      co_return;
    });
    QWidget window;
    DisplayShell shell(fixedScale(0.8, &window), &window);
    QVERIFY(waitUntil([&] { return !frames.isEmpty(); }));
    // Below 1.0 the desktop factor is raised to 1.0; without preferences the theme follows the system.
    QCOMPARE(shell.currentTextScale(), 1.0);
    QCOMPARE(frames.last(), DisplayShell::systemPrefersDark());

    ShellDisplayInputs inputs;
    inputs.themeMode = ShellThemeMode::dark;
    inputs.fontFamily = QStringLiteral("Noto Sans CJK SC");
    // The base is the already raised 1.0, which gives 18/14, about 1.286. That lies within 0.85
    // and 2.5, so the clamp leaves it alone.
    inputs.effectiveTextScale = [](double base) { return std::clamp(base * 18 / 14, 0.85, 2.5); };
    shell.setDisplayInputs(inputs);
    shell.build();
    QCOMPARE(frames.last(), true);
    QCOMPARE(shell.currentTheme().brightness, ThemeBrightness::dark);
    QCOMPARE(shell.currentTextScale(), 18.0 / 14.0);
    // The shell's own values are checked straight after the build, while the shared Appearance is
    // given time to catch up.
    QVERIFY(waitUntil([] { return Appearance::instance().theme().isDark(); }, 2000));
    QCOMPARE(Appearance::instance().textScale(), 18.0 / 14.0);
    const int before = static_cast<int>(frames.size());
    shell.build();
    QCOMPARE(frames.size(), before + 1);  // sent again on every build
    QCOMPARE(frames.last(), true);
    WindowFrameThemeController::setHandler({});
  }

  void tapOutsideATextFieldDropsItsFocus() {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* field = new QLineEdit(&root);
    auto* button = new QPushButton(QStringLiteral("按钮"), &root);
    layout->addWidget(field);
    layout->addWidget(button);
    new AppKeyboardDismissOnTap(&root);
    root.show();
    // Keyboard focus needs an active window, so the window is exposed and activated before the
    // field is expected to hold it.
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    root.activateWindow();
    field->setFocus();
    QVERIFY(waitUntil([&] { return field->hasFocus(); }, 2000));

    QTest::mouseClick(field, Qt::LeftButton);
    QVERIFY(field->hasFocus());

    QSignalSpy clicked(button, &QPushButton::clicked);
    // A button that takes focus on a click would pull it from the field by itself. With NoFocus,
    // the loss has to come from the dismiss helper.
    button->setFocusPolicy(Qt::NoFocus);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!field->hasFocus());
    // Dropping the focus must not swallow the tap: the button still gets its click.
    QCOMPARE(clicked.size(), 1);
  }

  void navigatorPushPopAndBlocker() {
    Navigator navigator;
    navigator.setFirstRoute(new QWidget());
    auto* page = new QWidget();
    std::optional<QVariant> result;
    // Everything is passed as a parameter because parameters are copied into the coroutine frame,
    // whereas captures would stay in the lambda. The result stays empty until the page is popped.
    auto awaitPush = [](Navigator* nav, QWidget* p, std::optional<QVariant>* out) -> QCoro::Task<void> {
      *out = co_await nav->push(p);
    };
    auto task = awaitPush(&navigator, page, &result);
    QCOMPARE(navigator.depth(), 2);
    bool busy = true;
    navigator.setPopBlocker(page, [&busy] { return busy; });
    // A blocker that answers true refuses the pop, so the value is not delivered and the page
    // stays on top.
    QVERIFY(!navigator.pop(42));
    busy = false;
    QVERIFY(navigator.pop(42));
    QVERIFY(waitUntil([&] { return result.has_value(); }));
    QCOMPARE(result->toInt(), 42);
    // Only the first route is left, and that one cannot be popped.
    QVERIFY(!navigator.pop());
    navigator.pushPage(new QWidget());
    navigator.pushPage(new QWidget());
    // Two more pages bring the depth to 3, and a single call goes back to 1.
    navigator.popToFirst();
    QCOMPARE(navigator.depth(), 1);
  }
};

// Supplies the application object that widgets need. The moc include after it is required because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(AppShellTest)
#include "tst_app_shell.moc"
