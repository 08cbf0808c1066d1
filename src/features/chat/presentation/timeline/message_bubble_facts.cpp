/*
 * Decides what a chat message's bubble shows before anything is measured: the kind of content,
 * menus, caption, status marks and sender avatar. MessageBubbleFacts::of gathers the answers of
 * the smaller tests here into one value. Those tests depend on their arguments alone and keep no
 * state, so equal inputs give equal facts. The order of the tests matters, because a message can
 * satisfy several of them and the first match wins.
 */
#include "features/chat/presentation/timeline/message_bubble_facts.h"

#include "features/chat/domain/agent_interaction/guided_question_snapshot.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"
#include "shared/utils/avatar_sources.h"

namespace tovan {

namespace {

bool blank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

const Friend* friendById(const MessageBubbleEnvironment& environment, const QString& id) {
  for (const Friend& contact : environment.friends) {
    // The result points into the environment's list, so it is good only while that list lives
    // unchanged.
    if (contact.id == id) return &contact;
  }
  return nullptr;
}

const AgentConfig* ownAgentById(const MessageBubbleEnvironment& environment, const QString& id) {
  for (const AgentConfig& agent : environment.ownAgents) {
    if (agent.id == id) return &agent;
  }
  return nullptr;
}

const Friend* friendByName(const MessageBubbleEnvironment& environment, const QString& name) {
  for (const Friend& contact : environment.friends) {
    if (contact.displayName() == name || contact.nickname == name || contact.name == name) return &contact;
  }
  return nullptr;
}

const AgentConfig* ownAgentByName(const MessageBubbleEnvironment& environment, const QString& name) {
  const QString wanted = name.trimmed().toLower();
  // Without this exit an empty sender name would match the first agent whose remark is empty.
  if (wanted.isEmpty()) return nullptr;
  for (const AgentConfig& agent : environment.ownAgents) {
    if (agent.contactName().trimmed().toLower() == wanted || agent.name.trimmed().toLower() == wanted ||
        agent.remark.trimmed().toLower() == wanted) {
      return &agent;
    }
  }
  return nullptr;
}

}  // namespace

int senderPlaceholderIndex(const QString& text) {
  // FNV-1a over the UTF-16 units: stable across runs and platforms.
  quint32 hash = 2166136261u;
  for (const QChar unit : text) {
    hash ^= unit.unicode();
    hash *= 16777619u;
  }
  // The remainder is taken while the hash is unsigned, so the result is 0 to 5; an empty text
  // leaves the start value and gives 2166136261 % 6 = 1.
  return int(hash % 6u);
}

MessageAvatarChoice chooseMessageAvatar(const ChatMessage& message, const MessageBubbleEnvironment& environment) {
  MessageAvatarChoice choice;
  const QString senderUrl = message.senderAvatarUrl.trimmed();
  // Own messages leave early and skip the friend and agent lookup; their shape stays at the
  // default, rounded.
  if (message.kind == MessageKind::mine) {
    choice.placeholderIndex = environment.userAvatarIndex;
    choice.imageUrl = senderUrl.isEmpty() ? environment.userAvatarUrl : senderUrl;
    choice.fallbackUrl = avatar_assets::kDefaultUser;
    return choice;
  }

  const Friend* contact = nullptr;
  const AgentConfig* agent = nullptr;
  bool agentSender = false;
  QString agentSource;
  const QString senderId = message.senderProfile ? message.senderProfile->id.trimmed() : QString();
  if (!senderId.isEmpty()) {
    if (message.senderProfile->kind == ChatSenderProfileKind::agent) {
      agentSender = true;
      agent = ownAgentById(environment, senderId);
      // A sender marked as an agent stays one even when it is not among the user's own agents; its
      // source then comes from the profile on the message.
      agentSource = agent ? agent->source : message.senderProfile->source;
    } else {
      contact = friendById(environment, senderId);
    }
  } else {
    // Friends are tried before agents, so a friend wins when both carry the same name.
    contact = friendByName(environment, message.senderName);
    if (!contact) {
      agent = ownAgentByName(environment, message.senderName);
      agentSender = agent != nullptr;
      if (agent) agentSource = agent->source;
    }
  }

  if (contact) {
    choice.placeholderIndex = contact->avatarIndex;
  } else if (agentSender) {
    choice.placeholderIndex = 5;
  } else {
    // The id is hashed when there is one, so the placeholder stays the same after the sender
    // changes the display name.
    choice.placeholderIndex = senderPlaceholderIndex(senderId.isEmpty() ? message.senderName : senderId);
  }

  // The picture on the message comes first, then the friend's, then the default for the agent's
  // source. A person with neither picture keeps an empty imageUrl and relies on the fallback set
  // below.
  if (!senderUrl.isEmpty()) {
    choice.imageUrl = senderUrl;
  } else if (contact && !contact->avatarUrl.trimmed().isEmpty()) {
    choice.imageUrl = contact->avatarUrl;
  } else if (agentSender) {
    choice.imageUrl = defaultAgentAvatarUrlForSource(agentSource);
  }
  // Every person without a picture of their own shows the default user picture, as in the list and the
  // member grid.
  if (!agentSender) choice.fallbackUrl = avatar_assets::kDefaultUser;
  choice.shape = agentSender ? NorviAvatarShape::circle : NorviAvatarShape::rounded;
  return choice;
}

bool isForwardableChatMessage(const ChatMessage& message) {
  if (message.kind == MessageKind::system || message.state != ChatMessageDeliveryState::sent) return false;
  if (blank(message.serverMessageId)) return false;
  return !message.text.trimmed().isEmpty() || message.attachment.has_value() || message.forwardBundle != nullptr;
}

bool isImageAttachment(const ChatAttachment& attachment) {
  // A service kind that is present replaces the plain kind here, but one that is not "image" does
  // not end the test: type "file" with the name "Cat.PNG" is still an image by its extension.
  const QString kind = (attachment.attachmentType ? *attachment.attachmentType : attachment.kind).trimmed().toLower();
  if (kind == QLatin1String("image")) return true;
  if (attachment.mimeType && attachment.mimeType->trimmed().toLower().startsWith(QLatin1String("image/"))) return true;
  const QString name = attachment.fileName.trimmed().toLower();
  for (const char* extension : {".jpg", ".jpeg", ".png", ".gif", ".webp"}) {
    if (name.endsWith(QLatin1String(extension))) return true;
  }
  return false;
}

QString imageAttachmentCaption(const ChatMessage& message) {
  if (!message.attachment || !isImageAttachment(*message.attachment)) return QString();
  const QString own = message.attachment->caption.value_or(QString()).trimmed();
  if (!own.isEmpty()) return own;
  const QString text = message.text.trimmed();
  return text == QStringLiteral("[图片]") ? QString() : text;
}

QString attachmentCaption(const ChatMessage& message) {
  if (!message.attachment) return QString();
  if (isImageAttachment(*message.attachment)) return imageAttachmentCaption(message);
  return message.attachment->caption.value_or(QString()).trimmed();
}

bool shouldShowSendingPulse(const ChatMessage& message) {
  // The "[聊天记录]" prefix is tested because MessageBubbleFacts::of draws such a text as a bundle
  // card even without a bundle object, and that card has no text to pulse.
  return message.kind != MessageKind::mine && message.state == ChatMessageDeliveryState::sending &&
         !message.attachment && !message.forwardBundle &&
         !message.text.trimmed().startsWith(QStringLiteral("[聊天记录]")) && !message.isAgentTaskWaiting() &&
         !message.text.trimmed().isEmpty();
}

MessageBubbleFacts MessageBubbleFacts::of(const ChatMessage& message, const MessageBubbleEnvironment& environment,
                                          bool isSelectionMode, bool hasPlaybackMode) {
  MessageBubbleFacts facts;
  if (message.kind == MessageKind::system) {
    // All other facts keep their defaults, so a system message has no menu, avatar or status mark.
    facts.isSystem = true;
    facts.bodyText = message.text;
    return facts;
  }
  using Action = ChatMessageMenuAction;
  const QString trimmed = message.text.trimmed();
  const bool hasAttachment = message.attachment.has_value();
  const bool forwardBundle = message.forwardBundle != nullptr || trimmed.startsWith(QStringLiteral("[聊天记录]"));
  facts.mine = message.kind == MessageKind::mine;
  facts.forwardable = isForwardableChatMessage(message);
  facts.caption = attachmentCaption(message);
  facts.plainText = !hasAttachment && !trimmed.isEmpty();
  facts.textMenu = facts.forwardable ? QList<Action>{Action::copy,      Action::quote,       Action::forward,
                                                     Action::translate, Action::multiSelect, Action::delete_}
                                     : QList<Action>{Action::copy, Action::quote, Action::translate};
  // Left empty when the message cannot be forwarded, while the text menu keeps copy, quote and
  // translate.
  if (facts.forwardable) facts.attachmentMenu = {Action::forward, Action::multiSelect, Action::delete_};
  if (!hasAttachment) facts.metaLine = message.meta;
  facts.hasTrace = message.toolTraceSnapshot && !message.toolTraceSnapshot->traces.isEmpty();
  const bool hasTask = !message.agentTaskId.value_or(QString()).trimmed().isEmpty();
  const bool playback = hasTask && hasPlaybackMode;
  const bool streaming = message.kind == MessageKind::agent && message.state == ChatMessageDeliveryState::sending &&
                         !hasAttachment && !trimmed.isEmpty();
  facts.pulse = shouldShowSendingPulse(message);
  // An own message shows its automatic translation as the body; the bubble layout then puts the
  // source text in the block below.
  facts.bodyText = facts.mine && !blank(message.autoTranslatedText) ? *message.autoTranslatedText : message.text;
  const bool question = message.guidedQuestion && !message.guidedQuestion->questions.isEmpty();

  // The first match wins: a sending agent message with text would count as streaming, but with a
  // task id and a playback mode it becomes an agent reply, whose text the playback supplies.
  if (forwardBundle) {
    facts.content = Content::forwardBundle;
  } else if (hasAttachment) {
    facts.content = Content::attachment;
  } else if (question) {
    facts.content = Content::guidedQuestion;
  } else if (message.toolApproval) {
    facts.content = Content::toolApproval;
  } else if (playback) {
    facts.content = Content::agentReply;
    facts.typing = trimmed.isEmpty() && message.isAgentTaskWaiting();
  } else if (streaming) {
    facts.content = Content::streamingText;
  } else if (!trimmed.isEmpty() || facts.pulse) {
    facts.content = Content::markdownText;
  }
  facts.showsDeliveryStatus = facts.mine && message.state == ChatMessageDeliveryState::sending;
  // Reads facts.content, so it has to follow the choice above: a failed own message with nothing
  // to draw offers no retry.
  facts.showsRetry =
      facts.mine && message.state == ChatMessageDeliveryState::retryableFailure && facts.content != Content::none;
  facts.showsSelectionButton = isSelectionMode && facts.forwardable;
  facts.avatar = chooseMessageAvatar(message, environment);
  return facts;
}

}  // namespace tovan
