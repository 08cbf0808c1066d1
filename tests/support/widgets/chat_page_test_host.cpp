/*
 * Stands in for the application around the chat page. Store snapshots come in through bindStore
 * and project, become conversation rows, and chatStateChanged then tells listeners to read them.
 * Calls from the page go the other way: opens and sent texts are first written to string lists and
 * then handed to the bound store, if there is one. Rows are matched by local id and survive from
 * one snapshot to the next, while their messages are rebuilt.
 */
#include "chat_page_test_host.h"

#include "features/chat/data/store/live_chat_repository.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan::testing {

namespace {

// This id is the key by which project finds a row again, and the prefix keeps equal remote ids of
// different types apart: type "group" with id "42" gives "group-42". An unknown type counts as a
// direct conversation.
QString localIdFor(const DmConversationSummary& summary) {
  if (summary.type() == QLatin1String("group")) return QStringLiteral("group-") + summary.conversationId();
  if (summary.type() == QLatin1String("agent")) return QStringLiteral("agent-") + summary.conversationId();
  return QStringLiteral("dm-") + summary.conversationId();
}

// Tests the same types as localIdFor, with the same fallback; the two must stay in step or a row's
// prefix and kind disagree.
ConversationKind kindFor(const DmConversationSummary& summary) {
  if (summary.type() == QLatin1String("group")) return ConversationKind::group;
  if (summary.type() == QLatin1String("agent")) return ConversationKind::agentPrivate;
  return ConversationKind::friend_;
}

// The sender type is tested before the user id, so an agent or system message carrying the test
// user's id is not shown as the user's own.
std::shared_ptr<ChatMessage> mapMessage(const DmMessage& message) {
  MessageKind kind = MessageKind::friend_;
  if (message.senderType() == QLatin1String("system")) {
    kind = MessageKind::system;
  } else if (message.senderType() == QLatin1String("agent")) {
    kind = MessageKind::agent;
  } else if (message.senderUserId() == ChatPageTestHost::kUserId) {
    kind = MessageKind::mine;
  }
  ChatMessage::Init init;
  init.time = message.createdAt().toDateTime().toLocalTime();
  init.state = chatMessageDeliveryStateFromWireValue(message.status());
  // An empty client id is left unset rather than stored as an empty string.
  if (!message.clientMessageId().isEmpty()) init.clientMessageId = message.clientMessageId();
  init.serverMessageId = message.messageId();
  // The server id wins and the client id fills in until there is one. A message known as "c1"
  // therefore gets the id "m9" in the next projection once the server has named it so.
  const QString id = message.messageId().value_or(message.clientMessageId());
  const QString sender = message.displayName().value_or(message.senderUserId().value_or(QString()));
  return std::make_shared<ChatMessage>(id, sender, message.content(), kind, init);
}

}  // namespace

ChatPageTestHost::ChatPageTestHost() = default;
ChatPageTestHost::~ChatPageTestHost() {
  // The slots write to members of this object, and the rows are destroyed before the notifier that
  // serves as connection context. Disconnecting first keeps a late emission from reaching them.
  QObject::disconnect(m_snapshots);
  QObject::disconnect(m_states);
}

LiveChatRepository* ChatPageTestHost::chatRepository() const { return m_store; }

void ChatPageTestHost::bindStore(LiveChatRepository* store) {
  // Drops the previous store first, so two stores never write to the same rows. On the first call
  // the handles are empty and this does nothing.
  QObject::disconnect(m_snapshots);
  QObject::disconnect(m_states);
  m_store = store;
  // Unbinding leaves the rows and the connection phase as they were.
  if (!store) return;
  // Only changes are followed: the phase keeps its earlier value until the store emits a state.
  m_states =
      QObject::connect(store, &ChatRepository::connectionStates, &notifier, [this](ChatWebSocketConnectionState state) {
        switch (state) {
          case ChatWebSocketConnectionState::Connecting: connection = ChatConnectionPhase::connecting; break;
          case ChatWebSocketConnectionState::Connected: connection = ChatConnectionPhase::connected; break;
          case ChatWebSocketConnectionState::Reconnecting: connection = ChatConnectionPhase::reconnecting; break;
          case ChatWebSocketConnectionState::Disconnected: connection = ChatConnectionPhase::disconnected; break;
        }
      });
  m_snapshots = QObject::connect(store, &ChatRepository::snapshots, &notifier,
                                 [this](const FriendDmSnapshot& snapshot) { project(snapshot); });
  project(store->currentSnapshot());
}

