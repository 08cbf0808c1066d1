/*
 * Keeps the current preferences in memory and changes them only after the store has accepted the
 * new values. Each setter describes its one change and passes it to saveAndNotify(), which shares
 * a queue with reset() so that they run in turn. Listeners learn of a new state through changed().
 */
#include "features/display_settings/domain/display_preferences_controller.h"
#include "core/async/await_guard.h"

#include <QPointer>
#include <cmath>

namespace tovan {

// Until load() runs, the preferences are the defaults, not the stored ones.
DisplayPreferencesController::DisplayPreferencesController(std::shared_ptr<DisplayPreferencesStore> store,
                                                           QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_preferences(DisplayPreferences::defaults()) {}

void DisplayPreferencesController::load() {
  m_preferences = m_store->read();
  // Set before the signal, so a slot called directly by it already sees the loaded state.
  m_loaded = true;
  Q_EMIT changed();
}

QCoro::Task<void> DisplayPreferencesController::saveAndNotify(DisplayPreferencesChanges changes) {
  AwaitGuard guard(this);
  // The store stays alive for this step even when the controller goes away while it waits.
  auto store = m_store;
  // The named local holds the turn until the coroutine ends, covering both the save and the update
  // in memory.
  auto turn = co_await m_queue.acquire();
  if (!guard) co_return;
  // Built only once the turn is held: if a theme change waits behind a change to size 16, its copy
  // starts from 16 and does not write the old size back.
  const DisplayPreferences next = m_preferences.copyWith(changes);
  co_await store->save(next);
  // Members may be touched only after this test. If the save throws, neither the assignment nor
  // the signal is reached.
  if (!guard) co_return;
  m_preferences = next;
  Q_EMIT changed();
}

QCoro::Task<void> DisplayPreferencesController::setFontFamily(std::optional<QString> family) {
  DisplayPreferencesChanges changes;
  if (family) {
    changes.fontFamily = std::move(family);
  } else {
    // An empty optional in the changes means keep, so choosing the system font needs the flag.
    changes.clearFontFamily = true;
  }
  return saveAndNotify(std::move(changes));
}

QCoro::Task<void> DisplayPreferencesController::setFontSize(double size) { return saveAndNotify({.fontSize = size}); }

QCoro::Task<void> DisplayPreferencesController::setThemeMode(DisplayThemeMode mode) {
  return saveAndNotify({.themeMode = mode});
}

QCoro::Task<void> DisplayPreferencesController::setOnlineTranslationEnabled(bool enabled) {
  return saveAndNotify({.onlineTranslationEnabled = enabled});
}

QCoro::Task<void> DisplayPreferencesController::setTranslationEngine(TranslationEngine engine) {
  return saveAndNotify({.translationEngine = engine});
}

QCoro::Task<void> DisplayPreferencesController::setTranslationSourceLanguage(TranslationLanguage language) {
  return saveAndNotify({.translationSourceLanguage = language});
}

QCoro::Task<void> DisplayPreferencesController::setTranslationTargetLanguage(TranslationLanguage language) {
  return saveAndNotify({.translationTargetLanguage = language});
}

QCoro::Task<void> DisplayPreferencesController::reset() {
  AwaitGuard guard(this);
  auto store = m_store;
  auto turn = co_await m_queue.acquire();
  if (!guard) co_return;
  co_await store->reset();
  if (!guard) co_return;
  m_preferences = DisplayPreferences::defaults();
  Q_EMIT changed();
}

QString DisplayPreferencesController::summaryLabel() const {
  const QString family = m_preferences.fontFamily().value_or(QString());
  const QString familyLabel = family.isEmpty() ? QStringLiteral("跟随系统") : family;
  // With no family and size 14 this gives "跟随系统 · 14 号"; lround makes the size print as an
  // integer.
  return familyLabel + QStringLiteral(" · ") + QString::number(std::lround(m_preferences.fontSize())) +
         QStringLiteral(" 号");
}

}  // namespace tovan
