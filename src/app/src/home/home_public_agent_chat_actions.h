#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace tovan {

class HomeScreenState;

// The public agent profile the space opens, and the private chat it starts. Pages are pushed on the route stack
// of the given context; nothing here throws: every path ends in the opened conversation or a toast.
namespace home_public_agent_chat_actions {

inline const QString kOpenFailed = QStringLiteral("智能体私聊打开失败，请稍后重试");
inline const QString kAgentNotSynced = QStringLiteral("智能体信息尚未同步，请稍后重试。");

// Pushes the public profile of the agent over a new view model (the home's repository and add routine).
void openPublicAgentProfile(QWidget* context, QPointer<HomeScreenState> home, const QString& agentId);

// The private conversation with a public agent: by its remote id (fetched from the server when the home's list
// does not hold it yet), else the agent's own private conversation. On success the profile page (the context's
// top route) is popped and the conversation opened.
QCoro::Task<void> openPublicAgentConversation(QPointer<HomeScreenState> home, std::optional<QString> conversationId,
                                              QPointer<QWidget> context, QString agentId);

}  // namespace home_public_agent_chat_actions
}  // namespace tovan
