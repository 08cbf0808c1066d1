#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <memory>

#include "core/async/async_serial_queue.h"
#include "features/display_settings/domain/display_preferences.h"
#include "features/display_settings/domain/display_preferences_store.h"

namespace tovan {

// The owner of the current display preferences for the whole process. A change is saved first and
// becomes current (with changed()) only after its save completed. Changes run one at a time, each applied
// to the preferences left by the one before, so a change issued while another is saving is never lost.
class DisplayPreferencesController : public QObject {
  Q_OBJECT
 public:
  explicit DisplayPreferencesController(std::shared_ptr<DisplayPreferencesStore> store, QObject* parent = nullptr);

  const DisplayPreferences& preferences() const { return m_preferences; }
  bool isLoaded() const { return m_loaded; }

  // Reads the store (synchronously) and notifies.
  void load();

  // Each fails with the store's error and then leaves the preferences unchanged, without notifying.
  QCoro::Task<void> setFontFamily(std::optional<QString> family);
  QCoro::Task<void> setFontSize(double size);
  QCoro::Task<void> setThemeMode(DisplayThemeMode mode);
  QCoro::Task<void> setOnlineTranslationEnabled(bool enabled);
  QCoro::Task<void> setTranslationEngine(TranslationEngine engine);
  QCoro::Task<void> setTranslationSourceLanguage(TranslationLanguage language);
  QCoro::Task<void> setTranslationTargetLanguage(TranslationLanguage language);
  // Clears the store, then the defaults with a freshly computed target become current.
  QCoro::Task<void> reset();

  // "<family or 跟随系统> · <size> 号".
  QString summaryLabel() const;

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> saveAndNotify(DisplayPreferencesChanges changes);

  std::shared_ptr<DisplayPreferencesStore> m_store;
  DisplayPreferences m_preferences;
  bool m_loaded = false;
  AsyncSerialQueue m_queue;
};

}  // namespace tovan
