/*
 * Tests how the number of groups the user belongs to is counted and when a change is announced.
 * Small helpers build group summaries and snapshots, which reach the model through its
 * constructor, later calls or a live store. A QSignalSpy counts `changed`, which follows the count
 * and not every change of membership.
 */
#include <QSignalSpy>
#include <QtTest>

#include "chat_store_fixture.h"
#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"
#include "home_projection_fixtures.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// The defaults describe a usable group. An empty reason leaves the field unset, so a test can give
// a reason without also switching off `isAvailable`.
DmConversationSummary groupSummary(const QString& id, QList<ChatConversationMember> members, bool available = true,
                                   const QString& reason = QString()) {
  DmConversationSummary::Fields f;
  f.conversationId = id;
  f.type = QStringLiteral("group");
  f.members = std::move(members);
  f.isAvailable = available;
  if (!reason.isEmpty()) f.unavailableReason = reason;
  return summary(f);
}

FriendDmSnapshot snapshotOf(QList<DmConversationSummary> summaries) {
  FriendDmSnapshot::Fields fields;
  fields.conversations = std::move(summaries);
  return FriendDmSnapshot(std::move(fields));
}

// The id here must match the user id given to the model, or none of these groups would count as
// the user's own.
const ChatConversationMember kMe = userMember(QStringLiteral("me"));
const ChatConversationMember kOther = userMember(QStringLiteral("u1"));

}  // namespace

class TstProfileGroupMetricsViewModel : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void countsGroupsTheUserIsIn() {
    // The user id has spaces around it and must still match. g2 lacks the user, g4 is unavailable,
    // and g5 is left out for its reason although it is marked available.
    ProfileGroupMetricsViewModel model(
        QStringLiteral(" me "),
        snapshotOf({groupSummary(QStringLiteral("g1"), {kOther, kMe}), groupSummary(QStringLiteral("g2"), {kOther}),
                    groupSummary(QStringLiteral("g3"), {}), groupSummary(QStringLiteral("g4"), {kMe}, false),
                    groupSummary(QStringLiteral("g5"), {kMe}, true, QStringLiteral("GROUP_DISBANDED"))}));
    QCOMPARE(model.activeGroupCount(), 2);  // g1, and g3 whose members are not loaded yet
  }

  void vanishedGroupsKeepCountingAndSilentSwaps() {
    ProfileGroupMetricsViewModel model(
        QStringLiteral("me"),
        snapshotOf({groupSummary(QStringLiteral("g1"), {kMe}), groupSummary(QStringLiteral("g2"), {kOther})}));
    QSignalSpy changed(&model, &ProfileGroupMetricsViewModel::changed);
    // A snapshot without g1 does not remove it, so the count stays at 1.
    model.applySnapshot(snapshotOf({}));
    QCOMPARE(model.activeGroupCount(), 1);
    // g1 left, g2 joined: the count stays, nobody is told.
    model.applySnapshot(
        snapshotOf({groupSummary(QStringLiteral("g1"), {kOther}), groupSummary(QStringLiteral("g2"), {kMe})}));
    // One group lost and one gained: 1 - 1 + 1 = 1, so no signal is sent. The new g3 below makes
    // it 2 and sends the first one.
    QCOMPARE(model.activeGroupCount(), 1);
    QCOMPARE(changed.count(), 0);
    model.updateConversationSummary(groupSummary(QStringLiteral("g3"), {kMe}));
    QCOMPARE(model.activeGroupCount(), 2);
    QCOMPARE(changed.count(), 1);
  }

  void markGroupUnavailable() {
    ProfileGroupMetricsViewModel model(QStringLiteral("me"), snapshotOf({groupSummary(QStringLiteral("g1"), {kMe})}));
    QSignalSpy changed(&model, &ProfileGroupMetricsViewModel::changed);
    // Unknown and blank ids change nothing. " g1 " is trimmed and matches, and marking g1 a second
    // time sends no further signal.
    model.markGroupUnavailable(QStringLiteral("unknown"));
    model.markGroupUnavailable(QStringLiteral("  "));
    QCOMPARE(changed.count(), 0);
    model.markGroupUnavailable(QStringLiteral(" g1 "));
    QCOMPARE(model.activeGroupCount(), 0);
    QCOMPARE(changed.count(), 1);
    model.markGroupUnavailable(QStringLiteral("g1"));
    QCOMPARE(changed.count(), 1);
  }

  void followsTheStoreUntilDisposed() {
    ChatStoreFixture f;
    // Seeded before the store is created; the model still reads 0 until bootstrap() brings the
    // stored groups in.
    f.seedStoredSnapshot(snapshotOf({groupSummary(QStringLiteral("g1"), {kMe})}));
    LiveChatRepository& store = f.createStore();
    ProfileGroupMetricsViewModel model(ChatStoreFixture::kUserId, &store);
    QCOMPARE(model.activeGroupCount(), 0);
    QSignalSpy changed(&model, &ProfileGroupMetricsViewModel::changed);
    f.bootstrap();
    QCOMPARE(model.activeGroupCount(), 1);
    // Loading may announce more than one change, so the test asks for at least one.
    QVERIFY(changed.count() >= 1);

    // dispose() starts the shutdown and runTask() waits for its end. Later updates must be
    // ignored: g9 or g8 would otherwise raise the count above 1.
    model.dispose();
    runTask(model.disposeAsync());
    QVERIFY(model.isDisposed());
    model.updateConversationSummary(groupSummary(QStringLiteral("g9"), {kMe}));
    model.applySnapshot(snapshotOf({groupSummary(QStringLiteral("g8"), {kMe})}));
    QCOMPARE(model.activeGroupCount(), 1);
  }
};

QTEST_MAIN(TstProfileGroupMetricsViewModel)
#include "tst_profile_group_metrics_view_model.moc"
