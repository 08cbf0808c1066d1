#pragma once

#include <QList>
#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/domain/messages/group_member_display_rules.h"
#include "features/chat/domain/timeline/chat_message_contacts.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/group_chat.h"
#include "shared/utils/models/chat_message.h"

namespace tovan {

// What the sender-profile resolver of the chat screen is asked for one message.
struct ChatSenderProfileRequest {
  QString senderType;
  QString senderUserId;
  QString senderName;
  QString senderAvatarUrl;
  // The group's members; empty outside groups.
  QList<ChatConversationMember> groupMembers;
  std::optional<JsonObject> metadata;
};

// The mapping of the chat store's messages to the messages the screens draw, with the names inside message
// texts: who sent a message, under which name and avatar, its attachments, forwarded bundle, agent task fields
// and the viewer's names for mentioned members and agents. Pure: reads only the contacts it was built with;
// cheap to build (the own agents' mention pairs are prepared once).
class ChatMessageMapper {
 public:
  // The local copy of an attachment this device uploaded, when one is known; asked only for the user's own
  // messages and attachments with an id.
  using LocalAttachmentPath = std::function<std::optional<QString>(const MessageAttachmentRef&)>;
  using SenderProfileResolver = std::function<std::optional<ChatSenderProfile>(const ChatSenderProfileRequest&)>;

  explicit ChatMessageMapper(std::shared_ptr<const ChatMessageContacts> contacts,
                             LocalAttachmentPath localAttachmentPath = {},
                             SenderProfileResolver senderProfileResolver = {});
  // A mapper over a copy of the contacts value.
  template <std::derived_from<ChatMessageContacts> Contacts>
  explicit ChatMessageMapper(Contacts contacts, LocalAttachmentPath localAttachmentPath = {},
                             SenderProfileResolver senderProfileResolver = {})
      : ChatMessageMapper(std::make_shared<const Contacts>(std::move(contacts)), std::move(localAttachmentPath),
                          std::move(senderProfileResolver)) {}

  const ChatMessageContacts& contacts() const { return *m_contacts; }

  // A friend direct message; fallbackSenderName names the friend when the message does not.
  std::shared_ptr<ChatMessage> mapDmMessage(const DmMessage& message, const QString& fallbackSenderName) const;
  std::shared_ptr<ChatMessage> mapGroupMessage(const DmMessage& message, const GroupChat& group) const;
  // An agent-private message; the peer's messages are the agent's.
  std::shared_ptr<ChatMessage> mapAgentPrivateMessage(const DmMessage& message, const QString& agentName) const;

  // Which messages group and agent-private rows show: texts, member-added notes, agent task messages,
  // forwarded bundles and messages with attachments.
  static bool shouldIncludeMappedChatMessage(const DmMessage& message);

  MessageKind messageKind(const DmMessage& message) const;
  // The trimmed sender user id, else metadata "user" → "id"; "" when neither.
  static QString senderUserId(const DmMessage& message);
  QString userDisplayName(const DmMessage& message, const QString& fallback) const;
  // The named member of the group with this user id (remark, nickname, then display name), when one has a name.
  static std::optional<QString> groupMemberName(const GroupChat& group, const QString& userId);
  QString agentDisplayName(const DmMessage& message, const QString& fallback) const;
  QString senderAvatarUrl(const DmMessage& message, MessageKind kind) const;
  QString agentAvatarUrl(const DmMessage& message) const;
  // The content; for a first image "[图片]" when the content is blank; for a first file "[文件] " + its name.
  static QString messagePreviewText(const DmMessage& message);
  // The caption shown with one attachment; none for a blank content or a protocol word for files.
  static std::optional<QString> attachmentCaption(const DmMessage& message, const MessageAttachmentRef& ref);
  QList<ChatAttachment> chatAttachments(const DmMessage& message, MessageKind kind) const;
  // The forwarded bundle of metadata "forward_bundle", read for 8 levels (depth 0 to 7).
  static std::shared_ptr<ChatForwardBundle> forwardBundleFromMetadata(const std::optional<JsonObject>& metadata,
                                                                      int depth = 0);
  static ChatAttachment chatAttachmentFromMetadata(const JsonObject& map);
  static std::optional<QString> agentTaskStatusFromMetadata(const std::optional<JsonObject>& metadata);

  // Group texts.
  QString groupMessageText(const DmMessage& message, const GroupChat& group) const;
  static bool isGroupMemberAddedSystemMessage(const DmMessage& message);
  std::optional<QString> groupMemberAddedDisplayName(const DmMessage& message, const GroupChat& group) const;
  // The best name the viewer knows for a group member; none when only generated or blank names are known.
  std::optional<QString> groupMemberDisplayNameFromKnownData(const QString& agentId, const QString& displayName,
                                                             const GroupChat& group, const QString& memberType,
                                                             const QString& userId) const;
  // The user's own agents' names in "@" tokens turned into their contact names.
  QString displayTextForKnownAgentMentions(const QString& text) const;
  // A group's agent members' display names in "@" tokens turned into their preferred names.
  static QString displayTextForGroupAgentMentions(const GroupChat& group, const QString& text);
  // The agents a group's mention picker offers: each agent member once, in member order.
  QList<AgentConfig> mentionableAgents(const GroupChat& group) const;

 private:
  std::shared_ptr<ChatMessage> buildMessage(const DmMessage& message, MessageKind kind, QString sender, QString text,
                                            const QList<ChatConversationMember>& groupMembers) const;

  std::shared_ptr<const ChatMessageContacts> m_contacts;
  LocalAttachmentPath m_localAttachmentPath;
  SenderProfileResolver m_senderProfileResolver;
  QList<MentionTokenReplacement> m_ownAgentPairs;
};

}  // namespace tovan
