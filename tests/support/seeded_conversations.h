#pragma once

#include <QJsonObject>
#include <QList>

namespace tovan::testing {

class FakeChatDelivery;

// The demo account's conversations besides its agent's: a pinned project group, a direct chat with the friend
// 周以安 and a second group, with times of today so that the list reads as a lived-in one.
QList<QJsonObject> seededConversations();
// The direct conversation of the demo account with a new friend, as the server lists it.
QJsonObject friendDmConversation(const QString& conversationId, const QString& userId, const QString& name);
// Their recent messages, stored in the delivery so that the history and new sends share one sequence.
void seedConversationMessages(FakeChatDelivery& delivery);

}  // namespace tovan::testing
