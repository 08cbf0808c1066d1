#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "features/chat/model/chat_conversation_member.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "shared/utils/models/chat_sender_profile.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

class HomeScreenState;
struct ChatSenderProfileRequest;

// Whether the viewer may ask a group agent's owner for access: the owner is one of the viewer's friends.
struct AgentOwnerFriendGate {
  static bool canRequestAccess(const QStringList& friendUserIds, const QString& ownerUserId);
};

// Which profile a resolved sender opens.
enum class ChatSenderProfileTarget {
  friendProfile,
  groupAgentProfile,
  ownAgentProfile,
  agentFriendProfile,
  senderPage,
};

// The profile routes of a conversation: a sender's avatar and a group member, opened floating beside the tap on a
// wide desktop window, else as a page.
class ChatSenderProfileRoutes {
 public:
  // The profile a message's sender opens, resolved by the home's contacts (none: cannot be resolved).
  static std::optional<ChatSenderProfile> resolveForHome(HomeScreenState& host,
                                                         const ChatSenderProfileRequest& request);
  // The page a resolved profile opens, first rule that applies wins.
  static ChatSenderProfileTarget targetFor(const ChatSenderProfile& profile, ConversationKind kind,
                                           const QString& remoteConversationId, bool hasAgent);

  // A sender's avatar was tapped (anchor: its box in window coordinates). Checks the group membership first.
  static QCoro::Task<void> openChatSenderProfile(QPointer<QWidget> context, QPointer<HomeScreenState> host,
                                                 std::shared_ptr<Conversation> conversation,
                                                 std::optional<ChatSenderProfile> profile,
                                                 std::optional<QRectF> anchor);
  // A user member of a group was tapped.
  static QCoro::Task<void> openGroupMemberProfile(QPointer<QWidget> context, QPointer<HomeScreenState> host,
                                                  std::shared_ptr<Conversation> conversation,
                                                  ChatConversationMember member);
  // "添加好友" on a stranger's profile.
  static QCoro::Task<void> requestFriendFromChatProfile(QPointer<QWidget> context, QPointer<HomeScreenState> host,
                                                        ChatSenderProfile profile);

  // Opens the page floating or pushed, by the window's width.
  static void openSurface(QWidget* context, QWidget* page, const std::optional<QRectF>& anchor);

 private:
  static void openResolved(QWidget* context, const Conversation& conversation,
                           const std::optional<ChatConversationMember>& member, HomeScreenState* host,
                           const ChatSenderProfile& profile, const QString& remoteId,
                           const std::optional<QRectF>& anchor);
};

}  // namespace tovan
