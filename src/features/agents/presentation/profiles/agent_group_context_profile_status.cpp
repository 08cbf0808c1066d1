/*
 * Keeps the status label and online flag that a group shows for an agent, and picks the profile's
 * starting action. The view model starts from the fallback flag, and load() replaces that state
 * once the source answers. A generation counter, shared by load() and dispose(), decides whether
 * an answer may still be applied.
 */
#include "features/agents/presentation/profiles/agent_group_context_profile_status.h"

#include "core/async/await_guard.h"
#include "features/agents/domain/agent_group_context_status_source.h"
#include "features/chat/model/chat_conversation_member.h"
#include "shared/utils/agent_profile_status_label.h"

namespace tovan {

AgentProfileAction resolveGroupAgentProfileAction(bool viewerHasAgent, const ChatConversationMember& member) {
  const QString status = member.relationshipStatus.trimmed().toLower();
  static const QStringList known{QStringLiteral("owner"), QStringLiteral("not_added"), QStringLiteral("pending"),
                                 QStringLiteral("accepted"), QStringLiteral("rejected")};
  // A status outside this list, including an empty one, falls to the viewer's own link: without
  // this check fromRelationshipStatus() would turn it into requestAccess even for a viewer who has
  // the agent.
  if (known.contains(status)) return agent_profile_action::fromRelationshipStatus(status);
  return viewerHasAgent ? AgentProfileAction::openChat : AgentProfileAction::requestAccess;
}

AgentGroupContextProfileStatusViewModel::AgentGroupContextProfileStatusViewModel(
    QString agentId, QString conversationId, std::optional<bool> fallbackOnline,
    std::shared_ptr<AgentGroupContextStatusSource> source, QObject* parent)
    : QObject(parent),
      m_agentId(agentId.trimmed()),
      m_conversationId(conversationId.trimmed()),
      m_source(std::move(source)) {
  // A missing fallback counts as offline, and the label is built as not published until a load
  // says otherwise.
  const bool online = fallbackOnline.value_or(false);
  m_state = {agentProfileStatusLabel(online, false), online};
}

void AgentGroupContextProfileStatusViewModel::dispose() {
  m_disposed = true;
  // Moving the generation on makes a load already waiting fail its comparison.
  ++m_generation;
}

QCoro::Task<void> AgentGroupContextProfileStatusViewModel::load() {
  if (m_disposed || !m_source) co_return;
  // The latest load wins: if a second call raises this from 1 to 2, the first call's answer still
  // carries 1 and is dropped, whichever arrives first.
  const qint64 generation = ++m_generation;
  const std::shared_ptr<AgentGroupContextStatusSource> source = m_source;
  const QString agentId = m_agentId;
  const QString context = m_conversationId;
  const AwaitGuard guard(this);
  std::optional<AgentGroupContextStatus> status;
  try {
    status = co_await source->groupContextStatus(agentId, context);
  } catch (...) {
    // The shown status stays.
  }
  // The guard comes first because the members after it can be read only while the view model still
  // exists.
  if (!guard || !status || m_disposed || generation != m_generation) co_return;
  m_state = {agentProfileStatusLabel(status->online, status->published), status->online};
  Q_EMIT changed();
}

}  // namespace tovan
