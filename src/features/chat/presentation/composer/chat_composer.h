#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "features/attachments/domain/local_attachment_file.h"
#include "features/chat/domain/agent_interaction/guided_question_snapshot.h"
#include "features/chat/model/message_mention_target.h"
#include "features/chat/presentation/composer/chat_composer_send_controller.h"

#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {

class ChatComposerBar;
class ImageDraftPreview;
class ChatComposerDraftBinding;

// The chat page's composer, ready to host: the mention-aware text model, the composer bar, the draft of the
// open conversation, the emoji sheet and the "@" trigger. A send takes the composer's content (clearing it and
// its stored draft) and hands it out as a submission; the page passes it to its ChatComposerSendController.
class ChatComposer : public QWidget {
  Q_OBJECT
 public:
  explicit ChatComposer(QWidget* parent = nullptr);
  ~ChatComposer() override;

  MentionTextEditingController* controller() const { return m_controller; }
  ChatComposerBar* bar() const { return m_bar; }

  // Drafts of the signed-in account; the composer then follows the draft of its conversation.
  void setDraftsViewModel(ChatTextDraftsViewModel* viewModel);
  // The conversation whose draft the composer shows (its draft id) and whether "@" opens the mention picker.
  void setConversation(const QString& draftId, bool isGroup);
  const QString& draftId() const { return m_draftId; }
  bool isGroup() const { return m_isGroup; }

  void setHintText(const QString& hint);
  void setShowCancelTask(bool show);
  void setTranslationControl(QWidget* control);
  void setPendingImages(QList<LocalAttachmentFile> images);
  const QList<LocalAttachmentFile>& pendingImages() const { return m_pendingImages; }
  // The strip of pending images above the bar (hidden while there are none).
  ImageDraftPreview* imageDraftPreview() const { return m_imagePreview; }
  // The open free-text agent question: a send answers it instead of sending a message, and a banner above the
  // bar shows the question.
  void setOpenQuestion(std::optional<GuidedQuestionSnapshot> question);
  const std::optional<GuidedQuestionSnapshot>& openQuestion() const { return m_openQuestion; }
  // The banner of the open question, null while there is none.
  QWidget* guidedAnswerBanner() const { return m_guidedBanner; }

  // Each target through insertMention, in order.
  void insertMentionTargets(const QList<MessageMentionTarget>& targets);
  // At the caret, over the selection.
  void insertEmoji(const QString& emoji);
  // Opens the emoji sheet over the window.
  void openEmojiPicker();
  // Flushes the draft; the composer does nothing afterwards.
  QCoro::Task<void> disposeAsync();

 Q_SIGNALS:
  void submitted(const tovan::ChatComposerSubmission& submission);
  void mentionPickerRequested();
  void attachmentRequested();
  // A pending image was tapped: the page shows all of them from that index.
  void pendingImagePreviewRequested(int index);
  void cancelTaskRequested();
  void fieldTapped();

 private:
  void onSend();
  void onTextEdited(const QString& text);
  void rebind();

  MentionTextEditingController* m_controller = nullptr;
  ChatComposerBar* m_bar = nullptr;
  QPointer<ChatTextDraftsViewModel> m_viewModel;
  ChatComposerDraftBinding* m_binding = nullptr;
  QString m_draftId;
  bool m_isGroup = false;
  bool m_disposed = false;
  QString m_lastSeenText;
  QList<LocalAttachmentFile> m_pendingImages;
  ImageDraftPreview* m_imagePreview = nullptr;
  std::optional<GuidedQuestionSnapshot> m_openQuestion;
  QWidget* m_guidedBanner = nullptr;
};

}  // namespace tovan

Q_DECLARE_METATYPE(tovan::ChatComposerSubmission)
