#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "features/chat/domain/composer/chat_draft_mention.h"

namespace tovan {

class ChatTextDraftsViewModel;
class MentionTextEditingController;

// Connects the composer's text model to the drafts of the open conversation: every change becomes a draft,
// the stored draft comes back when the conversation opens (unless the user typed first), the old conversation
// is flushed on a switch, and a sent draft is dropped.
class ChatComposerDraftBinding : public QObject {
  Q_OBJECT
 public:
  ChatComposerDraftBinding(MentionTextEditingController* controller, QString activeConversationId,
                           ChatTextDraftsViewModel* viewModel, QObject* parent = nullptr);
  ~ChatComposerDraftBinding() override;

  const QString& activeConversationId() const { return m_activeConversationId; }
  bool isDisposed() const { return m_disposed; }

  QCoro::Task<void> switchConversation(QString draftId);
  void clearAfterAcceptedSend();
  QCoro::Task<void> disposeAsync();

 private:
  void onComposerChanged();
  void tryRestore();
  void restoreController(const QList<ChatDraftMention>& mentions, const QString& text);

  QPointer<MentionTextEditingController> m_controller;
  QPointer<ChatTextDraftsViewModel> m_viewModel;
  QString m_activeConversationId;
  bool m_restoring = false;
  bool m_userEdited = false;
  bool m_restoreDone = false;
  bool m_disposed = false;
};

}  // namespace tovan
