/*
 * Converts one cached translation to and from its JSON object and decides whether it belongs to a
 * given message. Reading tells two kinds of bad input apart: a record without one of its three
 * texts comes back as none, while a value of the wrong kind throws TypeError. The repository's
 * parseRecords relies on that difference, skipping the first kind and giving up the whole list on
 * the second.
 */
#include "features/translation/domain/chat_translation_record.h"

#include "core/errors/type_error.h"

namespace tovan {

namespace {

const QString kSourceText = QStringLiteral("sourceText");
const QString kTranslatedText = QStringLiteral("translatedText");
const QString kTargetLanguage = QStringLiteral("targetLanguage");
const QString kServerMessageId = QStringLiteral("serverMessageId");
const QString kClientMessageId = QStringLiteral("clientMessageId");

// The text under the key; none when absent or null; TypeError for any other kind.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isString()) throw TypeError(QStringLiteral("%1 is not a text").arg(key));
  return value.toString();
}

}  // namespace

std::optional<ChatTranslationRecord> ChatTranslationRecord::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  // The five keys are read before the completeness check, so a numeric serverMessageId throws even
  // when sourceText is missing.
  std::optional<QString> source = optionalText(object, kSourceText);
  std::optional<QString> translated = optionalText(object, kTranslatedText);
  std::optional<QString> language = optionalText(object, kTargetLanguage);
  std::optional<QString> serverId = optionalText(object, kServerMessageId);
  std::optional<QString> clientId = optionalText(object, kClientMessageId);
  if (!source || !translated || !language) return std::nullopt;
  return ChatTranslationRecord{*source, *translated, *language, serverId, clientId};
}

QJsonObject ChatTranslationRecord::toJson() const {
  QJsonObject object{{kSourceText, sourceText}, {kTranslatedText, translatedText}, {kTargetLanguage, targetLanguage}};
  if (serverMessageId) object.insert(kServerMessageId, *serverMessageId);
  if (clientMessageId) object.insert(kClientMessageId, *clientMessageId);
  return object;
}

// Only the arguments are trimmed here, so sourceText and both ids must already be stored trimmed
// to match. Each given id is tried against both stored ids, so their order does not matter, and a
// record without ids matches nothing.
bool ChatTranslationRecord::matches(const QStringList& ids, const QString& text) const {
  if (sourceText != text.trimmed()) return false;
  for (const QString& id : ids) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty()) continue;
    if ((serverMessageId && *serverMessageId == trimmed) || (clientMessageId && *clientMessageId == trimmed)) {
      return true;
    }
  }
  return false;
}

}  // namespace tovan
