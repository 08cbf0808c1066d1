/*
 * Clicks and types through the account security pages in a real window: loading the credential
 * bindings, binding a phone, changing the password and cancelling the account. The widgets talk
 * through the real repository to a fake backend, and the Fixture records what the pages report
 * through callbacks and toasts. A test may script answers first, then calls open(), and waits with
 * waitUntil() wherever a result depends on a reply. The last test shows the cancellation success
 * page alone, under a chosen time zone.
 */
#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <ctime>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_auth_service.h"
#include "fake_backend.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/account_cancellation_pages.h"
#include "features/auth/presentation/account_page_kit.h"
#include "features/auth/presentation/account_security_pages.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Collects toast texts as they appear, so a test can check a toast even after it has gone. It
// watches the overlay and, through ChildAdded, whatever is later added beneath it.
class ToastRecorder : public QObject {
 public:
  void watch(OverlayLayer* overlay) { overlay->installEventFilter(this); }
  QStringList messages;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // ChildAdded can arrive while the child is still being constructed, before its name is set.
    // The child is therefore only watched here, and its name is checked when it is shown.
    if (event->type() == QEvent::ChildAdded) static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("appToast")) {
      messages << static_cast<QWidget*>(watched)->accessibleName();
    }
    // Passing the event on keeps the recorder a mere observer; returning true would swallow it.
    return QObject::eventFilter(watched, event);
  }
};

// The security page as the first route of a 420 × 860 window with an overlay, over an account with an e-mail.
struct Fixture {
  Fixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    FakeAuthAccount account;
    account.id = QStringLiteral("u-1");
    account.displayName = QStringLiteral("小满");
    account.email = QStringLiteral("abcdef@x.com");
    account.password = QStringLiteral("old-password");
    auth.addAccount(account);
    // The client carries a token issued for u-1, so the pages act as that signed-in account. The
    // account must be added before the token is issued.
    repository = AuthRepository::create(
        HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(auth.issueToken(QStringLiteral("u-1"))));
    window = std::make_unique<QWidget>();
    window->resize(420, 860);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(window.get());
    layout->addWidget(navigator);
    // Created after the navigator and left out of the layout, the overlay is a later sibling and
    // so stacks above the pages. The window owns both.
    toasts.watch(new OverlayLayer(window.get()));
  }
  ~Fixture() {
    // The window is destroyed by hand because members declared after it, such as the recorder and
    // the result lists, would otherwise go first while the pages' callbacks can still refer to
    // them.
    window.reset();
    PreferenceStore::setInstance(nullptr);
  }

  // Kept apart from the constructor so that a test can script the backend before the page starts
  // its first load.
  void open() {
    page = new AccountSecurityPage(
        repository, [this] { ++passwordSets; }, [this](AuthUser user) { updatedUsers << user; }, {},
        std::bind(&Fixture::complete, this, std::placeholders::_1), &clock);
    navigator->setFirstRoute(page);
    window->show();
    // Visibility checks and mouse events need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }

  // Completion is expected as a coroutine, but there is nothing to wait for: the result is stored
  // and the task is finished at once.
  QCoro::Task<void> complete(AccountCancellationResult result) {
    results << result;
    co_return;
  }

  // Searches the whole window, including pages below the current one and dialogs above it. A
  // missing widget aborts the run with its name instead of leaving a null pointer to crash on.
  template <typename T = QWidget>
  T* find(const char* name) const {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no widget %s", name);
    return found;
  }
  // Searches the current page only and returns null when nothing matches, so tests can also use it
  // to check that a widget is absent.
  template <typename T = QWidget>
  T* top(const char* name) const {
    return navigator->currentPage()->findChild<T*>(QString::fromLatin1(name));
  }
  void type(const char* field, const QString& text) {
    auto* edit = top<QLineEdit>(field);
    // With everything selected, the first key replaces the old text, so a second call does not
    // append. Real key events also pass through the field's own input handling.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
  AccountSecurityTile* tile(const char* name) const { return find<AccountSecurityTile>(name); }
  bool loaded() const { return !page->viewModel()->isLoading(); }

  QTemporaryDir dir;
  FakeBackend backend;
  FakeAuthService auth{backend};
  std::optional<ScopedApiDeployment> deployment;
  std::shared_ptr<AuthRepository> repository;
  ManualClock clock;
  std::unique_ptr<QWidget> window;
  Navigator* navigator = nullptr;
  AccountSecurityPage* page = nullptr;
  ToastRecorder toasts;
  int passwordSets = 0;
  QList<AuthUser> updatedUsers;
  QList<AccountCancellationResult> results;
};

const QString kCredentials = QStringLiteral("/api/v1/account/credentials");

// The phone is unbound and has no masked value, while the caller chooses the e-mail's, even a
// blank one.
QJsonObject bindings(const QJsonValue& emailMasked) {
  return {{QStringLiteral("email"),
           QJsonObject{{QStringLiteral("bound"), true}, {QStringLiteral("masked_value"), emailMasked}}},
          {QStringLiteral("phone"), QJsonObject{{QStringLiteral("bound"), false}}}};
}

}  // namespace

class AccountSecurityPagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A failed load shows the error panel with "重试" while the other tiles stay; retry shows the tiles, a blank
  // masked value reading "已绑定".
  void securityPageShowsErrorThenTiles() {
    Fixture fixture;
    // Scripted before open(), which triggers the load, and for one answer only, so that the retry
    // can get a different one.
    fixture.backend.scriptOnce("GET", kCredentials,
                               ScriptedResponse::envelope(QJsonValue::Null, 5001, QStringLiteral("凭据服务繁忙")));
    fixture.open();
    QVERIFY(waitUntil([&] { return fixture.loaded(); }));
    auto* error = fixture.find<AccountSecurityErrorPanel>("accountSecurityErrorPanel");
    QVERIFY(error->isVisible());
    QCOMPARE(error->message(), QStringLiteral("凭据服务繁忙"));
    QVERIFY(!fixture.tile("accountSecurityEmailTile")->isVisible());
    // The password tile does not depend on the credentials and must stay usable when they fail to
    // load.
    QVERIFY(fixture.tile("accountSecurityPasswordTile")->isVisible());

    fixture.backend.scriptOnce("GET", kCredentials, ScriptedResponse::envelope(bindings(QStringLiteral(" "))));
    auto* retry = fixture.find<QPushButton>("accountSecurityRetryButton");
    QCOMPARE(retry->text(), QStringLiteral("重试"));
    fixture.click(retry);
    QVERIFY(waitUntil([&] { return fixture.tile("accountSecurityEmailTile")->isVisible(); }));
    QVERIFY(!error->isVisible());
    QCOMPARE(fixture.tile("accountSecurityEmailTile")->subtitle(), std::optional(QStringLiteral("已绑定")));
    QCOMPARE(fixture.tile("accountSecurityEmailTile")->trailing(), std::optional(QStringLiteral("换绑")));
    QCOMPARE(fixture.tile("accountSecurityPhoneTile")->subtitle(), std::optional(QStringLiteral("未绑定")));
    QCOMPARE(fixture.tile("accountSecurityPhoneTile")->trailing(), std::optional(QStringLiteral("去绑定")));
  }

  // Binding the phone: an invalid number keeps both buttons off; a saved binding toasts, hands the user on,
  // closes the page and the tile shows the server's masked value. Leaving by back reloads nothing.
  void bindingAPhoneUpdatesTheTile() {
    Fixture fixture;
    fixture.open();
    QVERIFY(waitUntil([&] { return fixture.tile("accountSecurityPhoneTile")->isVisible(); }));
    fixture.click(fixture.tile("accountSecurityEmailTile"));
    QCOMPARE(fixture.navigator->depth(), 2);
    QVERIFY(fixture.top("credentialBindingRebindNotice"));
    // The count is taken with the binding page open, so any request added later would come from
    // going back.
    const int loads = static_cast<int>(fixture.backend.requestsTo(kCredentials).size());
    fixture.click(fixture.top("credentialBindingBackButton"));
    QVERIFY(waitUntil([&] { return fixture.navigator->depth() == 1; }));
    // A reload would start asynchronously; without this short wait the comparison could pass
    // before it was sent.
    QTest::qWait(20);
    QCOMPARE(fixture.backend.requestsTo(kCredentials).size(), loads);

    fixture.click(fixture.tile("accountSecurityPhoneTile"));
    auto* binding = qobject_cast<CredentialBindingPage*>(fixture.navigator->currentPage());
    QVERIFY(binding);
    QCOMPARE(binding->viewModel()->title(), QStringLiteral("绑定手机号"));
    // The notice belongs to replacing a binding. The e-mail page above had it, but this phone is
    // being bound for the first time.
    QVERIFY(!fixture.top("credentialBindingRebindNotice"));
    auto* send = fixture.top<QPushButton>("credentialBindingSendCodeButton");
    auto* submit = fixture.top<QPushButton>("credentialBindingSubmitButton");
    // Eleven digits with a leading 1 are not enough here: the prefix 120 is refused, although the
    // sign-in form's classifier takes even 10012345678.
    fixture.type("credentialBindingIdentifierField", QStringLiteral("12012345678"));
    // With a full code already typed, only the number can be what keeps the submit button off.
    fixture.type("credentialBindingCodeField", QStringLiteral("246810"));
    QVERIFY(!send->isEnabled());
    QVERIFY(!submit->isEnabled());
    fixture.type("credentialBindingIdentifierField", QStringLiteral("13912345678"));
    QVERIFY(send->isEnabled());
    fixture.click(send);
    // The clock is never advanced, so the label stays at 60s and cannot be missed between two
    // polls.
    QVERIFY(waitUntil([&] { return send->text() == QStringLiteral("60s"); }));
    QCOMPARE(fixture.toasts.messages.constLast(), QStringLiteral("验证码已发送"));
    QCOMPARE(submit->text(), QStringLiteral("确认绑定"));
    fixture.click(submit);
    QVERIFY(waitUntil([&] { return fixture.navigator->depth() == 1; }));
    QCOMPARE(fixture.toasts.messages.constLast(), QStringLiteral("手机号已保存"));
    QCOMPARE(fixture.updatedUsers.size(), 1);
    QCOMPARE(fixture.updatedUsers[0].phone, std::optional(QStringLiteral("13912345678")));
    // The page closes before the tile has its new text, so this waits for the masked value:
    // 13912345678 keeps its first three and last four digits.
    QVERIFY(waitUntil([&] {
      return fixture.tile("accountSecurityPhoneTile")->subtitle() == std::optional(QStringLiteral("139****5678"));
    }));
    QCOMPARE(fixture.tile("accountSecurityPhoneTile")->trailing(), std::optional(QStringLiteral("换绑")));
  }

  void changingThePassword() {
    Fixture fixture;
    fixture.open();
    // Needs no wait for the credentials, because this tile is shown whether or not they have
    // loaded.
    fixture.click(fixture.tile("accountSecurityPasswordTile"));
    QVERIFY(qobject_cast<ChangePasswordPage*>(fixture.navigator->currentPage()));
    auto* save = fixture.top<QPushButton>("changePasswordSaveButton");
    QVERIFY(!save->isEnabled());
    fixture.type("changePasswordField", QStringLiteral("abcdef"));
    // Both entries have six characters and differ only in the last, so the length rule is met and
    // the mismatch alone causes the error. It is reported on saving, not by disabling the button.
    fixture.type("changePasswordConfirmField", QStringLiteral("abcdeg"));
    fixture.click(save);
    auto* error = fixture.top<QLabel>("changePasswordError");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("请确认密码一致且不少于 6 位"));
    fixture.type("changePasswordConfirmField", QStringLiteral("abcdef"));
    // Editing a field takes the error away at once, before another attempt to save.
    QVERIFY(!error->isVisible());
    // Return in the confirmation field must save just as the button does.
    QTest::keyClick(fixture.top<QLineEdit>("changePasswordConfirmField"), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return fixture.navigator->depth() == 1; }));
    QCOMPARE(fixture.passwordSets, 1);
    QCOMPARE(fixture.toasts.messages.constLast(), QStringLiteral("密码已保存"));
    QCOMPARE(fixture.auth.account(QStringLiteral("u-1"))->password, QStringLiteral("abcdef"));
  }

  // The whole cancellation: notice, confirmation, code, a refused code kept and marked, the dialog, and the
  // result handed to the completion callback.
  void cancellingTheAccount() {
    Fixture fixture;
    fixture.open();
    fixture.click(fixture.tile("accountSecurityCancellationTile"));
    // The whole cancellation is a single page of the outer navigator and keeps its own inner
    // routes, so its steps are counted with flow->routes().
    auto* flow = qobject_cast<AccountCancellationFlowCoordinator*>(fixture.navigator->currentPage());
    QVERIFY(flow);
    auto* next = fixture.top<QPushButton>("accountCancellationNoticeContinueButton");
    QVERIFY(waitUntil([&] { return next->isEnabled(); }));
    fixture.click(next);
    QCOMPARE(flow->routes()->depth(), 2);
    auto* email = fixture.top<AccountCancellationCredentialCard>("accountCancellationEmailMethod");
    // The account has only an e-mail, so that method is already selected and the phone card is
    // disabled.
    QVERIFY(email->isSelectedCard());
    QVERIFY(!fixture.top<AccountCancellationCredentialCard>("accountCancellationPhoneMethod")->isEnabled());
    QCOMPARE(email->accessibleName(), QStringLiteral("邮箱接收，ab***@x.com"));
    auto* send = fixture.top<QPushButton>("accountCancellationSendCodeButton");
    fixture.click(send);
    QVERIFY(waitUntil([&] { return send->text() == QStringLiteral("60s"); }));
    auto* confirm = fixture.top<QPushButton>("accountCancellationConfirmButton");
    fixture.type("accountCancellationCodeField", QStringLiteral("111111"));
    // A complete code alone does not enable the button; the acknowledgement must be ticked as
    // well.
    QVERIFY(!confirm->isEnabled());
    fixture.top<QCheckBox>("accountCancellationAcknowledgement")->setChecked(true);
    QVERIFY(confirm->isEnabled());

    // Opens the dialog and presses the named button in it. The confirm button has to be off while
    // the dialog is open, so that a second click cannot start another one. A failing check returns
    // from this lambda only.
    const auto answerDialog = [&](const char* button) {
      fixture.click(confirm);
      auto* dialog = fixture.find("accountCancellationConfirmDialog");
      QVERIFY(!confirm->isEnabled());
      fixture.click(dialog->findChild<QPushButton*>(QString::fromLatin1(button)));
    };
    answerDialog("accountCancellationDialogCancelButton");
    QVERIFY(waitUntil([&] { return confirm->isEnabled(); }));
    // Cancelling the dialog must leave the account alone, so no request may have gone out.
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/account/cancellation")).isEmpty());

    answerDialog("accountCancellationDialogConfirmButton");
    // The label is created only once the refusal arrives, so top() returns null until then and the
    // wait checks for that.
    QVERIFY(waitUntil([&] { return fixture.top<QLabel>("accountCancellationCodeError") != nullptr; }));
    QCOMPARE(fixture.top<QLabel>("accountCancellationCodeError")->text(), QStringLiteral("验证码错误或已过期"));
    QCOMPARE(fixture.top<QLineEdit>("accountCancellationCodeField")->text(), QStringLiteral("111111"));
    QVERIFY(flow->viewModel()->state().hasVerificationError);
    QVERIFY(fixture.results.isEmpty());

    // Typing replaces the refused code, and the edit alone clears the error mark. The
    // acknowledgement stays ticked, so the dialog can be opened again directly.
    fixture.type("accountCancellationCodeField", FakeAuthService::verificationCode());
    QVERIFY(!flow->viewModel()->state().hasVerificationError);
    answerDialog("accountCancellationDialogConfirmButton");
    QVERIFY(waitUntil([&] { return fixture.results.size() == 1; }));
    QCOMPARE(fixture.results[0].status, QStringLiteral("pending"));
  }

  // "回到登录页" runs the return action; the final date is the local calendar day without leading zeros.
  void successPageShowsTheLocalDate_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("finalizeAt");
    QTest::addColumn<QString>("date");
    // Shanghai is eight hours ahead: 20:00 UTC on 31 December is 04:00 on 1 January there, so day,
    // month and year all differ from the UTC date.
    QTest::newRow("late UTC day, ahead of UTC")
        << QByteArray("Asia/Shanghai") << QDateTime(QDate(2026, 12, 31), QTime(20, 0), Qt::UTC)
        << QStringLiteral("2027年1月1日");
    QTest::newRow("january") << QByteArray("UTC") << QDateTime(QDate(2027, 1, 5), QTime(9, 0), Qt::UTC)
                             << QStringLiteral("2027年1月5日");
  }
  void successPageShowsTheLocalDate() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, finalizeAt);
    QFETCH(QString, date);
    // The zone is a setting of the whole process, so the old value is kept and put back before the
    // test ends.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library read TZ again. It has to happen before the page is built, because the
    // date is shown in local time.
    tzset();
    int returns = 0;
    // The first of the two times lies seven days earlier, so a page that showed the wrong one
    // would give a different date.
    AccountCancellationSuccessPage page({QStringLiteral("pending"), finalizeAt.addDays(-7), finalizeAt},
                                        [&] { ++returns; });
    page.resize(420, 700);
    page.show();
    const QString shown = page.findChild<QLabel*>(QStringLiteral("accountCancellationFinalizeDate"))->text();
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("accountCancellationReturnButton")), Qt::LeftButton);
    // qgetenv() returns an empty array for an unset variable, so in that case TZ is removed again
    // rather than set to an empty value.
    if (previous.isEmpty()) {
      qunsetenv("TZ");
    } else {
      qputenv("TZ", previous);
    }
    tzset();
    // The comparisons wait until the zone is restored, because a failing QCOMPARE returns at once
    // and would leave the changed zone to the next row.
    QCOMPARE(shown, QStringLiteral("正式注销日期：") + date);
    QCOMPARE(returns, 1);
  }
};

// Widgets need a full application object, so the GUI form of the macro is used here.
QTEST_MAIN(AccountSecurityPagesTest)
#include "tst_account_security_pages.moc"
