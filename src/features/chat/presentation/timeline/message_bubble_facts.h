#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/chat_message.h"
#include "shared/utils/models/friend.h"
#include "shared/widgets/norvi_avatar.h"

namespace tovan {

// The actions of a message's menus, in menu order.
enum class ChatMessageMenuAction { copy, quote, forward, translate, multiSelect, delete_ };

// What the bubble reads from the home: the friends, the user's own agents and the user's own avatar.
struct MessageBubbleEnvironment {
  QList<Friend> friends;
  QList<AgentConfig> ownAgents;
  int userAvatarIndex = 0;
  QString userAvatarUrl;
  // The home's displayable source of an attachment image (a cached path or an address), and the revision of
  // its resolutions; none: images show from their own address or path only.
  std::function<QCoro::Task<std::optional<QString>>(ChatAttachment)> resolveAttachmentImagePath;
  int attachmentImageRevision = 0;
};

// The avatar of a message's sender.
struct MessageAvatarChoice {
  int placeholderIndex = 0;
  QString imageUrl;
  std::optional<QString> fallbackUrl;
  NorviAvatarShape shape = NorviAvatarShape::rounded;
  bool operator==(const MessageAvatarChoice& other) const = default;
};

// Picks the avatar by the sender's id (user or agent id) when the message carries one; a message with an
// id never borrows another person's avatar by a matching name. Display names are matched only for a message
// without a sender id: a friend by display name, nickname or name exactly, one of the user's own agents by
// contact name, name or remark (trimmed, case ignored).
MessageAvatarChoice chooseMessageAvatar(const ChatMessage& message, const MessageBubbleEnvironment& environment);

// A stable, non-negative hash of a text modulo 6.
int senderPlaceholderIndex(const QString& text);

// Not a system message, sent, with a server id and with text, an attachment or a forward bundle.
bool isForwardableChatMessage(const ChatMessage& message);
// An image by its service kind, else kind, MIME type or file extension.
bool isImageAttachment(const ChatAttachment& attachment);
// The caption under an image: its own caption, else the message text unless it is "[图片]"; "" for none.
QString imageAttachmentCaption(const ChatMessage& message);
// The caption of the first attachment: the image caption, else a file's own caption; "" for none.
QString attachmentCaption(const ChatMessage& message);
// Someone else's text still on its way: not mine, sending, no attachment, no bundle, not waiting, has text.
bool shouldShowSendingPulse(const ChatMessage& message);

// What the message bubble draws for one message and its state: the decisions, before any geometry.
struct MessageBubbleFacts {
  enum class Content {
    none,
    forwardBundle,
    guidedQuestion,
    toolApproval,
    agentReply,
    streamingText,
    markdownText,
    attachment,
  };

  bool isSystem = false;
  bool mine = false;
  bool forwardable = false;
  bool plainText = false;
  bool hasTrace = false;
  bool pulse = false;
  // An agent reply without text whose task is waiting: the typing dots stand in the bubble.
  bool typing = false;
  bool showsDeliveryStatus = false;
  bool showsRetry = false;
  bool showsSelectionButton = false;
  Content content = Content::none;
  QString bodyText;
  QString caption;
  std::optional<QString> metaLine;
  QList<ChatMessageMenuAction> textMenu;
  QList<ChatMessageMenuAction> attachmentMenu;
  MessageAvatarChoice avatar;

  // hasPlaybackMode: the agent reply playback has a mode for this row.
  static MessageBubbleFacts of(const ChatMessage& message, const MessageBubbleEnvironment& environment,
                               bool isSelectionMode, bool hasPlaybackMode);
};

}  // namespace tovan
