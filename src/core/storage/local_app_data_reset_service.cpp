/*
 * Runs the local data reset as one fixed sequence: preferences and token first, then attachments,
 * temporary files and the image cache. The locations and the cache action come in as callbacks, so
 * this code decides only the order and how entries are deleted. Failures are thrown as
 * std::runtime_error and end the sequence, and a later run can pick up what is left because
 * missing folders are skipped.
 */
#include "core/storage/local_app_data_reset_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <stdexcept>

#include "core/storage/app_local_paths.h"
#include "core/storage/credential_keys.h"
#include "core/storage/credential_store.h"
#include "core/storage/preference_store.h"

namespace tovan {
namespace {

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

bool isLink(const QFileInfo& info) { return info.isSymLink() || info.isJunction(); }

// Removes a link itself, whatever it points at.
void removeLink(const QString& path) {
  if (QFile::remove(path)) return;
  if (QDir().rmdir(path)) return;  // a directory link on Windows
  fail(QStringLiteral("Could not delete ") + path);
}

// Removes a file, a link or a folder with everything below it, never following links.
void removeEntry(const QString& path) {
  const QFileInfo info(path);
  // Tested before isDir(), which follows a symbolic link and would be true for a link to a folder;
  // its target's contents would then be deleted.
  if (isLink(info)) {
    removeLink(path);
  } else if (info.isDir()) {
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The listing is finished before the first deletion, so the iterator does not walk a folder
    // that is changing under it.
    QStringList children;
    while (entries.hasNext()) children.append(entries.next());
    for (const QString& child : children) removeEntry(child);
    // rmdir() removes only an empty folder, so the children have to go first.
    if (!QDir().rmdir(path)) fail(QStringLiteral("Could not delete ") + path);
  } else if (!QFile::remove(path)) {
    QFile file(path);
    file.setPermissions(file.permissions() | QFile::WriteOwner);  // read-only files on Windows
    if (!file.remove()) fail(QStringLiteral("Could not delete ") + path);
  }
}

bool existsOrIsLink(const QFileInfo& info) { return info.exists() || isLink(info); }

}  // namespace

LocalAppDataResetService::LocalAppDataResetService(Operations operations, CredentialStore* credentials)
    : m_operations(std::move(operations)), m_credentials(credentials) {}

QCoro::Task<void> LocalAppDataResetService::clearAllLocalData() const { return run(m_operations, m_credentials); }

// The operations are taken by value: they live in the coroutine's frame and stay valid across
// suspensions even if the service is gone. The credentials pointer is not owned and must outlive
// the reset.
QCoro::Task<void> LocalAppDataResetService::run(Operations operations, CredentialStore* credentials) {
  // Checked before the first step, so an incomplete set of operations deletes nothing.
  if (!operations.openPreferenceStore || !operations.documentsDirectory || !operations.temporaryDirectory ||
      !operations.clearNetworkImageCache) {
    fail(QStringLiteral("The local data reset is missing an operation"));
  }
  co_await clearPreferences(operations, credentials);
  deleteKnownDocumentData(operations.documentsDirectory());
  clearDirectoryContents(operations.temporaryDirectory());
  operations.clearNetworkImageCache();
}

QCoro::Task<void> LocalAppDataResetService::clearPreferences(Operations operations, CredentialStore* credentials) {
  // A QPointer turns null when the store is destroyed, which can happen while a removal is
  // awaited. That is why it is tested again before each key.
  QPointer<PreferenceStore> store = co_await operations.openPreferenceStore();
  if (!store) fail(QStringLiteral("The preference store is not available"));
  // A copy of the key list, since each removal changes the store's own.
  const QStringList keys = store->keys();
  for (const QString& key : keys) {
    if (!store) fail(QStringLiteral("The preference store closed during the reset"));
    const bool removed = co_await store->remove(key);
    if (!removed) fail(QStringLiteral("Could not remove the stored value ") + key);
  }
  // Chosen only now, so a default store installed after the service was built is the one used.
  CredentialStore& protectedStore = credentials ? *credentials : defaultCredentialStore();
  // Reached only once every listed key is gone: a failed removal above leaves the token in place.
  co_await protectedStore.remove(authAccessTokenCredentialKey());
}

void LocalAppDataResetService::deleteKnownDocumentData(const QString& documentsDirectory) {
  // An empty path would make QDir stand for the current working directory, and an "attachments"
  // folder there would be deleted.
  if (documentsDirectory.isEmpty()) return;
  deleteIfExists(QDir(documentsDirectory).filePath(AppLocalPaths::attachmentsFolderName()));
}

void LocalAppDataResetService::clearDirectoryContents(const QString& directory) {
  if (directory.isEmpty()) return;
  const QFileInfo info(directory);
  // A dangling link does not exist to QFileInfo but still has to be removed, hence the wider test.
  if (!existsOrIsLink(info)) return;
  if (isLink(info) || !info.isDir()) {
    // Not a folder of ours: listing it would follow the link into someone else's files.
    removeEntry(directory);
    return;
  }
  QDirIterator entries(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  QStringList children;
  while (entries.hasNext()) children.append(entries.next());
  for (const QString& child : children) removeEntry(child);
}

void LocalAppDataResetService::deleteIfExists(const QString& path) {
  // A missing entry counts as done; removeEntry() would fail on it.
  if (existsOrIsLink(QFileInfo(path))) removeEntry(path);
}

}  // namespace tovan
