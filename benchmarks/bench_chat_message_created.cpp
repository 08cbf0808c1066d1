// Applying "message.created" facts to a loaded snapshot of 500 conversations × 50 messages: one fact from another
// user, the acknowledgement of the current user's local message, an identical repeat, and a burst of 2,000 facts
// across 50 conversations; then the same single facts, and agent replies, into a conversation of 10,000 messages.
// Only the message rules are measured (matching, merge, upsert, sort); the store adds its summary update and the
// emit.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "bench_timing.h"
#include "features/chat/domain/messages/chat_message_created_rules.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"

using namespace tovan;

namespace {

// With the default arguments the snapshot holds 500 x 50 = 25,000 messages; with one long
// conversation it holds 499 x 50 + 10,000 = 34,950.
constexpr int kConversations = 500;
constexpr int kMessagesPerConversation = 50;
constexpr int kLongMessages = 10'000;
const QString kMe = QStringLiteral("me");

qint64 startMicros() { return Instant::parse(QStringLiteral("2026-01-05T08:30:00Z")).microsSinceEpoch(); }

// The number is padded to four digits, so 7 gives conv-0007. The snapshot and the facts both take
// their IDs from here, which is what makes a fact land in a loaded conversation.
QString conversationId(int index) { return QStringLiteral("conv-%1").arg(index, 4, 10, QLatin1Char('0')); }

// Conversation `longIndex` (when given) holds 10,000 messages.
FriendDmSnapshot buildSnapshot(int longIndex = -1) {
  QList<DmConversationSummary> summaries;
  FriendDmSnapshot::MessagesByConversation map;
  for (int c = 0; c < kConversations; ++c) {
    const QString id = conversationId(c);
    summaries.append(DmConversationSummary({.conversationId = id, .type = QStringLiteral("dm")}));
    QList<DmMessage> messages;
    // The default longIndex of -1 equals no index, so every conversation then gets the short
    // length.
    const int count = c == longIndex ? kLongMessages : kMessagesPerConversation;
    for (int i = 0; i < count; ++i) {
      // The message at index i has sequence i + 1. incoming() relies on this numbering to continue
      // the list, so the two must change together.
      const QString serverId = id + QStringLiteral("-msg-%1").arg(i);
      messages.append(
          DmMessage({.conversationId = id,
                     .messageId = serverId,
                     .clientMessageId = serverId,
                     .conversationSeq = i + 1,
                     .senderType = QStringLiteral("user"),
                     .senderUserId = i % 2 ? kMe : QStringLiteral("friend"),
                     .content = QStringLiteral("这是一条用于测试的聊天消息，内容长度接近日常对话。%1").arg(i),
                     .contentType = QStringLiteral("text"),
                     .status = QStringLiteral("sent"),
                     .createdAt = Instant::fromMicrosSinceEpoch(startMicros() + i * 1'000'000)}));
    }
    map.insert(id, messages);
  }
  return FriendDmSnapshot({.conversations = summaries, .messagesByConversation = map});
}

// Builds the fact for one sequence in the same form as the loaded messages. After 50 messages the
// next sequence is 51 and its ID ends in -msg-50, one past the loaded -msg-49. A sequence already
// applied gives the same ID again, which is how the identical repeat is made.
MessageCreatedEventData incoming(const QString& conversation, qint64 seq, const QString& sender,
                                 const QString& clientId = QString()) {
  const QString serverId = conversation + QStringLiteral("-msg-%1").arg(seq - 1);
  return {.messageId = serverId,
          .conversationId = conversation,
          .clientMessageId = clientId.isEmpty() ? serverId : clientId,
          .conversationSeq = seq,
          .senderType = QStringLiteral("user"),
          .senderUserId = sender,
          .contentType = QStringLiteral("text"),
          .content = QStringLiteral("新消息 %1").arg(seq),
          .status = QStringLiteral("sent"),
          .createdAt = Instant::fromMicrosSinceEpoch(startMicros() + seq * 1'000'000)};
}

// A constant time one hour after the first message, so the results do not depend on when the
// benchmark runs. The 50-message conversations end well before it; the one of 10,000 messages, a
// second apart, runs past it.
Instant now() { return Instant::fromMicrosSinceEpoch(startMicros() + 3'600'000'000LL); }

}  // namespace

class BenchChatMessageCreated : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The local message is added to the list as it stands.
  void singleFacts() { measureSingleFacts(-1, kMessagesPerConversation, false); }

  // The foreground conversation holds 10,000 messages; the local message is upserted, as the store adds it.
  void singleFactsLongConversation() { measureSingleFacts(250, kLongMessages, true); }

  // The foreground conversation holds 10,000 messages; each round a user message and the agent's reply to it,
  // which takes its display anchor from that message. Only the reply is timed.
  void agentRepliesLongConversation() {
    // The same index must be used here and for the foreground ID below, or the replies would go to
    // a short conversation.
    FriendDmSnapshot snapshot = buildSnapshot(250);
    const QString foreground = conversationId(250);
    QList<double> replies;
    for (int round = 0; round < 200; ++round) {
      const qint64 seq = kLongMessages + 1 + round;
      // The user message goes in first and outside the timer, because the reply refers to it. In
      // round 0 it has sequence 10,001.
      snapshot =
          applyMessageCreatedFact(snapshot, incoming(foreground, seq, QStringLiteral("friend")), kMe, now()).snapshot;
      // Repeats the ID that incoming() gave the message just applied; the reply's metadata names
      // it as its source.
      const QString source = foreground + QStringLiteral("-msg-%1").arg(seq - 1);
      const QString taskId = QStringLiteral("task-%1").arg(round);
      // The reply carries no conversation sequence of its own. It is dated half a second after its
      // source, hence before the next round's user message, which comes a full second after that
      // source.
      const MessageCreatedEventData reply{
          .messageId = source + QStringLiteral("-reply"),
          .conversationId = foreground,
          .clientMessageId = source + QStringLiteral("-reply"),
          .senderType = QStringLiteral("agent"),
          .taskId = taskId,
          .contentType = QStringLiteral("text"),
          .content = QStringLiteral("回复 %1").arg(seq),
          .status = QStringLiteral("sent"),
          .createdAt = Instant::fromMicrosSinceEpoch(startMicros() + seq * 1'000'000 + 500'000),
          .metadata = JsonObject{{QStringLiteral("agent"), JsonObject{{QStringLiteral("task_id"), taskId},
                                                                      {QStringLiteral("source_message_id"), source}}}}};
      QElapsedTimer timer;
      timer.start();
      const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(snapshot, reply, kMe, now());
      replies.append(timer.nsecsElapsed() / 1e3);
      // The sample is taken before this check, so neither the check nor the replacement of the
      // snapshot is timed.
      QVERIFY(outcome.upserted);
      snapshot = outcome.snapshot;
    }
    const QList<DmMessage> messages = snapshot.messagesByConversation().value(foreground);
    // 200 rounds add a user message and a reply each, so 10,000 grows to 10,400. A reply that was
    // merged away or lost would show here.
    QCOMPARE(messages.size(), kLongMessages + 400);
    // The last round's user message has sequence 10,001 + 199 = 10,200, and the reply must be
    // anchored there. Reading it from the last element also checks that the newest reply is
    // displayed at the end.
    QCOMPARE(positiveAgentDisplayAnchorSequence(messages.constLast().metadata()), kLongMessages + 200);
    qInfo("foreground list of %d grows to %lld; median us per agent reply: %.1f", kLongMessages,
          qlonglong(messages.size()), bench::median(replies));
  }

  void burst() {
    FriendDmSnapshot snapshot = buildSnapshot();
    constexpr int kEvents = 2000;
    constexpr int kBurstConversations = 50;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kEvents; ++i) {
      // The operators apply from left to right: i = 57 gives 57 % 50 = 7, then 70, so conv-0070.
      // The burst thus goes round conversations 0, 10, 20 and so on to 490.
      const QString conversation = conversationId(i % kBurstConversations * 10);
      // The integer division raises the sequence once per full round of the 50 conversations: i =
      // 57 gives 50 + 1 + 1 = 52. Each conversation receives 51 to 90 without a gap.
      const qint64 seq = kMessagesPerConversation + 1 + i / kBurstConversations;
      snapshot =
          applyMessageCreatedFact(snapshot, incoming(conversation, seq, QStringLiteral("friend")), kMe, now()).snapshot;
    }
    // One timer covers the whole loop, so building the facts and their IDs is included in the
    // rate.
    const double seconds = timer.nsecsElapsed() / 1e9;
    qInfo("burst of %d facts across %d conversations: %.1f ms, %.0f facts/s", kEvents, kBurstConversations,
          seconds * 1e3, kEvents / seconds);
    // Conversation 0 is one of those in the burst and must end with 50 + 2,000 / 50 = 90 messages.
    QCOMPARE(snapshot.messagesByConversation().value(conversationId(0)).size(),
             kMessagesPerConversation + kEvents / kBurstConversations);
  }

 private:
  // The caller must pass values that agree: initialSize is the length of conversation 250 in the
  // snapshot built from longIndex, so -1 goes with 50 and 250 with 10,000. Otherwise the new
  // sequences would overlap the loaded ones or leave a gap.
  void measureSingleFacts(int longIndex, int initialSize, bool upsertLocal) {
    const FriendDmSnapshot loaded = buildSnapshot(longIndex);
    const QString foreground = conversationId(250);
    QList<double> other, ack, repeat;
    FriendDmSnapshot snapshot = loaded;
    for (int round = 0; round < 200; ++round) {
      // Each round uses two sequences, one for the other user's fact and one for the
      // acknowledgement: 51 and 52 in round 0 of the short list, 53 and 54 in round 1.
      const qint64 seq = initialSize + 1 + 2 * round;
      QElapsedTimer timer;

      timer.start();
      ChatMessageCreatedOutcome outcome =
          applyMessageCreatedFact(snapshot, incoming(foreground, seq, QStringLiteral("friend")), kMe, now());
      other.append(timer.nsecsElapsed() / 1e3);
      QVERIFY(outcome.upserted);
      snapshot = outcome.snapshot;

      timer.restart();
      // The arguments are those of the call above, now against a snapshot that already holds the
      // message. The rules must report it as equivalent and store nothing, so the snapshot is not
      // replaced afterwards.
      const ChatMessageCreatedOutcome again =
          applyMessageCreatedFact(snapshot, incoming(foreground, seq, QStringLiteral("friend")), kMe, now());
      repeat.append(timer.nsecsElapsed() / 1e3);
      QVERIFY(again.equivalent && !again.upserted);

      // A new client ID per round, so an acknowledgement can match only the local message of its
      // own round.
      const QString clientId = QStringLiteral("local-%1").arg(round);
      const DmMessage local =
          buildLocalOutgoingMessage(foreground, QStringLiteral("你好"), {},
                                    prepareOutgoingMessage(snapshot, foreground, {}), kMe, clientId, now());
      if (upsertLocal) {
        snapshot = upsertChatMessage(snapshot, local, {}, now()).snapshot;
      } else {
        // Qt containers copy on write, so appending leaves the map inside the old snapshot as it
        // was; copyWith then builds the next snapshot from the changed map. This happens before
        // the timer restarts.
        FriendDmSnapshot::MessagesByConversation map = snapshot.messagesByConversation();
        map[foreground].append(local);
        snapshot = snapshot.copyWith({.messagesByConversation = map});
      }
      timer.restart();
      // The server's copy comes from the current user with the next sequence and a server ID the
      // local message does not share. The client ID is what ties the two together.
      outcome = applyMessageCreatedFact(snapshot, incoming(foreground, seq + 1, kMe, clientId), kMe, now());
      ack.append(timer.nsecsElapsed() / 1e3);
      QVERIFY(outcome.acknowledgement && outcome.upserted);
      snapshot = outcome.snapshot;
    }
    qInfo("%d conversations x %d messages, foreground list of %d grows to %lld", kConversations,
          kMessagesPerConversation, initialSize, qlonglong(snapshot.messagesByConversation().value(foreground).size()));
    qInfo("median us per fact: other user %.1f, acknowledgement %.1f, identical repeat %.1f", bench::median(other),
          bench::median(ack), bench::median(repeat));
  }
};

QTEST_GUILESS_MAIN(BenchChatMessageCreated)
#include "bench_chat_message_created.moc"
