/*
 * Decides whether a message's sender still belongs to a group by fetching the conversation detail
 * and searching its members. The check runs as a coroutine: it settles what it can without a
 * request, copies what it needs into locals, awaits the fetch and passes the summary to a static
 * matcher. Departed is answered only when a group's non-empty member list lacks the sender.
 */
#include "features/chat/domain/profiles/chat_sender_group_membership_view_model.h"

#include <exception>

#include "core/logging/log_categories.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {
namespace {

// Outside the coroutine: the logging macro's local category must not live in a coroutine frame.
void logGroupMembershipCheckFailure(const char* what) {
  qCInfo(lcChatStore) << "Group membership check failed:" << what;
}

}  // namespace

ChatSenderGroupMembershipViewModel::ChatSenderGroupMembershipViewModel(QString conversationId,
                                                                       ChatSenderProfile profile,
                                                                       FetchConversationDetail fetchDetail,
                                                                       QObject* parent)
    : QObject(parent),
      m_conversationId(conversationId.trimmed()),
      m_profile(std::move(profile)),
      m_fetchDetail(std::move(fetchDetail)) {}

QCoro::Task<ChatSenderGroupMembershipResult> ChatSenderGroupMembershipViewModel::check() {
  // The current user's own profile needs no request; the result is inGroup with no member
  // attached.
  if (m_profile.action == ChatSenderProfileAction::openCurrentUserProfile) {
    co_return ChatSenderGroupMembershipResult::inGroup();
  }
  const QString senderId = m_profile.id.trimmed();
  if (!m_fetchDetail || m_conversationId.isEmpty() || senderId.isEmpty()) {
    co_return ChatSenderGroupMembershipResult::unknown();
  }
  // Locals are taken before the suspension because dispose() may clear the stored callback while
  // the request runs. The local callback also keeps its captures alive for a coroutine lambda, and
  // nothing after the await reads a member field.
  const ChatSenderProfile profile = m_profile;
  FetchConversationDetail fetch = m_fetchDetail;
  const QString conversationId = m_conversationId;
  std::optional<DmConversationSummary> summary;
  try {
    summary = co_await fetch(conversationId);
  } catch (const std::exception& error) {
    logGroupMembershipCheckFailure(error.what());
    co_return ChatSenderGroupMembershipResult::unknown();
  } catch (...) {
    co_return ChatSenderGroupMembershipResult::unknown();
  }
  if (!summary) co_return ChatSenderGroupMembershipResult::unknown();
  co_return membershipIn(*summary, profile);
}

ChatSenderGroupMembershipResult ChatSenderGroupMembershipViewModel::membershipIn(const DmConversationSummary& summary,
                                                                                 const ChatSenderProfile& profile) {
  // An empty member list is treated as missing information, not as proof that the sender left.
  if (summary.type().trimmed().toLower() != QLatin1String("group") || summary.members().isEmpty()) {
    return ChatSenderGroupMembershipResult::unknown();
  }
  const QString senderId = profile.id.trimmed();
  // The kind selects which id is compared, so a user and an agent sharing the same id text are not
  // confused. A missing member id reads as empty, which cannot match when coming from check(), as
  // it turns blank sender ids away.
  const bool isAgent = profile.kind == ChatSenderProfileKind::agent;
  for (const ChatConversationMember& member : summary.members()) {
    const QString type = member.memberType.trimmed().toLower();
    const bool matches =
        isAgent
            ? (type == chat_wire::kSenderAgent && member.agentConnectionId.value_or(QString()).trimmed() == senderId)
            : (type == chat_wire::kSenderUser && member.userId.value_or(QString()).trimmed() == senderId);
    if (matches) return ChatSenderGroupMembershipResult{ChatSenderGroupMembershipStatus::inGroup, member};
  }
  return ChatSenderGroupMembershipResult::departed();
}

}  // namespace tovan
