// De-duplication and display sort of one conversation of 1k, 5k and 20k messages: the stored list merged with a
// history page that repeats part of it, with agent replies anchored to user messages, local outgoing messages
// and a streaming placeholder.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "features/chat/domain/history/chat_history_reconciler.h"
#include "features/chat/domain/messages/chat_message_display_order.h"

using namespace tovan;

namespace {

// An odd count, so that medianMs returns a measured middle value: index 7 / 2 = 3 of the sorted
// samples.
constexpr int kRounds = 7;

JsonObject object(std::initializer_list<JsonObject::Member> members) { return JsonObject(members); }

// The stored list (messages in sequence, every tenth an agent reply anchored to the user message before it,
// a few local messages) followed by a page that repeats the newest 10% without sequences.
QList<DmMessage> buildConversation(int size) {
  const qint64 start = Instant::parse(QStringLiteral("2026-01-05T08:30:00Z")).microsSinceEpoch();
  const QString conversationId = QStringLiteral("conv-7f3a9c2e-4b1d-4e8a-9f00-000000000001");
  QList<DmMessage> stored;
  qint64 seq = 0;
  for (int i = 0; i < size; ++i) {
    const Instant createdAt = Instant::fromMicrosSinceEpoch(start + i * 1'000'017);
    DmMessage::Fields f{.conversationId = conversationId,
                        .contentType = QStringLiteral("text"),
                        .status = QStringLiteral("sent"),
                        .createdAt = createdAt};
    // Agent replies get no sequence; their place comes from the metadata. The reply at i = 9 names
    // msg-8 as its source. This test comes first, so an index that also fits the next branch
    // becomes an agent reply.
    if (i % 10 == 9) {
      f.messageId = QStringLiteral("agent-%1").arg(i);
      f.clientMessageId = *f.messageId;
      f.senderType = QStringLiteral("agent");
      f.content = QStringLiteral("助手的回答 %1").arg(i);
      f.metadata = object(
          {{QStringLiteral("agent"), object({{QStringLiteral("task_id"), QStringLiteral("task-%1").arg(i)},
                                             {QStringLiteral("source_message_id"), QStringLiteral("msg-%1").arg(i - 1)},
                                             {QStringLiteral("display_anchor_at"), createdAt.toIso8601()}})},
           {QStringLiteral("agent_tool_traces"),
            JsonArray{object({{QStringLiteral("tool"), QStringLiteral("search")}})}}});
    } else if (i % 97 == 96) {
      // A local message has neither a server ID nor a sequence, only its client ID.
      f.clientMessageId = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-%1").arg(i, 12, 10, QLatin1Char('0'));
      f.senderType = QStringLiteral("user");
      f.senderUserId = QStringLiteral("me");
      f.status = QStringLiteral("failed");
      f.content = QStringLiteral("未发出的消息 %1").arg(i);
      // The anchor is the last sequence handed out so far. At i = 96, nine of the 96 earlier
      // messages were agent replies, so it is 87.
      f.metadata = object({{QStringLiteral("local_outgoing_display_anchor_sequence"), seq}});
    } else {
      f.messageId = QStringLiteral("msg-%1").arg(i);
      f.clientMessageId = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-%1").arg(i, 12, 10, QLatin1Char('0'));
      // Only this branch advances the counter, so sequences have no gaps although the indexes do:
      // msg-8 has sequence 9 and msg-10 has 10.
      f.conversationSeq = ++seq;
      f.senderType = QStringLiteral("user");
      f.senderUserId = i % 2 ? QStringLiteral("me") : QStringLiteral("friend");
      f.content = QStringLiteral("这是一条用于测试的聊天消息，内容长度接近日常对话。Message %1.").arg(i);
    }
    stored.append(DmMessage(std::move(f)));
  }
  // The placeholder is appended last but carries the earliest time, and has neither a server ID
  // nor a sequence.
  stored.append(DmMessage(
      {.conversationId = conversationId,
       .clientMessageId = QStringLiteral("agent-task:t-live"),
       .senderType = QStringLiteral("agent"),
       .contentType = QStringLiteral("text"),
       .status = QStringLiteral("sending"),
       .createdAt = Instant::fromMicrosSinceEpoch(start),
       .metadata = object(
           {{QStringLiteral("agent"), object({{QStringLiteral("task_id"), QStringLiteral("t-live")},
                                              {QStringLiteral("task_status"), QStringLiteral("processing")}})}})}));

  QList<DmMessage> all = stored;
  // For size 1,000 the stored list has 1,001 entries, so the page starts at index 901. The
  // placeholder is skipped for want of a server ID, which leaves 99 repeats and an input of 1,100.
  for (qsizetype i = stored.size() - stored.size() / 10; i < stored.size(); ++i) {
    if (!stored[i].messageId()) continue;
    // The repeats keep their server ID but differ from the stored message in sequence and
    // metadata, so the two versions of a pair are not simply equal values.
    all.append(stored[i].copyWith(
        {.conversationSeq = std::nullopt, .metadata = object({{QStringLiteral("agent_tool_traces"), JsonArray{}}})}));
  }
  // Shuffled deterministically, as lists meet in no particular order.
  std::mt19937 random(size);
  // Seeding with the size gives each size the same order on every run with the same standard
  // library.
  std::shuffle(all.begin(), all.end(), random);
  return all;
}

// Runs fn seven times and returns the median, so a single slow run does not shift the figure. fn
// must leave its input unchanged, or later rounds would measure different work.
double medianMs(const std::function<void()>& fn) {
  QList<double> samples;
  for (int round = 0; round < kRounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    fn();
    samples.append(timer.nsecsElapsed() / 1e6);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

class BenchChatMessageRules : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void deduplicateAndSort() {
    qInfo("%8s %8s %14s %14s %18s %14s", "messages", "input", "dedup+sort ms", "sort ms", "comparator sort ms",
          "ns/(n log2 n)");
    for (int size : {1000, 5000, 20000}) {
      const QList<DmMessage> input = buildConversation(size);
      const QList<DmMessage> deduplicated = ChatHistoryReconciler::deduplicate(input);
      // De-duplicating a clean result again must change nothing, neither the messages nor their
      // order.
      QCOMPARE(ChatHistoryReconciler::deduplicate(deduplicated), deduplicated);

      const double dedupMs = medianMs([&] { (void)ChatHistoryReconciler::deduplicate(input); });
      // The sort gets the same input, repeats included, so its time can be set against the
      // de-duplication time.
      const double sortMs = medianMs([&] { (void)sortConversationMessagesForDisplay(input); });
      // std::sort with the comparator alone, which recomputes both messages' keys on every comparison.
      const double comparatorMs = medianMs([&] {
        // The copy is shared until begin() detaches it, so copying the list is part of this time.
        // Without it the first round would sort the input and the others would start from sorted
        // data.
        QList<DmMessage> copy = input;
        std::sort(copy.begin(), copy.end(), [](const DmMessage& a, const DmMessage& b) {
          return compareConversationMessagesForDisplay(a, b) < 0;
        });
      });
      // Counts the repeats and the placeholder too, since they are sorted as well.
      const double n = double(input.size());
      // Dividing by n log2 n makes the sizes comparable: 1 ms for 1,100 messages is 1,000,000 ns /
      // (1,100 x 10.1), about 90. A figure that climbs with the size means the cost grows faster
      // than a sort should.
      qInfo("%8d %8lld %14.2f %14.2f %18.2f %14.1f", size, qlonglong(input.size()), dedupMs, sortMs, comparatorMs,
            dedupMs * 1e6 / (n * std::log2(n)));
    }
  }
};

QTEST_GUILESS_MAIN(BenchChatMessageRules)
#include "bench_chat_message_rules.moc"
