#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "shared/widgets/confirmation_dialog.h"

class QWidget;

namespace tovan {

// "删除这条消息？" before deleting messages.
QCoro::Task<bool> showDeleteMessageConfirmationDialog(QWidget* context);
// "清空聊天记录？" before clearing a conversation's history.
QCoro::Task<bool> showClearChatConfirmationDialog(QWidget* context);
// "删除会话？" before deleting the conversation with this title.
QCoro::Task<bool> showDeleteConversationConfirmationDialog(QWidget* context, QString title);

}  // namespace tovan
