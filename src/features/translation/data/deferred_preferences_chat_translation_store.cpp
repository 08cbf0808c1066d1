/*
 * Opens the preference store when an asynchronous operation first needs it, then forwards to a
 * short-lived PreferencesChatTranslationStore built around it. The opened store is remembered
 * through a QPointer and is not owned here.
 */
#include "features/translation/data/deferred_preferences_chat_translation_store.h"

#include "core/errors/state_error.h"
#include "core/storage/preference_store.h"
#include "features/translation/data/preferences_chat_translation_store.h"

namespace tovan {

QCoro::Task<PreferenceStore*> DeferredPreferencesChatTranslationStore::open() {
  // The pointer is null before the first opening and again after the store is destroyed, so a
  // later call opens it anew.
  if (m_opened) co_return m_opened.data();
  PreferenceStore* store = co_await PreferenceStore::open();
  if (!store) throw StateError(QStringLiteral("The preference store is not available."));
  m_opened = store;
  co_return store;
}

QCoro::Task<std::optional<QString>> DeferredPreferencesChatTranslationStore::read(QString key) {
  PreferenceStore* store = co_await open();
  PreferencesChatTranslationStore inner(*store);
  // Awaiting here, instead of returning the inner task, keeps inner alive in this frame until its
  // coroutine has finished.
  co_return co_await inner.read(key);
}

QCoro::Task<void> DeferredPreferencesChatTranslationStore::write(QString key, QString text) {
  PreferenceStore* store = co_await open();
  PreferencesChatTranslationStore inner(*store);
  co_await inner.write(key, text);
}

QCoro::Task<void> DeferredPreferencesChatTranslationStore::remove(QString key) {
  PreferenceStore* store = co_await open();
  PreferencesChatTranslationStore inner(*store);
  co_await inner.remove(key);
}

QStringList DeferredPreferencesChatTranslationStore::keysWithPrefix(const QString& prefix) const {
  if (!m_opened) return {};
  return PreferencesChatTranslationStore(*m_opened).keysWithPrefix(prefix);
}

}  // namespace tovan
