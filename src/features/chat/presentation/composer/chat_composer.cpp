/*
 * Joins the parts of the message input: one text controller is shared by the bar, the draft
 * binding and the send step. The bar's signals come up here and are either handled (send, edit,
 * emoji, voice) or passed on as the composer's own signals. A draft binding is created once both a
 * drafts view model and a non-empty draft id are known, whichever arrives first. Sending gathers
 * text, images and the open question into a submission, empties the image strip and then emits it.
 * After disposeAsync, sends and changes of conversation or view model are ignored.
 */
#include "features/chat/presentation/composer/chat_composer.h"

#include <QVBoxLayout>

#include "core/async/detached.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer_bar.h"
#include "features/chat/presentation/composer/chat_composer_draft_binding.h"
#include "features/chat/presentation/composer/chat_composer_emoji_picker.h"
#include "features/chat/presentation/composer/chat_composer_text_field.h"
#include "features/chat/presentation/composer/image_draft_preview.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "shared/widgets/app_toast.h"

namespace tovan {

ChatComposer::ChatComposer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chat-composer"));
  m_controller = new MentionTextEditingController(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 10);
  column->setSpacing(0);
  m_bar = new ChatComposerBar(this);
  m_bar->setController(m_controller);
  // The pending images, 8 px above the bar.
  auto* previewBox = new QWidget(this);
  // The 8 px gap belongs to this box and not to the column, so hiding the box removes the gap
  // together with the strip.
  auto* previewColumn = new QVBoxLayout(previewBox);
  previewColumn->setContentsMargins(0, 0, 0, 8);
  m_imagePreview = new ImageDraftPreview(previewBox);
  previewColumn->addWidget(m_imagePreview);
  m_imagePreview->hide();
  previewBox->hide();
  connect(m_imagePreview, &ImageDraftPreview::previewRequested, this, &ChatComposer::pendingImagePreviewRequested);
  connect(m_imagePreview, &ImageDraftPreview::removeRequested, this, [this](int index) {
    if (index < 0 || index >= m_pendingImages.size()) return;
    // Edits a copy and goes through setPendingImages, so the list, the strip, the box and the
    // bar's send state change together.
    QList<LocalAttachmentFile> images = m_pendingImages;
    images.removeAt(index);
    setPendingImages(std::move(images));
  });
  connect(m_imagePreview, &ImageDraftPreview::clearAllRequested, this, [this] { setPendingImages({}); });
  column->addWidget(previewBox);
  column->addWidget(m_bar);
  setFocusProxy(m_bar->textField());

  connect(m_bar, &ChatComposerBar::sendRequested, this, &ChatComposer::onSend);
  connect(m_bar, &ChatComposerBar::textEdited, this, &ChatComposer::onTextEdited);
  connect(m_bar, &ChatComposerBar::emojiRequested, this, &ChatComposer::openEmojiPicker);
  connect(m_bar, &ChatComposerBar::voiceRequested, this,
          [this] { AppToast::showWithContext(this, QStringLiteral("开发中")); });
  connect(m_bar, &ChatComposerBar::attachmentRequested, this, &ChatComposer::attachmentRequested);
  connect(m_bar, &ChatComposerBar::cancelTaskRequested, this, &ChatComposer::cancelTaskRequested);
  connect(m_bar, &ChatComposerBar::fieldTapped, this, &ChatComposer::fieldTapped);
}

ChatComposer::~ChatComposer() = default;

void ChatComposer::setDraftsViewModel(ChatTextDraftsViewModel* viewModel) {
  // Setting the same view model again would flush and rebuild a working binding for nothing.
  if (m_disposed || viewModel == m_viewModel) return;
  m_viewModel = viewModel;
  rebind();
}

void ChatComposer::rebind() {
  if (m_binding) {
    // disposeAsync disconnects the old binding before its first wait, so the new binding created
    // below is the one that hears the controller's changes.
    runDetached(m_binding->disposeAsync(), QStringLiteral("composer draft binding"));
    m_binding->deleteLater();
    m_binding = nullptr;
  }
  if (m_viewModel && !m_draftId.isEmpty()) {
    m_binding = new ChatComposerDraftBinding(m_controller, m_draftId, m_viewModel, this);
  }
}

