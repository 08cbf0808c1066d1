/*
 * Keeps one list of access grants per backend by hanging the record on the backend as a QObject
 * child, so fakes that share a backend also share the grants.
 */
#include "fake_agent_access.h"

#include "fake_backend.h"

namespace tovan::testing {

FakeAgentAccess& FakeAgentAccess::of(FakeBackend* backend) {
  for (QObject* child : backend->children()) {
    // The class has no Q_OBJECT macro, so qobject_cast cannot identify it among the children;
    // dynamic_cast goes by the C++ type.
    if (auto* existing = dynamic_cast<FakeAgentAccess*>(child)) return *existing;
  }
  return *new FakeAgentAccess(backend);
}

FakeAgentAccess::FakeAgentAccess(FakeBackend* backend) : QObject(backend) {}

void FakeAgentAccess::grant(const Grant& added) {
  const QString id = added.agent.value(QStringLiteral("id")).toString();
  for (Grant& existing : m_grants) {
    if (existing.agent.value(QStringLiteral("id")).toString() != id) continue;
    existing = added;
    return;
  }
  m_grants.append(added);
}

bool FakeAgentAccess::revoke(const QString& agentId) {
  return m_grants.removeIf(
             [&](const Grant& grant) { return grant.agent.value(QStringLiteral("id")).toString() == agentId; }) > 0;
}

std::optional<FakeAgentAccess::Grant> FakeAgentAccess::find(const QString& agentId) const {
  for (const Grant& entry : m_grants) {
    if (entry.agent.value(QStringLiteral("id")).toString() == agentId) return entry;
  }
  return std::nullopt;
}

}  // namespace tovan::testing
