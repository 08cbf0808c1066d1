#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tovan {

class AgentOwnerProfileSheet;

// The agent's avatar, large, with "更换头像" below; the change runs over this page and pops it once saved.
class AgentAvatarPreviewPage : public QWidget {
 public:
  AgentAvatarPreviewPage(const QString& source, const QString& fallback, QPointer<AgentOwnerProfileSheet> sheet);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool canChange() const;
  void restyle();
  QCoro::Task<void> change();

  QPointer<AgentOwnerProfileSheet> m_sheet;
  QPushButton* m_change;
  bool m_busy = false;
};

}  // namespace tovan
