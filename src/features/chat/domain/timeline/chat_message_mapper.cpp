/*
 * Turns one stored message into the ChatMessage that the chat list shows, for direct, group and
 * agent private chats. The three map methods settle the kind, sender name and text, then hand over
 * to buildMessage(), which adds delivery state, attachments, forward bundle, agent data and the
 * sender's picture and profile. Names and pictures come from chains of sources in which an earlier
 * source wins over a later one. Contacts are read anew during mapping, except for the mention
 * pairs of the user's own agents, which the constructor takes from the contacts as they stand
 * then. shouldIncludeMappedChatMessage() is a separate test that the map methods do not make
 * themselves.
 */
#include "features/chat/domain/timeline/chat_message_mapper.h"

#include <QSet>

#include "core/time/local_date_time.h"
#include "features/chat/domain/agent_interaction/guided_question_snapshot.h"
#include "features/chat/domain/agent_interaction/tool_approval_snapshot.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"
#include "features/chat/domain/timeline/chat_metadata_readers.h"
#include "shared/utils/avatar_sources.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {
namespace {

using namespace chat_metadata;
using chat_metadata::map;

// Absent and blank text both become an empty string, so callers need just one isEmpty() test.
QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

std::optional<JsonObject> mapValue(const JsonValue& value) { return map(value); }
std::optional<JsonObject> mapValue(const std::optional<JsonObject>& parent, QLatin1StringView key) {
  return map(parent, key);
}

// Bounds the recursion over bundles nested in message data. The outermost bundle has depth 0, so
// depths 0 to 7 are read and a ninth level is dropped.
constexpr int kMaxForwardBundleDepth = 8;
const QString kSystemSender = QStringLiteral("系统");

QString lowerTrimmed(const QString& text) { return text.trimmed().toLower(); }

// The keys stand in order of preference: the first one that text() can read ends the search.
// Inside this function the parameter hides the map() reader of the same name.
std::optional<QString> firstText(const std::optional<JsonObject>& map, std::initializer_list<QLatin1StringView> keys) {
  for (QLatin1StringView key : keys) {
    if (auto value = text(map, key)) return value;
  }
  return std::nullopt;
}

std::optional<QString> agentMetadataText(const DmMessage& message, QLatin1StringView key) {
  return text(mapValue(message.metadata(), QLatin1StringView("agent")), key);
}

}  // namespace

// The contacts must not be null, since the body reads them at once. The two callbacks may be
// empty: both are tested before they are called.
ChatMessageMapper::ChatMessageMapper(std::shared_ptr<const ChatMessageContacts> contacts,
                                     LocalAttachmentPath localAttachmentPath,
                                     SenderProfileResolver senderProfileResolver)
    : m_contacts(std::move(contacts)),
      m_localAttachmentPath(std::move(localAttachmentPath)),
      m_senderProfileResolver(std::move(senderProfileResolver)) {
  for (const AgentConfig& agent : m_contacts->ownAgents()) {
    const QString from = agent.name.trimmed();
    const QString to = agent.contactName().trimmed();
    // A blank name would give a bare "@" as the token to replace or to insert, and an equal pair
    // would change nothing.
    if (from.isEmpty() || to.isEmpty() || from == to) continue;
    m_ownAgentPairs.append({u'@' + from, u'@' + to});
  }
  // A longer name must come before one it starts with: with agents "Bot" and "Bot Pro", "@Bot Pro"
  // has to be tried before "@Bot".
  sortMentionReplacementsLongestFirst(m_ownAgentPairs);
}

// ---- Kinds, names and avatars ----

QString ChatMessageMapper::senderUserId(const DmMessage& message) {
  // The message's own sender id goes before the id in its metadata. An empty result means that
  // neither is there, which messageKind() takes as a case of its own.
  const QString direct = trimmed(message.senderUserId());
  if (!direct.isEmpty()) return direct;
  return text(mapValue(message.metadata(), QLatin1StringView("user")), QLatin1StringView("id")).value_or(QString());
}

