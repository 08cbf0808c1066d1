#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

namespace tovan {

class V4IconButton;

// The crop page's toolbar on black: the edit row (turn left at the left, "还原" at the right, 52 px) over a 1 px
// divider and the route row ("取消" and "完成" sharing the width, 64 px). A control without an action is
// disabled.
class SquareAvatarCropToolbar : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> rotate;
    std::function<void()> restore;
    std::function<void()> cancel;
    std::function<void()> complete;
  };

  explicit SquareAvatarCropToolbar(QWidget* parent = nullptr);

  void setActions(Actions actions);
  QPushButton* rotateButton() const { return m_rotate; }
  QPushButton* restoreButton() const { return m_restore; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* completeButton() const { return m_complete; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  Actions m_actions;
  QPushButton* m_rotate;
  QPushButton* m_restore;
  QPushButton* m_cancel;
  QPushButton* m_complete;
};

}  // namespace tovan
