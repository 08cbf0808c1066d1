// The conversation list projected from the chat snapshot: a cold projection of 500 conversations, the preview and
// time of every row (drawing the list), an unchanged snapshot applied again, the first read of one row's messages
// (opening it), and a snapshot in which one conversation got a new message.
#include <QtTest>

#include <memory>
#include <vector>

#include "bench_timing.h"
#include "chat_snapshot_seed.h"
#include "features/home/domain/conversation_list_projection.h"

using namespace tovan;

namespace {

// The count includes the user: the loop starts at 1 because "user-0" is the user, so 400 gives 399
// friends, "user-1" to "user-399".
HomeContacts seededContacts(int friendCount) {
  UserProfile user;
  user.id = QStringLiteral("user-0");
  user.name = QStringLiteral("我");
  QList<Friend> friends;
  for (int i = 1; i < friendCount; ++i) {
    Friend::Init init;
    init.id = QStringLiteral("user-%1").arg(i);
    init.name = QStringLiteral("好友 %1").arg(i);
    init.avatarUrl = QStringLiteral("https://cdn.example.com/avatars/%1.png").arg(i);
    friends.append(Friend(std::move(init)));
  }
  QList<AgentConfig> agents;
  for (int i = 0; i < 10; ++i) {
    AgentConfig::Init init;
    init.id = QStringLiteral("agent-%1").arg(i);
    init.name = QStringLiteral("Agent%1").arg(i);
    init.remark = QStringLiteral("助手%1").arg(i);
    agents.append(AgentConfig(std::move(init)));
  }
  return HomeContacts(user, friends, agents, {});
}

// The snapshot with one more message in one conversation and that conversation's summary touched.
FriendDmSnapshot withOneNewMessage(const FriendDmSnapshot& snapshot, int conversationIndex, int serial) {
  // Works on copies of the lists, so the snapshot passed in stays as it was and can still be
  // compared with or applied after the new one.
  QList<DmConversationSummary> conversations = snapshot.conversations();
  const DmConversationSummary touched = conversations.at(conversationIndex);
  FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
  QList<DmMessage>& list = messages[touched.conversationId()];
  // Starts from the conversation's last message, so the list must not be empty. Fields not set
  // below, such as the conversation id, carry over; the fresh ids make it a message of its own.
  DmMessage::Fields fields = list.last().fields();
  fields.messageId = QStringLiteral("new-%1").arg(serial);
  fields.clientMessageId = QStringLiteral("client-new-%1").arg(serial);
  fields.content = QStringLiteral("新消息 %1").arg(serial);
  // 1,000 microseconds, so the copy is one millisecond later than the message it follows.
  fields.createdAt = Instant::fromMicrosSinceEpoch(fields.createdAt.microsSinceEpoch() + 1000);
  list.append(DmMessage(fields));
  // The summary gets the same text and time as the new message, so the two agree on what came
  // last.
  conversations[conversationIndex] =
      touched.copyWith({.lastMessagePreview = fields.content, .updatedAt = fields.createdAt});
  return snapshot.copyWith({.conversations = conversations, .messagesByConversation = messages});
}

}  // namespace

class BenchHomeConversationList : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void projection_data() {
    // The name and type must match the QFETCH in projection(), which Qt Test runs once per row
    // added here.
    QTest::addColumn<int>("messagesPerConversation");
    QTest::newRow("500 conversations x 20 messages") << 20;
    QTest::newRow("500 conversations x 50 messages") << 50;
  }
  void projection() {
    QFETCH(int, messagesPerConversation);
    const FriendDmSnapshot snapshot = bench::seededChatSnapshot(500, messagesPerConversation);
    const HomeContacts contacts = seededContacts(400);

    bench::report("cold projection", bench::sample(15, [&] {
                    // A new projection for each sample, since a second apply on the same one would
                    // measure the unchanged case instead.
                    ConversationListProjection projection;
                    projection.setContacts(contacts);
                    projection.applySnapshot(snapshot);
                    return projection.conversations().size();
                  }));

    // Drawing the list reads each row's preview and time, on freshly projected rows.
    std::vector<std::unique_ptr<ConversationListProjection>> fresh;
    // One projection per sample, prepared outside the timing. The count has to match the 15
    // samples below: each moves on to the next projection, and at() throws past the end.
    for (int i = 0; i < 15; ++i) {
      fresh.push_back(std::make_unique<ConversationListProjection>());
      fresh.back()->setContacts(contacts);
      fresh.back()->applySnapshot(snapshot);
    }
    std::size_t drawn = 0;
    bench::report("preview and time of every row", bench::sample(15, [&] {
                    qsizetype length = 0;
                    for (const auto& row : fresh.at(drawn)->conversations()) {
                      // The sum gives the reads a result that is returned, so they cannot be
                      // dropped as unused.
                      length += row->previewText().size() + row->sortTime().time().msec();
                    }
                    ++drawn;
                    return length;
                  }));
    fresh.clear();

    ConversationListProjection projection;
    projection.setContacts(contacts);
    projection.applySnapshot(snapshot);
    // The row reads below take indexes modulo 500, so they rely on exactly this many rows.
    QCOMPARE(projection.conversations().size(), 500);
    bench::report("same snapshot again", bench::sample(50, [&] {
                    projection.applySnapshot(snapshot);
                    return 0;
                  }));

    // Opening a conversation reads its messages: the first read maps them.
    int opened = 0;
    bench::report("first read of one row's messages", bench::sample(50, [&] {
                    // 37 and 500 share no factor, so the 50 samples open 50 different rows, spread
                    // over the list: 0, 37, 74, and after 481 on to 18. A repeated row would no
                    // longer be a first read.
                    return projection.conversations().at((opened++ * 37) % 500)->messages().size();
                  }));

    FriendDmSnapshot current = snapshot;
    int serial = 0;
    QList<FriendDmSnapshot> updates;
    for (int i = 0; i < 50; ++i) {
      // Each update builds on the one before, so neighbours differ in one conversation only, and
      // the fiftieth holds all 50 new messages. They are made ahead of time to keep copying the
      // snapshot out of the figure.
      current = withOneNewMessage(current, (i * 37) % 500, ++serial);
      updates.append(current);
    }
    int next = 0;
    bench::report("one conversation changed", bench::sample(50, [&] {
                    // Applied in the order they were built; skipping one would bring two changed
                    // conversations in a single step.
                    projection.applySnapshot(updates.at(next++));
                    return 0;
                  }));
  }
};

QTEST_GUILESS_MAIN(BenchHomeConversationList)
#include "bench_home_conversation_list.moc"