// The system and agent types are settled before the sender id is looked at, so an agent message
// that carries the signed-in user's id still counts as an agent's.
MessageKind ChatMessageMapper::messageKind(const DmMessage& message) const {
  const QString type = lowerTrimmed(message.senderType());
  if (type == QLatin1String("system")) return MessageKind::system;
  if (type == QLatin1String("agent")) return MessageKind::agent;
  const QString sender = senderUserId(message);
  if (!sender.isEmpty() && m_contacts->isCurrentUser(sender)) return MessageKind::mine;
  // A "user" message without any sender id counts as the user's own. With another or a blank type
  // and no id, it falls through to friend_.
  if (type == QLatin1String("user") && sender.isEmpty()) return MessageKind::mine;
  return MessageKind::friend_;
}

// Tries the names sent in the metadata, then the contacts, then the message's display name, then
// the fallback. A blank name at one step does not end the search.
QString ChatMessageMapper::userDisplayName(const DmMessage& message, const QString& fallback) const {
  const auto user = mapValue(message.metadata(), QLatin1StringView("user"));
  if (auto name = firstText(
          user, {QLatin1StringView("nickname"), QLatin1StringView("remark"), QLatin1StringView("display_name")})) {
    return *name;
  }
  // The contacts are asked with the message's own sender id; an id found just in the metadata,
  // which senderUserId() would return, is not used here.
  const QString senderId = trimmed(message.senderUserId());
  if (!senderId.isEmpty()) {
    if (m_contacts->isCurrentUser(senderId)) {
      const QString own = m_contacts->user().name.trimmed();
      if (!own.isEmpty()) return own;
    } else if (const Friend* f = m_contacts->friendByUserId(senderId)) {
      const QString name = f->displayName().trimmed();
      if (!name.isEmpty()) return name;
    }
  }
  const QString display = trimmed(message.displayName());
  if (!display.isEmpty()) return display;
  return fallback;
}

// Expects a trimmed id, because it is compared with the trimmed ids of the members. Agents in the
// group are passed over.
std::optional<QString> ChatMessageMapper::groupMemberName(const GroupChat& group, const QString& userId) {
  if (userId.isEmpty()) return std::nullopt;
  for (const ChatConversationMember& member : group.members) {
    if (member.memberType != QLatin1String("user") || trimmed(member.userId) != userId) continue;
    // The display name is wrapped in an optional so that all three have one type in the list. If a
    // matching member has three blank names, the search goes on to the next member.
    for (const std::optional<QString>& name :
         {member.remark, member.nickname, std::optional<QString>(member.displayName)}) {
      const QString text = name.value_or(QString()).trimmed();
      if (!text.isEmpty()) return text;
    }
  }
  return std::nullopt;
}

// A name from the message is looked up among the agent contacts, and a hit is replaced by that
// contact's contactName(). Without a hit the sent name stands. For example, a sent "Bot" whose
// contact answers "小助手" is shown as "小助手".
QString ChatMessageMapper::agentDisplayName(const DmMessage& message, const QString& fallback) const {
  if (auto name = agentMetadataText(message, QLatin1StringView("remark"))) {
    const AgentConfig* agent = m_contacts->agentByDisplayName(*name);
    return agent ? agent->contactName() : *name;
  }
  if (auto name = agentMetadataText(message, QLatin1StringView("display_name"))) {
    const AgentConfig* agent = m_contacts->agentByDisplayName(*name);
    return agent ? agent->contactName() : *name;
  }
  // Unlike the other names, the message's own remark is used as it is, with no lookup in the
  // contacts.
  const QString remark = trimmed(message.remark());
  if (!remark.isEmpty()) return remark;
  const QString display = trimmed(message.displayName());
  if (!display.isEmpty()) {
    const AgentConfig* agent = m_contacts->agentByDisplayName(display);
    return agent ? agent->contactName() : display;
  }
  return fallback;
}

QString ChatMessageMapper::agentAvatarUrl(const DmMessage& message) const {
  if (auto url = agentMetadataText(message, QLatin1StringView("avatar_url"))) return *url;
  const QString own = message.avatarUrl().trimmed();
  if (!own.isEmpty()) return own;
  // With no picture address at hand, a default icon is chosen by the agent's source. A source
  // without an icon does not end the search: the agent contact found by display name may have
  // another source that has one.
  if (auto source = agentMetadataText(message, QLatin1StringView("source"))) {
    const QString icon = defaultAgentAvatarUrlForSource(*source);
    if (!icon.isEmpty()) return icon;
  }
  if (auto name = agentMetadataText(message, QLatin1StringView("display_name"))) {
    if (const AgentConfig* agent = m_contacts->agentByDisplayName(*name))
      return defaultAgentAvatarUrlForSource(agent->source);
  }
  return QString();
}

