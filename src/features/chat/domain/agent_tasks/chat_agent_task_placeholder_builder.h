#pragma once

#include <QString>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/model/dm_message.h"

// The messages an agent task writes, built from the current one (none: not there yet) and an event. The chat
// store finds the current message, upserts the result matching by client message id first, and removes a
// placeholder where a builder gives none.
namespace tovan {

struct AgentReplyDeltaEventData;
struct AgentTaskUpdatedEventData;

// The placeholder after an answer delta: the next content, "sending", a fresh created time (now) for a new
// placeholder, and "agent" with status "processing", the event time and the answer's live revision. None when
// the content stays empty and there is no placeholder.
std::optional<DmMessage> buildAgentAnswerPlaceholder(const AgentReplyDeltaEventData& delta,
                                                     const std::optional<DmMessage>& placeholder,
                                                     const Instant& occurredAt, const Instant& now);

// The placeholder after a tool delta: its content kept, "agent" with status "processing" and the event time,
// and the tool call folded into "agent_tool_traces".
DmMessage buildAgentToolPlaceholder(const AgentReplyDeltaEventData& delta, const std::optional<DmMessage>& placeholder,
                                    const Instant& occurredAt);

// The placeholder after a task update written with this status: sender and names from the placeholder else
// the payload, content kept, "sending", and the payload's fields, agent, guided question and tool approval
// in its metadata.
DmMessage buildAgentTaskPlaceholder(const AgentTaskUpdatedEventData& update,
                                    const std::optional<DmMessage>& placeholder, const Instant& occurredAt,
                                    const QString& status,
                                    const std::optional<QString>& playbackLiveRevision = std::nullopt);

// The finished placeholder: "sent" with its text, or with "任务失败" and the failure code when the task
// failed. None when it did not fail and has no text: the placeholder is to be removed.
std::optional<DmMessage> finishedAgentTaskPlaceholder(const DmMessage& placeholder,
                                                      const AgentTaskUpdatedEventData& update, bool failed,
                                                      const QString& status,
                                                      const std::optional<QString>& failedReasonCode);

// A process-event message of a finished (or completed) task: "sent" with the failure code.
DmMessage finishedAgentProcessEventMessage(const DmMessage& message, const AgentTaskUpdatedEventData& update,
                                           const QString& status, const std::optional<QString>& failedReasonCode);

// The process-event message of a tool-approval request (current: the message of its client id, see
// agentToolApprovalEventClientMessageId). An existing message keeps its first "agent_event". None when the
// payload has no approval request id.
std::optional<DmMessage> buildToolApprovalProcessEventMessage(const AgentTaskUpdatedEventData& update,
                                                              const std::optional<DmMessage>& current,
                                                              const Instant& occurredAt, const QString& status);

// The process-event message after its approval was resolved or expired; "sent" on an expiry or when the task
// completed or failed, else its status kept.
DmMessage resolvedToolApprovalProcessEventMessage(const DmMessage& message, const AgentTaskUpdatedEventData& update,
                                                  const QString& status);

}  // namespace tovan
