#pragma once

#include <QWidget>

#include "app/src/home/home_screen_inputs.h"

class QLabel;
class QPushButton;

namespace tovan {

// Stand-in for the signed-in home until the home shell lands: it shows the user's name and account and a
// sign-out button, and takes its inputs from the root as the real home will (a rebuild updates them in place).
class HomeScreenStandIn : public QWidget {
  Q_OBJECT
 public:
  explicit HomeScreenStandIn(HomeScreenInputs inputs, QWidget* parent = nullptr);

  const HomeScreenInputs& inputs() const { return m_inputs; }
  void setInputs(HomeScreenInputs inputs);

 private:
  void showInputs();
  QCoro::Task<void> signOut();

  HomeScreenInputs m_inputs;
  QLabel* m_name;
  QLabel* m_account;
  QPushButton* m_logout;
};

}  // namespace tovan