QString ChatMessageMapper::senderAvatarUrl(const DmMessage& message, MessageKind kind) const {
  // The branches go by the sent type and not by kind, because mapAgentPrivateMessage() can pass
  // the agent kind for a message whose type is "user".
  const QString type = lowerTrimmed(message.senderType());
  if (type == QLatin1String("agent")) {
    const QString url = agentAvatarUrl(message);
    if (!url.isEmpty()) return url;
  }
  if (type == QLatin1String("user")) {
    if (auto url = text(mapValue(message.metadata(), QLatin1StringView("user")), QLatin1StringView("avatar_url"))) {
      return *url;
    }
  }
  const QString own = message.avatarUrl().trimmed();
  if (!own.isEmpty()) return own;
  // This has to come before the test for a blank sender id: a "user" message without an id counts
  // as mine and would otherwise get no picture.
  if (kind == MessageKind::mine) return m_contacts->user().avatarUrl;
  const QString senderId = trimmed(message.senderUserId());
  if (senderId.isEmpty()) return QString();
  if (m_contacts->isCurrentUser(senderId)) return m_contacts->user().avatarUrl;
  const Friend* f = m_contacts->friendByUserId(senderId);
  return f ? f->avatarUrl : QString();
}

// ---- Texts and attachments ----

QString ChatMessageMapper::messagePreviewText(const DmMessage& message) {
  // The first attachment alone decides the text. An image gives way to the message's words, but a
  // file is shown by name even if there are words: "a.pdf" sent with "看看" gives "[文件] a.pdf", and
  // "看看" survives as the caption from attachmentCaption().
  if (message.attachments().isEmpty()) return message.content();
  const MessageAttachmentRef& first = message.attachments().first();
  if (lowerTrimmed(first.kind) == QLatin1String("image")) {
    const QString content = message.content().trimmed();
    return content.isEmpty() ? QStringLiteral("[图片]") : content;
  }
  return QStringLiteral("[文件] ") + first.name;
}

std::optional<QString> ChatMessageMapper::attachmentCaption(const DmMessage& message, const MessageAttachmentRef& ref) {
  const QString content = message.content().trimmed();
  if (content.isEmpty()) return std::nullopt;
  if (lowerTrimmed(ref.kind) != QLatin1String("file")) return content;
  const QString lower = content.toLower();
  // For files the content may just repeat the type or the preview text, which is no caption. For
  // "a.pdf" the contents "file", "Multimodal", "[文件]" and "[文件] a.pdf" are dropped. The last
  // comparison is trimmed because content is, so a blank file name still matches.
  const bool protocol = lower == QLatin1String("file") || lower == QLatin1String("multimodal") ||
                        content == QStringLiteral("[文件]") ||
                        content == QString(QStringLiteral("[文件] ") + ref.name).trimmed();
  if (protocol) return std::nullopt;
  return content;
}

QList<ChatAttachment> ChatMessageMapper::chatAttachments(const DmMessage& message, MessageKind kind) const {
  QList<ChatAttachment> out;
  out.reserve(message.attachments().size());
  for (const MessageAttachmentRef& ref : message.attachments()) {
    ChatAttachment a;
    a.fileName = ref.name;
    a.kind = ref.kind;
    a.sizeBytes = ref.sizeBytes;
    // A local copy is looked up for the user's own messages alone, and needs an attachment id. A
    // blank answer leaves localPath as it was.
    if (m_localAttachmentPath && kind == MessageKind::mine && !ref.attachmentId.trimmed().isEmpty()) {
      const QString path = m_localAttachmentPath(ref).value_or(QString()).trimmed();
      if (!path.isEmpty()) a.localPath = path;
    }
    a.attachmentId = ref.attachmentId;
    a.mimeType = ref.mimeType;
    a.attachmentType = ref.kind;
    a.caption = attachmentCaption(message, ref);
    out.append(std::move(a));
  }
  return out;
}

