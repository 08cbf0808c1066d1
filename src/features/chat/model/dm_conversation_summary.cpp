/*
 * Turns a stored JSON snapshot into an immutable conversation summary and back, and decides how
 * summaries are ordered in the list. Reading and changing work alike: a local Fields value is
 * filled in, then moved into a new shared const body, so no summary that already exists is
 * touched. The two free functions at the end use only the public accessors.
 */
#include "features/chat/model/dm_conversation_summary.h"

#include "core/json/json_key.h"
#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

// Default-constructed summaries all point to this one body, built on first use, so creating them
// allocates nothing more. Sharing is sound because the body is const. It also lets operator==
// settle on the pointer comparison without comparing the fields.
const std::shared_ptr<const DmConversationSummary::Fields>& emptySummaryFields() {
  static const auto fields = std::make_shared<const DmConversationSummary::Fields>();
  return fields;
}

}  // namespace

DmConversationSummary::DmConversationSummary() : m_fields(emptySummaryFields()) {}

// The body becomes const here, so any later change has to go through a new Fields value, as
// copyWith does.
DmConversationSummary::DmConversationSummary(Fields fields)
    : m_fields(std::make_shared<const Fields>(std::move(fields))) {}

// Fields are filled one by one, and an exception at any of them abandons the whole summary, so a
// caller never gets a half-read one.
DmConversationSummary DmConversationSummary::fromJson(const JsonObject& json) {
  Fields f;
  f.conversationId = strictString(json, jsonKey("conversation_id"));
  f.friendUserId = strictOptionalString(json, jsonKey("friend_user_id"));
  // The fallbacks here and below match the initial values in Fields: a snapshot without "type" and
  // "is_available" reads as an available "dm", just like a default summary. Keep both places in
  // step when changing one.
  f.type = strictOptionalString(json, jsonKey("type")).value_or(QStringLiteral("dm"));
  f.isOwner = strictOptionalBool(json, jsonKey("is_owner")).value_or(false);
  f.isAvailable = strictOptionalBool(json, jsonKey("is_available")).value_or(true);
  f.unavailableReason = strictOptionalString(json, jsonKey("unavailable_reason"));
  const JsonArray members = strictOptionalList(json, jsonKey("members"));
  f.members.reserve(members.size());
  for (const JsonValue& member : members) {
    // One member that isn't an object rejects the whole snapshot; it is not skipped, which would
    // silently shorten the member list.
    if (!member.isObject()) throwTypeError(jsonKey("members"), jsonKey("a list of objects"));
    f.members.append(ChatConversationMember::fromJson(requiredMapFromJson(member)));
  }
  f.groupAvatarUrls = stringListFromJson(json.value(jsonKey("group_avatar_urls")));
  f.title = strictString(json, jsonKey("title"));
  f.source = strictOptionalString(json, jsonKey("source")).value_or(QString());
  f.avatarUrl = strictString(json, jsonKey("avatar_url"));
  f.lastMessagePreview = strictString(json, jsonKey("last_message_preview"));
  f.lastMessageSenderName = strictOptionalString(json, jsonKey("last_message_sender_name")).value_or(QString());
  f.updatedAt = strictInstant(json, jsonKey("updated_at"));
  f.unreadCount = strictNumber(json, jsonKey("unread_count"));
  f.isPinned = strictOptionalBool(json, jsonKey("is_pinned")).value_or(false);
  // The pin time is read independently of is_pinned, so an unpinned summary may still carry one.
  // comparePinnedConversations ignores it in that case.
  if (const auto pinnedAt = strictOptionalString(json, jsonKey("pinned_at"))) f.pinnedAt = Instant::parse(*pinnedAt);
  f.isMentionedMe = strictOptionalBool(json, jsonKey("is_mentioned_me")).value_or(false);
  return DmConversationSummary(std::move(f));
}

