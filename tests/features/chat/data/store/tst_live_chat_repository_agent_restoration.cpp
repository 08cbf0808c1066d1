// Agent tasks across a restart (the stored snapshot at bootstrap) and a reconnection (the agent task displays
// of a conversation's latest history page).
#include <QJsonArray>
#include <QtTest>

#include "chat_message_fixtures.h"
#include "chat_store_fixture.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kConversation = u"c1"_s;

// The fixture clock's start plus the given seconds.
Instant fixtureTime(qint64 seconds) {
  return Instant::fromDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds));
}

// Builds a stored agent message still marked "sending", with one task id going into both the agent
// metadata and the client id. Every placeholder is created an hour before the clock's start, so
// those that fare differently do so because of their metadata or content, not their age. Without
// traces the key is left out altogether.
DmMessage placeholder(const QString& taskId, JsonObject agent, const QString& content = QString(),
                      std::optional<JsonArray> traces = std::nullopt) {
  agent.insert(u"task_id"_s, taskId);
  JsonObject metadata{{u"agent"_s, agent}};
  if (traces) metadata.insert(u"agent_tool_traces"_s, *traces);
  return chatMessage({.conversationId = kConversation,
                      .clientMessageId = agentTaskPlaceholderClientMessageId(taskId),
                      .senderType = u"agent"_s,
                      .content = content,
                      .status = u"sending"_s,
                      .createdAt = fixtureTime(-3600),
                      .metadata = metadata});
}

JsonArray oneTrace() {
  return {JsonObject{{u"id"_s, u"call_1:input"_s}, {u"name"_s, u"Bash"_s}, {u"phase"_s, u"input"_s}}};
}

FriendDmSnapshot storedSnapshot(QList<DmMessage> messages) {
  return FriendDmSnapshot(FriendDmSnapshot::Fields{.messagesByConversation = {{kConversation, std::move(messages)}},
                                                   .updatedAt = fixtureTime(-60)});
}

// The counter is static, so each frame built in this process gets its own event id (evt-1, evt-2
// and so on) and cannot pass for a repeat of an earlier one.
JsonObject frame(const QString& eventType, const JsonObject& data) {
  static int events = 0;
  return {{u"event_id"_s, u"evt-%1"_s.arg(++events)},
          {u"event_type"_s, eventType},
          {u"occurred_at"_s, fixtureTime(1).toIso8601()},
          {u"message"_s, nullptr},
          {u"data"_s, data}};
}

// Sorting makes comparisons independent of message order; expected lists must therefore be written
// in sorted order too.
QStringList clientIds(const QList<DmMessage>& messages) {
  QStringList ids;
  for (const DmMessage& message : messages) ids.append(message.clientMessageId());
  ids.sort();
  return ids;
}

}  // namespace

class LiveChatRepositoryAgentRestorationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Four placeholders probe two rules. A processing task last active exactly 600 seconds before
  // the clock's start is kept and one at 601 seconds is dropped, although both carry a tool trace.
  // A cancelled task is dropped when its content is empty and kept when it already holds text.
  void startUpDropsPlaceholdersThatCannotFinish() {
    ChatStoreFixture f;
    const JsonObject cancelled{{u"task_status"_s, u"cancelled"_s}, {u"cancel_status"_s, u"cancelled"_s}};
    f.seedStoredSnapshot(storedSnapshot({
        placeholder(u"idle-601"_s,
                    {{u"task_status"_s, u"processing"_s}, {u"last_active_at"_s, fixtureTime(-601).toIso8601()}},
                    QString(), oneTrace()),
        placeholder(u"idle-600"_s,
                    {{u"task_status"_s, u"processing"_s}, {u"last_active_at"_s, fixtureTime(-600).toIso8601()}},
                    QString(), oneTrace()),
        placeholder(u"cancelled-empty"_s, cancelled),
        placeholder(u"cancelled-text"_s, cancelled, u"写到一半"_s),
    }));
    f.bootstrap();
    QCOMPARE(clientIds(f.current().messagesByConversation().value(kConversation)),
             (QStringList{u"agent-task:cancelled-text"_s, u"agent-task:idle-600"_s}));
    // The clean-up is saved at once.
    QVERIFY(!f.localStore->saves.isEmpty());
    QCOMPARE(clientIds(f.localStore->saves.last().messagesByConversation().value(kConversation)).size(), 2);

    // Both cancelled tasks are finished: their later deltas change nothing.
    QTRY_VERIFY(f.realtime.connectionCount() > 0);
    // These late deltas are pushed ahead of the one for idle-600, so its text showing up serves as
    // the signal that the earlier frames have had their turn.
    for (const QString& taskId : {u"cancelled-empty"_s, u"cancelled-text"_s}) {
      f.realtime.push(frame(u"agent_reply.delta"_s, {{u"conversation_id"_s, kConversation},
                                                     {u"task_id"_s, taskId},
                                                     {u"sequence"_s, 1},
                                                     {u"reply_type"_s, u"text"_s},
                                                     {u"stream_phase"_s, u"answer"_s},
                                                     {u"delta_text"_s, u"迟到"_s}}));
    }
    f.realtime.push(frame(u"agent_reply.delta"_s, {{u"conversation_id"_s, kConversation},
                                                   {u"task_id"_s, u"idle-600"_s},
                                                   {u"sequence"_s, 1},
                                                   {u"reply_type"_s, u"text"_s},
                                                   {u"stream_phase"_s, u"answer"_s},
                                                   {u"delta_text"_s, u"继续"_s}}));
    // The result is dereferenced unchecked, which relies on idle-600 having survived start-up as
    // compared above. Its content was stored empty, so the delta text alone is expected.
    QTRY_COMPARE(
        findAgentTaskMessage(f.current().messagesByConversation().value(kConversation), u"idle-600"_s)->content(),
        u"继续"_s);
    const QList<DmMessage> messages = f.current().messagesByConversation().value(kConversation);
    // Still two messages: the delta for cancelled-empty must not bring its dropped placeholder
    // back.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(findAgentTaskMessage(messages, u"cancelled-text"_s)->content(), u"写到一半"_s);
  }

  // A failed display of the latest page recreates the failed placeholder; the same page again changes nothing.
  void failedDisplayOfTheLatestPage() {
    ChatStoreFixture f;
    f.conversations.setConversations({FakeChatConversations::conversation(kConversation, u"agent"_s)});
    // The page has no items, so the single message expected below can come only from the display
    // entry.
    const QJsonObject page{
        {u"items"_s, QJsonArray()},
        {u"agent_task_displays"_s,
         QJsonArray{QJsonObject{{u"task_id"_s, u"t1"_s}, {u"status"_s, u"failed"_s}, {u"display_sequence"_s, 3}}}}};
    f.backend.script("GET", u"/api/v1/conversations/c1/messages"_s, ScriptedResponse::envelope(page));
    LiveChatRepository& store = f.bootstrap();

    runTask(store.openConversation(kConversation));
    const QList<DmMessage> once = f.current().messagesByConversation().value(kConversation);
    QCOMPARE(once.size(), 1);
    QCOMPARE(once.first().clientMessageId(), u"agent-task:t1"_s);
    // The page gives a status but no text, so this wording is supplied on the client side. The
    // message status is "sent" even though the task's status is "failed".
    QCOMPARE(once.first().content(), u"任务失败"_s);
    QCOMPARE(once.first().status(), u"sent"_s);

    // Leaving the foreground first makes the next call a fresh opening, not a repeat on a
    // conversation already in front. Whole lists are compared afterwards, so a second placeholder
    // or a changed field would fail.
    store.setForegroundConversation(std::nullopt);
    runTask(store.openConversation(kConversation));
    QCOMPARE(f.current().messagesByConversation().value(kConversation), once);
  }
};

QTEST_GUILESS_MAIN(LiveChatRepositoryAgentRestorationTest)
#include "tst_live_chat_repository_agent_restoration.moc"