ChatAttachment ChatMessageMapper::chatAttachmentFromMetadata(const JsonObject& json) {
  // The text readers take an optional object, so the object is wrapped once here.
  const std::optional<JsonObject> m = json;
  ChatAttachment a;
  // The kind may end up as a whole mime type: with just "mime_type": "image/png" it is
  // "image/png", while attachmentType below reads "kind" alone. With none of the three keys it is
  // "file".
  const std::optional<QString> kind =
      firstText(m, {QLatin1StringView("kind"), QLatin1StringView("type"), QLatin1StringView("mime_type")});
  a.fileName = text(m, QLatin1StringView("name")).value_or(QString());
  a.kind = kind.value_or(QStringLiteral("file"));
  // The older of the two reads wins when both keys hold a number. A size of 0 can also mean that
  // neither key could be read.
  std::optional<qint64> size = integer(json.value(QLatin1StringView("size_bytes")));
  if (!size) size = integer(json.value(QLatin1StringView("size")));
  a.sizeBytes = size.value_or(0);
  a.attachmentId = text(m, QLatin1StringView("attachment_id"));
  a.mimeType = text(m, QLatin1StringView("mime_type"));
  a.attachmentType = text(m, QLatin1StringView("kind"));
  a.accessUrl = text(m, QLatin1StringView("access_url"));
  a.caption = text(m, QLatin1StringView("caption"));
  return a;
}

std::shared_ptr<ChatForwardBundle> ChatMessageMapper::forwardBundleFromMetadata(
    const std::optional<JsonObject>& metadata, int depth) {
  // Returning null here drops just the nested bundle; the item that holds it is still kept by the
  // level above.
  if (depth >= kMaxForwardBundleDepth) return nullptr;
  const std::optional<JsonObject> bundleMap = mapValue(metadata, QLatin1StringView("forward_bundle"));
  if (!bundleMap) return nullptr;
  auto bundle = std::make_shared<ChatForwardBundle>();
  for (const JsonValue& entry : bundleMap->value(QLatin1StringView("preview_items")).toArray()) {
    // The limit counts accepted lines, not entries, so an entry without a summary does not use up
    // one of the three.
    if (bundle->previewLines.size() >= 3) break;
    if (auto summary = text(mapValue(entry), QLatin1StringView("summary"))) bundle->previewLines.append(*summary);
  }
  for (const JsonValue& entry : bundleMap->value(QLatin1StringView("items")).toArray()) {
    const std::optional<JsonObject> itemMap = mapValue(entry);
    if (!itemMap) continue;
    ChatForwardBundleItem item;
    for (const JsonValue& attachment : itemMap->value(QLatin1StringView("attachments")).toArray()) {
      if (attachment.isObject()) item.attachments.append(chatAttachmentFromMetadata(attachment.toObject()));
    }
    item.senderLabel = firstText(itemMap, {QLatin1StringView("sender_remark"), QLatin1StringView("sender_nickname"),
                                           QLatin1StringView("sender_display")});
    item.sourceCreatedAt = dateTime(itemMap->value(QLatin1StringView("source_created_at")));
    item.content = text(itemMap, QLatin1StringView("content"));
    // An item keeps its nested bundle under the same "forward_bundle" key as message metadata
    // does, so the item itself can be passed on as the metadata of the next level.
    item.bundle = forwardBundleFromMetadata(itemMap, depth + 1);
    bundle->items.append(std::move(item));
  }
  bundle->sourceConversationTitle = text(bundleMap, QLatin1StringView("source_conversation_title"));
  bundle->sourceConversationType = text(bundleMap, QLatin1StringView("source_conversation_type"));
  // The sent count goes before the number of items read, and the two may differ: a count of 30
  // with 10 items gives 30. Code that walks the items must use their own size.
  const std::optional<qint64> count = integer(bundleMap->value(QLatin1StringView("message_count")));
  bundle->messageCount = count ? static_cast<int>(*count) : static_cast<int>(bundle->items.size());
  return bundle;
}

std::optional<QString> ChatMessageMapper::agentTaskStatusFromMetadata(const std::optional<JsonObject>& metadata) {
  return text(mapValue(metadata, QLatin1StringView("agent")), QLatin1StringView("task_status"));
}

// Text passes whatever it holds. Other content types need a reason to be shown: a joined member,
// an agent task status, a forward or an attachment. A system message with none of these is left
// out.
bool ChatMessageMapper::shouldIncludeMappedChatMessage(const DmMessage& message) {
  if (message.contentType() == QLatin1String("text")) return true;
  if (isGroupMemberAddedSystemMessage(message)) return true;
  if (agentTaskStatusFromMetadata(message.metadata())) return true;
  if (message.contentType() == QLatin1String("forward_bundle")) return true;
  return !message.attachments().isEmpty();
}