// Each key is written even where its optional is empty. Values that fromJson filled in by default
// are written out too, so a snapshot read without "type" is stored again with "dm".
JsonObject DmConversationSummary::toJson() const {
  const Fields& f = *m_fields;
  JsonArray members;
  for (const ChatConversationMember& member : f.members) members.append(member.toJson());
  return {
      {QStringLiteral("conversation_id"), f.conversationId},
      {QStringLiteral("friend_user_id"), toJsonValue(f.friendUserId)},
      {QStringLiteral("type"), f.type},
      {QStringLiteral("is_owner"), f.isOwner},
      {QStringLiteral("is_available"), f.isAvailable},
      {QStringLiteral("unavailable_reason"), toJsonValue(f.unavailableReason)},
      {QStringLiteral("members"), members},
      {QStringLiteral("group_avatar_urls"), toJsonArray(f.groupAvatarUrls)},
      {QStringLiteral("title"), f.title},
      {QStringLiteral("source"), f.source},
      {QStringLiteral("avatar_url"), f.avatarUrl},
      {QStringLiteral("last_message_preview"), f.lastMessagePreview},
      {QStringLiteral("last_message_sender_name"), f.lastMessageSenderName},
      {QStringLiteral("updated_at"), f.updatedAt.toIso8601()},
      {QStringLiteral("unread_count"), f.unreadCount},
      {QStringLiteral("is_pinned"), f.isPinned},
      {QStringLiteral("pinned_at"), toJsonValue(f.pinnedAt)},
      {QStringLiteral("is_mentioned_me"), f.isMentionedMe},
  };
}

// Works on a full copy of the body, so other summaries sharing the old one keep their values. A
// new body is made even when no change is set.
DmConversationSummary DmConversationSummary::copyWith(const Changes& changes) const {
  Fields f = *m_fields;
  if (changes.isAvailable) f.isAvailable = *changes.isAvailable;
  if (changes.isMentionedMe) f.isMentionedMe = *changes.isMentionedMe;
  if (changes.lastMessagePreview) f.lastMessagePreview = *changes.lastMessagePreview;
  if (changes.lastMessageSenderName) f.lastMessageSenderName = *changes.lastMessageSenderName;
  if (changes.members) f.members = *changes.members;
  if (changes.unreadCount) f.unreadCount = *changes.unreadCount;
  if (changes.updatedAt) f.updatedAt = *changes.updatedAt;
  // The reason is itself optional, so a plain std::optional in Changes could not tell "keep it"
  // from "remove it". OptionalUpdate gets the current value and returns the one to store.
  f.unavailableReason = changes.unavailableReason.applyTo(f.unavailableReason);
  return DmConversationSummary(std::move(f));
}

// Pin state is compared first, so an unpinned conversation with newer activity still sorts after
// every pinned one.
int comparePinnedConversations(const DmConversationSummary& a, const DmConversationSummary& b) {
  if (a.isPinned() != b.isPinned()) return a.isPinned() ? -1 : 1;
  const auto sortTime = [](const DmConversationSummary& summary) {
    return summary.isPinned() && summary.pinnedAt() ? *summary.pinnedAt() : summary.updatedAt();
  };
  // The arguments are swapped to put later times first: with a at 10:00 and b at 09:00, 09:00 is
  // compared to 10:00, which gives a negative result, so a comes first.
  const int byTime = sortTime(b).compareTo(sortTime(a));
  if (byTime != 0) return byTime;
  // The id breaks ties between equal times, which keeps the order the same from one sort to the
  // next. Zero is left for summaries that agree in pin state, sort time and id.
  const int byId = a.conversationId().compare(b.conversationId(), Qt::CaseSensitive);
  return byId < 0 ? -1 : (byId > 0 ? 1 : 0);
}

// The type is trimmed and lower-cased before matching, so " Space " counts as "space". For a
// group, the title decides, and it is trimmed as well.
bool isLegacySpace(const DmConversationSummary& summary) {
  const QString type = summary.type().trimmed().toLower();
  if (type == QLatin1String("space")) return true;
  return type == QLatin1String("group") && summary.title().trimmed() == QStringLiteral("我的空间");
}

}  // namespace tovan
