/*
 * Checks the start of the chat repository: the stored snapshot is published first, then the
 * server's first page takes its place and the realtime connection opens. The fixture is seeded
 * before bootstrap and records the published snapshots.
 */
#include <QtTest>

#include "chat_store_fixture.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

DmConversationSummary summary(const QString& id, const QString& updatedAt = u"2025-12-31T00:00:00Z"_s) {
  DmConversationSummary::Fields fields;
  fields.conversationId = id;
  fields.title = id;
  fields.updatedAt = Instant::parse(updatedAt);
  return DmConversationSummary(std::move(fields));
}

FriendDmSnapshot storedSnapshot(QList<DmConversationSummary> conversations) {
  FriendDmSnapshot::Fields fields;
  fields.conversations = std::move(conversations);
  fields.updatedAt = Instant::parse(u"2025-12-31T00:00:00Z"_s);
  return FriendDmSnapshot(std::move(fields));
}

// Keeps the snapshot's order, so comparisons check order as well as content.
QStringList ids(const FriendDmSnapshot& snapshot) {
  QStringList out;
  for (const DmConversationSummary& conversation : snapshot.conversations()) out.append(conversation.conversationId());
  return out;
}

}  // namespace

class TestLiveChatRepositoryBootstrap : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void restoresThenLoadsTheFirstPageAndConnects() {
    ChatStoreFixture f;
    f.seedStoredSnapshot(storedSnapshot({summary(u"stored"_s)}));
    // The server's list has a different id from the stored one, so the two sources can be told
    // apart.
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});

    f.bootstrap();

    // At least two, since restoring and loading publish separately. "stored" is gone at the end
    // because the loaded page does not contain it.
    QVERIFY(f.snapshots.size() >= 2);
    QCOMPARE(ids(f.snapshots.first()), QStringList{u"stored"_s});
    QCOMPARE(ids(f.current()), QStringList{u"c1"_s});
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));
  }
};

QTEST_GUILESS_MAIN(TestLiveChatRepositoryBootstrap)
#include "tst_live_chat_repository_bootstrap.moc"
