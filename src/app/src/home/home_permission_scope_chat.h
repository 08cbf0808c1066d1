#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "features/agents/domain/relationships/agent_relationship.h"
#include "shared/utils/models/chat_message.h"
#include "shared/utils/models/conversation.h"
#include "shared/utils/models/notice.h"

namespace tovan {

class HomeScreenState;

// The read-only chat a permission-scope alert opens: the conversation between the user's agent and the friend
// or group of the alert, built from the relationship history. It stands in the home's list only while open.
namespace home_permission_scope_chat {

inline const QString kLocalIdPrefix = QStringLiteral("permission-scope:");
inline const QString kSubtitle = QStringLiteral("只读查看");

std::shared_ptr<ChatMessage> message(const AgentRelationshipMessage& message, const AgentRelationship& relationship);
std::shared_ptr<Conversation> conversation(const QList<AgentRelationshipMessage>& messages, const Notice& notice,
                                           const AgentRelationship& relationship);

// Loads the alert's relationship and history, then pushes the read-only chat on the home's route stack and waits
// until it is closed. Failures go to toast while the context is still there.
QCoro::Task<void> open(QPointer<QWidget> context, QPointer<HomeScreenState> host, Notice notice,
                       std::function<void(const QString&)> toast);

}  // namespace home_permission_scope_chat
}  // namespace tovan
