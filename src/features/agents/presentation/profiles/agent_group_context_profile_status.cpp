#include "features/agents/presentation/profiles/agent_group_context_profile_status.h"

#include "core/async/await_guard.h"
#include "features/agent_public_space/domain/agent_public_space_repository.h"
#include "features/chat/model/chat_conversation_member.h"
#include "shared/utils/agent_profile_status_label.h"

namespace tovan {

AgentProfileAction resolveGroupAgentProfileAction(bool viewerHasAgent, const ChatConversationMember& member) {
  const QString status = member.relationshipStatus.trimmed().toLower();
  static const QStringList known{QStringLiteral("owner"), QStringLiteral("not_added"), QStringLiteral("pending"),
                                 QStringLiteral("accepted"), QStringLiteral("rejected")};
  if (known.contains(status)) return agent_profile_action::fromRelationshipStatus(status);
  return viewerHasAgent ? AgentProfileAction::openChat : AgentProfileAction::requestAccess;
}

AgentGroupContextProfileStatusViewModel::AgentGroupContextProfileStatusViewModel(
    QString agentId, QString conversationId, std::optional<bool> fallbackOnline,
    std::shared_ptr<AgentPublicSpaceRepository> repository, QObject* parent)
    : QObject(parent),
      m_agentId(agentId.trimmed()),
      m_conversationId(conversationId.trimmed()),
      m_repository(std::move(repository)) {
  const bool online = fallbackOnline.value_or(false);
  m_state = {agentProfileStatusLabel(online, false), online};
}

void AgentGroupContextProfileStatusViewModel::dispose() {
  m_disposed = true;
  ++m_generation;
}

QCoro::Task<void> AgentGroupContextProfileStatusViewModel::load() {
  if (m_disposed || !m_repository) co_return;
  const qint64 generation = ++m_generation;
  const std::shared_ptr<AgentPublicSpaceRepository> repository = m_repository;
  const QString agentId = m_agentId;
  const std::optional<QString> context = m_conversationId;
  const AwaitGuard self(this);
  std::optional<AgentPublicProfile> profile;
  try {
    profile = co_await repository->getProfile(agentId, context);
  } catch (...) {
    // The shown status stays.
  }
  if (!self || !profile || m_disposed || generation != m_generation) co_return;
  const bool online = profile->onlineState.trimmed().toLower() == QLatin1String("online");
  const bool published = profile->publicationStatus.trimmed().toLower() == QLatin1String("published");
  m_state = {agentProfileStatusLabel(online, published), online};
  Q_EMIT changed();
}

}  // namespace tovan
