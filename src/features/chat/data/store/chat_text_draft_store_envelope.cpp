/*
 * Turns one account's drafts into a JSON text and back. Reading goes from the root object to each
 * draft record and on to its mentions, with small helpers that check a field's type and throw
 * FormatException. The envelope reader catches that exception around a single draft, while a fault
 * in the root fields reaches the caller. Writing follows the same path with the same key names, so
 * a key has to change on both sides at once.
 */
#include "features/chat/data/store/chat_text_draft_store_envelope.h"

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"

namespace tovan {
namespace {

// The reference points into json and is valid only while that object lives, so the callers copy it
// straight into their own fields. A missing key fails the same test as a value of another type.
const QString& draftRequireText(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (!value.isString()) throw FormatException(QString(key) + QStringLiteral(" must be a string"));
  return value.toString();
}

int draftRequireInteger(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (!value.isInteger()) throw FormatException(QString(key) + QStringLiteral(" must be an integer"));
  return static_cast<int>(value.toInteger());
}

// Takes the value instead of the object, so that a caller can first test whether the field is
// there, as is done for retained_at.
Instant draftRequireTime(const JsonValue& value, QLatin1StringView key) {
  if (!value.isString()) throw FormatException(QString(key) + QStringLiteral(" must be a string"));
  const std::optional<Instant> parsed = Instant::tryParse(value.toString());
  if (!parsed) throw FormatException(QString(key) + QStringLiteral(" must be an ISO-8601 date"));
  return parsed->toUtc();
}

ChatDraftMention draftMentionFromJson(const JsonObject& json) {
  ChatDraftMention mention;
  mention.start = draftRequireInteger(json, QLatin1StringView("start"));
  mention.end = draftRequireInteger(json, QLatin1StringView("end"));
  mention.targetType = draftRequireText(json, QLatin1StringView("target_type"));
  mention.targetId = draftRequireText(json, QLatin1StringView("target_id"));
  mention.displayName = draftRequireText(json, QLatin1StringView("display_name"));
  mention.displayText = draftRequireText(json, QLatin1StringView("display_text"));
  return mention;
}

JsonObject draftMentionToJson(const ChatDraftMention& mention) {
  return JsonObject{{QStringLiteral("start"), mention.start},
                    {QStringLiteral("end"), mention.end},
                    {QStringLiteral("target_type"), mention.targetType},
                    {QStringLiteral("target_id"), mention.targetId},
                    {QStringLiteral("display_name"), mention.displayName},
                    {QStringLiteral("display_text"), mention.displayText}};
}

}  // namespace

// The time is turned to UTC here as it is in the JSON reader, so a record made either way holds
// one form.
ChatTextDraftRecordDto ChatTextDraftRecordDto::fromDomain(const ChatTextDraft& draft) {
  return {draft.conversationId(), draft.text(), draft.mentions(), draft.updatedAt().toUtc()};
}

ChatTextDraft ChatTextDraftRecordDto::toDomain() const { return {conversationId, text, mentions, updatedAt}; }

ChatTextDraftRecordDto ChatTextDraftRecordDto::fromJson(const JsonObject& json) {
  ChatTextDraftRecordDto record;
  record.conversationId = draftRequireText(json, QLatin1StringView("conversation_id"));
  record.text = draftRequireText(json, QLatin1StringView("text"));
  const JsonValue& mentions = json.value(QLatin1StringView("mentions"));
  // An empty list is fine, a missing one is not. One bad mention fails the whole draft, since its
  // exception leaves this method.
  if (!mentions.isArray()) throw FormatException(QStringLiteral("mentions must be a list"));
  for (const JsonValue& item : mentions.toArray()) {
    if (!item.isObject()) throw FormatException(QStringLiteral("mention must be an object"));
    record.mentions.append(draftMentionFromJson(item.toObject()));
  }
  record.updatedAt = draftRequireTime(json.value(QLatin1StringView("updated_at")), QLatin1StringView("updated_at"));
  return record;
}

JsonObject ChatTextDraftRecordDto::toJson() const {
  JsonArray mentionList;
  mentionList.reserve(mentions.size());
  for (const ChatDraftMention& mention : mentions) mentionList.append(draftMentionToJson(mention));
  return JsonObject{{QStringLiteral("conversation_id"), conversationId},
                    {QStringLiteral("text"), text},
                    {QStringLiteral("mentions"), mentionList},
                    {QStringLiteral("updated_at"), updatedAt.toUtc().toIso8601()}};
}

ChatTextDraftStoreEnvelope ChatTextDraftStoreEnvelope::fromJsonText(const QString& text) {
  const JsonValue root = parseJsonText(QStringView(text));
  if (!root.isObject()) throw FormatException(QStringLiteral("draft envelope must be an object"));
  const JsonObject& json = root.toObject();
  const JsonValue& version = json.value(QLatin1StringView("schema_version"));
  // The type is tested first, so a missing version is refused too. With kSchemaVersion at 1, a
  // text that says 2 is refused before a draft is looked at.
  if (!version.isInteger() || version.toInteger() != kSchemaVersion) {
    throw FormatException(QStringLiteral("unsupported draft schema version"));
  }
  ChatTextDraftStoreEnvelope envelope;
  const JsonValue& retained = json.value(QLatin1StringView("retained_at"));
  // Outside the try block below, so a bad time rejects the whole envelope.
  if (!retained.isAbsent()) envelope.retainedAt = draftRequireTime(retained, QLatin1StringView("retained_at"));
  const JsonValue& drafts = json.value(QLatin1StringView("drafts"));
  if (!drafts.isObject()) throw FormatException(QStringLiteral("drafts must be an object"));
  for (const auto& [name, value] : drafts.toObject()) {
    if (!value.isObject()) continue;
    try {
      ChatTextDraftRecordDto record = ChatTextDraftRecordDto::fromJson(value.toObject());
      // Keeps the map key equal to the record's own id: an entry filed under "a" whose record says
      // "b" is dropped.
      if (record.conversationId != name) continue;
      envelope.drafts.insert(name, std::move(record));
    } catch (const FormatException&) {
      // One unreadable draft is left out; the others stay.
    }
  }
  return envelope;
}

QString ChatTextDraftStoreEnvelope::toJsonText() const {
  JsonObject drafts;
  // The local object hides the member of the same name, hence this->.
  for (auto it = this->drafts.cbegin(); it != this->drafts.cend(); ++it) drafts.insert(it.key(), it->toJson());
  const JsonObject root{
      {QStringLiteral("schema_version"), schemaVersion},
      {QStringLiteral("retained_at"), retainedAt ? JsonValue(retainedAt->toUtc().toIso8601()) : JsonValue(nullptr)},
      {QStringLiteral("drafts"), drafts}};
  // The namespace is spelled out because inside this method the bare name finds the member
  // function.
  return QString::fromUtf8(tovan::toJsonText(root));
}

}  // namespace tovan
