// The reset as the application builds it, inside a sandboxed home: it removes what the application keeps and
// nothing of the shared temporary folder or the user's own documents.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/default_local_app_data_reset_service.h"
#include "core/storage/app_local_paths.h"
#include "core/storage/credential_keys.h"
#include "core/storage/credential_store.h"
#include "core/storage/preference_store.h"
#include "in_memory_credential_store.h"
#include "shared/widgets/network_image_cache.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// A failed QVERIFY in here records the failure but returns only from this helper, so the calling
// test goes on.
void plant(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("x");
}

}  // namespace

class LocalAppDataResetTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_home.isValid());
    // HOME and TMPDIR must be redirected before the first path is asked for, so that Qt's standard
    // and temporary locations fall inside the sandbox.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("TMPDIR", QFile::encodeName(m_home.filePath(QStringLiteral("tmp"))));
    // A set XDG_DATA_HOME, XDG_CONFIG_HOME or XDG_CACHE_HOME would win over HOME and lead out of
    // the sandbox.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) {
      qunsetenv(name);
    }
    QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
    // The reset deletes for real. If the redirection did not take, failing here makes Qt Test skip
    // the test functions before anything is removed.
    QVERIFY(AppLocalPaths::dataDirectory().startsWith(m_home.path()));
    QVERIFY(AppLocalPaths::temporaryDirectory().startsWith(m_home.path()));
    setDefaultCredentialStore(&m_credentials);
  }

  // Runs while the members still exist, so the default store pointer is cleared before
  // m_credentials is destroyed.
  void cleanupTestCase() {
    setDefaultCredentialStore(nullptr);
    PreferenceStore::setInstance(nullptr);
    NetworkImageCache::setInstance(nullptr);
  }

  void removesOnlyTheApplicationsOwnData() {
    PreferenceStore& prefs = PreferenceStore::instance();
    QVERIFY(prefs.filePath().startsWith(m_home.path()));
    prefs.write(QStringLiteral("auth.persisted_state"), QStringLiteral("{}"));
    prefs.write(QStringLiteral("dev_debug.http_log_enabled"), true);
    m_credentials.entries.insert(authAccessTokenCredentialKey(), QStringLiteral("token"));

    const QString attachment = AppLocalPaths::attachmentsDirectory() + QStringLiteral("/photo.jpg");
    // The path is kept because the reset must empty this folder without removing it.
    const QString temporary = AppLocalPaths::ensureTemporaryDirectory();
    QVERIFY(!temporary.isEmpty());
    plant(attachment);
    plant(temporary + QStringLiteral("/upload.part"));
    const QString sharedTemporary = QDir::tempPath() + QStringLiteral("/other-program.tmp");
    // This folder is also called attachments but lies in the user's documents, so a reset that
    // went by folder name alone would be caught.
    const QString userDocument =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/attachments/mine.txt");
    QVERIFY(userDocument.startsWith(m_home.path()));
    plant(sharedTemporary);
    plant(userDocument);

    runTask(defaultLocalAppDataResetService().clearAllLocalData());

    QVERIFY(prefs.keys().isEmpty());
    QVERIFY(m_credentials.entries.isEmpty());
    // The attachments folder itself goes, while the temporary folder below stays and is empty.
    QVERIFY(!QFileInfo::exists(AppLocalPaths::attachmentsDirectory()));
    QVERIFY(QFileInfo(temporary).isDir());
    QVERIFY(QDir(temporary).isEmpty());
    QVERIFY(QFileInfo::exists(sharedTemporary));
    QVERIFY(QFileInfo::exists(userDocument));
  }

 private:
  QTemporaryDir m_home;
  InMemoryCredentialStore m_credentials;
};

QTEST_GUILESS_MAIN(LocalAppDataResetTest)
#include "tst_local_app_data_reset.moc"
