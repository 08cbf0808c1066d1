#include "features/attachments/domain/temporary_image_file.h"

#include <QDir>
#include <QFile>

#include "core/errors/file_system_error.h"
#include "core/time/clock.h"

namespace tovan {

QString writeTemporaryImageFile(const QString& folder, const QString& fileName, const QByteArray& bytes) {
  const QDir dir(folder);
  qint64 stamp = defaultClock().nowMicros();
  QString path = dir.filePath(QString::number(stamp) + QLatin1Char('_') + fileName);
  // Two files of one name within one microsecond (a manual clock in tests) must not overwrite each other.
  while (QFile::exists(path)) path = dir.filePath(QString::number(++stamp) + QLatin1Char('_') + fileName);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw FileSystemError(path, file.errorString());
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    const QString reason = file.errorString();
    file.remove();
    throw FileSystemError(path, reason);
  }
  return path;
}

}  // namespace tovan
