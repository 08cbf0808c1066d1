/*
 * Checks how a login is split between two stores: the record goes into the preferences with an
 * empty token, and the token itself into the credential store. Reading joins the two again,
 * removes records it cannot use, and moves a token found in the record to the credential store.
 * Tests put values straight into either store, or make the credential store fail, and then look at
 * what both hold after save, read or clear. The order of those calls matters, because a failed
 * removal leaves a marker that later calls act on.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "core/json/json_text.h"
#include "core/storage/credential_keys.h"
#include "core/storage/preference_store.h"
#include "features/auth/data/preferences_auth_local_store.h"
#include "in_memory_credential_store.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Gives equal records for equal tokens, so a test can compare what it reads with a second call.
// Nickname, avatar and phone stay unset.
PersistedAuthState login(const QString& token = QStringLiteral("secret-token")) {
  UserDto user;
  user.id = QStringLiteral("u1");
  user.displayName = QStringLiteral("小满");
  user.email = QStringLiteral("m@tovan.test");
  user.presence = QStringLiteral("online");
  user.createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
  return {token, user, 2, QStringLiteral("签名"), true};
}

QString jsonText(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson()); }
QString jsonText(const JsonObject& object) { return QString::fromUtf8(toJsonText(object)); }
QJsonObject qtObject(const JsonObject& object) { return JsonValue(object).toQJsonValue().toObject(); }

struct Fixture {
  // The members are built in the order they are declared: the directory supplies the database
  // path, and the store keeps pointers to the two objects before it. They are destroyed in
  // reverse, so the store goes first.
  Fixture() : preferences(dir.filePath(QStringLiteral("preferences.sqlite"))), store(&preferences, &credentials) {}

  std::optional<QString> stored() const { return preferences.getString(PreferencesAuthLocalStore::kStorageKey); }
  QJsonObject storedJson() const { return QJsonDocument::fromJson(stored().value_or(QString()).toUtf8()).object(); }
  // Looks into the map directly and not through the store's interface, so it still answers while
  // the store is set to fail.
  std::optional<QString> protectedToken() const {
    return credentials.entries.contains(authAccessTokenCredentialKey())
               ? std::optional(credentials.entries.value(authAccessTokenCredentialKey()))
               : std::nullopt;
  }

  QTemporaryDir dir;
  PreferenceStore preferences;
  InMemoryCredentialStore credentials;
  PreferencesAuthLocalStore store;
};

}  // namespace

class PreferencesAuthLocalStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void tokenLivesOnlyInTheCredentialStore() {
    Fixture fixture;
    runTask(fixture.store.save(login()));
    // The key stays with an empty text instead of being left out, because a record without a token
    // key is unreadable.
    QCOMPARE(fixture.storedJson().value(QStringLiteral("token")).toString(), QString());
    // Stored in the order the record lists its keys, the user's keys too.
    QCOMPARE(*fixture.stored(),
             QStringLiteral(R"({"token":"","user":{"id":"u1","display_name":"小满","email":"m@tovan.test",)"
                            R"("phone":null,"presence":"online","onboarding_required":false,)"
                            R"("created_at":"2024-05-01T08:00:00.000Z"},"avatar_index":2,"signature":"签名",)"
                            R"("password_set":true})"));
    QVERIFY(!fixture.stored()->contains(QStringLiteral("secret-token")));
    QCOMPARE(fixture.protectedToken(), std::optional<QString>(QStringLiteral("secret-token")));
    QCOMPARE(runTask(fixture.store.read()), std::optional(login()));

    // Both halves have to go: a token left behind would outlive the login it belongs to.
    runTask(fixture.store.clear());
    QVERIFY(!fixture.stored());
    QVERIFY(!fixture.protectedToken());
    QCOMPARE(runTask(fixture.store.read()), std::nullopt);
  }

  void unreadableValuesAreRemoved_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("a list") << QStringLiteral("[]");
    QTest::newRow("not JSON") << QStringLiteral("{");
    QJsonObject noFlag = qtObject(login().toJson());
    noFlag.remove(QStringLiteral("password_set"));
    QTest::newRow("no password flag") << jsonText(noFlag);
    QJsonObject badUser = qtObject(login().toJson());
    QJsonObject user = badUser.value(QStringLiteral("user")).toObject();
    user.insert(QStringLiteral("created_at"), QStringLiteral("soon"));
    // The nested object is a copy, so the changed user has to be put back.
    badUser.insert(QStringLiteral("user"), user);
    QTest::newRow("unreadable created_at") << jsonText(badUser);
    // Neither the JSON nor the credential store holds a token.
    QTest::newRow("no token anywhere") << jsonText(login(QString()).toJson());
  }

  void unreadableValuesAreRemoved() {
    QFETCH(QString, value);
    Fixture fixture;
    // Written past save(), which would not produce such values.
    QVERIFY(fixture.preferences.write(PreferencesAuthLocalStore::kStorageKey, value));
    QCOMPARE(runTask(fixture.store.read()), std::nullopt);
    // Removing the entry keeps a broken record from being read again at each start.
    QVERIFY(!fixture.preferences.containsKey(PreferencesAuthLocalStore::kStorageKey));
  }

  // A login an older version stored with its token in clear is moved into the protected form when read.
  void clearTokenIsRewrittenWhenRead() {
    Fixture fixture;
    QVERIFY(fixture.preferences.write(PreferencesAuthLocalStore::kStorageKey,
                                      jsonText(login(QStringLiteral("old")).toJson())));
    // Both places hold a token. The one in the record wins and overwrites "stale", since a record
    // saved in the protected form would have an empty token.
    fixture.credentials.entries.insert(authAccessTokenCredentialKey(), QStringLiteral("stale"));
    QCOMPARE(runTask(fixture.store.read())->token, QStringLiteral("old"));
    QCOMPARE(fixture.storedJson().value(QStringLiteral("token")).toString(), QString());
    QCOMPARE(fixture.protectedToken(), std::optional<QString>(QStringLiteral("old")));
    // The record's token is empty by now, so this read shows that the credential store alone can
    // supply it.
    QCOMPARE(runTask(fixture.store.read())->token, QStringLiteral("old"));
  }

  // A keyring that is locked or not running yet at start says nothing about the login: this run starts
  // signed out and the next start reads the login again.
  void keyringReadFailureKeepsTheLogin() {
    Fixture fixture;
    runTask(fixture.store.save(login()));
    fixture.credentials.failing = true;
    QCOMPARE(runTask(fixture.store.read()), std::nullopt);
    // A failed read is not the same as a missing token: with an empty credential store the record
    // would have been removed, as in the last row above.
    QVERIFY(fixture.stored());
    fixture.credentials.failing = false;
    QCOMPARE(runTask(fixture.store.read()), std::optional(login()));
  }

  // Signing out completes locally when the keyring refuses the removal; the removal is retried at the next
  // start until it succeeds, and a later login is not affected by it.
  void failedTokenRemovalIsRetriedAtTheNextStart() {
    Fixture fixture;
    runTask(fixture.store.save(login()));
    fixture.credentials.failing = true;
    runTask(fixture.store.clear());
    QVERIFY(!fixture.stored());
    // The token is still there, so clear() must have left a note that its removal is pending; the
    // entry in the preferences is already gone.
    QVERIFY(fixture.protectedToken());

    // This read stands for the next start. The removal is tried again and fails again, which must
    // neither raise an error nor drop the marker.
    QCOMPARE(runTask(fixture.store.read()), std::nullopt);
    QVERIFY(fixture.protectedToken());
    fixture.credentials.failing = false;
    // With the credential store working, the same call removes the token and then the marker, so
    // later reads have nothing left to retry.
    QCOMPARE(runTask(fixture.store.read()), std::nullopt);
    QVERIFY(!fixture.protectedToken());
    QVERIFY(!fixture.preferences.containsKey(PreferencesAuthLocalStore::kTokenRemovalPendingKey));

    // Leaves a removal pending and then signs in again. Saving has to cancel it, or the next read
    // would delete the token "next" as if it were the old one.
    fixture.credentials.failing = true;
    runTask(fixture.store.clear());
    fixture.credentials.failing = false;
    runTask(fixture.store.save(login(QStringLiteral("next"))));
    QCOMPARE(runTask(fixture.store.read())->token, QStringLiteral("next"));
    QCOMPARE(fixture.protectedToken(), std::optional<QString>(QStringLiteral("next")));
  }

  // Without a usable credential store the login lasts for this run only; no token is ever written in clear.
  void withoutCredentialStoreNothingIsKeptInClear() {
    Fixture fixture;
    fixture.credentials.failing = true;
    QVERIFY(fixture.preferences.write(PreferencesAuthLocalStore::kStorageKey,
                                      jsonText(login(QStringLiteral("old")).toJson())));
    // The token cannot be moved into the credential store, so it is handed out once and the record
    // that held it in clear is erased. The login works now but is gone at the next start.
    QCOMPARE(runTask(fixture.store.read())->token, QStringLiteral("old"));
    QVERIFY(!fixture.stored());

    runTask(fixture.store.save(login()));
    // Without a place for the token the whole record is dropped; a record with an empty token
    // would be useless on reading.
    QVERIFY(!fixture.stored());
    runTask(fixture.store.clear());

    // A null credential store is allowed and treated like one that fails: saving keeps nothing,
    // and reading finds no login.
    PreferencesAuthLocalStore none(&fixture.preferences, nullptr);
    runTask(none.save(login()));
    QVERIFY(!fixture.stored());
    QCOMPARE(runTask(none.read()), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(PreferencesAuthLocalStoreTest)
#include "tst_preferences_auth_local_store.moc"
