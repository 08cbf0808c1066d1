/*
 * Converts relationship-management JSON to plain records and back. Each fromJson looks its keys up
 * by wire name and passes the values through the tolerant readers at the top, so a missing or
 * mistyped field turns into "", none, false or 0 and the rest of the record is still read. Page
 * records build their item lists through shared list templates, which call the item type's own
 * fromJson and toJson. Each toJson writes its full set of keys, with null for an unset optional,
 * under the same names that fromJson reads.
 */
#include "features/agents/data/relationships/agent_relationship_models.h"

#include "features/agents/data/models/agents_json.h"

namespace tovan {
namespace relationship_json {

QString text(const JsonValue& value) { return agents_json::textForm(value); }

// Blank text counts as unset, so callers need to test only for none: "  " gives none and " a "
// gives "a".
std::optional<QString> optionalText(const JsonValue& value) {
  if (value.isAbsent()) return std::nullopt;
  QString trimmed = agents_json::textForm(value).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// Text is compared without trimming, so "TRUE" gives true, while " true" and the number 1 give
// false.
bool flag(const JsonValue& value) {
  if (value.isBool()) return value.isTrue();
  return agents_json::textForm(value).toLower() == QStringLiteral("true");
}

// Conversion goes through text, so the string "12" gives 12. A real 3.0 has the text "3.0", which
// does not parse as a whole number and gives 0, as do null and digits beyond the 64-bit range. A
// result of 0 therefore may mean either a sent zero or an unreadable value.
qint64 wholeNumber(const JsonValue& value) {
  if (value.isInteger()) return value.toInteger();
  bool ok = false;
  const qint64 number = agents_json::textForm(value).toLongLong(&ok);
  return ok ? number : 0;
}

// The type is checked first so that list elements of another kind still yield a record, one with
// all fields at their defaults.
JsonObject object(const JsonValue& value) { return value.isObject() ? value.toObject() : JsonObject(); }

}  // namespace relationship_json

namespace {

using namespace relationship_json;

// Keeps the key in the output with a null value; optionalText reads that null back as none.
JsonValue relationshipOptionalJson(const std::optional<QString>& value) {
  return value ? JsonValue(*value) : JsonValue(nullptr);
}

// Item must offer a static fromJson taking a JsonObject. A value that is not a list gives an empty
// list. Elements are not filtered: a list holding one object and the number 5 gives two items, the
// second read from an empty object, so positions and count match the answer.
template <typename Item>
QList<Item> relationshipListOf(const JsonValue& value) {
  QList<Item> items;
  if (!value.isArray()) return items;
  for (const JsonValue& element : value.toArray()) items.append(Item::fromJson(object(element)));
  return items;
}

// The reverse of relationshipListOf: order is kept, and an empty list is written as an empty
// array, not as null.
template <typename Item>
JsonArray relationshipListJson(const QList<Item>& items) {
  JsonArray array;
  for (const Item& item : items) array.append(JsonValue(item.toJson()));
  return array;
}

}  // namespace

// The fields read with optionalText are trimmed and may be none; those read with text keep their
// whitespace and become "" when missing. Type, status, reason and precision stay raw wire text
// here, so unknown values survive until they are mapped to enums elsewhere.
ManagedRelationshipCardDto ManagedRelationshipCardDto::fromJson(const JsonObject& json) {
  ManagedRelationshipCardDto card;
  card.relationshipId = text(json.value(QLatin1StringView("relationship_id")));
  card.type = text(json.value(QLatin1StringView("type")));
  card.status = text(json.value(QLatin1StringView("status")));
  card.invalidReason = optionalText(json.value(QLatin1StringView("invalid_reason")));
  card.avatarUrl = text(json.value(QLatin1StringView("avatar_url")));
  card.name = text(json.value(QLatin1StringView("name")));
  card.historyAvailable = flag(json.value(QLatin1StringView("history_available")));
  card.startedAt = text(json.value(QLatin1StringView("started_at")));
  card.endedAt = optionalText(json.value(QLatin1StringView("ended_at")));
  card.precision = text(json.value(QLatin1StringView("precision")));
  // A missing or unreadable revision becomes 0, the same as the field's default.
  card.revision = wholeNumber(json.value(QLatin1StringView("revision")));
  card.targetUserId = optionalText(json.value(QLatin1StringView("target_user_id")));
  card.conversationId = optionalText(json.value(QLatin1StringView("conversation_id")));
  card.account = optionalText(json.value(QLatin1StringView("account")));
  card.permissionRelationshipId = optionalText(json.value(QLatin1StringView("permission_relationship_id")));
  card.isOverridden = flag(json.value(QLatin1StringView("is_overridden")));
  return card;
}

// The keys must stay in step with fromJson, since a name changed on one side alone would silently
// read back as a default.
JsonObject ManagedRelationshipCardDto::toJson() const {
  return {{QStringLiteral("relationship_id"), relationshipId},
          {QStringLiteral("type"), type},
          {QStringLiteral("status"), status},
          {QStringLiteral("invalid_reason"), relationshipOptionalJson(invalidReason)},
          {QStringLiteral("avatar_url"), avatarUrl},
          {QStringLiteral("name"), name},
          {QStringLiteral("history_available"), historyAvailable},
          {QStringLiteral("started_at"), startedAt},
          {QStringLiteral("ended_at"), relationshipOptionalJson(endedAt)},
          {QStringLiteral("precision"), precision},
          {QStringLiteral("revision"), revision},
          {QStringLiteral("target_user_id"), relationshipOptionalJson(targetUserId)},
          {QStringLiteral("conversation_id"), relationshipOptionalJson(conversationId)},
          {QStringLiteral("account"), relationshipOptionalJson(account)},
          {QStringLiteral("permission_relationship_id"), relationshipOptionalJson(permissionRelationshipId)},
          {QStringLiteral("is_overridden"), isOverridden}};
}

// The counters are taken as sent and are not checked against the number of items or against each
// other.
ManagedRelationshipPageDto ManagedRelationshipPageDto::fromJson(const JsonObject& json) {
  ManagedRelationshipPageDto page;
  page.items = relationshipListOf<ManagedRelationshipCardDto>(json.value(QLatin1StringView("items")));
  page.page = wholeNumber(json.value(QLatin1StringView("page")));
  page.limit = wholeNumber(json.value(QLatin1StringView("limit")));
  page.total = wholeNumber(json.value(QLatin1StringView("total")));
  page.totalPages = wholeNumber(json.value(QLatin1StringView("total_pages")));
  return page;
}

// Writes the stored counters; none is recomputed from the items.
JsonObject ManagedRelationshipPageDto::toJson() const {
  return {{QStringLiteral("items"), relationshipListJson(items)},
          {QStringLiteral("page"), page},
          {QStringLiteral("limit"), limit},
          {QStringLiteral("total"), total},
          {QStringLiteral("total_pages"), totalPages}};
}

OwnerRelationshipMessageDto OwnerRelationshipMessageDto::fromJson(const JsonObject& json) {
  OwnerRelationshipMessageDto message;
  message.id = text(json.value(QLatin1StringView("id")));
  message.conversationId = text(json.value(QLatin1StringView("conversation_id")));
  message.senderId = text(json.value(QLatin1StringView("sender_id")));
  message.senderType = text(json.value(QLatin1StringView("sender_type")));
  message.senderName = text(json.value(QLatin1StringView("sender_name")));
  message.senderAvatarUrl = text(json.value(QLatin1StringView("sender_avatar_url")));
  message.contentType = text(json.value(QLatin1StringView("content_type")));
  // Content is the one optional field here: blank content becomes none, and other content loses
  // its surrounding whitespace, unlike the summary.
  message.content = optionalText(json.value(QLatin1StringView("content")));
  message.summary = text(json.value(QLatin1StringView("summary")));
  message.createdAt = text(json.value(QLatin1StringView("created_at")));
  message.readOnly = flag(json.value(QLatin1StringView("read_only")));
  return message;
}

// Unset content is written as null, while an empty summary is written as "", so the two remain
// distinct on the wire.
JsonObject OwnerRelationshipMessageDto::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("conversation_id"), conversationId},
          {QStringLiteral("sender_id"), senderId},
          {QStringLiteral("sender_type"), senderType},
          {QStringLiteral("sender_name"), senderName},
          {QStringLiteral("sender_avatar_url"), senderAvatarUrl},
          {QStringLiteral("content_type"), contentType},
          {QStringLiteral("content"), relationshipOptionalJson(content)},
          {QStringLiteral("summary"), summary},
          {QStringLiteral("created_at"), createdAt},
          {QStringLiteral("read_only"), readOnly}};
}

