// The store-independent work of one streamed answer delta in a conversation of 5,000 messages: finding the
// task's placeholder, the terminal barrier, seeding and the phase machine, and building the grown
// placeholder, then putting it back in place of the old one. 200 deltas per run; the time per delta is the
// budget the chat store's handler spends before its upsert and emit.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>

#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_placeholder_builder.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"
#include "features/chat/domain/agent_tasks/chat_agent_terminal_barrier.h"
#include "features/chat/model/events/agent_reply_delta_event_data.h"

using namespace tovan;

namespace {

// An odd count, so that after sorting, index kRounds / 2 (7 / 2 = 3) is the true middle, with
// three runs on either side.
constexpr int kRounds = 7;
constexpr int kDeltas = 200;

JsonObject object(std::initializer_list<JsonObject::Member> members) { return JsonObject(members); }

QList<DmMessage> buildConversation(int size, const QString& conversationId) {
  // A fixed start instead of the system clock, so every run measures the same input.
  const qint64 start = Instant::parse(QStringLiteral("2026-01-05T08:30:00Z")).microsSinceEpoch();
  QList<DmMessage> messages;
  for (int i = 0; i < size; ++i) {
    // Sequence and creation time grow together: i = 0 has sequence 1 at 08:30:00, i = 9 has
    // sequence 10 at 08:30:09.
    DmMessage::Fields f{.conversationId = conversationId,
                        .messageId = QStringLiteral("msg-%1").arg(i),
                        .clientMessageId = QStringLiteral("client-%1").arg(i),
                        .conversationSeq = i + 1,
                        .senderType = QStringLiteral("user"),
                        .content = QStringLiteral("这是一条用于测试的聊天消息。Message %1.").arg(i),
                        .contentType = QStringLiteral("text"),
                        .status = QStringLiteral("sent"),
                        .createdAt = Instant::fromMicrosSinceEpoch(start + qint64(i) * 1'000'000)};
    // For 5,000 messages this gives 500 agent messages, task-9 to task-4999. None has the ID the
    // benchmark streams, so the lookup meets many agent messages that it must pass over.
    if (i % 10 == 9) {
      // An earlier, finished agent task.
      f.senderType = QStringLiteral("agent");
      f.metadata =
          object({{QStringLiteral("agent"), object({{QStringLiteral("task_id"), QStringLiteral("task-%1").arg(i)},
                                                    {QStringLiteral("task_status"), QStringLiteral("completed")}})}});
    }
    messages.append(DmMessage(std::move(f)));
  }
  return messages;
}

}  // namespace

class BenchChatAgentTasks : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void answerDeltas() {
    const QString conversationId = QStringLiteral("conv-1");
    const QString taskId = QStringLiteral("task-live");
    QList<double> perDeltaUs;
    // Each round needs a new conversation, progression and barrier, because the sequences start
    // again at 1 and state kept from the round before would already have seen 200. All three are
    // built before the timer starts and so stay out of the figure.
    for (int round = 0; round < kRounds; ++round) {
      QList<DmMessage> messages = buildConversation(5000, conversationId);
      ChatAgentTaskProgression progression;
      ChatAgentTerminalBarrier barrier;
      QElapsedTimer timer;
      timer.start();
      for (int sequence = 1; sequence <= kDeltas; ++sequence) {
        AgentReplyDeltaEventData delta{.conversationId = conversationId,
                                       .taskId = taskId,
                                       .sequence = sequence,
                                       .replyType = QStringLiteral("text"),
                                       .streamPhase = QStringLiteral("answer"),
                                       .deltaText = QStringLiteral("增量文本 %1 ").arg(sequence)};
        // The time moves on by one microsecond per delta, so it strictly increases without a clock
        // being read inside the timed loop.
        const Instant now = Instant::fromMicrosSinceEpoch(1'767'600'000'000'000 + sequence);
        // Nothing in the built list carries this task ID at the first delta; from the second on,
        // the message stored at the end of the previous pass is found.
        const std::optional<DmMessage> placeholder = findAgentTaskMessage(messages, taskId);
        if (!barrier.acceptSequence(conversationId, ChatAgentReplySequenceLane::answer, placeholder, sequence,
                                    taskId)) {
          QFAIL("refused by the barrier");
        }
        progression.seedFromPlaceholder(placeholder);
        if (!progression.acceptAnswerEvidence({conversationId, taskId}, sequence).accepted) QFAIL("refused");
        // The builder gets the placeholder of the previous pass, so the text accumulates from
        // delta to delta and the later passes handle a longer message than the first.
        const std::optional<DmMessage> next = buildAgentAnswerPlaceholder(delta, placeholder, now, now);
        const auto held = std::find_if(messages.begin(), messages.end(), [&](const DmMessage& message) {
          return message.clientMessageId() == next->clientMessageId();
        });
        // The first delta appends, which makes 5,001 messages. Later ones replace that last
        // element, so the list stops growing, but the search by client message ID still walks past
        // the 5,000 others.
        if (held == messages.end()) {
          messages.append(*next);
        } else {
          *held = *next;
        }
      }
      // Nanoseconds to microseconds, then divided by the deltas of the run: 20,000,000 ns become
      // 20,000 us, or 100 us per delta. Creating the event data is part of this time.
      perDeltaUs.append(timer.nsecsElapsed() / 1e3 / kDeltas);
      // Checked after the timer was read. Two pieces in order at the start show that the deltas
      // were joined and did not overwrite each other.
      QVERIFY(findAgentTaskMessage(messages, taskId)->content().startsWith(QStringLiteral("增量文本 1 增量文本 2")));
    }
    std::sort(perDeltaUs.begin(), perDeltaUs.end());
    qInfo("answer delta into 5000 messages: median %.1f us per delta (min %.1f, max %.1f) over %d runs of %d",
          perDeltaUs[kRounds / 2], perDeltaUs.first(), perDeltaUs.last(), kRounds, kDeltas);
  }
};

QTEST_GUILESS_MAIN(BenchChatAgentTasks)
#include "bench_chat_agent_tasks.moc"
