/*
 * Drives the account security view models against a fake backend and checks what they show, what
 * they send and how they recover from failures. Each networked test builds a Fixture, makes a
 * model over its repository, runs the model's task to the end with runTask and then reads both
 * sides: the model's state and the requests the backend recorded. Answers come from the fake auth
 * service unless a test scripts one for the next request. Countdowns follow the fixture's
 * ManualClock, so they move only when a test advances it. The display and mask tests call static
 * functions and need no backend.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_auth_service.h"
#include "fake_backend.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/account_cancellation_view_model.h"
#include "features/auth/presentation/account_security_view_models.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// A backend with one signed-in account (e-mail only unless told) and a repository over its token.
struct Fixture {
  // The order of the steps matters: the backend is started before its protection and base URL are
  // read, and the test deployment is in place before the repository's client is made. The account
  // is added before a token is issued for its id.
  explicit Fixture(std::optional<QString> email = QStringLiteral("abcdef@x.com"),
                   std::optional<QString> phone = std::nullopt) {
    // The store's file lies in the fixture's own temporary directory, so preferences do not carry
    // over from one test to the next.
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    FakeAuthAccount account;
    account.id = QStringLiteral("u-1");
    account.displayName = QStringLiteral("小满");
    account.email = email;
    account.phone = phone;
    account.password = QStringLiteral("old-password");
    auth.addAccount(account);
    repository = AuthRepository::create(
        HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(auth.issueToken(QStringLiteral("u-1"))));
  }
  // The body of a destructor runs before the members are destroyed, so the store is withdrawn
  // while its directory still exists.
  ~Fixture() { PreferenceStore::setInstance(nullptr); }

  // Asks the service again on each call and returns a copy, so a test that calls it after a
  // request sees what the server holds by then. The account u-1 must exist, because the result is
  // dereferenced unchecked.
  FakeAuthAccount account() const { return *auth.account(QStringLiteral("u-1")); }

  // The declaration order is needed: auth takes a reference to backend and must come after it.
  // Destruction runs the other way round, so the repository goes before the deployment and the
  // backend. Models are locals declared after the fixture and therefore end before the clock they
  // point to.
  QTemporaryDir dir;
  FakeBackend backend;
  FakeAuthService auth{backend};
  std::optional<ScopedApiDeployment> deployment;
  std::shared_ptr<AuthRepository> repository;
  ManualClock clock;
};

// The path of the request that loads the bindings; the tests below script answers for it.
const QString kCredentials = QStringLiteral("/api/v1/account/credentials");

}  // namespace

class AccountSecurityViewModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // An entry is a bound flag and an optional masked value. The rows cover an entry that is
  // missing, one whose flag is off, and bound ones with a blank, a missing or a padded value.
  void credentialDisplay_data() {
    QTest::addColumn<std::optional<CredentialBindingDto>>("entry");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("action");
    QTest::newRow("absent") << std::optional<CredentialBindingDto>() << QStringLiteral("未绑定")
                            << QStringLiteral("去绑定");
    // The flag decides, not the value: an entry that carries an address but is not bound still
    // reads as unbound.
    QTest::newRow("not bound") << std::optional(CredentialBindingDto{false, QStringLiteral("ab***@x.com")})
                               << QStringLiteral("未绑定") << QStringLiteral("去绑定");
    // A value of blanks only counts as no value, so the general word for bound stands in its
    // place.
    QTest::newRow("bound, blank value") << std::optional(CredentialBindingDto{true, QStringLiteral("  ")})
                                        << QStringLiteral("已绑定") << QStringLiteral("换绑");
    QTest::newRow("bound, no value") << std::optional(CredentialBindingDto{true, std::nullopt})
                                     << QStringLiteral("已绑定") << QStringLiteral("换绑");
    // Blanks around the value are trimmed before it is shown.
    QTest::newRow("bound") << std::optional(CredentialBindingDto{true, QStringLiteral(" 138****0002 ")})
                           << QStringLiteral("138****0002") << QStringLiteral("换绑");
  }
  void credentialDisplay() {
    QFETCH(std::optional<CredentialBindingDto>, entry);
    QFETCH(QString, value);
    QFETCH(QString, action);
    const AccountCredentialDisplay display = AccountSecurityViewModel::displayFor(entry);
    QCOMPARE(display.value, value);
    QCOMPARE(display.action, action);
    // The action text for replacing a binding appears in the bound rows alone, so it doubles as
    // the expected flag and saves a column.
    QCOMPARE(display.bound, action == QStringLiteral("换绑"));
  }

  // The server's state shows; a later failure sets the error and keeps the state; a success without data shows
  // both entries unbound.
  void securityLoadKeepsTheLastStateOnFailure() {
    Fixture fixture;
    AccountSecurityViewModel model(fixture.repository);
    runTask(model.load());
    QCOMPARE(model.email().value, QStringLiteral("ab***@x.com"));
    QCOMPARE(model.phone().action, QStringLiteral("去绑定"));
    QVERIFY(!model.error());

    // An envelope with a code other than success: its message becomes the error word for word.
    fixture.backend.scriptOnce("GET", kCredentials,
                               ScriptedResponse::envelope(QJsonValue::Null, 5001, QStringLiteral("服务繁忙")));
    runTask(model.load());
    QCOMPARE(model.error(), std::optional(QStringLiteral("服务繁忙")));
    QVERIFY(!model.isLoading());
    // The address from the first load is still there, because a failed load does not touch the
    // entries.
    QCOMPARE(model.email().value, QStringLiteral("ab***@x.com"));

    // A bare array is not an envelope and brings no message, so the model falls back to its own
    // text.
    fixture.backend.scriptOnce("GET", kCredentials, ScriptedResponse::json(QJsonArray{1}));
    runTask(model.load());
    QCOMPARE(model.error(), std::optional(QStringLiteral("凭据加载失败")));

    // Null data in a successful envelope is an answer, not a failure: it clears the error left by
    // the load before and replaces the kept address.
    fixture.backend.scriptOnce("GET", kCredentials, ScriptedResponse::envelope(QJsonValue::Null));
    runTask(model.load());
    QVERIFY(!model.error());
    QCOMPARE(model.email().value, QStringLiteral("未绑定"));
  }

  // Too short or differing texts send nothing; the password goes sealed, exactly as typed.
  void changePasswordChecksThenSendsSealed() {
    Fixture fixture;
    ChangePasswordViewModel model(fixture.repository);
    // With both fields empty there is nothing to submit.
    QVERIFY(!model.canSubmit());
    model.updatePassword(QStringLiteral("12345"));
    model.updateConfirmPassword(QStringLiteral("12345"));
    // Five characters are too few, yet submitting is possible: the length is checked inside
    // submit(), which then explains the rule instead of leaving a dead button.
    QVERIFY(model.canSubmit());
    QVERIFY(!runTask(model.submit()));
    QCOMPARE(model.error(), std::optional(QStringLiteral("请确认密码一致且不少于 6 位")));
    // Editing either text removes the old error. The two now differ, with 12345 against 123456.
    model.updateConfirmPassword(QStringLiteral("123456"));
    QVERIFY(!model.error());
    // This text is long enough but does not match the confirmation 123456, so the second refusal
    // comes from the comparison alone.
    model.updatePassword(QStringLiteral("new pass "));
    QVERIFY(!runTask(model.submit()));
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/users/me/password")).isEmpty());

    // The blank at the end is part of the password. If the model trimmed it, the comparison with
    // the stored password below would fail.
    model.updateConfirmPassword(QStringLiteral("new pass "));
    QVERIFY(runTask(model.submit()));
    const QList<RecordedRequest> requests = fixture.backend.requestsTo(QStringLiteral("/api/v1/users/me/password"));
    // Exactly one request: the two refused attempts before it never reached the backend.
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests[0].sealed);
    QCOMPARE(requests[0].json().toObject().value(QStringLiteral("enc")).toString(), QStringLiteral("A256GCM"));
    // Looks at the raw body as it travelled, where the typed text must not be readable.
    QVERIFY(!requests[0].body.contains("new pass"));
    QCOMPARE(fixture.account().password, QStringLiteral("new pass "));

    // Neither field is set again after the successful change, and this submit still reaches the
    // server, so the model keeps both texts.
    fixture.backend.scriptOnce("PATCH", QStringLiteral("/api/v1/users/me/password"),
                               ScriptedResponse::envelope(QJsonValue::Null, 2004, QStringLiteral("密码过于简单")));
    QVERIFY(!runTask(model.submit()));
    QCOMPARE(model.error(), std::optional(QStringLiteral("密码过于简单")));
    // Again an answer without an envelope, which gives the model's general text instead of a
    // server message.
    fixture.backend.scriptOnce("PATCH", QStringLiteral("/api/v1/users/me/password"),
                               ScriptedResponse::json(QJsonArray{1}));
    QVERIFY(!runTask(model.submit()));
    QCOMPARE(model.error(), std::optional(QStringLiteral("密码保存失败，请稍后重试")));
    // The saving flag must fall on failures as well, or the form would stay locked.
    QVERIFY(!model.isSaving());
  }

  // The phone column picks which rule applies. A mobile number has eleven digits, and 12012345678
  // fails on its second digit alone; an e-mail address needs an at sign and more than one letter
  // after the last dot.
  void bindingIdentifierRules_data() {
    QTest::addColumn<bool>("phone");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("valid");
    // The blanks around the number do not count against it.
    QTest::newRow("mobile") << true << QStringLiteral(" 13912345678 ") << true;
    QTest::newRow("second digit 2") << true << QStringLiteral("12012345678") << false;
    QTest::newRow("ten digits") << true << QStringLiteral("1391234567") << false;
    QTest::newRow("e-mail") << false << QStringLiteral("new.mail+x@tovan.test") << true;
    QTest::newRow("one-letter domain end") << false << QStringLiteral("a@b.c") << false;
    QTest::newRow("no at") << false << QStringLiteral("tovan.test") << false;
  }
  void bindingIdentifierRules() {
    QFETCH(bool, phone);
    QFETCH(QString, identifier);
    QFETCH(bool, valid);
    Fixture fixture;
    CredentialBindingViewModel model(
        fixture.repository, phone ? CredentialBindingType::phone : CredentialBindingType::email, false, &fixture.clock);
    model.updateIdentifier(identifier);
    // Only digits are kept and at most six of them: 12 34-56 78 becomes 12345678 and is cut to
    // 123456.
    model.updateCode(QStringLiteral("12 34-56 78"));
    QCOMPARE(model.code(), QStringLiteral("123456"));
    QCOMPARE(model.canSendCode(), valid);
    // The code is already complete here, so the identifier alone decides whether submitting is
    // possible.
    QCOMPARE(model.canSubmit(), valid);
  }

  // A code is requested sealed and counts down 60 s; a wrong code shows the server's message; the right one
  // binds and answers the updated user.
  void bindingSendsCodeCountsDownAndBinds() {
    Fixture fixture;
    // With true as the third argument the title speaks of replacing the number.
    CredentialBindingViewModel model(fixture.repository, CredentialBindingType::phone, true, &fixture.clock);
    QCOMPARE(model.title(), QStringLiteral("换绑手机号"));
    model.updateIdentifier(QStringLiteral(" 13912345678 "));
    runTask(model.sendCode());
    QVERIFY(!model.error());
    QCOMPARE(model.secondsLeft(), 60);
    QVERIFY(!model.canSendCode());
    const RecordedRequest sent =
        fixture.backend.requestsTo(QStringLiteral("/api/v1/account/credentials/verification-codes")).constLast();
    QVERIFY(sent.sealed);
    // The opened content holds the trimmed number, although it was typed with blanks on both
    // sides.
    QCOMPARE(sent.opened, (QJsonObject{{QStringLiteral("type"), QStringLiteral("phone")},
                                       {QStringLiteral("identifier"), QStringLiteral("13912345678")}}));
    // The clock counts in milliseconds, so 1000 takes the countdown from 60 to 59.
    fixture.clock.advance(1000);
    QCOMPARE(model.secondsLeft(), 59);
    // Typing another number does not restart or end the countdown, so changing the text is no way
    // around the waiting time.
    model.updateIdentifier(QStringLiteral("13912345679"));
    QCOMPARE(model.secondsLeft(), 59);
    // Together with the first second this makes 60000 ms, the whole countdown.
    fixture.clock.advance(59000);
    QCOMPARE(model.secondsLeft(), 0);
    QVERIFY(model.canSendCode());

    // Six digits pass the local check, so the refusal and its text come from the server.
    model.updateCode(QStringLiteral("000000"));
    QVERIFY(!runTask(model.submit()));
    QCOMPARE(model.error(), std::optional(QStringLiteral("验证码错误或已过期")));
    model.updateCode(FakeAuthService::verificationCode());
    // A new code removes the error of the last attempt.
    QVERIFY(!model.error());
    const std::optional<AuthUser> user = runTask(model.submit());
    QVERIFY(user);
    // The number bound is the one in the field at the time of submitting, ending in 9, not the
    // earlier one ending in 8.
    QCOMPARE(user->phone, std::optional(QStringLiteral("13912345679")));
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/account/credentials/phone")).constLast().sealed);

    // An answer that cannot be read yields no user, and the fallback text names the phone number
    // as the thing that failed.
    fixture.backend.scriptOnce("PUT", QStringLiteral("/api/v1/account/credentials/phone"),
                               ScriptedResponse::json(QJsonArray{1}));
    QVERIFY(!runTask(model.submit()));
    QCOMPARE(model.error(), std::optional(QStringLiteral("手机号绑定失败，请稍后重试")));
  }

  // An e-mail keeps up to two characters of its local part and the whole domain. Without a usable
  // at sign, the text is cut to its first two characters and three stars. A phone number of eleven
  // digits keeps its first three and last four.
  void cancellationMasks_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("e-mail") << "email"
                            << "abcdef@x.com"
                            << "ab***@x.com";
    QTest::newRow("one-letter local part") << "email"
                                           << "a@x.com"
                                           << "a***@x.com";
    // With nothing before the at sign there is no local part to mask, so the text is treated as a
    // plain one: its first two characters are @x.
    QTest::newRow("leading at") << "email"
                                << "@x.com"
                                << "@x***";
    // Nothing follows the at sign, so it is dropped with the rest after ab.
    QTest::newRow("trailing at") << "email"
                                 << "abc@"
                                 << "ab***";
    QTest::newRow("no at") << "email"
                           << "abc"
                           << "ab***";
    QTest::newRow("eleven digits") << "phone"
                                   << "13800000002"
                                   << "138****0002";
    // Showing the first three and last four of six digits would give the whole number away, so a
    // short one keeps two digits.
    QTest::newRow("six digits") << "phone"
                                << "123456"
                                << "12***";
  }
  void cancellationMasks() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(kind == QStringLiteral("email") ? AccountCancellationViewModel::maskEmail(text)
                                             : AccountCancellationViewModel::maskPhone(text),
             masked);
  }

  // E-mail is preferred when both are bound, phone is taken when it is the only one, and with
  // neither there is no selection but an error that says so.
  void cancellationSelectsTheBoundCredential_data() {
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<std::optional<QString>>("phone");
    QTest::addColumn<std::optional<QString>>("selected");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::newRow("both") << std::optional(QStringLiteral("abcdef@x.com"))
                          << std::optional(QStringLiteral("13800000002")) << std::optional(QStringLiteral("email"))
                          << std::optional<QString>();
    QTest::newRow("phone only") << std::optional<QString>() << std::optional(QStringLiteral("13800000002"))
                                << std::optional(QStringLiteral("phone")) << std::optional<QString>();
    QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << std::optional<QString>()
                             << std::optional(QStringLiteral("当前账号未绑定可用的验证方式"));
  }
  void cancellationSelectsTheBoundCredential() {
    QFETCH(std::optional<QString>, email);
    QFETCH(std::optional<QString>, phone);
    QFETCH(std::optional<QString>, selected);
    QFETCH(std::optional<QString>, error);
    // The account is made with the plain values of the row, while the state below shows the
    // address masked.
    Fixture fixture(email, phone);
    AccountCancellationViewModel model(fixture.repository, &fixture.clock);
    runTask(model.loadCredentials());
    const AccountCancellationState& state = model.state();
    QCOMPARE(state.selectedType, selected);
    QCOMPARE(state.errorMessage, error);
    QCOMPARE(state.email.value, email ? QStringLiteral("ab***@x.com") : QStringLiteral("暂未绑定"));
    QCOMPARE(state.phone.bound, phone.has_value());
    QVERIFY(!state.isLoading);
  }

  // The server's countdown runs; switching the credential ends it and withdraws code and acknowledgement; a
  // wrong code is refused with 422 and kept; the right one answers the result.
  void cancellationCountsDownSwitchesAndSubmits() {
    Fixture fixture(QStringLiteral("abcdef@x.com"), QStringLiteral("13800000002"));
    AccountCancellationViewModel model(fixture.repository, &fixture.clock);
    runTask(model.loadCredentials());
    runTask(model.sendCode());
    // The waiting time comes from the server's answer, not from the model.
    QCOMPARE(model.state().resendSeconds, 60);
    QVERIFY(!model.state().isSending);
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/account/cancellation/verification-codes"))
                .constLast()
                .sealed);
    fixture.clock.advance(2000);
    QCOMPARE(model.state().resendSeconds, 58);
    // Cleaned as in the binding form: 12-34 5678 gives 12345678, cut to 123456.
    model.updateCode(QStringLiteral("12-34 5678"));
    model.setAcknowledged(true);
    QCOMPARE(model.state().code, QStringLiteral("123456"));
    QVERIFY(model.state().canRequestConfirmation());

    model.selectCredential(QStringLiteral("phone"));
    QCOMPARE(model.state().resendSeconds, 0);
    QCOMPARE(model.state().code, QString());
    QVERIFY(!model.state().isAcknowledged);
    // Five more seconds change nothing, which shows that the old countdown was stopped and not
    // merely set to 0.
    fixture.clock.advance(5000);
    QCOMPARE(model.state().resendSeconds, 0);

    model.updateCode(QStringLiteral("000000"));
    model.setAcknowledged(true);
    QVERIFY(!runTask(model.submit()));
    QVERIFY(model.state().hasVerificationError);
    QCOMPARE(model.state().errorMessage, std::optional(QStringLiteral("验证码错误或已过期")));
    // The refused code stays in the field so that the user can correct it.
    QCOMPARE(model.state().code, QStringLiteral("000000"));
    // Seven digits are cut to 000000, the same code as before, and the error still goes: any edit
    // clears it, not only one that changes the code.
    model.updateCode(QStringLiteral("0000001"));
    QVERIFY(!model.state().hasVerificationError);

    model.updateCode(FakeAuthService::verificationCode());
    const std::optional<AccountCancellationResult> result = runTask(model.submit());
    QVERIFY(result);
    QCOMPARE(result->status, QStringLiteral("pending"));
    const RecordedRequest submitted =
        fixture.backend.requestsTo(QStringLiteral("/api/v1/account/cancellation")).constLast();
    QVERIFY(submitted.sealed);
    // The request names the credential selected last, not the e-mail selected by loading.
    QCOMPARE(submitted.opened.value(QStringLiteral("credential_type")).toString(), QStringLiteral("phone"));
    // The refused attempt left no cancellation behind; only the accepted one counts.
    QCOMPARE(fixture.auth.cancellations().size(), 1);
  }

  // A code request that ends after the user switched leaves the state alone; a countdown of 0 allows another
  // request at once.
  void cancellationCodeAnswerForAnotherCredentialIsDropped() {
    Fixture fixture(QStringLiteral("abcdef@x.com"), QStringLiteral("13800000002"));
    AccountCancellationViewModel model(fixture.repository, &fixture.clock);
    runTask(model.loadCredentials());
    const QString path = QStringLiteral("/api/v1/account/cancellation/verification-codes");
    // The gate holds the answer back, so the switch can happen while the request is under way.
    auto gate = std::make_shared<AsyncGate>();
    ScriptedResponse held =
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("credential_type"), QStringLiteral("email")},
                                               {QStringLiteral("expires_at"), QStringLiteral("2026-01-01T00:10:00Z")},
                                               {QStringLiteral("resend_after_seconds"), 60}});
    held.hold = gate;
    fixture.backend.scriptOnce("POST", path, held);
    // The task is started but not awaited. It sets its sending flag before it first waits, so the
    // flag can be checked on the next line.
    auto sending = model.sendCode();
    QVERIFY(model.state().isSending);
    model.selectCredential(QStringLiteral("phone"));
    // The switch itself ends the sending state, so the newly selected credential need not wait for
    // the old request.
    QVERIFY(!model.state().isSending);
    gate->open();
    // The task is still run to its end after the switch; only then does the check for 0 prove that
    // the 60 seconds in its answer were ignored.
    runTask(std::move(sending));
    QCOMPARE(model.state().resendSeconds, 0);
    QCOMPARE(model.state().selectedType, std::optional(QStringLiteral("phone")));

    // A waiting time below zero is taken as 0, so -5 starts no countdown.
    fixture.backend.scriptOnce(
        "POST", path,
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("credential_type"), QStringLiteral("phone")},
                                               {QStringLiteral("expires_at"), QStringLiteral("2026-01-01T00:10:00Z")},
                                               {QStringLiteral("resend_after_seconds"), -5}}));
    runTask(model.sendCode());
    QCOMPARE(model.state().resendSeconds, 0);
    QVERIFY(!model.state().isSending);
  }
};

// The view models need an event loop but no windows, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(AccountSecurityViewModelsTest)
#include "tst_account_security_view_models.moc"