void ChatComposer::setConversation(const QString& draftId, bool isGroup) {
  // Stored before the early return, so a changed group flag takes effect even when the draft id
  // stays the same.
  m_isGroup = isGroup;
  if (m_disposed || draftId == m_draftId) return;
  const bool hadConversation = !m_draftId.isEmpty();
  m_draftId = draftId;
  // The first edit in the new conversation must be compared with empty text, not with what was
  // last typed in the old one. Pending images are dropped for the same reason: they belong to the
  // conversation being left.
  m_lastSeenText.clear();
  setPendingImages({});
  if (m_binding && hadConversation) {
    runDetached(m_binding->switchConversation(draftId), QStringLiteral("composer conversation switch"));
  } else {
    rebind();
  }
}

void ChatComposer::setOpenQuestion(std::optional<GuidedQuestionSnapshot> question) {
  // Read before the move below empties the parameter. The banner is compared by question text
  // alone: a new snapshot with the same text replaces m_openQuestion but keeps the banner widget.
  const QString shown = question ? question->question : QString();
  const bool same = m_guidedBanner && question && m_openQuestion && m_openQuestion->question == shown;
  m_openQuestion = std::move(question);
  if (same || (!m_guidedBanner && !m_openQuestion)) return;
  delete m_guidedBanner;
  m_guidedBanner = nullptr;
  if (!m_openQuestion) return;
  // The banner with 8 px before the bar.
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("chat-guided-answer-banner"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->setSpacing(0);
  layout->addWidget(new GuidedAnswerComposerBanner(shown, box));
  // Index 0 puts the banner above the image strip as well as above the bar.
  static_cast<QVBoxLayout*>(this->layout())->insertWidget(0, box);
  // A layout shows a new child of a visible widget only on the next turn of the event loop; show it now.
  box->show();
  m_guidedBanner = box;
}

void ChatComposer::setHintText(const QString& hint) { m_bar->setHintText(hint); }

void ChatComposer::setShowCancelTask(bool show) { m_bar->setShowCancelTask(show); }

void ChatComposer::setTranslationControl(QWidget* control) { m_bar->setTranslationControl(control); }

// The one place that assigns m_pendingImages. The bar is told too, because a waiting image allows
// a send even with empty text.
void ChatComposer::setPendingImages(QList<LocalAttachmentFile> images) {
  m_pendingImages = std::move(images);
  m_bar->setHasPendingAttachments(!m_pendingImages.isEmpty());
  m_imagePreview->setImages(m_pendingImages);
  m_imagePreview->parentWidget()->setVisible(!m_pendingImages.isEmpty());
}

void ChatComposer::onSend() {
  if (m_disposed) return;
  // The submission is taken while the images are still in place. Emitting last means that a slot
  // already finds the composer without them.
  const ChatComposerSubmission submission =
      ChatComposerSendController::takeSubmission(*m_controller, m_binding, m_isGroup, m_pendingImages, m_openQuestion);
  setPendingImages({});
  m_lastSeenText.clear();
  Q_EMIT submitted(submission);
}

void ChatComposer::onTextEdited(const QString& text) {
  // The intent is consumed in direct chats too, so an old one cannot linger and fire after a
  // switch to a group. The picker opens if either the intent or the comparison of previous and
  // current text points to a mention.
  const std::optional<MentionEditIntent> intent = m_controller->consumeLastEditIntent();
  const bool trigger = (intent && MentionTextEditingController::shouldTriggerMentionPicker(*intent)) ||
                       isTypedMentionTrigger(m_lastSeenText, text);
  m_lastSeenText = text;
  if (m_isGroup && trigger) Q_EMIT mentionPickerRequested();
}

void ChatComposer::insertMentionTargets(const QList<MessageMentionTarget>& targets) {
  if (targets.isEmpty()) return;
  for (const MessageMentionTarget& target : targets) m_controller->insertMention(target);
  // Records the inserted mentions as already seen, so the next typed character is compared with
  // the text that includes them.
  m_lastSeenText = m_controller->text();
}

void ChatComposer::insertEmoji(const QString& emoji) { insertTextAtSelection(*m_controller, emoji); }

void ChatComposer::openEmojiPicker() {
  // The sheet can outlive the composer; the callback then does nothing. The text field is passed
  // along to receive the focus once the sheet is gone.
  QPointer<ChatComposer> self(this);
  runDetached(showChatComposerEmojiPicker(
                  this,
                  [self](const QString& emoji) {
                    if (self) self->insertEmoji(emoji);
                  },
                  m_bar->textField()),
              QStringLiteral("emoji picker"));
}

QCoro::Task<void> ChatComposer::disposeAsync() {
  if (m_disposed) co_return;
  // Set before the wait, so a second call returns at once, without waiting for the first one's
  // flush.
  m_disposed = true;
  QPointer<ChatComposerDraftBinding> binding = m_binding;
  if (binding) co_await binding->disposeAsync();
}

}  // namespace tovan