// Reads the same four counters as the relationship page, plus the snapshot time and a page-wide
// read-only flag that is separate from the flag on each message.
OwnerRelationshipMessagePageDto OwnerRelationshipMessagePageDto::fromJson(const JsonObject& json) {
  OwnerRelationshipMessagePageDto page;
  page.items = relationshipListOf<OwnerRelationshipMessageDto>(json.value(QLatin1StringView("items")));
  page.page = wholeNumber(json.value(QLatin1StringView("page")));
  page.limit = wholeNumber(json.value(QLatin1StringView("limit")));
  page.total = wholeNumber(json.value(QLatin1StringView("total")));
  page.totalPages = wholeNumber(json.value(QLatin1StringView("total_pages")));
  // Kept as text and not parsed as a time; a missing value gives "".
  page.snapshotAt = text(json.value(QLatin1StringView("snapshot_at")));
  page.readOnly = flag(json.value(QLatin1StringView("read_only")));
  return page;
}

JsonObject OwnerRelationshipMessagePageDto::toJson() const {
  return {{QStringLiteral("items"), relationshipListJson(items)},
          {QStringLiteral("page"), page},
          {QStringLiteral("limit"), limit},
          {QStringLiteral("total"), total},
          {QStringLiteral("total_pages"), totalPages},
          {QStringLiteral("snapshot_at"), snapshotAt},
          {QStringLiteral("read_only"), readOnly}};
}

// A missing hidden flag reads as false, so an empty answer does not count as a completed hide.
ManagedRelationshipDeleteResponseDto ManagedRelationshipDeleteResponseDto::fromJson(const JsonObject& json) {
  ManagedRelationshipDeleteResponseDto response;
  response.relationshipId = text(json.value(QLatin1StringView("relationship_id")));
  response.status = text(json.value(QLatin1StringView("status")));
  response.hidden = flag(json.value(QLatin1StringView("hidden")));
  response.revision = wholeNumber(json.value(QLatin1StringView("revision")));
  return response;
}

// No field is optional here, so no value is written as null.
JsonObject ManagedRelationshipDeleteResponseDto::toJson() const {
  return {{QStringLiteral("relationship_id"), relationshipId},
          {QStringLiteral("status"), status},
          {QStringLiteral("hidden"), hidden},
          {QStringLiteral("revision"), revision}};
}

}  // namespace tovan
