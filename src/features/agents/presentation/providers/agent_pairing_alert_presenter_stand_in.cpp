/*
 * Keeps a queue of alerts without showing them, and drops repeated keys and anything added after
 * dispose.
 */
#include "features/agents/presentation/providers/agent_pairing_alert_presenter_stand_in.h"

#include "shared/widgets/navigator.h"

namespace tovan {

AgentPairingAlertPresenterStandIn::AgentPairingAlertPresenterStandIn(Navigator* rootNavigator, QObject* parent)
    : QObject(parent), m_navigator(rootNavigator) {}

void AgentPairingAlertPresenterStandIn::enqueue(AgentPairingAlert alert) {
  if (m_disposed || m_seen.contains(alert.key)) return;
  // The key is stored before the alert is moved into the queue, as a moved-from string may be
  // empty.
  m_seen.insert(alert.key);
  m_queue.append(std::move(alert));
}

void AgentPairingAlertPresenterStandIn::clear() {
  m_queue.clear();
  m_seen.clear();
}

void AgentPairingAlertPresenterStandIn::dispose() {
  m_disposed = true;
  clear();
}

}  // namespace tovan
