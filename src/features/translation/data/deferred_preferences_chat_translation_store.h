#pragma once

#include <QPointer>

#include "features/translation/domain/chat_translation_store.h"

namespace tovan {

class PreferenceStore;

// The translation cache over the process-wide key-value store, opened on first use (opening is asynchronous).
// Until a read or write has opened it, it lists no keys.
class DeferredPreferencesChatTranslationStore : public ChatTranslationStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString text) override;
  QCoro::Task<void> remove(QString key) override;
  QStringList keysWithPrefix(const QString& prefix) const override;

 private:
  QCoro::Task<PreferenceStore*> open();

  QPointer<PreferenceStore> m_opened;
};

}  // namespace tovan