// ---- Mapping ----

std::shared_ptr<ChatMessage> ChatMessageMapper::buildMessage(const DmMessage& message, MessageKind kind, QString sender,
                                                             QString displayText,
                                                             const QList<ChatConversationMember>& groupMembers) const {
  ChatMessage::Init init;
  init.time = localDateTimeOf(message.createdAt());
  init.state = chatMessageDeliveryStateFromWireValue(message.status());
  init.clientMessageId = message.clientMessageId();
  init.serverMessageId = message.messageId();
  init.forwardBundle = forwardBundleFromMetadata(message.metadata());
  // The content type becomes the meta text when there is no bundle to show. A "forward_bundle"
  // message whose metadata gives no bundle therefore gets "forward_bundle" here.
  if (!init.forwardBundle && message.contentType() != QLatin1String("text")) init.meta = message.contentType();
  QList<ChatAttachment> attachments = chatAttachments(message, kind);
  // Left unset rather than set to an empty list when there are no attachments.
  if (!attachments.isEmpty()) init.attachments = std::move(attachments);
  // Must be set before the profile request below, which passes it on.
  init.senderAvatarUrl = senderAvatarUrl(message, kind);
  ToolCallTraceSnapshot trace = ToolCallTraceSnapshot::fromMetadata(message.metadata());
  // A snapshot is stored just when it has traces, so readers must expect a null pointer. The
  // emptiness test has to come before the move.
  if (!trace.traces.isEmpty()) init.toolTraceSnapshot = std::make_shared<const ToolCallTraceSnapshot>(std::move(trace));
  init.agentTaskStatus = agentTaskStatusFromMetadata(message.metadata());
  const std::optional<JsonObject> agent = mapValue(message.metadata(), QLatin1StringView("agent"));
  init.agentTaskId = text(agent, QLatin1StringView("task_id"));
  init.agentResultMessageId = text(agent, QLatin1StringView("result_message_id"));
  init.agentTaskActivityRevision = text(agent, QLatin1StringView("task_live_revision"));
  if (auto question = GuidedQuestionSnapshot::fromMetadata(message.metadata())) {
    init.guidedQuestion = std::make_shared<const GuidedQuestionSnapshot>(std::move(*question));
  }
  if (auto approval = ToolApprovalSnapshot::fromMetadata(message.metadata())) {
    init.toolApproval = std::make_shared<const ToolApprovalSnapshot>(std::move(*approval));
  }
  if (m_senderProfileResolver) {
    // Both sender and init are still read here, so they are moved from no earlier than the final
    // statement. The user id comes from senderUserId() and may thus stem from the metadata.
    init.senderProfile = m_senderProfileResolver(ChatSenderProfileRequest{
        message.senderType(), senderUserId(message), sender, init.senderAvatarUrl, groupMembers, message.metadata()});
  }
  // A message without a server id goes under its client id. The id can therefore differ between
  // two mappings of one message, before and after it has a server id; init keeps both for
  // matching.
  const QString id = message.messageId().value_or(message.clientMessageId());
  return std::make_shared<ChatMessage>(id, std::move(sender), std::move(displayText), kind, std::move(init));
}

std::shared_ptr<ChatMessage> ChatMessageMapper::mapDmMessage(const DmMessage& message,
                                                             const QString& fallbackSenderName) const {
  const MessageKind kind = messageKind(message);
  QString sender;
  switch (kind) {
    case MessageKind::system: sender = kSystemSender; break;
    // The user's name is also the fallback, for a message that carries no sender id and no name of
    // its own.
    case MessageKind::mine: sender = userDisplayName(message, m_contacts->user().name); break;
    case MessageKind::friend_: sender = userDisplayName(message, fallbackSenderName); break;
    case MessageKind::agent: sender = agentDisplayName(message, QStringLiteral("Agent")); break;
  }
  // Outside groups just the mentions of the user's own agents are rewritten, and no member list is
  // handed on to the profile resolver.
  return buildMessage(message, kind, std::move(sender), displayTextForKnownAgentMentions(messagePreviewText(message)),
                      {});
}

