/*
 * Builds the default nickname in two steps: ownerName() picks the name and nickname() joins it to
 * the source, so "A" and "Codex" give "A的Codex".
 */
#include "features/agents/presentation/providers/agent_setup_nickname_defaults.h"

namespace tovan::AgentSetupNicknameDefaults {

QString ownerName(const QString& displayName, const QString& name) {
  const QString trimmed = name.trimmed();
  return trimmed.isEmpty() ? displayName.trimmed() : trimmed;
}

QString nickname(const QString& ownerName, const QString& source) {
  const QString owner = ownerName.trimmed();
  // Without this a blank owner would yield a nickname starting with "的".
  if (owner.isEmpty()) return QString();
  return owner + QStringLiteral("的") + source.trimmed();
}

}  // namespace tovan::AgentSetupNicknameDefaults
