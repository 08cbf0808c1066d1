/*
 * Runs the reset of local data against a temporary sandbox and checks both what disappears and
 * what must survive. A fixture supplies a real preference store, an in-memory credential store and
 * callbacks that direct the service to folders of the sandbox. The tests fix the order of the
 * work: preferences go first, then the access token, and only then files and the image cache, with
 * a failure ending the run. Symbolic links are planted throughout, since following one would
 * delete files outside the application's folders. The last test covers the creation of the
 * temporary folder itself.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

#include "core/storage/app_local_paths.h"
#include "core/storage/credential_keys.h"
#include "core/storage/local_app_data_reset_service.h"
#include "core/storage/preference_store.h"
#include "in_memory_credential_store.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Creates the parent folders as needed. The file is closed on return, so its content is on disk
// before the reset runs.
void plant(const QString& path, const QByteArray& content = QByteArrayLiteral("x")) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

bool exists(const QString& path) {
  const QFileInfo info(path);
  // QFileInfo::exists follows links and is false for a dangling one. The second test keeps a
  // leftover link from passing as removed.
  return info.exists() || info.isSymLink();
}

// A sandbox with the three places the reset touches and a folder outside them that must survive.
struct Fixture {
  Fixture() : prefs(root.filePath(QStringLiteral("prefs.sqlite"))) {
    // The keys cover sign-in, device, debug settings and another account, because the reset has to
    // empty the store and not just the current user's part.
    prefs.write(QStringLiteral("auth.persisted_state"), QStringLiteral("{}"));
    prefs.write(QStringLiteral("device.installation_instance_id"), QStringLiteral("device"));
    prefs.write(QStringLiteral("dev_debug.base_url"), QStringLiteral("http://10.0.0.5:8080"));
    prefs.write(QStringLiteral("chat.friend_dm.another-account.snapshot"), QStringLiteral("{}"));
    prefs.write(QStringLiteral("account.operations.u1.v1"), QStringList{QStringLiteral("op")});
    credentials.entries.insert(authAccessTokenCredentialKey(), QStringLiteral("token"));
  }

  QString documents() const { return root.filePath(QStringLiteral("documents")); }
  // Neither this folder nor the documents folder is created by the fixture; tests that need them
  // plant files or make the path. That leaves the missing-folder case as the default.
  QString temporary() const { return root.filePath(QStringLiteral("tmp/app")); }
  QString outside() const { return root.filePath(QStringLiteral("outside")); }

  // The callbacks hold a pointer to this fixture and the service borrows the credentials, so the
  // fixture must stay in place and outlive the service.
  LocalAppDataResetService service() {
    LocalAppDataResetService::Operations operations;
    operations.openPreferenceStore = [this]() -> QCoro::Task<PreferenceStore*> {
      ++opened;
      if (openFails) throw std::runtime_error("store unavailable");
      co_return &prefs;
    };
    operations.documentsDirectory = [this] { return documents(); };
    operations.temporaryDirectory = [this] { return temporary(); };
    operations.clearNetworkImageCache = [this] { ++imageCacheCleared; };
    return LocalAppDataResetService(std::move(operations), &credentials);
  }

  // Has to be declared before prefs, whose path lies inside it. Destruction runs in reverse, so
  // the store goes before the directory is deleted.
  QTemporaryDir root;
  PreferenceStore prefs;
  InMemoryCredentialStore credentials;
  bool openFails = false;
  int opened = 0;
  int imageCacheCleared = 0;
};

}  // namespace

class LocalAppDataResetServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void removesEverythingTheApplicationKeeps() {
    Fixture fixture;
    const QString attachments = QDir(fixture.documents()).filePath(QStringLiteral("attachments"));
    plant(attachments + QStringLiteral("/a/b/photo.jpg"));
    plant(attachments + QStringLiteral("/.hidden"));
    // Lies beside "attachments" in the documents folder, where only that subfolder is the reset's
    // to delete.
    plant(fixture.documents() + QStringLiteral("/notes.txt"));
    plant(fixture.temporary() + QStringLiteral("/upload.part"));
    plant(fixture.temporary() + QStringLiteral("/nested/deep/file"));
    plant(fixture.outside() + QStringLiteral("/precious.txt"));
    plant(fixture.outside() + QStringLiteral("/dir/inner.txt"));
    // Links inside the application's folders point at files that are not the application's.
    QVERIFY(QFile::link(fixture.outside() + QStringLiteral("/dir"), attachments + QStringLiteral("/linked-dir")));
    QVERIFY(QFile::link(fixture.outside() + QStringLiteral("/precious.txt"),
                        fixture.temporary() + QStringLiteral("/linked-file")));
    QVERIFY(QFile::link(fixture.outside() + QStringLiteral("/dir"),
                        fixture.temporary() + QStringLiteral("/nested/linked-dir")));
    // The target is never created, so the reset must find and remove a link that plain existence
    // checks do not see.
    QVERIFY(QFile::link(fixture.root.filePath(QStringLiteral("missing")),
                        fixture.temporary() + QStringLiteral("/dangling")));

    // The temporary service lives until the end of this whole expression, and so until the task is
    // done. Keeping the task for a later statement would leave it running on a destroyed service.
    runTask(fixture.service().clearAllLocalData());

    QVERIFY(fixture.prefs.keys().isEmpty());
    QVERIFY(!fixture.credentials.entries.contains(authAccessTokenCredentialKey()));
    QVERIFY(!exists(attachments));
    QVERIFY(exists(fixture.documents() + QStringLiteral("/notes.txt")));
    // Unlike "attachments", which goes as a whole, the temporary folder is emptied but kept.
    QVERIFY(QFileInfo(fixture.temporary()).isDir());
    // The Hidden and System filters matter: without them a leftover dot file or broken link would
    // not be counted.
    QCOMPARE(QDir(fixture.temporary())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                 .size(),
             0);
    QCOMPARE(fixture.imageCacheCleared, 1);
    QVERIFY(exists(fixture.outside() + QStringLiteral("/precious.txt")));
    QVERIFY(exists(fixture.outside() + QStringLiteral("/dir/inner.txt")));
  }

  void missingFoldersComplete() {
    Fixture fixture;
    runTask(fixture.service().clearAllLocalData());
    QVERIFY(fixture.prefs.keys().isEmpty());
    // The reset must not create a folder that was not there.
    QVERIFY(!exists(fixture.temporary()));
    QCOMPARE(fixture.imageCacheCleared, 1);
  }

  void linksInPlaceOfTheFoldersAreNotFollowed() {
    Fixture fixture;
    plant(fixture.outside() + QStringLiteral("/precious.txt"));
    QDir().mkpath(fixture.documents());
    // Only the parent is made, so that the link can take the place of the folder itself.
    QDir().mkpath(QFileInfo(fixture.temporary()).path());
    QVERIFY(QFile::link(fixture.outside(), fixture.documents() + QStringLiteral("/attachments")));
    QVERIFY(QFile::link(fixture.outside(), fixture.temporary()));

    runTask(fixture.service().clearAllLocalData());

    QVERIFY(!exists(fixture.documents() + QStringLiteral("/attachments")));
    // A real folder would be kept and emptied; a link in its place is removed, and its target
    // stays untouched.
    QVERIFY(!exists(fixture.temporary()));
    QVERIFY(exists(fixture.outside() + QStringLiteral("/precious.txt")));
  }

  void aFailureStopsTheRemainingSteps_data() {
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<bool>("tokenRemovalFails");
    QTest::addColumn<bool>("keysRemoved");
    QTest::newRow("store cannot be opened") << true << false << false;
    // The preferences are already gone when the token fails, and nothing restores them; hence
    // keysRemoved is true in this row only.
    QTest::newRow("token cannot be removed") << false << true << true;
  }

  void aFailureStopsTheRemainingSteps() {
    QFETCH(bool, openFails);
    QFETCH(bool, tokenRemovalFails);
    QFETCH(bool, keysRemoved);
    Fixture fixture;
    fixture.openFails = openFails;
    fixture.credentials.failing = tokenRemovalFails;
    const QString attachment = fixture.documents() + QStringLiteral("/attachments/a.jpg");
    plant(attachment);
    plant(fixture.temporary() + QStringLiteral("/t"));

    QVERIFY_THROWS_EXCEPTION(std::exception, runTask(fixture.service().clearAllLocalData()));

    QCOMPARE(fixture.prefs.keys().isEmpty(), keysRemoved);
    QVERIFY(exists(attachment));
    QVERIFY(exists(fixture.temporary() + QStringLiteral("/t")));
    QCOMPARE(fixture.imageCacheCleared, 0);
  }

  void temporaryFolderIsOwnedByTheUser() {
    QTemporaryDir sandbox;
    // On Unix, QDir::tempPath reads TMPDIR, which moves the application's folder into the sandbox.
    // The comparison below confirms that it took effect.
    qputenv("TMPDIR", QFile::encodeName(sandbox.path()));
    const QString path = AppLocalPaths::temporaryDirectory();
    QCOMPARE(QDir::tempPath(), QDir::cleanPath(sandbox.path()));
    QCOMPARE(QFileInfo(path).path(), QDir::tempPath());
    QCOMPARE(AppLocalPaths::ensureTemporaryDirectory(), path);
    // The masked bits must all be clear: no reading by group or others, and no writing by others.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    // A second call accepts the folder made by the first and returns the same path.
    QCOMPARE(AppLocalPaths::ensureTemporaryDirectory(), path);

    // Someone else's link in its place is refused.
    QVERIFY(QDir(path).removeRecursively());
    // The link leads to a directory of the same user, so being a link is reason enough for the
    // empty result.
    QVERIFY(QFile::link(sandbox.path(), path));
    QCOMPARE(AppLocalPaths::ensureTemporaryDirectory(), QString());
    qunsetenv("TMPDIR");
  }
};

QTEST_GUILESS_MAIN(LocalAppDataResetServiceTest)
#include "tst_local_app_data_reset_service.moc"
