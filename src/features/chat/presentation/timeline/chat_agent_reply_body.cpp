/*
 * Links one agent reply row to a playback controller that is passed in on each call; the object
 * itself holds just the key. A row calls syncPlayback first, to hand over the message, and then
 * buildSnapshot, so that what it draws includes that message.
 */
#include "features/chat/presentation/timeline/chat_agent_reply_body.h"

#include "shared/utils/models/chat_message.h"

namespace tovan {

ChatAgentReplyBody::ChatAgentReplyBody(QString conversationKey, QString taskId)
    : m_key{std::move(conversationKey), std::move(taskId)} {}

std::optional<ChatAgentReplyBody> ChatAgentReplyBody::forMessage(const ChatMessage& message, QString conversationKey) {
  QString taskId = message.agentTaskId.value_or(QString()).trimmed();
  // A task id of spaces counts as missing, so such a message gets no playback body.
  if (taskId.isEmpty()) return std::nullopt;
  return ChatAgentReplyBody(std::move(conversationKey), std::move(taskId));
}

void ChatAgentReplyBody::syncPlayback(ChatAgentReplyPlaybackController& playback, ChatAgentReplyPlaybackRowMode mode,
                                      const ChatMessage& message) const {
  // A missing status reads as blank and so does not await the final; " Completed " does.
  const bool awaitingFinal =
      message.agentTaskStatus.value_or(QString()).trimmed().toLower() == QLatin1String("completed");
  switch (mode) {
    case ChatAgentReplyPlaybackRowMode::hydrateTransient:
      playback.hydrateTransient(m_key, message.text, awaitingFinal);
      break;
    case ChatAgentReplyPlaybackRowMode::liveTransient:
      playback.acceptLiveUpdate(m_key, message.text);
      if (awaitingFinal) playback.markAwaitingFinal(m_key);
      break;
    case ChatAgentReplyPlaybackRowMode::retainedTransient:
      // The message's text is not passed on in this mode; only the completed status can change the
      // playback.
      if (awaitingFinal) playback.markAwaitingFinal(m_key);
      break;
    case ChatAgentReplyPlaybackRowMode::matchingFinal: playback.acceptFinal(m_key, message.text); break;
  }
}

ChatAgentReplyBody::Shown ChatAgentReplyBody::buildSnapshot(ChatAgentReplyPlaybackController& playback,
                                                            const QString& messageText) const {
  using Phase = ChatAgentReplyPlaybackPhase;
  // A disposed controller is not asked at all and counts as having no snapshot.
  const std::optional<ChatAgentReplyPlaybackSnapshot> snapshot =
      playback.isDisposed() ? std::nullopt : playback.snapshotFor(m_key);
  Shown shown;
  shown.phase = snapshot ? snapshot->phase : Phase::loading;
  shown.typing = shown.phase == Phase::loading;
  shown.pulse = shown.phase == Phase::streaming || shown.phase == Phase::awaitingFinal;
  if (shown.phase == Phase::settled) {
    shown.mode = ChatMessageTextMode::markdown;
    // Without a snapshot the phase is loading, so a settled phase proves that there is one to
    // read.
    shown.text = snapshot->fullText;
  } else {
    shown.text = snapshot ? snapshot->visibleText : messageText;
  }
  return shown;
}

}  // namespace tovan
