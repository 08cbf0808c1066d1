/*
 * Reads from a message's metadata the texts that tie it to an agent task, and hashes them so that
 * an identity can be a hash key.
 */
#include "features/chat/domain/playback/chat_agent_reply_identity.h"

#include <QHashFunctions>

namespace tovan {

namespace {

std::optional<QString> identityText(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const QString trimmed = value.toString().trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

ChatAgentReplyIdentity ChatAgentReplyIdentity::fromMetadata(const std::optional<QJsonObject>& metadata) {
  if (!metadata) return {};
  const QJsonValue agent = metadata->value(QStringLiteral("agent"));
  if (!agent.isObject()) return {};
  const QJsonObject map = agent.toObject();
  return {identityText(map.value(QStringLiteral("task_id"))),
          identityText(map.value(QStringLiteral("result_message_id"))),
          identityText(map.value(QStringLiteral("task_live_revision")))};
}

size_t qHash(const ChatAgentReplyIdentity& identity, size_t seed) {
  // An absent field hashes as the single character U+0001, which keeps it apart from an empty
  // text. A real text of that one character would only share the hash; operator== still tells the
  // two apart.
  auto part = [](const std::optional<QString>& value) { return value ? *value : QStringLiteral("\x01"); };
  return qHashMulti(seed, part(identity.taskId), part(identity.resultMessageId), part(identity.taskLiveRevision));
}

}  // namespace tovan
