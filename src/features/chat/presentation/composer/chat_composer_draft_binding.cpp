/*
 * Keeps one conversation's stored draft and the text controller in step. Controller changes flow
 * to the view model as drafts, and the stored draft flows back once per conversation, as soon as
 * the store is loaded. Three flags steer this: m_restoring marks changes made by the binding
 * itself, m_userEdited protects typed text, and m_restoreDone stops a second restore.
 */
#include "features/chat/presentation/composer/chat_composer_draft_binding.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {

ChatComposerDraftBinding::ChatComposerDraftBinding(MentionTextEditingController* controller,
                                                   QString activeConversationId, ChatTextDraftsViewModel* viewModel,
                                                   QObject* parent)
    : QObject(parent),
      m_controller(controller),
      m_viewModel(viewModel),
      m_activeConversationId(std::move(activeConversationId)) {
  connect(controller, &MentionTextEditingController::valueChanged, this, &ChatComposerDraftBinding::onComposerChanged);
  connect(viewModel, &ChatTextDraftsViewModel::changed, this, &ChatComposerDraftBinding::tryRestore);
  tryRestore();
}

ChatComposerDraftBinding::~ChatComposerDraftBinding() = default;

void ChatComposerDraftBinding::onComposerChanged() {
  // Without the m_restoring check, a restore would count as typing and be written back as a new
  // draft.
  if (m_disposed || m_restoring || !m_controller || !m_viewModel) return;
  m_userEdited = true;
  m_viewModel->onDraftChanged(m_activeConversationId, m_controller->exportDraftMentions(), m_controller->text());
}

void ChatComposerDraftBinding::tryRestore() {
  if (m_disposed || m_restoreDone || !m_viewModel || !m_viewModel->state().isLoaded) return;
  // Set even when the user's text wins, so later notifications do not try again.
  m_restoreDone = true;
  if (m_userEdited) return;  // what the user typed wins over the stored draft
  const std::optional<ChatTextDraft> draft = m_viewModel->draftFor(m_activeConversationId);
  if (draft) {
    restoreController(draft->mentions(), draft->text());
  } else {
    // No stored draft still means a reset, since the controller may hold other text.
    restoreController({}, QString());
  }
}

void ChatComposerDraftBinding::restoreController(const QList<ChatDraftMention>& mentions, const QString& text) {
  if (!m_controller) return;
  m_restoring = true;
  try {
    m_controller->restoreDraft(mentions, text);
  } catch (...) {
    // If the flag stayed set after an exception, later typing would no longer be saved.
    m_restoring = false;
    throw;
  }
  m_restoring = false;
}

QCoro::Task<void> ChatComposerDraftBinding::switchConversation(QString draftId) {
  if (m_disposed || draftId == m_activeConversationId || !m_viewModel) co_return;
  AwaitGuard guard(this);
  QPointer<ChatTextDraftsViewModel> viewModel = m_viewModel;
  // The old id stays active during the flush, so text typed meanwhile is still stored under the
  // old conversation.
  co_await viewModel->flushConversation(m_activeConversationId);
  if (!guard || guard->m_disposed) co_return;
  guard->m_activeConversationId = draftId;
  guard->m_userEdited = false;
  guard->m_restoreDone = false;
  // Empties the field at once, in case the store is not loaded and tryRestore has to wait.
  guard->restoreController({}, QString());
  guard->tryRestore();
}

void ChatComposerDraftBinding::clearAfterAcceptedSend() {
  if (m_disposed || !m_controller) return;
  // Keeps the clearing from being saved as an edit; the stored draft is removed explicitly below.
  m_restoring = true;
  try {
    m_controller->clear();
  } catch (...) {
    m_restoring = false;
    throw;
  }
  m_restoring = false;
  m_userEdited = false;
  m_restoreDone = true;  // a later notification must not bring the sent draft back
  if (m_viewModel) runDetached(m_viewModel->clearConversation(m_activeConversationId), QStringLiteral("draft clear"));
}

QCoro::Task<void> ChatComposerDraftBinding::disposeAsync() {
  if (m_disposed) co_return;
  m_disposed = true;
  // Disconnected before the flush, so no further edits arrive while it runs.
  if (m_controller) disconnect(m_controller, nullptr, this, nullptr);
  if (m_viewModel) disconnect(m_viewModel, nullptr, this, nullptr);
  QPointer<ChatTextDraftsViewModel> viewModel = m_viewModel;
  if (viewModel) co_await viewModel->flushConversation(m_activeConversationId);
}

}  // namespace tovan
