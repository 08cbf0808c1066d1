/*
 * Builds chat messages and tracks their in-place changes through two process-wide counters. One
 * hands out revisions to new, copied and changed messages; the other counts changes alone. Each
 * setter writes its fields first and then calls markChanged(), which renews the message's revision
 * and raises the change count, so a reader can compare either number with one it kept.
 */
#include "shared/utils/models/chat_message.h"

#include <atomic>

#include "core/time/clock.h"

namespace tovan {
namespace {

// When Init gives both a single attachment and a list, the single one wins here even if the list
// lacks it; attachmentList() prefers the list instead.
std::optional<ChatAttachment> firstAttachment(const ChatMessage::Init& init) {
  if (init.attachment) return init.attachment;
  if (init.attachments && !init.attachments->isEmpty()) return init.attachments->first();
  return std::nullopt;
}

QList<ChatAttachment> attachmentList(const ChatMessage::Init& init) {
  if (init.attachments) return *init.attachments;
  if (init.attachment) return {*init.attachment};
  return {};
}

bool isBlankOrMissing(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// Atomic: nothing ties a message to one thread.
std::atomic<quint64> g_revisions{0};
// Raised by renew() only, so creating or copying a message leaves it still.
std::atomic<quint64> g_changes{0};

}  // namespace

// The two attachment helpers copy out of init rather than move, because both read the same two
// fields.
ChatMessage::ChatMessage(QString id, QString senderName, QString text, MessageKind kind, Init init)
    : id(std::move(id)),
      senderName(std::move(senderName)),
      text(std::move(text)),
      kind(kind),
      time(init.time ? *init.time : defaultClock().nowUtc().toLocalTime()),
      state(init.state),
      clientMessageId(std::move(init.clientMessageId)),
      serverMessageId(std::move(init.serverMessageId)),
      meta(std::move(init.meta)),
      attachment(firstAttachment(init)),
      attachments(attachmentList(init)),
      forwardBundle(std::move(init.forwardBundle)),
      senderAvatarUrl(std::move(init.senderAvatarUrl)),
      toolTraceSnapshot(std::move(init.toolTraceSnapshot)),
      agentTaskStatus(std::move(init.agentTaskStatus)),
      agentTaskActivityRevision(std::move(init.agentTaskActivityRevision)),
      agentTaskId(std::move(init.agentTaskId)),
      agentResultMessageId(std::move(init.agentResultMessageId)),
      guidedQuestion(std::move(init.guidedQuestion)),
      toolApproval(std::move(init.toolApproval)),
      senderProfile(std::move(init.senderProfile)) {}

ChatMessage::ChatMessage(QString id, QString senderName, QString text, MessageKind kind)
    : ChatMessage(std::move(id), std::move(senderName), std::move(text), kind, Init{}) {}

// fetch_add returns the value before the addition, so the first revision is 1. Relaxed order is
// enough for unique numbers, but it does not publish a message's other fields to another thread.
quint64 ChatMessage::Revision::next() { return g_revisions.fetch_add(1, std::memory_order_relaxed) + 1; }

void ChatMessage::Revision::renew() {
  m_value = next();
  g_changes.fetch_add(1, std::memory_order_relaxed);
}

quint64 ChatMessage::changeCount() { return g_changes.load(std::memory_order_relaxed); }

void ChatMessage::setText(QString value) {
  text = std::move(value);
  markChanged();
}

void ChatMessage::setState(ChatMessageDeliveryState value) {
  state = value;
  markChanged();
}

void ChatMessage::setAttachments(QList<ChatAttachment> value) {
  // Must come before the move below, which would leave no first element to copy. An empty list
  // clears the single attachment too.
  attachment = value.isEmpty() ? std::nullopt : std::optional(value.first());
  attachments = std::move(value);
  markChanged();
}

// All three fields are replaced together under one new revision; passing std::nullopt clears a
// field.
void ChatMessage::setAutoTranslation(std::optional<QString> translatedText, std::optional<QString> sourceText,
                                     std::optional<QString> targetLanguage) {
  autoTranslatedText = std::move(translatedText);
  autoTranslationSourceText = std::move(sourceText);
  autoTranslationTargetLanguage = std::move(targetLanguage);
  markChanged();
}

// The checks run from kind and delivery state to text, task id and status word. A sending agent
// message with blank text, a task id and " Queued " is waiting; once it has text, it is not.
bool ChatMessage::isAgentTaskWaiting() const {
  if (kind != MessageKind::agent || state != ChatMessageDeliveryState::sending) return false;
  if (!text.trimmed().isEmpty() || isBlankOrMissing(agentTaskId) || !agentTaskStatus) return false;
  const QString status = agentTaskStatus->trimmed().toLower();
  if (status == QLatin1String("waiting") || status == QLatin1String("queued") ||
      status == QLatin1String("processing")) {
    return true;
  }
  // A finished task still counts as waiting while the message has no text, provided the id of its
  // result is known.
  return status == QLatin1String("completed") && !isBlankOrMissing(agentResultMessageId);
}

}  // namespace tovan
