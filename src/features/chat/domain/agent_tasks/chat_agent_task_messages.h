#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_phase.h"
#include "features/chat/model/dm_message.h"

// The messages an agent task writes into its conversation: one placeholder per task, which grows with the
// streamed reply, and one process-event message per tool-approval request. Ids, finders and small readers.
namespace tovan {

// "agent-task:" followed by the trimmed task id.
QString agentTaskPlaceholderClientMessageId(QStringView taskId);
// "agent-event:<task id>:tool-approval:<request id>", the task id trimmed and the request id made safe:
// trimmed, every run of characters outside A–Z, a–z, 0–9, "_" and "-" replaced by one "-", "unknown" when
// blank.
QString agentToolApprovalEventClientMessageId(QStringView taskId, QStringView approvalRequestId);

// A copy of the metadata's "agent" entry when that is a map.
std::optional<JsonObject> agentMetadataFromMessageMetadata(const std::optional<JsonObject>& metadata);
// The map's "task_id" when it is a text, trimmed, not blank.
std::optional<QString> agentTaskIdFromAgentMetadata(const JsonObject& agent);
// The agent task id of a message's metadata.
std::optional<QString> agentTaskIdFromMetadata(const std::optional<JsonObject>& metadata);

// The task's placeholder: the first message of the list, in list order, that is not a process event, whose
// sender type is "agent" and whose agent task id is the trimmed task id. None for a blank task id.
std::optional<DmMessage> findAgentTaskMessage(const QList<DmMessage>& messages, QStringView taskId);
// Likewise, matching the agent map's "result_message_id" against the trimmed id.
std::optional<DmMessage> findAgentTaskMessageByResultMessageId(const QList<DmMessage>& messages,
                                                               QStringView resultMessageId);
// The process-event messages of the task, in list order; empty for a blank task id.
QList<DmMessage> findAgentProcessEventMessages(const QList<DmMessage>& messages, QStringView taskId);

// The task's placeholder was cancelled: its agent map names the task and holds "cancel_status" and
// "task_status" both exactly "cancelled".
bool isAgentTaskCancelled(const QList<DmMessage>& messages, QStringView taskId);
// The placeholder's agent "task_status", lower-cased, when it is "waiting", "queued" or "processing";
// otherwise the fallback.
QString activeAgentTaskStatus(const std::optional<DmMessage>& placeholder,
                              QLatin1StringView fallback = QLatin1StringView("waiting"));
// The first text that is not blank, trimmed.
std::optional<QString> firstNonBlank(std::initializer_list<std::optional<QString>> texts);

// The content after an answer delta: the accumulated text trimmed when it is not blank; otherwise the delta
// appended untrimmed to the existing content (none: there is no placeholder yet).
QString nextAgentAnswerContent(const std::optional<QString>& accumulatedText, const std::optional<QString>& deltaText,
                               const std::optional<QString>& existingContent);

// The live revisions the reply playback notices new content by: "answer|12"; "processing|" + the time in UTC.
QString agentAnswerLiveRevision(qint64 sequence);
QString agentPhaseLiveRevision(ChatAgentTaskPhase phase, const Instant& occurredAt);

// The messages without the placeholder: every message with its client id, or with its server id when it has
// one, is dropped.
QList<DmMessage> withoutAgentTaskPlaceholder(const QList<DmMessage>& messages, const DmMessage& placeholder);

}  // namespace tovan
