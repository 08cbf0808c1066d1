#pragma once

#include <QPointer>
#include <QWidget>

#include "app/src/home/home_screen_inputs.h"
#include "app/src/home/home_screen_state.h"
#include "features/dev_debug/presentation/dev_debug_sheet.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tovan {

// Stand-in for the signed-in home until the home shell lands: it shows the user's name and account and a
// sign-out button, and takes its inputs from the root as the real home will (a rebuild updates them in place).
// Its detail pane holds the profile settings or, opened from "开发调试", the developer page, as the wide "Me"
// layout does.
class HomeScreenStandIn : public QWidget {
  Q_OBJECT
 public:
  explicit HomeScreenStandIn(HomeScreenInputs inputs, QWidget* parent = nullptr);

  const HomeScreenInputs& inputs() const { return m_inputs; }
  HomeScreenState* state() const { return m_state; }
  void setInputs(HomeScreenInputs inputs);

  // Shows the developer page in the detail pane (kept when already shown).
  void openDevDebugPage();
  // Returns the detail pane to the profile settings.
  void closeDevDebugPage();
  // None unless the detail pane shows it.
  DevDebugSheet* devDebugPage() const;

 private:
  void showInputs();
  QCoro::Task<void> signOut();

  HomeScreenInputs m_inputs;
  HomeScreenState* m_state;
  QLabel* m_name;
  QLabel* m_account;
  QPushButton* m_logout;
  QStackedWidget* m_detail;
  QWidget* m_profileSettings;
  QPointer<QWidget> m_devDebugBackground;
  QPointer<DevDebugSheet> m_devDebug;
};

}  // namespace tovan