// Builds a new list in snapshot order, so a conversation missing from the snapshot drops out.
// Reusing the row objects keeps pointers held elsewhere pointing at the live row.
void ChatPageTestHost::project(const FriendDmSnapshot& snapshot) {
  QList<std::shared_ptr<Conversation>> rows;
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    const QString id = localIdFor(summary);
    std::shared_ptr<Conversation> row;
    for (const auto& existing : conversations) {
      if (existing->id == id) row = existing;
    }
    // The kind is fixed here; a reused row keeps the one it was created with.
    if (!row) row = std::make_shared<Conversation>(id, kindFor(summary));
    row->title = summary.title().isEmpty() ? summary.conversationId() : summary.title();
    row->remoteConversationId = summary.conversationId();
    row->isAvailable = summary.isAvailable();
    row->unavailableReason = summary.unavailableReason();
    // Without this, each snapshot would append its messages after those of the last one.
    row->messages().clear();
    for (const DmMessage& message : snapshot.messagesByConversation().value(summary.conversationId())) {
      row->messages().append(mapMessages ? mapMessages(message, summary) : mapMessage(message));
    }
    rows.append(row);
  }
  conversations = rows;
  // Comes after the list is replaced, so a listener that reads the rows at once sees the new ones.
  Q_EMIT notifier.chatStateChanged();
}

std::optional<QString> ChatPageTestHost::chatNoticeForConversation(const Conversation& conversation) const {
  if (notice) return notice;
  return chatConnectionNotice(conversation.kind, errorText, connection);
}

QCoro::Task<bool> ChatPageTestHost::openRemoteConversation(std::shared_ptr<Conversation> conversation,
                                                           int initialUnreadCount) {
  // Recorded before any check, so refused opens count too. Remote id "c1" with three unread gives
  // "c1/3"; a row without a remote id gives "/3".
  opens.append(conversation->remoteConversationId.value_or(QString()) + QLatin1Char('/') +
               QString::number(initialUnreadCount));
  if (!openSucceeds) co_return false;
  QPointer<LiveChatRepository> store = m_store;
  if (!store) co_return false;
  try {
    co_await store->openConversation(conversation->remoteConversationId.value_or(QString()), std::nullopt,
                                     initialUnreadCount);
  } catch (...) {
    // A failure of the store becomes a plain false and does not reach the page as an exception.
    co_return false;
  }
  co_return true;
}

void ChatPageTestHost::setVisibleFriendConversation(const QString& remoteConversationId) {
  // Setting the same id again adds no entry, whereas a clear is recorded every time. Set a, set a,
  // set b, clear a gives "+a", "+b", "-a", and b stays visible.
  if (visibleConversation != remoteConversationId) visibleCalls.append(QLatin1Char('+') + remoteConversationId);
  visibleConversation = remoteConversationId;
}

void ChatPageTestHost::clearVisibleFriendConversation(const QString& remoteConversationId) {
  visibleCalls.append(QLatin1Char('-') + remoteConversationId);
  // A late clear for a conversation already left must not hide its successor.
  if (visibleConversation == remoteConversationId) visibleConversation.reset();
}

QList<ChatSettingsMenuItem> ChatPageTestHost::chatSettingsMenuItems(const Conversation& conversation) {
  // The namespace is needed: unqualified, the name would find this member instead of the free
  // function.
  return tovan::chatSettingsMenuItems(conversation, true, true, ChatSettingsActions{});
}

QCoro::Task<std::optional<QString>> ChatPageTestHost::searchConversationMessages(QPointer<QWidget>,
                                                                                 QString remoteConversationId) {
  searches.append(remoteConversationId);
  co_return searchAnswer;
}

QCoro::Task<void> ChatPageTestHost::sendConversationText(QString localId, QString text,
                                                         QList<MessageMentionTarget> mentions) {
  sentTexts.append(localId + QLatin1Char('/') + text);
  // The text is already recorded, so sends can be checked without a store. The base class does the
  // real sending.
  if (!m_store) co_return;
  co_await ChatPageHost::sendConversationText(localId, text, mentions);
}

// Everything follows from the index, so equal arguments give equal rows. With a count of 5, m0 and
// m3 are the user's own and m2 has the second paragraph; a count of 0 gives an empty conversation.
std::shared_ptr<Conversation> conversationWithMessages(const QString& id, int count, const QDateTime& first,
                                                       qint64 spacingSeconds, ConversationKind kind) {
  auto conversation = std::make_shared<Conversation>(id, kind);
  conversation->title = QStringLiteral("测试会话");
  for (int i = 0; i < count; ++i) {
    ChatMessage::Init init;
    init.time = first.addSecs(i * spacingSeconds);
    init.serverMessageId = QStringLiteral("s%1").arg(i);
    const MessageKind messageKind = i % 3 == 0 ? MessageKind::mine : MessageKind::friend_;
    QString text = QStringLiteral("消息 m%1").arg(i);
    // Some taller rows, so that rows differ in height.
    if (i % 5 == 2) text += QStringLiteral("\n\n第二段：这一段文字更长一些，用来让这一行在窄一点的列表里换行显示。");
    conversation->messages().append(std::make_shared<ChatMessage>(
        QStringLiteral("s%1").arg(i), messageKind == MessageKind::mine ? QStringLiteral("我") : QStringLiteral("小林"),
        text, messageKind, init));
  }
  return conversation;
}

}  // namespace tovan::testing
