#pragma once

#include <QByteArray>
#include <QString>

namespace tovan {

// Writes the bytes to a new file in the folder named "<microseconds since the epoch>_<fileName>" and returns its
// path; throws FileSystemError when the file cannot be written completely.
QString writeTemporaryImageFile(const QString& folder, const QString& fileName, const QByteArray& bytes);

}  // namespace tovan
