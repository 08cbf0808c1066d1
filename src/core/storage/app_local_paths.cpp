/*
 * Derives the application's folders from the system's standard locations; only the temporary one
 * is created here, and it is checked again on each request for it.
 */
#include "core/storage/app_local_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tovan {

QString AppLocalPaths::dataDirectory() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString AppLocalPaths::attachmentsDirectory() { return QDir(dataDirectory()).filePath(attachmentsFolderName()); }

QString AppLocalPaths::temporaryDirectory() {
#ifdef Q_OS_UNIX
  // The temporary folder is shared by every user of the machine: one folder per user id.
  const QString name = QStringLiteral("tovan-") + QString::number(::getuid());
#else
  const QString name = QStringLiteral("Tovan");
#endif
  return QDir(QDir::tempPath()).filePath(name);
}

QString AppLocalPaths::ensureTemporaryDirectory() {
  const QString path = temporaryDirectory();
  QFileInfo info(path);
  // exists() follows links and is false for a dangling one, so links are asked about separately
  // and reach the refusal below.
  if (!info.exists() && !info.isSymLink()) {
    if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return {};
    // QFileInfo caches its answers; without the refresh the new folder could still look missing.
    info.refresh();
  }
  if (info.isSymLink() || info.isJunction() || !info.isDir()) return {};
#ifdef Q_OS_UNIX
  // A folder found in place may belong to another user.
  if (info.ownerId() != ::getuid()) return {};
#endif
  return path;
}

}  // namespace tovan
