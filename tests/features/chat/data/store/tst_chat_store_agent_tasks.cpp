#include <QtTest>

#include "agent_task_fixtures.h"
#include "features/chat/data/store/chat_store_agent_tasks.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kTaskConversation = u"c1"_s;

// The store's side: the messages by conversation and the persistence decisions asked for.
struct TaskStore {
  QHash<QString, QList<DmMessage>> messages;
  QList<ChatAgentTaskPersistence> persisted;

  std::optional<DmMessage> task(const QString& taskId) const {
    return findAgentTaskMessage(messages.value(kTaskConversation), taskId);
  }
};

ChatStoreAgentTasks::Port taskPort(TaskStore& store) {
  return {.conversationMessages = [&store](const QString& id) { return store.messages.value(id); },
          .upsertMessage =
              [&store](const DmMessage& message) {
                QList<DmMessage>& list = store.messages[message.conversationId()];
                for (DmMessage& existing : list) {
                  if (existing.clientMessageId() != message.clientMessageId()) continue;
                  existing = message;
                  return;
                }
                list.append(message);
              },
          .replaceMessages =
              [&store](const QString& id, const QList<DmMessage>& list) {
                if (list.isEmpty()) {
                  store.messages.remove(id);
                } else {
                  store.messages.insert(id, list);
                }
              },
          .now = [] { return atSecond(100); },
          .persist = [&store](ChatAgentTaskPersistence decision) { store.persisted.append(decision); }};
}

AgentReplyDeltaEventData answerDelta(qint64 sequence, const QString& text, const QString& taskId = u"t1"_s) {
  return replyDelta(QStringLiteral(R"({"sequence": %1, "delta_text": "%2", "task_id": "%3"})")
                        .arg(sequence)
                        .arg(text, taskId)
                        .toUtf8());
}

ChatAgentTaskDisplay failedTaskDisplay(const QString& taskId) {
  return {.taskId = taskId, .conversationId = kTaskConversation, .status = u"failed"_s, .displaySequence = 3};
}

}  // namespace

class ChatStoreAgentTasksTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aFinishedTaskDropsItsLateEvents() {
    TaskStore store;
    ChatStoreAgentTasks tasks(taskPort(store));

    tasks.handleReplyDelta(answerDelta(1, u"今天"_s), atSecond(1));
    tasks.handleReplyDelta(answerDelta(2, u"很好"_s), atSecond(2));
    QCOMPARE(store.task(u"t1"_s)->content(), u"今天很好"_s);
    QCOMPARE(store.persisted, QList<ChatAgentTaskPersistence>(2, ChatAgentTaskPersistence::scheduled));

    tasks.handleTaskUpdated(taskUpdate(R"({"status": "failed", "last_error_code": "AGENT_EXECUTION_FAILED"})"),
                            atSecond(3));
    const DmMessage failed = *store.task(u"t1"_s);
    QCOMPARE(failed.status(), u"sent"_s);
    QCOMPARE(failed.content(), u"今天很好"_s);  // the streamed text stays
    QCOMPARE(store.persisted.last(), ChatAgentTaskPersistence::immediate);

    const qsizetype decisions = store.persisted.size();
    tasks.handleReplyDelta(answerDelta(3, u"迟到"_s), atSecond(4));
    tasks.handleTaskUpdated(taskUpdate(), atSecond(5));
    QCOMPARE(*store.task(u"t1"_s), failed);
    QCOMPARE(store.persisted.size(), decisions + 1);
    QCOMPARE(store.persisted.last(), ChatAgentTaskPersistence::none);

    // A task finished by its stored result message drops its later deltas as well.
    tasks.handleReplyDelta(answerDelta(1, u"另一个"_s, u"t2"_s), atSecond(6));
    tasks.finishByMessage({kTaskConversation, u"t2"_s});
    tasks.handleReplyDelta(answerDelta(2, u"迟到"_s, u"t2"_s), atSecond(7));
    QCOMPARE(store.task(u"t2"_s)->content(), u"另一个"_s);
  }

  void aCancelledTaskWithoutTextLeavesNoMessage() {
    TaskStore store;
    ChatStoreAgentTasks tasks(taskPort(store));
    tasks.handleTaskUpdated(taskUpdate(), atSecond(1));
    QVERIFY(store.task(u"t1"_s));

    tasks.handleTaskUpdated(taskUpdate(R"({"status": "cancelled"})"), atSecond(2));
    QVERIFY(!store.messages.contains(kTaskConversation));
    QCOMPARE(store.persisted.last(), ChatAgentTaskPersistence::immediate);
  }

  void aRestorationSkipsTasksChangedSinceItsCapture() {
    TaskStore store;
    ChatStoreAgentTasks tasks(taskPort(store));
    const ChatAgentTaskMutationGenerationToken token = tasks.captureConversation(kTaskConversation);
    tasks.handleReplyDelta(answerDelta(1, u"写到一半"_s), atSecond(1));

    tasks.restoreTaskDisplays(kTaskConversation, {failedTaskDisplay(u"t1"_s), failedTaskDisplay(u"t2"_s)}, atSecond(2),
                              token);
    QCOMPARE(store.task(u"t1"_s)->content(), u"写到一半"_s);
    QCOMPARE(store.task(u"t2"_s)->content(), u"任务失败"_s);
    QCOMPARE(store.persisted.size(), 1);  // a restoration neither saves nor emits

    // Once the conversation is forgotten, a restoration captured afterwards applies to the task again.
    tasks.clearConversation(kTaskConversation);
    store.messages.clear();
    tasks.restoreTaskDisplays(kTaskConversation, {failedTaskDisplay(u"t1"_s)}, atSecond(3),
                              tasks.captureConversation(kTaskConversation));
    QCOMPARE(store.task(u"t1"_s)->content(), u"任务失败"_s);
  }
};

QTEST_GUILESS_MAIN(ChatStoreAgentTasksTest)
#include "tst_chat_store_agent_tasks.moc"
