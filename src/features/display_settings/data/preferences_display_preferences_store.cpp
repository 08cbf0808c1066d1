/*
 * Translates between a DisplayPreferences value and separate entries in a key-value store. Reading
 * from the live store and reading from a file differ only in the lookup they pass to fromStored(),
 * so both apply the same fallbacks. Saving and resetting await one key at a time and stop at the
 * first failure, which leaves the keys handled before it already changed.
 */
#include "features/display_settings/data/preferences_display_preferences_store.h"

#include <QPointer>

#include "core/errors/state_error.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {
namespace {

// An empty optional equals no string, so a missing level and an unknown one both end at the
// standard size.
double legacyFontSize(const std::optional<QString>& level) {
  if (level == QLatin1String("small")) return 13;
  if (level == QLatin1String("large")) return 16;
  if (level == QLatin1String("extraLarge")) return 18;
  return DisplayPreferences::kStandardFontSize;
}

// A value stored under another type counts as absent, so the caller's fallback applies instead of
// an exception from std::get.
template <typename T>
std::optional<T> storedAs(const std::optional<PreferenceStore::Value>& value) {
  if (!value) return std::nullopt;
  if (const auto* v = std::get_if<T>(&*value)) return *v;
  return std::nullopt;
}

// Turns a false result into an exception, which ends the calling coroutine before it reaches the
// next key.
void check(bool written, const QString& key) {
  if (!written) throw PreferenceWriteException(key);
}

// A save outliving its preference store stops with an error instead of writing to a closed store.
PreferenceStore& open(const QPointer<PreferenceStore>& store) {
  if (!store) throw StateError(QStringLiteral("The preference store is closed."));
  return *store;
}

}  // namespace

QCoro::Task<std::shared_ptr<PreferencesDisplayPreferencesStore>> PreferencesDisplayPreferencesStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesDisplayPreferencesStore>(*store);
}

DisplayPreferences PreferencesDisplayPreferencesStore::read() const {
  const PreferenceStore* store = m_store;
  return fromStored([store](const QString& key) { return store->value(key); });
}

DisplayPreferences PreferencesDisplayPreferencesStore::fromStored(const StoredValue& stored) {
  const auto text = [&stored](const QString& key) { return storedAs<QString>(stored(key)); };
  std::optional<QString> family = text(kFontFamilyKey);
  // A family made only of spaces becomes none, which means the system font.
  if (family) {
    family = family->trimmed();
    if (family->isEmpty()) family.reset();
  }

  double fontSize = DisplayPreferences::kStandardFontSize;
  // The size may be held as a double or as an integer, and both are accepted: an integer 20
  // becomes 20.0 here and 18 in the DisplayPreferences constructor. Any other type, like a missing
  // entry, leads to the legacy level, so "large" gives 16.
  const std::optional<PreferenceStore::Value> rawSize = stored(kFontSizeKey);
  if (rawSize && std::holds_alternative<double>(*rawSize)) {
    fontSize = std::get<double>(*rawSize);
  } else if (rawSize && std::holds_alternative<qint64>(*rawSize)) {
    fontSize = static_cast<double>(std::get<qint64>(*rawSize));
  } else {
    fontSize = legacyFontSize(text(kLegacyFontSizeLevelKey));
  }

  // Online translation is on unless a stored bool says otherwise.
  return DisplayPreferences(family, fontSize, displayThemeModeFromName(text(kThemeModeKey).value_or(QString())),
                            storedAs<bool>(stored(kOnlineTranslationKey)).value_or(true),
                            translationEngineFromName(text(kTranslationEngineKey).value_or(QString())),
                            translationLanguageFromName(text(kSourceLanguageKey).value_or(QString())),
                            translationTargetFromName(text(kTargetLanguageKey).value_or(QString())));
}

std::optional<DisplayPreferences> PreferencesDisplayPreferencesStore::readFromFile(const QString& filePath,
                                                                                   const QString& connectionName) {
  // The prefix must cover each key fromStored() asks for, or that preference would silently take
  // its fallback. An unreadable file gives none, while a file read without display entries still
  // gives a full set of fallback preferences.
  const std::optional<QHash<QString, PreferenceStore::Value>> values =
      PreferenceStore::readStoredValuesUnder(filePath, connectionName, kKeyPrefix);
  if (!values) return std::nullopt;
  return fromStored([&values](const QString& key) -> std::optional<PreferenceStore::Value> {
    const auto found = values->constFind(key);
    if (found == values->constEnd()) return std::nullopt;
    return *found;
  });
}

QCoro::Task<void> PreferencesDisplayPreferencesStore::save(DisplayPreferences preferences) {
  // This copy lives in the coroutine frame, so the steps after a suspension do not need the object
  // itself. open() tests it again before each write because the store can go away during any
  // await.
  const QPointer<PreferenceStore> store = m_store;
  const QString family = preferences.fontFamily().value_or(QString()).trimmed();
  // The system font is stored as a missing key, matching how fromStored() reads it.
  if (family.isEmpty()) {
    check(co_await open(store).remove(kFontFamilyKey), kFontFamilyKey);
  } else {
    check(co_await open(store).setString(kFontFamilyKey, family), kFontFamilyKey);
  }
  // The new size is written before the legacy level is removed. If this write fails, the exception
  // leaves the old level in place for fromStored() to use.
  check(co_await open(store).setDouble(kFontSizeKey, preferences.fontSize()), kFontSizeKey);
  check(co_await open(store).remove(kLegacyFontSizeLevelKey), kLegacyFontSizeLevelKey);
  check(co_await open(store).setString(kThemeModeKey, nameOf(preferences.themeMode())), kThemeModeKey);
  check(co_await open(store).setBool(kOnlineTranslationKey, preferences.onlineTranslationEnabled()),
        kOnlineTranslationKey);
  check(co_await open(store).setString(kTranslationEngineKey, nameOf(preferences.translationEngine())),
        kTranslationEngineKey);
  check(co_await open(store).setString(kSourceLanguageKey, nameOf(preferences.translationSourceLanguage())),
        kSourceLanguageKey);
  check(co_await open(store).setString(kTargetLanguageKey, nameOf(preferences.translationTargetLanguage())),
        kTargetLanguageKey);
}

QCoro::Task<void> PreferencesDisplayPreferencesStore::reset() {
  const QPointer<PreferenceStore> store = m_store;
  // These are the same keys save() touches; a key added there must be added here too, or its value
  // would survive a reset.
  const QStringList keys{kFontFamilyKey,        kFontSizeKey,          kLegacyFontSizeLevelKey, kThemeModeKey,
                         kOnlineTranslationKey, kTranslationEngineKey, kSourceLanguageKey,      kTargetLanguageKey};
  for (const QString& key : keys) check(co_await open(store).remove(key), key);
}

}  // namespace tovan
