// Local searches over 50,000 stored messages for a 2-character Chinese query: the in-conversation search of one
// conversation of 50,000 messages, and the home's search over 100 conversations of 500 messages each. Each round
// submits the query to a fresh view model (the whole hit list is computed, the first 50 published), then a new
// snapshot with one more message recomputes the standing query, as every store change does (a new one each round).
#include <QtTest>
#include <random>

#include "bench_timing.h"
#include "features/chat/domain/search/chat_message_search_view_model.h"
#include "features/chat/domain/search/conversation_local_search_view_model.h"

using namespace tovan;

namespace {

// Also the number of snapshots that growing() prepares: the recompute lambdas take one for each
// call, so the sampler may call them at most this many times before the index leaves the list.
constexpr int kRounds = 9;
// Must stay divisible by 100, since acrossConversations() splits it into 100 equal conversations
// (500 each) and reports it as the total.
constexpr int kMessages = 50'000;

class BenchSource final : public ChatLocalSearchSource {
 public:
  FriendDmSnapshot currentSnapshot() const override { return snapshot; }
  bool isSearchEnabled() const override { return true; }
  // Stores the snapshot before emitting, so a listener that reads currentSnapshot() from its slot
  // already sees the new one. Slots connected directly run before this returns, which puts their
  // work inside the timed call.
  void publish(FriendDmSnapshot next) {
    snapshot = std::move(next);
    Q_EMIT snapshotPublished(snapshot);
  }
  FriendDmSnapshot snapshot;
};

// Everyday Chinese sentences with some Latin words; about one message in forty contains the query "周末".
QString sentence(std::mt19937& random, int i) {
  // None of these parts contains the query, nor does joining two of them create it, so the suffix
  // below alone decides which messages match.
  static const QStringList parts{QStringLiteral("今天下午的会议改到三点"),
                                 QStringLiteral("这个方案我再看一下"),
                                 QStringLiteral("好的，收到"),
                                 QStringLiteral("帮我查一下上周的数据"),
                                 QStringLiteral("Release notes 已经更新"),
                                 QStringLiteral("晚上一起吃饭吗"),
                                 QStringLiteral("图片我发到群里了"),
                                 QStringLiteral("谢谢大家的配合"),
                                 QStringLiteral("接口返回的 code 不对"),
                                 QStringLiteral("明天上午我请假")};
  QString text = parts[int(random() % parts.size())] + QStringLiteral("，") + parts[int(random() % parts.size())];
  // Matches are i = 7, 47, 87 and so on: 1,250 among indices 0 to 49,999.
  if (i % 40 == 7) text += QStringLiteral("，周末再说");
  return text;
}

// The generator comes by reference, so successive messages continue one random sequence. The
// caller must keep i unique across conversations, because both ids are built from it alone.
DmMessage messageAt(const QString& conversationId, int i, std::mt19937& random) {
  DmMessage::Fields f;
  f.conversationId = conversationId;
  f.messageId = QStringLiteral("msg-%1").arg(i);
  f.clientMessageId = QStringLiteral("client-%1").arg(i);
  f.senderType = QStringLiteral("user");
  f.displayName = i % 2 ? QStringLiteral("张三") : QStringLiteral("Lina");
  if (i % 5 == 0) f.remark = QStringLiteral("产品经理");
  f.content = sentence(random, i);
  f.contentType = QStringLiteral("text");
  f.status = QStringLiteral("sent");
  return DmMessage(f);
}

DmConversationSummary summaryOf(const QString& id, int i) {
  DmConversationSummary::Fields f;
  f.conversationId = id;
  f.title = QStringLiteral("项目讨论 %1").arg(i);
  f.lastMessagePreview = QStringLiteral("好的，收到");
  return DmConversationSummary(f);
}

FriendDmSnapshot snapshotOf(int conversations, int perConversation) {
  // A fixed seed gives the same texts on every run. Messages draw in order of their overall index,
  // so 1 x 50,000 and 100 x 500 hold the same sentences, only divided differently.
  std::mt19937 random(42);
  FriendDmSnapshot::Fields fields;
  for (int c = 0; c < conversations; ++c) {
    const QString id = QStringLiteral("conv-%1").arg(c);
    fields.conversations.append(summaryOf(id, c));
    QList<DmMessage> messages;
    messages.reserve(perConversation);
    // The index runs on across conversations: with 500 each, conversation 2 starts at 1000. This
    // keeps message ids distinct and the matches evenly spread, 12 or 13 per conversation.
    for (int i = 0; i < perConversation; ++i) messages.append(messageAt(id, c * perConversation + i, random));
    fields.messagesByConversation.insert(id, messages);
  }
  return FriendDmSnapshot(fields);
}

// Works on a copy of the message map, so the snapshot passed in keeps its old length. The
// generator restarts on each call, so the added messages share the same two sentence parts and
// differ by index.
FriendDmSnapshot withOneMore(const FriendDmSnapshot& snapshot, const QString& conversationId, int index) {
  std::mt19937 random(7);
  FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
  messages[conversationId].append(messageAt(conversationId, index, random));
  FriendDmSnapshot::Changes changes;
  changes.messagesByConversation = messages;
  return snapshot.copyWith(changes);
}

// One snapshot per round, each with one more message in the conversation than the one before.
QList<FriendDmSnapshot> growing(const FriendDmSnapshot& snapshot, const QString& conversationId) {
  QList<FriendDmSnapshot> snapshots;
  FriendDmSnapshot last = snapshot;
  for (int round = 0; round < kRounds; ++round) {
    // Indices continue after the seeded 0 to 49,999, so no id repeats. Round 7 adds index 50,007,
    // which is 7 modulo 40, so the eighth snapshot brings one more match.
    last = withOneMore(last, conversationId, kMessages + round);
    snapshots.append(last);
  }
  return snapshots;
}

}  // namespace

