#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/storage/preference_store.h"
#include "features/display_settings/domain/display_preferences_store.h"

namespace tovan {

// The display preferences in the key-value preference store. Reads the legacy size level
// "display.fontSizeLevel" when no size is stored, and removes it at every save.
class PreferencesDisplayPreferencesStore final : public DisplayPreferencesStore {
 public:
  // Every key below starts with it.
  static inline const QString kKeyPrefix = QStringLiteral("display.");
  static inline const QString kFontFamilyKey = QStringLiteral("display.fontFamily");
  static inline const QString kFontSizeKey = QStringLiteral("display.fontSize");
  static inline const QString kLegacyFontSizeLevelKey = QStringLiteral("display.fontSizeLevel");
  static inline const QString kThemeModeKey = QStringLiteral("display.themeMode");
  static inline const QString kOnlineTranslationKey = QStringLiteral("display.translation.onlineEnabled");
  static inline const QString kTranslationEngineKey = QStringLiteral("display.translation.engine");
  static inline const QString kSourceLanguageKey = QStringLiteral("display.translation.sourceLanguage");
  static inline const QString kTargetLanguageKey = QStringLiteral("display.translation.targetLanguage");

  // Opens the process's key-value store and wraps it.
  static QCoro::Task<std::shared_ptr<PreferencesDisplayPreferencesStore>> create();

  // A stored value by key; none when it is not stored.
  using StoredValue = std::function<std::optional<PreferenceStore::Value>(const QString& key)>;
  // The preferences the stored values make (what read() answers for a store holding them).
  static DisplayPreferences fromStored(const StoredValue& stored);
  // The preferences stored in a store's file, read through the named connection of the calling thread (opened
  // read-only when new) without the store; none when the file does not read.
  static std::optional<DisplayPreferences> readFromFile(const QString& filePath, const QString& connectionName);

  explicit PreferencesDisplayPreferencesStore(PreferenceStore& store) : m_store(&store) {}

  DisplayPreferences read() const override;
  // Fails with PreferenceWriteException naming the key whose write failed.
  QCoro::Task<void> save(DisplayPreferences preferences) override;
  QCoro::Task<void> reset() override;

 private:
  PreferenceStore* m_store;
};

}  // namespace tovan
