/*
 * Builds an agent contact from its Init bundle and derives what the screens read from it. Blank
 * source and name get their fallbacks once, at construction, while contactName() and isOnline()
 * are worked out from the public fields at each call, so a later write to remark or presence shows
 * at once.
 */
#include "shared/utils/models/agent_config.h"

#include <QDebug>

namespace tovan {

// Trimming serves only the blank test: " Bot " keeps its spaces, while "  " takes the fallback.
AgentConfig::AgentConfig(Init init)
    : id(std::move(init.id)),
      source(init.source.trimmed().isEmpty() ? QStringLiteral("Agent") : std::move(init.source)),
      name(init.name.trimmed().isEmpty() ? QStringLiteral("未命名 Agent") : std::move(init.name)),
      subtitle(std::move(init.subtitle)),
      remark(std::move(init.remark)),
      status(init.status),
      presence(std::move(init.presence)),
      isAgentFriend(init.isAgentFriend),
      avatarUrl(std::move(init.avatarUrl)),
      ownerUserId(std::move(init.ownerUserId)),
      relationshipStatus(std::move(init.relationshipStatus)),
      relationshipId(std::move(init.relationshipId)),
      description(std::move(init.description)),
      authSecretRef(std::move(init.authSecretRef)),
      authType(std::move(init.authType)),
      endpointUrl(std::move(init.endpointUrl)),
      runtimeModel(std::move(init.runtimeModel)),
      runtimePermissionMode(std::move(init.runtimePermissionMode)),
      runtimeReasoningEffort(std::move(init.runtimeReasoningEffort)),
      transportMode(std::move(init.transportMode)) {}

QString AgentConfig::contactName() const {
  const QString trimmed = remark.trimmed();
  return trimmed.isEmpty() ? name : trimmed;
}

// An absent presence counts as offline, and " Online " as online; status plays no part.
bool AgentConfig::isOnline() const { return presence && presence->trimmed().toLower() == QLatin1String("online"); }

QDebug operator<<(QDebug debug, const AgentConfig& agent) {
  // Restores the caller's stream settings on return, since nospace() would otherwise stay on for
  // whatever is printed next.
  const QDebugStateSaver saver(debug);
  debug.nospace() << "AgentConfig(id=" << agent.id << ", name=" << agent.name << ", source=" << agent.source
                  << ", status=" << static_cast<int>(agent.status)
                  << ", presence=" << agent.presence.value_or(QString())
                  << ", relationship=" << agent.relationshipStatus << ')';
  return debug;
}

}  // namespace tovan
