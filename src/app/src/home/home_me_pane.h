#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <functional>

#include "app/src/home/home_screen.h"

namespace tovan {

class DevDebugSheet;
class DisplayPreferencesController;
class ProfileSettingsPage;

// The Me tab's destinations. On the wide and balanced layouts they are the pages of the "我的" detail pane beside
// the tab: the settings list first, one page in its place at a time (its back returns to the list), and the
// developer page; on the narrow layout they are pushed on the home's route stack.
class HomeMePane : public QStackedWidget {
  Q_OBJECT
 public:
  using Detail = HomeScreen::MeDetail;

  explicit HomeMePane(HomeScreen* home, QWidget* parent = nullptr);

  Detail detail() const { return m_detailKind; }
  DevDebugSheet* devDebugPage() const { return m_devDebug; }
  // Builds the settings list, or rebuilds it when the display preferences controller changed. The home asks for it
  // once the Me tab is built.
  void ensureProfileSettingsPage();
  void openProfileSettings();
  void openAboutTovan();
  void openAccountSecurity();
  void openDisplaySettings();
  void openTranslationSettings();
  void openProfileEdit();
  // The back of every page in the wide pane.
  void returnToProfileSettings();
  void openDevDebugPage();
  void closeDevDebugPage();

 private:
  bool usesWideLayout() const { return m_home->layoutMode() != HomeLayoutMode::narrow; }
  // Back to the settings list when wide; none when pushed (the page pops itself).
  std::function<void()> backToProfileSettings(bool wide);
  // The display and translation settings pages: back returns to the settings list beside them when wide.
  DisplaySettingsPageOptions settingsPageOptions(bool wide);
  // Beside the settings list when wide, else pushed.
  void present(Detail kind, QWidget* page, bool wide);
  // Shows the page in the pane (it replaces the previous one) and selects the Me tab.
  void showDetail(Detail kind, QWidget* page);

  HomeScreen* m_home;
  QPointer<ProfileSettingsPage> m_profileSettings;
  QPointer<DisplayPreferencesController> m_settingsController;
  Detail m_detailKind = Detail::settings;
  QPointer<QWidget> m_detailPage;
  QPointer<QWidget> m_devDebugBackground;
  QPointer<DevDebugSheet> m_devDebug;
};

}  // namespace tovan