std::shared_ptr<ChatMessage> ChatMessageMapper::mapGroupMessage(const DmMessage& message,
                                                                const GroupChat& group) const {
  const MessageKind kind = messageKind(message);
  QString sender;
  switch (kind) {
    case MessageKind::system: sender = kSystemSender; break;
    case MessageKind::mine: sender = userDisplayName(message, m_contacts->user().name); break;
    case MessageKind::friend_:
      // The member name is passed as the fallback, so it counts after the metadata, the friend's
      // name and the message's display name. The word "成员" is left for a sender that none of these
      // can name.
      sender = userDisplayName(message, groupMemberName(group, senderUserId(message)).value_or(QStringLiteral("成员")));
      break;
    case MessageKind::agent: sender = agentDisplayName(message, QStringLiteral("Agent")); break;
  }
  return buildMessage(message, kind, std::move(sender), groupMessageText(message, group), group.members);
}

std::shared_ptr<ChatMessage> ChatMessageMapper::mapAgentPrivateMessage(const DmMessage& message,
                                                                       const QString& agentName) const {
  MessageKind kind = messageKind(message);
  QString sender;
  switch (kind) {
    case MessageKind::system: sender = kSystemSender; break;
    case MessageKind::mine: sender = userDisplayName(message, m_contacts->user().name); break;
    case MessageKind::friend_:
      // In this chat a sender who is neither the system nor the user is taken to be the agent. The
      // kind is changed before buildMessage() sees it, and the sender gets the given agent name,
      // whatever names the message carries.
      kind = MessageKind::agent;
      sender = agentName;
      break;
    case MessageKind::agent: sender = agentDisplayName(message, agentName); break;
  }
  return buildMessage(message, kind, std::move(sender), displayTextForKnownAgentMentions(messagePreviewText(message)),
                      {});
}

// ---- Group texts and mentions ----

bool ChatMessageMapper::isGroupMemberAddedSystemMessage(const DmMessage& message) {
  // Both types must be "system", without regard to case or outer blanks, whereas the metadata type
  // below has to match exactly.
  if (lowerTrimmed(message.senderType()) != QLatin1String("system")) return false;
  if (lowerTrimmed(message.contentType()) != QLatin1String("system")) return false;
  const std::optional<JsonObject>& metadata = message.metadata();
  if (!metadata) return false;
  const JsonValue& type = metadata->value(QLatin1StringView("type"));
  return type.isString() && type.toString() == QLatin1String("group_member_added");
}

std::optional<QString> ChatMessageMapper::groupMemberAddedDisplayName(const DmMessage& message,
                                                                      const GroupChat& group) const {
  const std::optional<JsonObject>& metadata = message.metadata();
  const std::optional<JsonObject> member = mapValue(metadata, QLatin1StringView("member"));
  // Reads a value from the nested "member" object first, then from the top-level keys in the order
  // given. For the user id that is member.user_id, then member_user_id, then user_id. An empty
  // string means not found.
  auto pick = [&](QLatin1StringView memberKey, std::initializer_list<QLatin1StringView> topKeys) {
    if (auto v = text(member, memberKey)) return *v;
    for (QLatin1StringView key : topKeys) {
      if (auto v = text(metadata, key)) return *v;
    }
    return QString();
  };
  const QString memberType = pick(QLatin1StringView("member_type"), {QLatin1StringView("member_type")});
  const QString userId =
      pick(QLatin1StringView("user_id"), {QLatin1StringView("member_user_id"), QLatin1StringView("user_id")});
  const QString agentId = pick(QLatin1StringView("agent_connection_id"), {QLatin1StringView("agent_connection_id")});
  const QString displayName = pick(QLatin1StringView("display_name"),
                                   {QLatin1StringView("display_name"), QLatin1StringView("member_display_name")});
  // Names from the group and the contacts go before the message's own words, which are the last
  // resort below.
  if (auto known = groupMemberDisplayNameFromKnownData(agentId, displayName, group, memberType, userId)) return known;

  const QString content = message.content().trimmed();
  if (content.isEmpty()) return std::nullopt;
  const QString joined = QStringLiteral("已加入群聊");
  const QString joinedShort = QStringLiteral("加入群聊");
  QString name;
  // The longer ending has to be tested first, because it ends with the shorter one. "小明已加入群聊"
  // loses 5 characters and gives "小明"; with the shorter ending it would lose 4 and give "小明已".
  if (content.endsWith(joined)) {
    name = content.left(content.size() - joined.size()).trimmed();
  } else if (content.endsWith(joinedShort)) {
    name = content.left(content.size() - joinedShort.size()).trimmed();
  } else {
    name = content;
  }
  // Without a usable name the caller puts "成员" in its place.
  if (name.isEmpty() || looksLikeGeneratedMemberName(name)) return std::nullopt;
  return name;
}

