#pragma once

#include <QPointer>

#include "features/translation/domain/chat_translation_store.h"

namespace tovan {

class PreferenceStore;

// The translation cache over the key-value preference store (text values).
class PreferencesChatTranslationStore : public ChatTranslationStore {
 public:
  explicit PreferencesChatTranslationStore(PreferenceStore& store);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  // Throws PreferenceWriteException when the value did not reach the disk.
  QCoro::Task<void> write(QString key, QString text) override;
  QCoro::Task<void> remove(QString key) override;
  QStringList keysWithPrefix(const QString& prefix) const override;

 private:
  QPointer<PreferenceStore> m_store;
};

}  // namespace tovan
