#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <memory>

#include "features/translation/domain/composer_settings.h"

namespace tovan {

class PreferenceStore;

// Each conversation's composer settings in the key-value store: "chat.composer." + the trimmed conversation id
// ("default" when blank) + ".mode" / ".language", holding the enum value names.
class ComposerSettingsStore {
 public:
  // Over the process-wide preference store, opening it first.
  static QCoro::Task<std::shared_ptr<ComposerSettingsStore>> create();
  explicit ComposerSettingsStore(PreferenceStore& store);

  static QString modeKey(const QString& conversationId);
  static QString languageKey(const QString& conversationId);

  // Each value falls back on its own: an unknown or missing mode reads as off, a language as automatic.
  ComposerSettings read(const QString& conversationId) const;
  // Writes the mode, then the language. Throws PreferenceWriteException when a value did not reach the disk.
  QCoro::Task<void> save(QString conversationId, ComposerSettings settings);

 private:
  QPointer<PreferenceStore> m_store;
};

}  // namespace tovan
