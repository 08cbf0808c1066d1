#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <optional>

namespace tovan {

// The text values that hold the cached automatic translations.
class ChatTranslationStore {
 public:
  virtual ~ChatTranslationStore() = default;

  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString text) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
  // Every stored key that starts with the prefix.
  virtual QStringList keysWithPrefix(const QString& prefix) const = 0;
};

}  // namespace tovan
