/*
 * Keeps a conversation's translation mode and language as two separate preference strings. Reading
 * is immediate and falls back to defaults, also when the preference store is gone; saving writes
 * the values one after the other and throws if either is not written. The store is not owned and
 * is watched through a QPointer, so it is tested before use.
 */
#include "features/chat/data/store/composer_settings_store.h"

#include "core/errors/state_error.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {
namespace {

QString composerSettingsKeyPrefix(const QString& conversationId) {
  const QString id = trimWhitespace(conversationId);
  return QStringLiteral("chat.composer.") + (id.isEmpty() ? QStringLiteral("default") : id);
}

}  // namespace

QCoro::Task<std::shared_ptr<ComposerSettingsStore>> ComposerSettingsStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<ComposerSettingsStore>(*store);
}

ComposerSettingsStore::ComposerSettingsStore(PreferenceStore& store) : m_store(&store) {}

QString ComposerSettingsStore::modeKey(const QString& conversationId) {
  return composerSettingsKeyPrefix(conversationId) + QStringLiteral(".mode");
}

QString ComposerSettingsStore::languageKey(const QString& conversationId) {
  return composerSettingsKeyPrefix(conversationId) + QStringLiteral(".language");
}

ComposerSettings ComposerSettingsStore::read(const QString& conversationId) const {
  ComposerSettings settings;
  if (!m_store) return settings;
  if (const std::optional<QString> mode = m_store->getString(modeKey(conversationId))) {
    // A missing key leaves the struct's default; value_or covers a stored name that is not
    // recognised.
    settings.mode = composerTranslationModeFromName(*mode).value_or(ComposerTranslationMode::off);
  }
  if (const std::optional<QString> language = m_store->getString(languageKey(conversationId))) {
    settings.language = composerTranslationLanguageFromName(*language).value_or(ComposerTranslationLanguage::automatic);
  }
  return settings;
}

QCoro::Task<void> ComposerSettingsStore::save(QString conversationId, ComposerSettings settings) {
  // Copied into the coroutine, so that the test after the first write does not depend on this
  // object still existing.
  QPointer<PreferenceStore> store = m_store;
  if (!store) throw StateError(QStringLiteral("偏好存储已关闭"));
  const QString mode = modeKey(conversationId);
  const bool modeWritten = co_await store->setString(mode, composerTranslationModeName(settings.mode));
  if (!modeWritten) throw PreferenceWriteException(mode);
  // The store can close while the mode is being written.
  if (!store) throw StateError(QStringLiteral("偏好存储已关闭"));
  const QString language = languageKey(conversationId);
  const bool languageWritten = co_await store->setString(language, composerTranslationLanguageName(settings.language));
  // The mode is already stored when this throws.
  if (!languageWritten) throw PreferenceWriteException(language);
}

}  // namespace tovan
