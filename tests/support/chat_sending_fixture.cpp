/*
 * Drives a chat store against the fake server for tests about sending. start() creates the store,
 * listens to its connection states and bootstraps it; the wait helpers then poll the last state
 * heard. The lookups read the store's current snapshot anew on each call, so a result is a copy
 * that does not follow later changes.
 */
#include "chat_sending_fixture.h"

#include "task_runner.h"

namespace tovan::testing {

ChatSendingFixture::ChatSendingFixture(QList<QJsonObject> conversations) {
  if (conversations.isEmpty()) conversations.append(FakeChatConversations::conversation(QStringLiteral("c1")));
  chat.conversations.setConversations(std::move(conversations));
}

LiveChatRepository& ChatSendingFixture::start() {
  LiveChatRepository& store = chat.createStore();
  // Connected before the bootstrap, so that no early state is missed. Call start() once:
  // createStore() returns the same store again, and a second listener would count each connection
  // twice.
  QObject::connect(&store, &ChatRepository::connectionStates, &store, [this](ChatWebSocketConnectionState state) {
    lastState = state;
    if (state == ChatWebSocketConnectionState::Connected) ++connectedCount;
  });
  chat.bootstrap();
  waitConnected();
  return store;
}

bool ChatSendingFixture::waitConnected() {
  return waitUntil([this] { return isConnected(); });
}

bool ChatSendingFixture::waitDisconnected() {
  // States other than Connected count as disconnected, so this also succeeds at once before
  // start().
  return waitUntil([this] { return !isConnected(); });
}

QList<DmMessage> ChatSendingFixture::messages(const QString& conversationId) const {
  return chat.current().messagesByConversation().value(conversationId);
}

std::optional<DmMessage> ChatSendingFixture::message(const QString& clientMessageId,
                                                     const QString& conversationId) const {
  for (const DmMessage& message : messages(conversationId)) {
    if (message.clientMessageId() == clientMessageId) return message;
  }
  return std::nullopt;
}

QString ChatSendingFixture::clientIdOf(const QString& content, const QString& conversationId) const {
  QString found;
  for (const DmMessage& message : messages(conversationId)) {
    // No early return, so a later message with the same content wins; without a match the result
    // is an empty string.
    if (message.content() == content) found = message.clientMessageId();
  }
  return found;
}

QString ChatSendingFixture::statusOf(const QString& clientMessageId, const QString& conversationId) const {
  const std::optional<DmMessage> found = message(clientMessageId, conversationId);
  if (!found) return QStringLiteral("<none>");
  return found->failedReasonCode() ? found->status() + QLatin1Char('/') + *found->failedReasonCode() : found->status();
}

QList<RecordedCommand> ChatSendingFixture::commands(const QString& name) const {
  QList<RecordedCommand> found;
  for (const RecordedCommand& command : chat.realtime.commands()) {
    if (command.command == name) found.append(command);
  }
  return found;
}

}  // namespace tovan::testing
