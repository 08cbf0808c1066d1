/*
 * Maps the translation cache directly onto a preference store it does not own, turning a destroyed
 * store or a refused change into an exception.
 */
#include "features/translation/data/preferences_chat_translation_store.h"

#include "core/errors/state_error.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {

namespace {

// Checked anew at the start of each operation, because the store can be destroyed between calls.
PreferenceStore& require(const QPointer<PreferenceStore>& store) {
  if (!store) throw StateError(QStringLiteral("The preference store is closed."));
  return *store;
}

}  // namespace

PreferencesChatTranslationStore::PreferencesChatTranslationStore(PreferenceStore& store) : m_store(&store) {}

QCoro::Task<std::optional<QString>> PreferencesChatTranslationStore::read(QString key) {
  co_return require(m_store).getString(key);
}

QCoro::Task<void> PreferencesChatTranslationStore::write(QString key, QString text) {
  // The pointer is not used again after the suspension, so a store closed meanwhile is not
  // dereferenced here.
  const bool written = co_await require(m_store).setString(key, text);
  if (!written) throw PreferenceWriteException(key);
}

QCoro::Task<void> PreferencesChatTranslationStore::remove(QString key) {
  const bool removed = co_await require(m_store).remove(key);
  if (!removed) throw PreferenceWriteException(key);
}

// Not a coroutine, so a closed store throws straight at the caller. An empty prefix matches every
// key.
QStringList PreferencesChatTranslationStore::keysWithPrefix(const QString& prefix) const {
  QStringList keys;
  for (const QString& key : require(m_store).keys()) {
    if (key.startsWith(prefix)) keys.append(key);
  }
  return keys;
}

}  // namespace tovan
