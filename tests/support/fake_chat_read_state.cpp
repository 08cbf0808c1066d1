/*
 * Clears and raises the unread count of conversations held by FakeChatConversations, which stays
 * the one store of the listing. The read route sets the counts to zero, and messageStored() writes
 * the preview, time and new count back and then tells the client over the realtime server. Both
 * paths draw from the same per-conversation state versions, so a receipt and an event for one
 * conversation never carry the same number. The listing is updated before an event goes out, so a
 * client that reloads on the event finds the new count.
 */
#include "fake_chat_read_state.h"

#include <QJsonObject>
#include <QUrl>

#include "fake_backend.h"
#include "fake_chat_conversations.h"
#include "fake_realtime_server.h"

namespace tovan::testing {

FakeChatReadState::FakeChatReadState(FakeBackend* backend, FakeRealtimeServer* realtime,
                                     FakeChatConversations* conversations, QString currentUserId, QObject* parent)
    : QObject(parent), m_realtime(realtime), m_conversations(conversations), m_currentUserId(std::move(currentUserId)) {
  backend->handle("POST", QStringLiteral("/api/v1/conversations/{}/read"), [this](const RecordedRequest& request) {
    // The id is the second segment from the end: "/api/v1/conversations/c-1/read" gives "c-1".
    const QString id = QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), -2, -2).toUtf8());
    // Counted before the lookup, so readRequests() includes requests answered with 404.
    ++m_readRequests;
    if (!m_conversations->conversationById(id)) {
      return ScriptedResponse::envelope(QJsonValue(), 404, QStringLiteral("会话不存在"), 404);
    }
    m_conversations->updateConversation(
        id, {{QStringLiteral("unread_count"), 0}, {QStringLiteral("unread_mention_count"), 0}});
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("conversation_id"), id},
                                                  {QStringLiteral("read_through_message_id"), QJsonValue()},
                                                  {QStringLiteral("first_unread_message_id"), QJsonValue()},
                                                  {QStringLiteral("unread_count"), 0},
                                                  {QStringLiteral("unread_mention_count"), 0},
                                                  {QStringLiteral("state_version"), ++m_stateVersions[id]}});
  });
}

void FakeChatReadState::messageStored(const JsonObject& message) {
  const QString conversationId = message.value(QLatin1StringView("conversation_id")).toString();
  const std::optional<QJsonObject> listed = m_conversations->conversationById(conversationId);
  if (!listed) return;
  const QString senderId = message.value(QLatin1StringView("sender_user_id")).toString();
  const QString content = message.value(QLatin1StringView("content")).toString();
  QJsonObject fields{
      {QStringLiteral("last_message_summary"),
       FakeChatConversations::lastMessageSummary(content, message.value(QLatin1StringView("display_name")).toString())},
      {QStringLiteral("updated_at"), message.value(QLatin1StringView("created_at")).toString()}};
  const bool fromOther = senderId != m_currentUserId;
  // A listed count of 2 becomes 3 for another user's message and stays 2 for the current user's
  // own.
  const qint64 unread = listed->value(QStringLiteral("unread_count")).toInteger() + (fromOther ? 1 : 0);
  fields.insert(QStringLiteral("unread_count"), unread);
  m_conversations->updateConversation(conversationId, fields);
  // An own message ends here: the listing has its new preview and time, but no version rises and
  // no event is pushed.
  if (!fromOther) return;
  ++m_syncVersion;
  // The hook runs before the push, so a client that asks for the sync state on receiving the event
  // already gets this version. The counter starts at 1, so the first event carries 2.
  if (m_syncHook) m_syncHook(m_syncVersion);
  m_realtime->push(FakeRealtimeServer::eventFrame(QStringLiteral("conversation.unread_updated"),
                                                  {{QStringLiteral("reason"), QStringLiteral("message_created")},
                                                   {QStringLiteral("conversation_id"), conversationId},
                                                   {QStringLiteral("user_id"), m_currentUserId},
                                                   {QStringLiteral("unread_count"), unread},
                                                   {QStringLiteral("read_through_message_id"), nullptr},
                                                   {QStringLiteral("unread_mention_count"), 0},
                                                   {QStringLiteral("state_version"), ++m_stateVersions[conversationId]},
                                                   {QStringLiteral("sync_version"), m_syncVersion}},
                                                  QStringLiteral("unread-evt-%1").arg(++m_nextEvent)));
}

}  // namespace tovan::testing