std::optional<QString> ChatMessageMapper::groupMemberDisplayNameFromKnownData(const QString& agentIdIn,
                                                                              const QString& displayNameIn,
                                                                              const GroupChat& group,
                                                                              const QString& memberTypeIn,
                                                                              const QString& userIdIn) const {
  const QString agentId = agentIdIn.trimmed();
  const QString displayName = displayNameIn.trimmed();
  const QString memberType = memberTypeIn.trimmed().toLower();
  const QString userId = userIdIn.trimmed();
  // A name that looks generated counts as missing, so that a later source can still give a better
  // one.
  auto usable = [](const QString& name) { return !name.isEmpty() && !looksLikeGeneratedMemberName(name); };

  const ChatConversationMember* match = nullptr;
  auto findBy = [&](auto&& test) -> const ChatConversationMember* {
    for (const ChatConversationMember& m : group.members) {
      if (test(m)) return &m;
    }
    return nullptr;
  };
  // Members are matched by agent id, then user id, then display name, from the strongest evidence
  // to the weakest. A later test runs just when the earlier ones found nobody. A match without a
  // usable name is not replaced by another member; the contacts below are asked instead.
  if (!agentId.isEmpty()) {
    match = findBy([&](const ChatConversationMember& m) { return trimmed(m.agentConnectionId) == agentId; });
  }
  if (!match && !userId.isEmpty()) {
    match = findBy([&](const ChatConversationMember& m) { return trimmed(m.userId) == userId; });
  }
  if (!match && !displayName.isEmpty()) {
    match = findBy([&](const ChatConversationMember& m) { return m.displayName.trimmed() == displayName; });
  }
  if (match) {
    const QString preferred = match->preferredDisplayName().trimmed();
    if (usable(preferred)) return preferred;
  }

  if (memberType == QLatin1String("agent") || !agentId.isEmpty()) {
    // The id goes first. The display name helps if the id is blank or unknown, and the user's own
    // agents are searched before those of friends.
    const AgentConfig* agent = agentId.isEmpty() ? nullptr : m_contacts->agentById(agentId);
    if (!agent && !displayName.isEmpty()) {
      auto named = [&](const AgentConfig& a) {
        return a.contactName().trimmed() == displayName || a.name.trimmed() == displayName ||
               a.remark.trimmed() == displayName;
      };
      for (const AgentConfig& a : m_contacts->ownAgents()) {
        if (named(a)) {
          // The address stays good after the loop because ownAgents() returns a reference to the
          // contacts' own list, not a copy.
          agent = &a;
          break;
        }
      }
      if (!agent) {
        for (const AgentConfig& a : m_contacts->friendAgents()) {
          if (named(a)) {
            agent = &a;
            break;
          }
        }
      }
    }
    if (agent) {
      const QString contact = agent->contactName().trimmed();
      if (usable(contact)) return contact;
      // The subtitle stands in for an unusable contact name and is tested for being blank, not for
      // looking generated.
      const QString subtitle = agent->subtitle.trimmed();
      if (!subtitle.isEmpty()) return subtitle;
    }
  }

  if (!userId.isEmpty()) {
    if (m_contacts->isCurrentUser(userId)) {
      QString own = m_contacts->user().name.trimmed();
      // The account's display name is used when its name is blank. If both are blank, the friend
      // list and then the given name are still tried.
      if (own.isEmpty()) own = m_contacts->user().displayName.trimmed();
      if (!own.isEmpty()) return own;
    }
    if (const Friend* f = m_contacts->friendByUserId(userId)) {
      const QString name = f->displayName().trimmed();
      if (usable(name)) return name;
    }
  }
  // The name given by the message comes last, so that names known from the group and the contacts
  // win over it.
  if (usable(displayName)) return displayName;
  return std::nullopt;
}

