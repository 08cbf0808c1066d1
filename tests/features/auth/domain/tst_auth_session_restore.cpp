/*
 * Checks how a stored login is restored at start-up and how a session is turned into the state and
 * profile of a signed-in user. Restoring goes through AuthSessionRestoreCoordinator, whose loader
 * asks a fake backend for the current user with the stored token. The result holds either a
 * restored state or a failure reason, plus a flag that tells the caller whether to delete the
 * stored login. One backend serves the whole class, so its recorded requests carry over from test
 * to test.
 */
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>

#include "core/json/json_value.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/domain/auth_session_restore_coordinator.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

// Makes the enum usable as a column type in the data tables. The macro has to stand at global
// scope, outside the namespaces.
Q_DECLARE_METATYPE(AuthSessionRestoreFailureReason)

namespace {

// The user has neither e-mail nor phone, so sessionFor() alone decides which of them a session
// carries.
UserDto storedUser() {
  UserDto user;
  user.id = QStringLiteral("u1");
  user.displayName = QStringLiteral("旧名字");
  user.presence = QStringLiteral("offline");
  user.createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
  return user;
}

// Compared as a whole after a restore, so a change to the token, the signature or another field
// besides the user is noticed.
const PersistedAuthState kStored{QStringLiteral("t-1"), storedUser(), 4, QStringLiteral("我的签名"), false};

// The parameters are taken by value because a coroutine keeps its own copies in its frame.
// References could dangle once the call is suspended at co_await.
QCoro::Task<AuthUser> loadFrom(QString baseUrl, QString token) {
  const auto repository = AuthRepository::create(HttpClientFactory(ApiConfig::resolve(baseUrl)).create(token));
  co_return co_await repository->getCurrentUser();
}

AuthSession sessionFor(std::optional<QString> email, std::optional<QString> phone) {
  AuthUser user = AuthUser::fromDto(storedUser());
  user.email = std::move(email);
  user.phone = std::move(phone);
  return {QStringLiteral("t"), user, false};
}

}  // namespace

class AuthSessionRestoreTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  FakeBackend m_backend;
  std::optional<ScopedApiDeployment> m_deployment;

  AuthSessionRestoreResult restore(std::optional<PersistedAuthState> stored, const QString& baseUrl) {
    // The lambda is no coroutine itself: it only calls loadFrom(), which copies what it needs, so
    // the returned task does not depend on the lambda's captures.
    const AuthSessionRestoreCoordinator coordinator([baseUrl](QString token) { return loadFrom(baseUrl, token); });
    return runTask(coordinator.restore(std::move(stored)));
  }

 private Q_SLOTS:
  void initTestCase() {
    PreferenceStore::setInstance(new PreferenceStore(m_dir.filePath(QStringLiteral("preferences.sqlite"))));
    m_backend.start();
    m_deployment.emplace();
  }

  void cleanupTestCase() { PreferenceStore::setInstance(nullptr); }

  void nothingStoredAsksNothing() {
    // Requests of other tests would otherwise make the check for an empty list fail.
    m_backend.clearRequests();
    const AuthSessionRestoreResult result = restore(std::nullopt, m_backend.baseUrl());
    QCOMPARE(result.failureReason, std::optional(AuthSessionRestoreFailureReason::noCredentials));
    QVERIFY(!result.clearStored);
    QVERIFY(m_backend.requests().isEmpty());
  }

  void aValidLoginTakesTheServersUser() {
    // The answer is the stored user with only the name changed, so a new name in the result can
    // only have come from the server.
    QJsonObject user = JsonValue(storedUser().toJson()).toQJsonValue().toObject();
    user.insert(QStringLiteral("display_name"), QStringLiteral("新名字"));
    m_backend.script("GET", QStringLiteral("/api/v1/auth/me"), ScriptedResponse::envelope(user));
    const AuthSessionRestoreResult result = restore(kStored, m_backend.baseUrl());
    QVERIFY(!result.failureReason);
    QVERIFY(!result.clearStored);
    QCOMPARE(result.restoredState->user.displayName, QStringLiteral("新名字"));
    // With the old user put back, the restored state must equal the stored one, which shows that
    // nothing but the user was replaced.
    QCOMPARE(result.restoredState->copyWith(std::nullopt, storedUser()), kStored);
    QCOMPARE(m_backend.requests().constLast().header("authorization"), QByteArrayLiteral("Bearer t-1"));
  }

  // Only a 401 whose code is 1402 or 1403 ends the stored login. All other failures count as
  // unavailable and keep it, so a passing server problem does not sign the user out.
  void failuresAreClassified_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<AuthSessionRestoreFailureReason>("reason");
    QTest::addColumn<bool>("clearStored");
    QTest::addColumn<QString>("message");
    using R = AuthSessionRestoreFailureReason;
    QTest::newRow("expired") << 401 << QByteArray(R"({"code":1402,"message":"登录已过期"})") << R::expired << true
                             << QStringLiteral("登录已过期");
    // The code comes as a string here and as a number in the row above; both forms must be
    // understood.
    QTest::newRow("replaced") << 401 << QByteArray(R"({"code":"1403","message":"已在别处登录"})") << R::replaced << true
                              << QStringLiteral("已在别处登录");
    // The answer names the reason even when its message is blank; the caller then shows its own text.
    QTest::newRow("replaced, blank message")
        << 401 << QByteArray(R"({"code":1403,"message":""})") << R::replaced << true << QString();
    // The code may also sit inside an "error" object.
    QTest::newRow("nested replaced") << 401 << QByteArray(R"({"error":{"code":1403}})") << R::replaced << true
                                     << QString();
    // The same code without status 401 is no verdict on the login, so nothing is cleared.
    QTest::newRow("1403 without 401") << 403 << QByteArray(R"({"code":1403,"message":"禁止"})") << R::unavailable
                                      << false << QStringLiteral("禁止");
    // The body is not JSON, so the message is a fixed text instead of one from the server.
    QTest::newRow("server error") << 500 << QByteArray("oops") << R::unavailable << false
                                  << QStringLiteral("服务器返回了异常响应。");
    QTest::newRow("refusing envelope") << 200 << QByteArray(R"({"code":3001,"message":"账号已冻结"})") << R::unavailable
                                       << false << QStringLiteral("账号已冻结");
    QTest::newRow("malformed success") << 200 << QByteArray(R"({"code":0,"data":{"id":1}})") << R::unavailable << false
                                       << QStringLiteral("<none>");
  }

  void failuresAreClassified() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(AuthSessionRestoreFailureReason, reason);
    QFETCH(bool, clearStored);
    QFETCH(QString, message);
    m_backend.script("GET", QStringLiteral("/api/v1/auth/me"), ScriptedResponse{status, body});
    const AuthSessionRestoreResult result = restore(kStored, m_backend.baseUrl());
    QVERIFY(!result.restoredState);
    QCOMPARE(result.failureReason, std::optional(reason));
    QCOMPARE(result.clearStored, clearStored);
    if (message == QStringLiteral("<none>")) {
      QVERIFY(!result.message);
    } else {
      QCOMPARE(result.message.value_or(QString()), message);
    }
  }

  void unreachableServerKeepsTheLogin() {
    // Listening for a moment makes the system pick a free port. After close() nothing answers
    // there, so the connection is refused without relying on a fixed port number.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const AuthSessionRestoreResult result = restore(kStored, nowhere);
    QCOMPARE(result.failureReason, std::optional(AuthSessionRestoreFailureReason::unavailable));
    QVERIFY(!result.clearStored);
  }

  void authenticatedUserFromSession() {
    // The second argument selects the default signature, as the two calls with true and false
    // show. The session has both e-mail and phone, and the e-mail wins for the account name and
    // the avatar.
    const AuthenticatedUser created = AuthController::authenticatedUserFromSession(
        sessionFor(QStringLiteral("m@tovan.test"), QStringLiteral("138")), true);
    QCOMPARE(created.state.signature, QStringLiteral("新空间已开启，欢迎来找我聊天。"));
    QVERIFY(created.state.passwordSet);
    QCOMPARE(created.state.token, QStringLiteral("t"));
    QCOMPARE(created.profile.name, QStringLiteral("旧名字"));
    QCOMPARE(created.profile.account, QStringLiteral("m@tovan.test"));
    QCOMPARE(created.profile.avatarIndex, created.state.avatarIndex);
    QCOMPARE(created.state.avatarIndex, AuthController::avatarIndexFor(QStringLiteral("m@tovan.test")));

    // Without an e-mail the avatar is derived from the phone number, and with neither from the
    // empty text.
    const AuthenticatedUser returning =
        AuthController::authenticatedUserFromSession(sessionFor(std::nullopt, QStringLiteral("13800000002")), false);
    QCOMPARE(returning.state.signature, QStringLiteral("今天也想把聊天、朋友和智能体都整理得刚刚好。"));
    QCOMPARE(returning.state.avatarIndex, AuthController::avatarIndexFor(QStringLiteral("13800000002")));
    QCOMPARE(
        AuthController::authenticatedUserFromSession(sessionFor(std::nullopt, std::nullopt), false).state.avatarIndex,
        AuthController::avatarIndexFor(QString()));
  }

  // The index is stored at sign-in, so it only has to be fixed for a given text: these values hold on every
  // run and platform (32-bit FNV-1a of the UTF-8 bytes, modulo 6).
  void avatarIndexIsStable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    // With no bytes to mix in, the hash stays at the FNV offset basis 2166136261, and that modulo
    // 6 is 1.
    QTest::newRow("empty") << QString() << 1;
    // The hash of this one byte is 0xE40C292C, or 3826002220, which leaves 4 modulo 6.
    QTest::newRow("a") << QStringLiteral("a") << 4;
    QTest::newRow("e-mail") << QStringLiteral("xiaoman@tovan.test") << 4;
    // Each of the two characters takes three bytes in UTF-8, so this row would notice hashing by
    // UTF-16 unit instead.
    QTest::newRow("chinese") << QStringLiteral("小满") << 1;
  }

  void avatarIndexIsStable() {
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(AuthController::avatarIndexFor(text), index);
  }
};

QTEST_GUILESS_MAIN(AuthSessionRestoreTest)
#include "tst_auth_session_restore.moc"
