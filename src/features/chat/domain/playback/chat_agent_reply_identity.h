#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tovan {

// What ties a message to its agent task: the task, the durable result message once known, and the revision
// word the chat store changes with every change of the task's live text or phase.
struct ChatAgentReplyIdentity {
  std::optional<QString> taskId;
  std::optional<QString> resultMessageId;
  std::optional<QString> taskLiveRevision;

  // The "agent" map of the metadata: "task_id", "result_message_id", "task_live_revision", each only as
  // non-blank text, trimmed. No metadata or no "agent" map gives the empty identity.
  static ChatAgentReplyIdentity fromMetadata(const std::optional<QJsonObject>& metadata);
  bool isEmpty() const { return !taskId && !resultMessageId && !taskLiveRevision; }

  friend bool operator==(const ChatAgentReplyIdentity&, const ChatAgentReplyIdentity&) = default;
};

size_t qHash(const ChatAgentReplyIdentity& identity, size_t seed = 0);

}  // namespace tovan
