#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "features/chat/model/chat_conversation_member.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "shared/utils/models/chat_sender_profile.h"

namespace tovan {

enum class ChatSenderGroupMembershipStatus { inGroup, departed, unknown };

struct ChatSenderGroupMembershipResult {
  ChatSenderGroupMembershipStatus status = ChatSenderGroupMembershipStatus::unknown;
  // The matched member, for inGroup found among the members.
  std::optional<ChatConversationMember> member;

  static ChatSenderGroupMembershipResult inGroup() { return {ChatSenderGroupMembershipStatus::inGroup, {}}; }
  static ChatSenderGroupMembershipResult departed() { return {ChatSenderGroupMembershipStatus::departed, {}}; }
  static ChatSenderGroupMembershipResult unknown() { return {ChatSenderGroupMembershipStatus::unknown, {}}; }
};

// Asks the server whether a message's sender is still a member of a group, once, before the sender's profile
// opens. Every failure answers unknown (the profile then opens as for a member).
class ChatSenderGroupMembershipViewModel : public QObject {
  Q_OBJECT
 public:
  // The chat store's conversation detail request (it also refreshes the store's copy); empty without a store.
  using FetchConversationDetail = std::function<QCoro::Task<std::optional<DmConversationSummary>>(QString)>;

  ChatSenderGroupMembershipViewModel(QString conversationId, ChatSenderProfile profile,
                                     FetchConversationDetail fetchDetail, QObject* parent = nullptr);

  QCoro::Task<ChatSenderGroupMembershipResult> check();
  void dispose() { m_fetchDetail = {}; }

  // The membership the detail shows for the profile.
  static ChatSenderGroupMembershipResult membershipIn(const DmConversationSummary& summary,
                                                      const ChatSenderProfile& profile);

 private:
  QString m_conversationId;
  ChatSenderProfile m_profile;
  FetchConversationDetail m_fetchDetail;
};

}  // namespace tovan
