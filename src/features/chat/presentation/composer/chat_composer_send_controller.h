#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/attachments/domain/local_attachment_file.h"
#include "features/chat/data/store/chat_repository.h"
#include "features/chat/domain/agent_interaction/guided_question_snapshot.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/message_mention_target.h"

namespace tovan {

class ChatAttachmentSendService;
class ChatComposerDraftBinding;

class MentionTextEditingController;

// The conversation a composer sends to.
struct ChatComposerSendTarget {
  QString conversationId;  // the chat store's (remote) conversation id
  bool isGroup = false;
  // A group the user has left: nothing is sent.
  bool hasLeftGroup = false;
  QString localConversationId;  // the conversation row's id (a row may have no remote id yet)
};

// What the user submitted, taken from the composer.
struct ChatComposerSubmission {
  QString text;  // unchanged; trimmed where it is sent
  QList<MessageMentionTarget> mentions;
  QList<LocalAttachmentFile> images;
  std::optional<GuidedQuestionSnapshot> openQuestion;
};

enum class ChatComposerSendKind { nothing, images, guidedAnswer, text };

// Pending images first (the text is their caption), then the answer to an open free-text question, then a text
// message; nothing for a blank text without images or for a left group.
ChatComposerSendKind chatComposerSendKind(const ChatComposerSendTarget& target,
                                          const ChatComposerSubmission& submission);

// The open free-text question of a conversation: walking from the newest message, the first whose guided
// question has no structured questions and can still be answered.
std::optional<GuidedQuestionSnapshot> activeUnstructuredGuidedQuestion(const QList<DmMessage>& messagesOldestFirst);

// The send path of the chat page: takes the composer's content (clearing the composer and its stored draft) and
// hands it to the chat store: a text, images with a caption (uploaded first), or the answer to an open agent
// question. Failures are reported through sendFailed with a Chinese message, never thrown.
class ChatComposerSendController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxImages = 9;

  explicit ChatComposerSendController(ChatRepository* repository,
                                      std::shared_ptr<ChatAttachmentSendService> attachments = {},
                                      QObject* parent = nullptr);
  ~ChatComposerSendController() override;

  void setRepository(ChatRepository* repository) { m_repository = repository; }
  ChatRepository* repository() const { return m_repository; }
  void setAttachments(std::shared_ptr<ChatAttachmentSendService> attachments) {
    m_attachments = std::move(attachments);
  }

  // Who sends a plain text (the trimmed text, with its mentions). Without one the chat store does; a sender
  // reports its own failures.
  using TextSender = std::function<QCoro::Task<void>(ChatComposerSendTarget target, QString text,
                                                     QList<MessageMentionTarget> mentions)>;
  void setTextSender(TextSender sender) { m_textSender = std::move(sender); }
  // Who sends pending images (the first kMaxImages, the text unchanged as their caption). Without one they are
  // uploaded here and sent through the chat store; a sender reports its own failures.
  using ImageSender =
      std::function<QCoro::Task<void>(ChatComposerSendTarget target, QString caption, QList<LocalAttachmentFile> images,
                                      QList<MessageMentionTarget> mentions)>;
  void setImageSender(ImageSender sender) { m_imageSender = std::move(sender); }

  // Reads the composer (mentions only in a group), then clears it: through the binding when there is one (which
  // also drops the stored draft), else the text model itself. pendingImages is emptied.
  static ChatComposerSubmission takeSubmission(MentionTextEditingController& controller,
                                               ChatComposerDraftBinding* binding, bool isGroup,
                                               QList<LocalAttachmentFile>& pendingImages,
                                               std::optional<GuidedQuestionSnapshot> openQuestion);

  // Sends what was submitted; completes when the chat store took it (or it failed). Never throws.
  QCoro::Task<ChatComposerSendKind> send(ChatComposerSendTarget target, ChatComposerSubmission submission);

 Q_SIGNALS:
  void sendFailed(const QString& message);

 private:
  QPointer<ChatRepository> m_repository;
  std::shared_ptr<ChatAttachmentSendService> m_attachments;
  TextSender m_textSender;
  ImageSender m_imageSender;
};

}  // namespace tovan
