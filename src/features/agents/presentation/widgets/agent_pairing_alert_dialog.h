#pragma once

#include <functional>

#include "features/agents/domain/agent_pairing_alert.h"
#include "shared/widgets/modal_card.h"

class QLabel;
class QPushButton;

namespace tovan {

// The modal pairing outcome ("agentPairingAlertDialog") in the window's overlay: a round badge with a check
// mark (success) or an exclamation mark (failure), the title beside it, the message in a bordered box and the
// full-width "我知道了" ("agentPairingAlertConfirmButton"), the only way to close it: neither a press outside nor
// Escape does.
class AgentPairingAlertDialog : public ModalCard {
  Q_OBJECT
 public:
  AgentPairingAlertDialog(OverlayLayer* overlay, AgentPairingAlert alert, std::function<void()> onConfirm);

  const AgentPairingAlert& alert() const { return m_alert; }
  QPushButton* confirmButton() const { return m_confirm; }
  // "我知道了": closes the dialog and runs the confirm action.
  void confirm();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void restyle() override;

 private:
  AgentPairingAlert m_alert;
  std::function<void()> m_onConfirm;
  QLabel* m_message;
  QPushButton* m_confirm;
  bool m_closed = false;
};

}  // namespace tovan