QString ChatMessageMapper::groupMessageText(const DmMessage& message, const GroupChat& group) const {
  // The joined notice is put together anew and not taken from the content, so it follows the names
  // known now, as in "小明 已加入群聊". It also skips the mention steps.
  if (isGroupMemberAddedSystemMessage(message)) {
    return groupMemberAddedDisplayName(message, group).value_or(QStringLiteral("成员")) + QStringLiteral(" 已加入群聊");
  }
  const QString preview = messagePreviewText(message);
  const QList<MessageMentionTarget> targets = readMessageMentionTargets(message.metadata());
  // The mention targets of the message are resolved first, with the friends' remarks and the
  // member list. The agent names are then replaced in the result, not in the raw preview.
  const QString resolved =
      resolveGroupMentionDisplayText(m_contacts->friendRemarksByUserId(), group.members, targets, preview);
  return displayTextForGroupAgentMentions(group, resolved);
}

QString ChatMessageMapper::displayTextForKnownAgentMentions(const QString& text) const {
  return replaceMentionTokens(m_ownAgentPairs, text);
}

QString ChatMessageMapper::displayTextForGroupAgentMentions(const GroupChat& group, const QString& text) {
  // Every token to replace starts with "@", so a text without one can be returned before any pairs
  // are built.
  if (text.isEmpty() || !text.contains(u'@')) return text;
  QList<MentionTokenReplacement> pairs;
  for (const ChatConversationMember& member : group.members) {
    if (member.memberType != QLatin1String("agent")) continue;
    const QString from = member.displayName.trimmed();
    const QString to = member.preferredDisplayName().trimmed();
    // The pairs lead from a member's display name to its preferred one, so a member for which both
    // are the same needs none.
    if (from.isEmpty() || to.isEmpty() || from == to) continue;
    pairs.append({u'@' + from, u'@' + to});
  }
  sortMentionReplacementsLongestFirst(pairs);
  return replaceMentionTokens(pairs, text);
}

QList<AgentConfig> ChatMessageMapper::mentionableAgents(const GroupChat& group) const {
  QList<AgentConfig> out;
  QSet<QString> seen;
  for (const ChatConversationMember& member : group.members) {
    if (member.memberType != QLatin1String("agent")) continue;
    const QString id = trimmed(member.agentConnectionId);
    // The first member with a given agent id wins and the rest are skipped. The result keeps the
    // order of the member list.
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    const QString display = member.displayName.trimmed();
    const QString remark = trimmed(member.remark);
    const QString preferred = member.preferredDisplayName().trimmed();
    const AgentConfig* own = nullptr;
    for (const AgentConfig& a : m_contacts->ownAgents()) {
      if (a.id.trimmed() == id) {
        own = &a;
        break;
      }
    }
    // For the user's own agent the id, source, status, presence and picture come from the contact,
    // while names set in the group go before the contact's.
    if (own) {
      AgentConfig::Init init;
      init.id = own->id;
      init.source = own->source;
      init.status = own->status;
      init.presence = own->presence;
      init.isAgentFriend = own->isAgentFriend;
      init.avatarUrl = own->avatarUrl;
      // A display name equal to the member id says no more than the id does, so the contact's name
      // is used: a member "a1" displayed as "a1" appears under its own agent name.
      init.name = !display.isEmpty() && display != member.memberId().trimmed() ? display : own->name;
      init.subtitle = !remark.isEmpty() ? remark : own->subtitle;
      init.remark = !remark.isEmpty() ? remark : own->remark;
      out.append(AgentConfig(std::move(init)));
    } else {
      AgentConfig::Init init;
      init.id = member.memberId().trimmed();
      // For another person's agent the entry is built from the member alone; the friends' agents
      // in the contacts are not consulted. Source, status and presence are fixed values here, not
      // a reading of the agent's state.
      init.source = QStringLiteral("Agent");
      init.name = !display.isEmpty() ? display : preferred;
      init.subtitle = preferred;
      init.remark = remark;
      init.status = AgentStatus::available;
      init.presence = QStringLiteral("online");
      init.isAgentFriend = false;
      init.avatarUrl = member.avatarUrl;
      out.append(AgentConfig(std::move(init)));
    }
  }
  return out;
}

}  // namespace tovan
