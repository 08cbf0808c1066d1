#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "chat_store_fixture.h"
#include "fake_chat_delivery.h"
#include "features/chat/data/transport/chat_web_socket_connection_state.h"
#include "features/chat/model/dm_message.h"

namespace tovan::testing {

// A bootstrapped chat store over the fake server's conversation and sending sides, connected, with helpers to
// find its messages.
class ChatSendingFixture {
 public:
  // The listed conversations (default one "dm" conversation "c1").
  explicit ChatSendingFixture(QList<QJsonObject> conversations = {});

  // Bootstraps the store and waits for the socket.
  LiveChatRepository& start();
  LiveChatRepository& store() { return chat.repository(); }
  bool waitConnected();
  bool waitDisconnected();
  bool isConnected() const { return lastState == ChatWebSocketConnectionState::Connected; }

  QList<DmMessage> messages(const QString& conversationId = QStringLiteral("c1")) const;
  std::optional<DmMessage> message(const QString& clientMessageId,
                                   const QString& conversationId = QStringLiteral("c1")) const;
  // The client id of the last message with that content.
  QString clientIdOf(const QString& content, const QString& conversationId = QStringLiteral("c1")) const;
  // "status" or "status/failure code"; "<none>" when the message is missing.
  QString statusOf(const QString& clientMessageId, const QString& conversationId = QStringLiteral("c1")) const;
  // Commands the server received with that name.
  QList<RecordedCommand> commands(const QString& name) const;

  ChatStoreFixture chat;
  FakeChatDelivery delivery{&chat.backend, &chat.realtime, ChatStoreFixture::kUserId};
  ChatWebSocketConnectionState lastState = ChatWebSocketConnectionState::Disconnected;
  int connectedCount = 0;
};

}  // namespace tovan::testing
