#pragma once

#include <QWidget>

namespace tovan {

// The one top-level window of the client. While prevent-close is set, a close request is turned into
// closeRequested() instead of closing.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  void setPreventClose(bool prevent) { m_preventClose = prevent; }
  bool preventClose() const { return m_preventClose; }
  // Closes for real, bypassing prevent-close.
  void destroyWindow();

 Q_SIGNALS:
  void closeRequested();
  void minimized();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool m_preventClose = false;
  bool m_destroying = false;
};

}  // namespace tovan
