// What the interface thread does when a contacts state of 2,000 friends and a first page of 500 notices reach the
// home: the friendships mapped to friends, the contacts index rebuilt, the friends' conversations synchronised
// with a list that already holds them, the agents' rows tied, and the notices rebuilt. The first application (the
// rows are created) is reported apart from the later ones.
#include <QtTest>

#include "bench_timing.h"
#include "features/home/domain/conversation_list_projection.h"
#include "features/home/domain/home_contact_mapping.h"

using namespace tovan;

namespace {

QList<FriendshipDto> seededFriendships(int count) {
  QList<FriendshipDto> friendships;
  friendships.reserve(count);
  for (int i = 0; i < count; ++i) {
    FriendshipDto dto;
    dto.userId = QStringLiteral("me");
    dto.friendUser.id = QStringLiteral("user-%1").arg(i);
    dto.friendUser.displayName = QStringLiteral("好友 %1").arg(i);
    dto.friendUser.nickname = QStringLiteral("昵称 %1").arg(i);
    dto.friendUser.email = QStringLiteral("user%1@example.com").arg(i);
    dto.conversationId = QStringLiteral("conv-%1").arg(i);
    dto.createdAt = Instant::fromDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i));
    if (i % 7 == 0) dto.remark = QStringLiteral("备注 %1").arg(i);
    friendships.append(dto);
  }
  return friendships;
}

QList<NotificationDto> seededNotices(int count) {
  QList<NotificationDto> items;
  items.reserve(count);
  for (int i = 0; i < count; ++i) {
    NotificationDto dto;
    dto.id = QStringLiteral("n-%1").arg(i);
    dto.type = i % 2 ? QStringLiteral("friend_request") : QStringLiteral("agent_access_request");
    dto.sourceType = dto.type;
    dto.sourceId = QStringLiteral("s-%1").arg(i);
    dto.title = QStringLiteral("通知 %1").arg(i);
    dto.body = QStringLiteral("正文 %1").arg(i);
    dto.targetRoute = QStringLiteral("/conversations/conv-%1").arg(i * 3);
    dto.createdAt = Instant::fromDateTime(QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC).addSecs(-i * 60));
    items.append(dto);
  }
  return items;
}

}  // namespace

class BenchHomeContactsProjection : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void contactsState() {
    // Each state brings a list of its own, as parsed from an answer of the server.
    constexpr int kLaterStates = 20;
    QList<QList<FriendshipDto>> states;
    for (int i = 0; i <= kLaterStates; ++i) states.append(seededFriendships(2000));
    const QList<NotificationDto> items = seededNotices(500);
    UserProfile user;
    user.id = QStringLiteral("me");
    ConversationListProjection projection;
    home_contacts::FriendsFromDtos friendsFromDtos;
    home_contacts::NoticesFromItems noticesFromItems;
    QSet<QString> known;
    int state = 0;
    QList<double> cpu;

    const auto apply = [&] {
      const double cpuStart = bench::threadCpuMs();
      const QList<Friend> friends = friendsFromDtos.map(states.at(state++));
      projection.setContacts(projection.contacts().updated(user, friends, {}, {}));
      projection.syncFriendConversations(friends, known);
      projection.restoreAgentPrivateConversationsForContacts({});
      projection.ensureValidSelectedConversation();
      for (const Friend& f : friends) known.insert(f.id);
      home_contacts::NoticeTargetLookup lookup;
      lookup.friendByRemoteConversationId = [&](const QString& remoteId) {
        return projection.contacts().friendByRemoteConversationId(remoteId);
      };
      const QList<Notice> notices =
          home_contacts::replaceServerFactNotices(noticesFromItems.map(items, {}, lookup), {});
      cpu.append(bench::threadCpuMs() - cpuStart);
      return notices.size() + projection.conversations().size();
    };

    bench::report("first contacts state (rows created)", bench::sample(1, apply));
    QCOMPARE(projection.conversations().size(), 2000);
    cpu.clear();
    bench::report("later contacts states", bench::sample(kLaterStates, apply));
    // The thread's own time, apart from what other programs of a busy machine take from it.
    bench::report("later contacts states, thread CPU time", cpu);
  }
};

QTEST_GUILESS_MAIN(BenchHomeContactsProjection)
#include "bench_home_contacts_projection.moc"
