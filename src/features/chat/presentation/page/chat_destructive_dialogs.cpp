/*
 * Builds the confirmation texts for three destructive chat actions and hands each to the shared
 * dialog, whose task yields whether the user confirmed.
 */
#include "features/chat/presentation/page/chat_destructive_dialogs.h"

namespace tovan {

QCoro::Task<bool> showDeleteMessageConfirmationDialog(QWidget* context) {
  ConfirmationDialogSpec spec;
  // The key identifies this particular dialog, so each of the three uses its own.
  spec.key = QStringLiteral("delete-message-confirmation-dialog");
  spec.title = QStringLiteral("删除这条消息？");
  spec.text = QStringLiteral("删除后只会从你的聊天记录中移除，不会撤回消息，也不会影响对方或其他群成员的聊天记录。");
  spec.confirmLabel = QStringLiteral("确认删除");
  spec.tone = AppDialogActionTone::danger;
  return showConfirmationDialog(context, spec);
}

QCoro::Task<bool> showClearChatConfirmationDialog(QWidget* context) {
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("clear-chat-confirmation-dialog");
  spec.title = QStringLiteral("清空聊天记录？");
  spec.text = QStringLiteral("清空后只会移除本地聊天记录，不会撤回已发送消息。");
  spec.confirmLabel = QStringLiteral("清空");
  spec.tone = AppDialogActionTone::danger;
  return showConfirmationDialog(context, spec);
}

QCoro::Task<bool> showDeleteConversationConfirmationDialog(QWidget* context, QString title) {
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("conversationDeleteDialog");
  spec.title = QStringLiteral("删除会话？");
  // The title is joined in as given between the corner quotes: a title of "Team" reads 「Team」. An
  // empty title would leave the quotes with nothing between them.
  spec.text = QStringLiteral("确认删除「") + title + QStringLiteral("」的会话记录吗？不会删除好友或群成员关系。");
  spec.confirmLabel = QStringLiteral("删除");
  spec.tone = AppDialogActionTone::danger;
  return showConfirmationDialog(context, spec);
}

}  // namespace tovan
