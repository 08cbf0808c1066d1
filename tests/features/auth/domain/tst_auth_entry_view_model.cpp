/*
 * Drives the state of a sign-in form, AuthEntryViewModel, through the real controller, repository
 * and HTTP client against a fake backend, with a manual clock in place of real time. Tests that
 * need a model build a new Fixture, so requests, countdown and typed text do not carry over
 * between rows. They type into the model, run its coroutines to the end with runTask(), then check
 * both the form's state and the requests the backend recorded. Time moves only when a test
 * advances the clock.
 */
#include <QSignalSpy>
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_auth_service.h"
#include "fake_backend.h"
#include "features/auth/domain/auth_entry_view_model.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// A backend with the authentication routes and one account, and a form over it on a manual clock.
struct Fixture {
  Fixture() {
    // The store is process-wide, so each fixture installs its own in its temporary directory and
    // the destructor takes it out again.
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    backend.start();
    ApiDeployment settings = testDeployment();
    // The protection settings come from the backend itself, so client and backend work from the
    // same ones. The deployment is put in place before the HTTP client is created below.
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    FakeAuthAccount alice;
    alice.id = QStringLiteral("u-1");
    alice.displayName = QStringLiteral("爱丽丝");
    alice.email = QStringLiteral("alice@tovan.test");
    // Six spaces reach the minimum length of six, but trimming would leave nothing. A login with
    // this account therefore shows that the password is passed on as typed.
    alice.password = QStringLiteral("      ");
    auth.addAccount(alice);
    model = std::make_unique<AuthEntryViewModel>(
        AuthController(AuthRepository::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create())),
        &clock);
  }
  ~Fixture() {
    // The model goes first, while the clock it points to, the backend and the preference store are
    // all still in place.
    model.reset();
    PreferenceStore::setInstance(nullptr);
  }

  // A code was sent for the identifier and typed.
  void requestCode(const QString& identifier, const QString& code = FakeAuthService::verificationCode()) {
    model->onIdentifierChanged(identifier);
    // A failing QCOMPARE returns from this helper only: the test is marked as failed, yet the
    // caller runs on without a typed code.
    QCOMPARE(runTask(model->sendCode()), AuthCodeSendResult::sent);
    model->onCodeChanged(code);
  }
  QList<RecordedRequest> logins(const char* path) const { return backend.requestsTo(QString::fromLatin1(path)); }

  // The order of these members matters. auth is built from backend, so backend must come before
  // it, and model is declared last because it holds a pointer to clock.
  QTemporaryDir dir;
  FakeBackend backend;
  FakeAuthService auth{backend};
  std::optional<ScopedApiDeployment> deployment;
  ManualClock clock;
  std::unique_ptr<AuthEntryViewModel> model;
};

}  // namespace

class AuthEntryViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // For phones the rows pin eleven digits with a leading 1: 10012345678 passes although its second
  // digit is 0, 1381234567 is one digit short, and 23812345678 has the length but starts with 2.
  void classifiesIdentifiers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<LoginAccountType>("type");
    QTest::newRow("e-mail with spaces") << QStringLiteral("  a.b+c@mail.example.cn ") << LoginAccountType::email;
    QTest::newRow("one-letter top level") << QStringLiteral("a@b.c") << LoginAccountType::invalid;
    QTest::newRow("phone, any second digit") << QStringLiteral("10012345678") << LoginAccountType::phone;
    QTest::newRow("ten digits") << QStringLiteral("1381234567") << LoginAccountType::invalid;
    QTest::newRow("not starting with 1") << QStringLiteral("23812345678") << LoginAccountType::invalid;
    QTest::newRow("four digits") << QStringLiteral("1234") << LoginAccountType::invalid;
  }
  void classifiesIdentifiers() {
    QFETCH(QString, text);
    QFETCH(LoginAccountType, type);
    QCOMPARE(accountTypeOf(text), type);
  }

  // An identifier that is neither kind is reported without a request; an empty one is ignored.
  void sendCodeChecksTheIdentifierFirst_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<AuthCodeSendResult>("result");
    QTest::newRow("one-letter top level") << QStringLiteral("a@b.c") << AuthCodeSendResult::invalidEmail;
    QTest::newRow("four digits") << QStringLiteral("1234") << AuthCodeSendResult::invalidPhone;
    QTest::newRow("blank") << QStringLiteral("   ") << AuthCodeSendResult::ignored;
  }
  void sendCodeChecksTheIdentifierFirst() {
    QFETCH(QString, identifier);
    QFETCH(AuthCodeSendResult, result);
    Fixture fixture;
    fixture.model->onIdentifierChanged(identifier);
    QCOMPARE(runTask(fixture.model->sendCode()), result);
    // No recipient and no countdown together show that the check ended the call before anything
    // was sent.
    QVERIFY(fixture.auth.verificationCodeRecipients().isEmpty());
    QCOMPARE(fixture.model->secondsLeft(), 0);
  }

  void countdownRunsOncePerSecondAndRestarts() {
    Fixture fixture;
    AuthEntryViewModel& model = *fixture.model;
    model.onIdentifierChanged(QStringLiteral("  alice@tovan.test "));
    QCOMPARE(runTask(model.sendCode()), AuthCodeSendResult::sent);
    // The identifier was typed with spaces around it, and the backend must see it trimmed.
    QCOMPARE(fixture.auth.verificationCodeRecipients(), QStringList{QStringLiteral("alice@tovan.test")});
    QCOMPARE(fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/verification-codes"))
                 .constLast()
                 .plainJson()
                 .toObject()
                 .value(QStringLiteral("channel")),
             QJsonValue(QStringLiteral("email")));
    QCOMPARE(model.secondsLeft(), 60);
    QVERIFY(!model.canSendCode());
    // During the countdown a second send is answered with ignored instead of an exception or a new
    // code.
    QCOMPARE(runTask(model.sendCode()), AuthCodeSendResult::ignored);
    fixture.clock.advance(1000);
    QCOMPARE(model.secondsLeft(), 59);
    // One jump of 58 seconds must count in full: 60 - 1 - 58 leaves 1, the last value at which
    // sending is still blocked.
    fixture.clock.advance(58'000);
    QCOMPARE(model.secondsLeft(), 1);
    fixture.clock.advance(1000);
    QCOMPARE(model.secondsLeft(), 0);
    // Reaching zero allows another send but does not forget that a code was requested.
    QVERIFY(model.codeRequested());
    QVERIFY(model.canSendCode());
    // Further time must not take the counter below zero.
    fixture.clock.advance(5000);
    QCOMPARE(model.secondsLeft(), 0);
    QCOMPARE(runTask(model.sendCode()), AuthCodeSendResult::sent);
    QCOMPARE(model.secondsLeft(), 60);
  }

  // Any edit of the identifier after a code was requested stops the countdown and empties the code; only an
  // edit that swaps e-mail and phone raises the one-shot notice.
  void identifierEditsResetTheCodeState_data() {
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("notice");
    QTest::newRow("e-mail to phone in one edit") << QStringList{QStringLiteral("13812345678")} << true;
    QTest::newRow("e-mail to other e-mail") << QStringList{QStringLiteral("alice@tovan.testx")} << false;
    // The text passes through the invalid "alice@", so no single edit goes straight from e-mail to
    // phone and no notice is due.
    QTest::newRow("invalid, then phone") << QStringList{QStringLiteral("alice@"), QStringLiteral("13812345678")}
                                         << false;
  }
  void identifierEditsResetTheCodeState() {
    QFETCH(QStringList, edits);
    QFETCH(bool, notice);
    Fixture fixture;
    AuthEntryViewModel& model = *fixture.model;
    fixture.requestCode(QStringLiteral("alice@tovan.test"));
    // The form can be submitted before the edits, so the negative checks below are the result of
    // the edits. Consent was not given here, which shows that canSubmit() does not depend on it.
    QVERIFY(model.canSubmit());
    for (const QString& edit : edits) model.onIdentifierChanged(edit);
    QCOMPARE(model.codeText(), QString());
    QCOMPARE(model.secondsLeft(), 0);
    QVERIFY(!model.codeRequested());
    QVERIFY(!model.canSubmit());
    QCOMPARE(model.consumeLoginMethodSwitchNotice(), notice);
    // Reading the notice also clears it, so a second read is false in every row.
    QVERIFY(!model.consumeLoginMethodSwitchNotice());
    fixture.clock.advance(2000);
    QCOMPARE(model.secondsLeft(), 0);
    // No code is outstanding any more, so even the change from phone back to e-mail raises no
    // notice.
    model.onIdentifierChanged(QStringLiteral("bob@tovan.test"));
    QVERIFY(!model.consumeLoginMethodSwitchNotice());
  }

  void submitRules_data() {
    QTest::addColumn<bool>("passwordMode");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("password of five") << true << QStringLiteral("12345") << false;
    QTest::newRow("six spaces") << true << QStringLiteral("      ") << true;
    QTest::newRow("code of five digits") << false << QStringLiteral("24681") << false;
    QTest::newRow("code of six digits") << false << QStringLiteral("246810") << true;
  }
  void submitRules() {
    QFETCH(bool, passwordMode);
    QFETCH(QString, secret);
    QFETCH(bool, enabled);
    Fixture fixture;
    AuthEntryViewModel& model = *fixture.model;
    if (passwordMode) {
      // The form starts in code mode, so one switch leads to the password. It has to come before
      // the typing because switching empties the password field.
      model.switchMode();
      model.onIdentifierChanged(QStringLiteral(" alice@tovan.test "));
      model.onPasswordChanged(secret);
    } else {
      fixture.requestCode(QStringLiteral("alice@tovan.test"), secret);
    }
    // Each pair of rows differs around the limit of six characters: five are refused and six
    // accepted, and spaces count as characters in a password.
    QCOMPARE(model.canSubmit(), enabled);
  }

  // The password goes out as typed (six spaces), the identifier trimmed; no consent is needed.
  void passwordLoginSendsThePasswordUntrimmed() {
    Fixture fixture;
    AuthEntryViewModel& model = *fixture.model;
    model.switchMode();
    QCOMPARE(model.primaryButtonText(), QStringLiteral("密码登录"));
    model.onIdentifierChanged(QStringLiteral(" alice@tovan.test "));
    model.onPasswordChanged(QStringLiteral("      "));
    const std::optional<AuthSession> session = runTask(model.submit(std::nullopt));
    QVERIFY(session);
    QCOMPARE(session->user.id, QStringLiteral("u-1"));
    // The login body is checked in its opened form, whereas the verification-code request above is
    // read with plainJson().
    const QJsonObject body = fixture.logins("/api/v1/auth/login").constLast().opened;
    QCOMPARE(body.value(QStringLiteral("password")), QJsonValue(QStringLiteral("      ")));
    QCOMPARE(body.value(QStringLiteral("identifier")), QJsonValue(QStringLiteral("alice@tovan.test")));
    QVERIFY(!model.isSubmitting());
  }

  void codeLoginNeedsConsentAndCarriesTheInvitation() {
    Fixture fixture;
    AuthEntryViewModel& model = *fixture.model;
    fixture.requestCode(QStringLiteral("13812345678"));
    QVERIFY(model.canSubmit());
    // Missing consent does not disable the button. submit() itself stops, returns no session, sets
    // a message and sends nothing.
    QCOMPARE(runTask(model.submit(QStringLiteral("INV"))), std::nullopt);
    QCOMPARE(model.message(), QStringLiteral("请先阅读并同意隐私协议。"));
    QVERIFY(fixture.logins("/api/v1/auth/code-login").isEmpty());

    model.setPrivacyAccepted(true);
    // Giving consent also removes the message that asked for it.
    QCOMPARE(model.message(), QString());
    const std::optional<AuthSession> session = runTask(model.submit(QStringLiteral(" INV-1 ")));
    QVERIFY(session);
    // The fixture registers only an e-mail account, so logging in with this phone number creates a
    // new one.
    QVERIFY(session->created);
    const QJsonObject body = fixture.logins("/api/v1/auth/code-login").constLast().opened;
    QCOMPARE(body.value(QStringLiteral("channel")), QJsonValue(QStringLiteral("sms")));
    // The invitation code was passed as " INV-1 " and must arrive without the spaces.
    QCOMPARE(body.value(QStringLiteral("invitation_code")), QJsonValue(QStringLiteral("INV-1")));
  }

  void refusalsClearTheBusyFlags() {
    Fixture fixture;
    AuthEntryViewModel& model = *fixture.model;
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/verification-codes"),
                           ScriptedResponse::envelope(QJsonValue::Null, 2010, QStringLiteral("发送太频繁")));
    model.onIdentifierChanged(QStringLiteral("alice@tovan.test"));
    // The spy is attached after the identifier was typed, so the two signals counted below come
    // from sendCode() alone.
    QSignalSpy changes(&model, &AuthEntryViewModel::changed);
    // A refusal by the server leaves sendCode() as an exception, unlike a bad identifier, which
    // comes back as a result value. The busy flag must be cleared on this path too, or the form
    // would stay blocked.
    QVERIFY_THROWS_EXCEPTION(ApiException, runTask(model.sendCode()));
    QVERIFY(!model.isSendingCode());
    QCOMPARE(model.secondsLeft(), 0);
    QVERIFY(!model.codeRequested());
    QCOMPARE(changes.size(), 2);
  }

  void switchingModesClearsTheFormButTheIdentifier() {
    Fixture fixture;
    AuthEntryViewModel& model = *fixture.model;
    fixture.requestCode(QStringLiteral("alice@tovan.test"));
    model.setMessage(QStringLiteral("错误"));
    // Two switches are needed to see both fields emptied: the first leaves code mode with a code
    // typed, the second leaves password mode with a password typed.
    model.switchMode();
    model.onPasswordChanged(QStringLiteral("secret1"));
    model.switchMode();
    QCOMPARE(model.mode(), AuthEntryMode::code);
    QCOMPARE(model.identifierText(), QStringLiteral("alice@tovan.test"));
    QCOMPARE(model.codeText(), QString());
    QCOMPARE(model.passwordText(), QString());
    QCOMPARE(model.secondsLeft(), 0);
    QCOMPARE(model.message(), QString());
    // Sending the code had recorded a channel, and that is dropped along with the code.
    QVERIFY(!model.lastCodeChannel());
  }
};

// The model needs no widgets, so a core application without a GUI is enough. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AuthEntryViewModelTest)
#include "tst_auth_entry_view_model.moc"
