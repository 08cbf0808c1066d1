#pragma once

#include <QWidget>
#include <functional>

#include "features/agents/domain/agent_pairing_alert.h"

class QLabel;
class QPushButton;

namespace tovan {

class OverlayLayer;

// The modal pairing outcome ("agentPairingAlertDialog") in the window's overlay: a round badge with a check
// mark (success) or an exclamation mark (failure), the title beside it, the message in a bordered box and the
// full-width "我知道了" ("agentPairingAlertConfirmButton"), the only way to close it: neither a press outside nor
// Escape does.
class AgentPairingAlertDialog : public QWidget {
  Q_OBJECT
 public:
  AgentPairingAlertDialog(OverlayLayer* overlay, AgentPairingAlert alert, std::function<void()> onConfirm);

  const AgentPairingAlert& alert() const { return m_alert; }
  QPushButton* confirmButton() const { return m_confirm; }
  // "我知道了": closes the dialog and runs the confirm action.
  void confirm();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layoutCard();
  void restyle();

  AgentPairingAlert m_alert;
  std::function<void()> m_onConfirm;
  QWidget* m_card;
  QWidget* m_badge;
  QLabel* m_title;
  QLabel* m_message;
  QPushButton* m_confirm;
  bool m_closed = false;
};

}  // namespace tovan
