#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tovan {

class HomeScreenState;

// Shown above the home's tabs while the contacts and notices could not be loaded: a warning box with the error
// text and "重试", which loads them again (disabled while they load).
class ServerStateErrorBanner : public QWidget {
  Q_OBJECT
 public:
  explicit ServerStateErrorBanner(HomeScreenState* home, QWidget* parent = nullptr);

  QPushButton* retryButton() const { return m_retry; }
  // Follows the home's error text and loading flag.
  void sync();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HomeScreenState* m_home;
  QLabel* m_text;
  QPushButton* m_retry;
};

}  // namespace tovan
