#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "shared/utils/models/chat_attachment.h"
#include "shared/utils/models/chat_forward_bundle.h"
#include "shared/utils/models/chat_message_delivery_state.h"
#include "shared/utils/models/chat_sender_profile.h"

namespace tovan {

class ToolCallTraceSnapshot;
class GuidedQuestionSnapshot;
class ToolApprovalSnapshot;

// Who a message comes from, in index order.
enum class MessageKind { system, mine, friend_, agent };

// A message as the chat screen draws it. state, meta, attachment and the translation fields change in
// place; readers read them afresh at every redraw.
//
// revision() moves on whenever text, id, serverMessageId, kind, state, attachment, attachments or the automatic
// translation's source or target change in place: write them through the setters below, or call markChanged()
// after writing. Revisions are unique across messages (a new or copied message takes its own), so an unchanged
// revision means the same object with the same values; while changeCount() stands still, no message changed.
class ChatMessage {
 public:
  // The optional fields of a message.
  struct Init {
    // The current local time when absent.
    std::optional<QDateTime> time;
    ChatMessageDeliveryState state = ChatMessageDeliveryState::sent;
    std::optional<QString> clientMessageId;
    std::optional<QString> serverMessageId;
    std::optional<QString> meta;
    std::optional<ChatAttachment> attachment;
    std::optional<QList<ChatAttachment>> attachments;
    std::shared_ptr<const ChatForwardBundle> forwardBundle;
    QString senderAvatarUrl;
    std::shared_ptr<const ToolCallTraceSnapshot> toolTraceSnapshot;
    std::optional<QString> agentTaskStatus;
    std::optional<QString> agentTaskActivityRevision;
    std::optional<QString> agentTaskId;
    std::optional<QString> agentResultMessageId;
    std::shared_ptr<const GuidedQuestionSnapshot> guidedQuestion;
    std::shared_ptr<const ToolApprovalSnapshot> toolApproval;
    std::optional<ChatSenderProfile> senderProfile;
  };

  // attachment: the given one, else the first of the given list; attachments: a copy of the given list,
  // else a list of the single attachment, else empty. Translations start empty.
  ChatMessage(QString id, QString senderName, QString text, MessageKind kind, Init init);
  ChatMessage(QString id, QString senderName, QString text, MessageKind kind);

  quint64 revision() const { return m_revision.value(); }
  void markChanged() { m_revision.renew(); }
  // How many in-place changes (markChanged(), assignments) all messages have had.
  static quint64 changeCount();
  void setText(QString value);
  void setState(ChatMessageDeliveryState value);
  // The list and its first attachment.
  void setAttachments(QList<ChatAttachment> value);
  void setAutoTranslation(std::optional<QString> translatedText, std::optional<QString> sourceText,
                          std::optional<QString> targetLanguage);

  // The server message id, else the client message id.
  QString id;
  // "系统" for system lines.
  QString senderName;
  QString text;
  MessageKind kind;
  QDateTime time;
  ChatMessageDeliveryState state;
  std::optional<QString> clientMessageId;
  std::optional<QString> serverMessageId;
  std::optional<QString> meta;
  std::optional<ChatAttachment> attachment;
  QList<ChatAttachment> attachments;
  std::shared_ptr<const ChatForwardBundle> forwardBundle;
  QString senderAvatarUrl;
  std::shared_ptr<const ToolCallTraceSnapshot> toolTraceSnapshot;
  std::optional<QString> agentTaskStatus;
  std::optional<QString> agentTaskActivityRevision;
  std::optional<QString> agentTaskId;
  std::optional<QString> agentResultMessageId;
  std::shared_ptr<const GuidedQuestionSnapshot> guidedQuestion;
  std::shared_ptr<const ToolApprovalSnapshot> toolApproval;
  std::optional<ChatSenderProfile> senderProfile;

  // A translation the user asked for.
  std::optional<QString> translatedText;
  bool isTranslating = false;
  std::optional<QString> translationError;
  // The automatic translation.
  std::optional<QString> autoTranslatedText;
  std::optional<QString> autoTranslationSourceText;
  std::optional<QString> autoTranslationTargetLanguage;
  bool isAutoTranslating = false;
  std::optional<QString> autoTranslationError;

  // An agent placeholder still sending, without text, whose task is waiting, queued, processing, or
  // completed with a result message.
  bool isAgentTaskWaiting() const;

 private:
  // A fresh value from one counter for every object, copy and change.
  class Revision {
   public:
    Revision() : m_value(next()) {}
    Revision(const Revision&) : m_value(next()) {}
    Revision& operator=(const Revision&) {
      renew();
      return *this;
    }
    quint64 value() const { return m_value; }
    void renew();

   private:
    static quint64 next();
    quint64 m_value;
  };

  Revision m_revision;
};

}  // namespace tovan
