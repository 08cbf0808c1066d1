#pragma once

#include <QWidget>
#include <functional>

namespace tovan {

// The bottom navigation: four destinations, a dot on "会话" for unread conversations.
class HomeBottomNavigation : public QWidget {
 public:
  static constexpr int kHeight = 60;

  explicit HomeBottomNavigation(QWidget* parent = nullptr);
  std::function<void(int)> onSelected;
  void setState(int selected, bool unreadConversation, bool unreadNotice = false);
  int selected() const { return m_selected; }
  QRect destinationRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int m_selected = 0;
  bool m_unread = false;
  bool m_unreadNotice = false;
};

}  // namespace tovan
