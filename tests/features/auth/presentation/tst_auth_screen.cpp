/*
 * Drives the sign-in screen as a user would, with key presses, clicks and a paste, and checks its
 * texts, its toasts and the requests that reach a fake backend. The Fixture builds the window, the
 * route stack, the overlay and the screen, finds widgets by object name and collects each
 * completed sign-in in a list. Requests finish in the event loop, so the tests wait for their
 * visible result, while the countdown moves only with the ManualClock. The last test writes
 * pictures and is skipped unless a directory is given.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "core/network/api_config.h"
#include "core/storage/preference_store.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_auth_service.h"
#include "fake_backend.h"
#include "features/auth/domain/auth_entry_view_model.h"
#include "features/auth/presentation/auth_flow_background.h"
#include "features/auth/presentation/auth_screen.h"
#include "features/invitations/domain/invitation_registration_view_model.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Every toast shown in the overlay, by its message.
class ToastRecorder : public QObject {
 public:
  // Must be called before the first toast, since only children added from then on are noticed.
  void watch(OverlayLayer* overlay) { overlay->installEventFilter(this); }
  QStringList messages;

 protected:
  // Works in two steps: a new child is given this same filter, and its name and text are read only
  // when it is shown. When ChildAdded arrives, the child may still be under construction and have
  // no name yet.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("appToast")) {
      // The message is taken from the accessible name, so the recorder need not know how a toast
      // is built.
      messages << static_cast<QWidget*>(watched)->accessibleName();
    }
    // The base class answers false, so the event goes on to its receiver and the toast behaves as
    // usual.
    return QObject::eventFilter(watched, event);
  }
};

// The screen in a 390 × 844 window with a route stack and an overlay, over a backend with one account.
struct Fixture {
  // The backend is started before its protection and address go into the deployment, and the
  // deployment is in place before the screen is made.
  Fixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    settings.buildBaseUrl = backend.baseUrl();
    deployment.emplace(settings);
    FakeAuthAccount alice;
    alice.id = QStringLiteral("u-1");
    alice.displayName = QStringLiteral("爱丽丝");
    alice.email = QStringLiteral("alice@tovan.test");
    alice.password = QStringLiteral("pw-alice");
    auth.addAccount(alice);

    window = std::make_unique<QWidget>();
    window->resize(390, 844);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(window.get());
    layout->addWidget(navigator);
    // The recorder is attached before the screen exists, so no toast of the screen can be missed.
    toasts.watch(new OverlayLayer(window.get()));
    // The callback stands in for the application root: it notes the user and the new-account flag
    // and ends at once. It captures this, so a Fixture must stay where it was built.
    screen = new AuthScreen(
        [this](AuthenticatedUser user, bool isNewAccount) -> QCoro::Task<void> {
          signedIn.append({user, isNewAccount});
          co_return;
        },
        {}, nullptr, &clock);
    navigator->setFirstRoute(screen);
    window->show();
  }
  // The window goes first, and with it the screen. Left to the members' own order, signedIn and
  // toasts would be destroyed before the window, while the screen's callback and the event filter
  // still refer to them.
  ~Fixture() {
    window.reset();
    PreferenceStore::setInstance(nullptr);
  }

  // Searches below the screen only, so toasts and other pages are not found. A wrong name ends the
  // test program with that name in the message, rather than with a null pointer later.
  template <typename T = QWidget>
  T* find(const char* name) const {
    T* found = screen->findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no widget %s", name);
    return found;
  }
  // The last toast shown since the last call of clearToasts().
  QString toast() const { return toasts.messages.isEmpty() ? QString() : toasts.messages.constLast(); }
  void clearToasts() { toasts.messages.clear(); }
  // Replaces the old text, because the first key overwrites the selection. The text arrives key by
  // key, so the screen reacts to each intermediate state as well.
  void type(const char* field, const QString& text) {
    auto* edit = find<QLineEdit>(field);
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // A real mouse click, which a disabled button ignores.
  void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
  // A code was sent for alice and typed, with the consent given.
  void readyCodeLogin() {
    type("authIdentifierField", QStringLiteral("alice@tovan.test"));
    click("authSendCodeButton");
    // The code field is filled only after the request has been answered. If that does not happen
    // in time, the failure text shows the last toast, the form message and the button's label.
    QVERIFY2(waitUntil([&] { return screen->viewModel()->codeRequested(); }),
             qPrintable(toast() + QLatin1Char('|') + screen->viewModel()->message() + QLatin1Char('|') +
                        find<QPushButton>("authSendCodeButton")->text()));
    type("authCodeField", FakeAuthService::verificationCode());
    find<QCheckBox>("authPrivacyCheckbox")->setChecked(true);
  }

  // The window is declared after the backend, the deployment and the clock that its screen uses,
  // so they are all still there when it is destroyed.
  QTemporaryDir dir;
  FakeBackend backend;
  FakeAuthService auth{backend};
  std::optional<ScopedApiDeployment> deployment;
  ManualClock clock;
  std::unique_ptr<QWidget> window;
  Navigator* navigator = nullptr;
  AuthScreen* screen = nullptr;
  QList<std::pair<AuthenticatedUser, bool>> signedIn;
  ToastRecorder toasts;
};

}  // namespace

class AuthScreenTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs after each test, also after a failed one. The appearance is shared by the whole program,
  // so a dark theme left by grabs() would reach the next test.
  void cleanup() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void codeButtonValidatesCountsDownAndRestarts() {
    Fixture fixture;
    auto* button = fixture.find<QPushButton>("authSendCodeButton");
    QVERIFY(!button->isEnabled());
    // The text has an at sign and is therefore judged as an e-mail address, which fails because
    // its domain ends in a single letter.
    fixture.type("authIdentifierField", QStringLiteral("a@b.c"));
    fixture.click("authSendCodeButton");
    QCOMPARE(fixture.toast(), QStringLiteral("请输入正确的邮箱"));
    // Digits without an at sign are judged as a phone number, and four are too few.
    fixture.type("authIdentifierField", QStringLiteral("1234"));
    fixture.click("authSendCodeButton");
    QCOMPARE(fixture.toast(), QStringLiteral("请输入正确的手机号"));
    // Both refusals happened on the screen; the service was not asked for a code.
    QVERIFY(fixture.auth.verificationCodeRecipients().isEmpty());

    fixture.type("authIdentifierField", QStringLiteral("alice@tovan.test"));
    fixture.click("authSendCodeButton");
    QVERIFY(waitUntil([&] { return button->text() == QStringLiteral("60s"); }));
    QCOMPARE(fixture.toast(), QStringLiteral("验证码已发送，请留意短信或邮箱。"));
    QVERIFY(!button->isEnabled());
    fixture.clock.advance(1000);
    QCOMPARE(button->text(), QStringLiteral("59s"));
    // With the second before, this makes the full 60 seconds, and the button gets its first label
    // back.
    fixture.clock.advance(59'000);
    QCOMPARE(button->text(), QStringLiteral("获取验证码"));
    QVERIFY(button->isEnabled());
  }

  // Pasting a phone number over the e-mail a code was sent to empties the code and says so once.
  void channelSwitchEmptiesTheCodeAndToastsOnce() {
    Fixture fixture;
    fixture.readyCodeLogin();
    QVERIFY(fixture.find<QPushButton>("authPrimaryButton")->isEnabled());
    auto* identifier = fixture.find<QLineEdit>("authIdentifierField");
    // Pasting swaps the address for the number in one change. Typed keys would lead through
    // several partial texts first.
    QApplication::clipboard()->setText(QStringLiteral("13812345678"));
    identifier->selectAll();
    identifier->paste();
    QCOMPARE(identifier->text(), QStringLiteral("13812345678"));
    QCOMPARE(fixture.toast(), QStringLiteral("登录方式已切换，请重新获取验证码"));
    QCOMPARE(fixture.find<QLineEdit>("authCodeField")->text(), QString());
    QCOMPARE(fixture.find<QPushButton>("authSendCodeButton")->text(), QStringLiteral("获取验证码"));
    QVERIFY(!fixture.find<QPushButton>("authPrimaryButton")->isEnabled());
    fixture.clearToasts();
    // Shortens the number to 1381234567, which is still a phone number, so there is no switch and
    // no second toast.
    QTest::keyClick(identifier, Qt::Key_Backspace);
    QCOMPARE(fixture.toast(), QString());
  }

  // An invitation refusal of a code login stays under its field; the same code on a password login is a toast.
  void invitationRefusalStaysUnderItsField() {
    Fixture fixture;
    // The same refusal code is used in both halves of the test. The code login replaces the
    // server's message with its own text, while the password login shows the message as it came.
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/code-login"),
                           ScriptedResponse::envelope(QJsonValue::Null, 2039, QStringLiteral("邀请码无效")));
    fixture.readyCodeLogin();
    fixture.clearToasts();
    fixture.type("invitationCodeField", QStringLiteral("INV-9"));
    fixture.click("authPrimaryButton");
    auto* error = fixture.find<QLabel>("invitationCodeError");
    QVERIFY(waitUntil([&] { return error->text() == QStringLiteral("邀请码不可用"); }));
    QVERIFY(error->isVisible());
    // The error has one place only: neither a toast nor the form message repeats it.
    QCOMPARE(fixture.toast(), QString());
    QVERIFY(!fixture.find<QLabel>("authFormMessage")->isVisible());
    QCOMPARE(fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/code-login"))
                 .constLast()
                 .opened.value(QStringLiteral("invitation_code")),
             QJsonValue(QStringLiteral("INV-9")));

    // Changing the mode removes the error and hides the invitation field, but the identifier
    // stays.
    fixture.click("authModeSwitchButton");
    QCOMPARE(error->text(), QString());
    QVERIFY(!fixture.find<QWidget>("invitationCodeField")->isVisible());
    QCOMPARE(fixture.find<QLineEdit>("authIdentifierField")->text(), QStringLiteral("alice@tovan.test"));
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/login"),
                           ScriptedResponse::envelope(QJsonValue::Null, 2039, QStringLiteral("邀请码无效")));
    fixture.type("authPasswordField", QStringLiteral("pw-alice"));
    fixture.click("authPrimaryButton");
    QVERIFY(waitUntil([&] { return fixture.toast() == QStringLiteral("邀请码无效"); }));
    QCOMPARE(fixture.find<QLabel>("authFormMessage")->text(), QStringLiteral("邀请码无效"));
    QCOMPARE(error->text(), QString());
  }

  void codeModeAsksForConsentBeforeSending() {
    Fixture fixture;
    fixture.readyCodeLogin();
    // Takes back the consent that the helper gave; everything else is ready to send.
    fixture.find<QCheckBox>("authPrivacyCheckbox")->setChecked(false);
    auto* primary = fixture.find<QPushButton>("authPrimaryButton");
    // The button stays enabled without consent, so that the click can tell the user what is
    // missing.
    QVERIFY(primary->isEnabled());
    QCOMPARE(primary->text(), QStringLiteral("验证码登录 / 注册"));
    fixture.click("authPrimaryButton");
    QCOMPARE(fixture.find<QLabel>("authFormMessage")->text(), QStringLiteral("请先阅读并同意隐私协议。"));
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/code-login")).isEmpty());
  }

  void passwordLoginHandsTheUserToTheRoot() {
    Fixture fixture;
    fixture.click("authModeSwitchButton");
    QCOMPARE(fixture.find<QPushButton>("authModeSwitchButton")->text(), QStringLiteral("使用验证码登录"));
    fixture.type("authIdentifierField", QStringLiteral("alice@tovan.test"));
    // Five characters are not enough to enable the button.
    fixture.type("authPasswordField", QStringLiteral("pw-al"));
    auto* primary = fixture.find<QPushButton>("authPrimaryButton");
    QVERIFY(!primary->isEnabled());
    // Typed straight into the field, because type() would replace the first five characters
    // instead of adding to them: pw-al and ice make pw-alice.
    QTest::keyClicks(fixture.find<QLineEdit>("authPasswordField"), QStringLiteral("ice"));
    QVERIFY(primary->isEnabled());
    // The Return key in the password field submits the form like the button.
    QTest::keyClick(fixture.find<QLineEdit>("authPasswordField"), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return !fixture.signedIn.isEmpty(); }));
    QCOMPARE(fixture.signedIn.constFirst().first.profile.id, QStringLiteral("u-1"));
    // The account existed before, so the flag for a new one is false.
    QCOMPARE(fixture.signedIn.constFirst().second, false);
  }

  void privacyLinkOpensTheAgreement() {
    Fixture fixture;
    fixture.click("authPrivacyLink");
    // The agreement is put on top of the sign-in page, and Escape takes it off again.
    QCOMPARE(fixture.navigator->depth(), 2);
    QCOMPARE(fixture.navigator->currentPage()->objectName(), QStringLiteral("privacyPolicyPage"));
    QTest::keyClick(fixture.navigator->currentPage(), Qt::Key_Escape);
    QCOMPARE(fixture.navigator->depth(), 1);
  }

  void backgroundAnimatesOnlyWhileShown() {
    Fixture fixture;
    AuthFlowBackground* background = fixture.screen->background();
    QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));
    QTRY_VERIFY(background->isAnimating());
    fixture.window->hide();
    // Checked without waiting: hiding must stop the animation within the call. Starting again
    // depends on the window becoming active, which takes the event loop some time.
    QVERIFY(!background->isAnimating());
    fixture.window->show();
    fixture.window->activateWindow();
    QTRY_VERIFY(background->isAnimating());
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR to write them.
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    // Two themes, two pixel ratios and two modes give eight pictures. Each theme gets a new
    // screen, built after the theme is set.
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      Fixture fixture;
      fixture.screen->background()->setProgress(0.35);
      fixture.type("authIdentifierField", QStringLiteral("alice@tovan.test"));
      for (const int dpr : {1, 2}) {
        for (const bool password : {false, true}) {
          // Clicks only when the mode differs. The first ratio ends in password mode, so the
          // second one has to switch back to the code mode before its first picture.
          if (password != (fixture.screen->viewModel()->mode() == AuthEntryMode::password)) {
            fixture.click("authModeSwitchButton");
          }
          // Gives the event loop time to lay out and repaint after a switch of mode.
          QTest::qWait(50);
          // At a ratio of 2 the picture has 780 × 1688 pixels but still measures 390 × 844 for the
          // painter, so the window fills it in finer detail.
          QPixmap picture(fixture.window->size() * dpr);
          picture.setDevicePixelRatio(dpr);
          fixture.window->render(&picture);
          // The first call fills the directory, mode and theme, the second the ratio, as in
          // signin_code_light_dpr1.png.
          picture.save(QStringLiteral("%1/signin_%2_%3_dpr%4.png")
                           .arg(out, password ? QStringLiteral("password") : QStringLiteral("code"),
                                dark ? QStringLiteral("dark") : QStringLiteral("light"))
                           .arg(dpr));
        }
      }
    }
  }
};

// Widgets, the clipboard and key events need a full application, unlike the view model tests.
QTEST_MAIN(AuthScreenTest)
#include "tst_auth_screen.moc"
