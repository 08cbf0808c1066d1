#pragma once

#include <QPointer>
#include <QWidget>

#include "features/display_settings/domain/display_preferences_controller.h"
#include "features/home/presentation/me_tab_actions.h"

namespace tovan {

class ProfileActionTile;

// The settings list: account security, display and font, translation, about, logout. Pushed as a page of its
// own it has a back button; filling the wide Me pane it has none.
class ProfileSettingsPage : public QWidget {
  Q_OBJECT
 public:
  ProfileSettingsPage(MeTabActions actions, DisplayPreferencesController* displayPreferences, bool pushed,
                      QWidget* parent = nullptr);

  // "未就绪" without a controller; else the online switch, the engine and the two languages.
  static QString translationSettingsSummary(const DisplayPreferencesController* controller);
  bool hasBackButton() const { return m_pushed; }
  ProfileActionTile* displayTile() const { return m_display; }
  ProfileActionTile* translationTile() const { return m_translation; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refreshSummaries();
  void pop();
  void run(const std::function<void()>& action) const {
    if (action) action();
  }

  MeTabActions m_actions;
  QPointer<DisplayPreferencesController> m_displayPreferences;
  bool m_pushed;
  ProfileActionTile* m_display = nullptr;
  ProfileActionTile* m_translation = nullptr;
};

// Asks "确认退出？" in a dialog above the context's window (not waited for). "退出" closes the dialog, then runs
// endSession; an ApiException it raises is toasted while the context is still shown.
void confirmProfileLogout(QWidget* context, std::function<QCoro::Task<void>()> endSession);

}  // namespace tovan
