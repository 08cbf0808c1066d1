/*
 * Turns the raw arguments of a forward call into a checked request and builds the command to send
 * from it. Validation cleans both id lists before counting them, so blank ids neither use up the
 * limit nor satisfy the minimum. The command is built from the cleaned fields, not from the
 * caller's originals.
 */
#include "features/chat/domain/outgoing/chat_forward_request.h"

#include "core/errors/argument_error.h"
#include "core/json/json_text.h"
#include "features/chat/model/commands/message_forward_command_payload.h"

namespace tovan {

namespace {

QStringList cleaned(const QStringList& ids) {
  QStringList result;
  for (const QString& id : ids) {
    const QString trimmed = id.trimmed();
    if (!trimmed.isEmpty()) result.append(trimmed);
  }
  return result;
}

QString listText(const QStringList& ids) {
  JsonArray array;
  for (const QString& id : ids) array.append(id);
  return QString::fromUtf8(toJsonText(JsonValue(array)));
}

// Counts the cleaned ids but reports the given ones, so the message shows what the caller passed.
// 12 targets with 2 blanks leave 10 and pass; repeated ids are counted each time.
void checkCount(const QStringList& kept, const QStringList& given, qsizetype max, const QString& name) {
  if (kept.isEmpty() || kept.size() > max) {
    throw ArgumentError(name, QStringLiteral("must hold 1 to %1 non-blank ids: %2").arg(max).arg(listText(given)));
  }
}

}  // namespace

ChatForwardRequest ChatForwardRequest::validate(const QString& clientMessageId, const QString& mode,
                                                const QStringList& sourceMessageIds,
                                                const QStringList& targetConversationIds) {
  ChatForwardRequest request;
  request.targetConversationIds = cleaned(targetConversationIds);
  request.sourceMessageIds = cleaned(sourceMessageIds);
  checkCount(request.targetConversationIds, targetConversationIds, kMaxTargets,
             QStringLiteral("targetConversationIds"));
  checkCount(request.sourceMessageIds, sourceMessageIds, kMaxSources, QStringLiteral("sourceMessageIds"));
  request.mode = mode.trimmed();
  // The comparison is case-sensitive: " merged " passes after trimming, "Merged" throws.
  if (request.mode != QLatin1StringView("merged") && request.mode != QLatin1StringView("one_by_one")) {
    throw ArgumentError(QStringLiteral("mode"), QStringLiteral("must be \"merged\" or \"one_by_one\": ") + mode);
  }
  request.clientMessageId = clientMessageId.trimmed();
  if (request.clientMessageId.isEmpty()) {
    throw ArgumentError(QStringLiteral("clientMessageId"), QStringLiteral("must not be blank"));
  }
  return request;
}

// Checks nothing itself, so a request filled in by hand instead of through validate is sent as it
// stands.
ChatCommandEnvelope ChatForwardRequest::command() const {
  return ChatCommandEnvelope::of(
      MessageForwardCommandPayload(targetConversationIds, sourceMessageIds, mode, clientMessageId));
}

}  // namespace tovan
