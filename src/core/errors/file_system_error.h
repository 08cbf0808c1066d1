#pragma once

#include <QString>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

// A local file could not be read or written; the message names the path and the system's reason.
class FileSystemError : public Error {
 public:
  FileSystemError(const QString& path, const QString& reason)
      : Error(QString(path + QStringLiteral(": ") + reason).toStdString()), m_path(path), m_reason(reason) {}
  const QString& path() const { return m_path; }
  const QString& reason() const { return m_reason; }

 private:
  QString m_path;
  QString m_reason;
};

}  // namespace tovan