class LocalSearchBenchmark : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void inConversation() {
    auto source = std::make_shared<BenchSource>();
    source->snapshot = snapshotOf(1, kMessages);
    // Built ahead of the sampling, so the cost of copying and appending stays out of the recompute
    // figures.
    const QList<FriendDmSnapshot> next = growing(source->snapshot, QStringLiteral("conv-0"));
    int hits = 0;
    const QList<double> submit = bench::sample(kRounds, [&] {
      // Created and destroyed within the round, so no earlier search is still following the source
      // when the recompute rounds publish.
      ChatMessageSearchViewModel viewModel(QStringLiteral("conv-0"), source);
      viewModel.submit(QStringLiteral("周末"));
      hits = viewModel.totalCount();
      return viewModel.state().results.size();
    });
    ChatMessageSearchViewModel standing(QStringLiteral("conv-0"), source);
    // Submitted once outside the samples: the rounds below then measure only what a published
    // snapshot causes.
    standing.submit(QStringLiteral("周末"));
    int round = 0;
    const QList<double> recompute = bench::sample(kRounds, [&] {
      // Each publish needs the next snapshot in order.
      source->publish(next[round++]);
      return standing.state().results.size();
    });
    qInfo("in one conversation of %d messages: %d hits, 50 shown", kMessages, hits);
    bench::report("submit, first 50 of all hits", submit);
    bench::report("recompute on a new snapshot", recompute);
  }

  void acrossConversations() {
    auto source = std::make_shared<BenchSource>();
    source->snapshot = snapshotOf(100, kMessages / 100);
    // Only the last conversation grows; the other 99 keep their messages, yet the query still
    // stands over all of them.
    const QList<FriendDmSnapshot> next = growing(source->snapshot, QStringLiteral("conv-99"));
    int hits = 0;
    const QList<double> submit = bench::sample(kRounds, [&] {
      ConversationLocalSearchViewModel viewModel(source);
      viewModel.submit(QStringLiteral("周末"));
      hits = viewModel.totalCount();
      return viewModel.state().results.size();
    });
    ConversationLocalSearchViewModel standing(source);
    standing.submit(QStringLiteral("周末"));
    int round = 0;
    const QList<double> recompute = bench::sample(kRounds, [&] {
      source->publish(next[round++]);
      return standing.state().results.size();
    });
    qInfo("across 100 conversations, %d messages: %d hits, 50 shown", kMessages, hits);
    bench::report("submit, first 50 of all hits", submit);
    bench::report("recompute on a new snapshot", recompute);
  }
};

// Runs under a QCoreApplication, as the searches need no widgets or display.
QTEST_GUILESS_MAIN(LocalSearchBenchmark)
#include "bench_local_search.moc"
