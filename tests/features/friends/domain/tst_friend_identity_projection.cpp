/*
 * Checks how a friend's identity is merged with patches from realtime events and conversation
 * summaries, and when that merge counts as a visible change. The table test calls the reconciler
 * directly with one patch. The other tests drive a projection that remembers patches, seen
 * summaries, request numbers and running loads, so the order of calls inside a test is part of
 * what it checks. Each test creates its own projection, and nothing carries over between them.
 */
#include <QSignalSpy>
#include <QtTest>

#include "features/friends/domain/friend_identity_projection_view_model.h"
#include "features/friends/domain/friend_identity_reconciler.h"

// Lets the test table store these types in its columns and QFETCH read them back. The macro has to
// stand outside any namespace, hence the qualified names.
Q_DECLARE_METATYPE(tovan::FriendIdentity)
Q_DECLARE_METATYPE(tovan::FriendIdentityPatch)

using namespace tovan;

namespace {

// The user id and account label are fixed, so two identities built here differ only in nickname,
// remark or avatar.
FriendIdentity identity(const QString& nickname, const QString& remark = {}, const QString& avatar = {}) {
  return {QStringLiteral("u-2"), nickname, remark, avatar, QStringLiteral("u2@tovan.test")};
}

FriendIdentityPatch patch(std::optional<QString> nickname, std::optional<QString> avatar = std::nullopt,
                          std::optional<QString> label = std::nullopt) {
  // The id is padded with spaces while identity() uses "u-2", so each merge through this helper
  // also checks that ids are trimmed before they are compared. An empty optional means the patch
  // does not carry that value.
  return {QStringLiteral(" u-2 "), nickname, avatar, label};
}

}  // namespace

class FriendIdentityProjectionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void reconcilerMergesOnePatch_data() {
    QTest::addColumn<FriendIdentity>("input");
    QTest::addColumn<FriendIdentityPatch>("patch");
    QTest::addColumn<FriendIdentity>("result");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("visible");
    const FriendIdentity base = identity(QStringLiteral("以安"));
    // The patched nickname is trimmed before it is stored.
    QTest::newRow("nickname") << base << patch(QStringLiteral(" 安安 ")) << identity(QStringLiteral("安安")) << true
                              << true;
    // Nickname and avatar are carried here but blank, which is treated like not being carried: a
    // patch cannot clear a value.
    QTest::newRow("blank values keep") << base << patch(QStringLiteral("  "), QString()) << base << false << false;
    QTest::newRow("same values") << base << patch(QStringLiteral("以安")) << base << false << false;
    // The nickname is replaced, so changed is true, but the remark hides it, so visible is false.
    QTest::newRow("nickname under a remark")
        << identity(QStringLiteral("以安"), QStringLiteral("小安")) << patch(QStringLiteral("安安"))
        << identity(QStringLiteral("安安"), QStringLiteral("小安")) << true << false;
    QTest::newRow("another user") << base << FriendIdentityPatch{QStringLiteral("u-3"), QStringLiteral("x")} << base
                                  << false << false;
    // The blank ids are equal on both sides, yet they must not count as a match; otherwise the
    // nickname would become "x".
    FriendIdentity blank = base;
    blank.userId = QStringLiteral("  ");
    QTest::newRow("blank user id") << blank << FriendIdentityPatch{QStringLiteral("  "), QStringLiteral("x")} << blank
                                   << false << false;
    // A new account label counts as visible even though the friend has a nickname.
    FriendIdentity relabelled = base;
    relabelled.accountLabel = QStringLiteral("138");
    QTest::newRow("account label") << base << patch(std::nullopt, std::nullopt, QStringLiteral("138")) << relabelled
                                   << true << true;
  }
  void reconcilerMergesOnePatch() {
    QFETCH(FriendIdentity, input);
    // This local variable hides the patch() helper for the rest of the function.
    QFETCH(FriendIdentityPatch, patch);
    QFETCH(FriendIdentity, result);
    const FriendIdentityReconciliation reconciliation = FriendIdentityReconciler::reconcile(input, patch);
    QCOMPARE(reconciliation.identity, result);
    // QTEST compares with the named column of the current row, so the two flags need no QFETCH.
    QTEST(reconciliation.changed, "changed");
    QTEST(reconciliation.visibleChange, "visible");
  }

  // A summary never replaces a realtime value; a later realtime patch replaces what it carries.
  void realtimeOutranksSummaries() {
    FriendIdentityProjectionViewModel projection;
    projection.recordRealtimePatch(patch(QStringLiteral("实时名"), QStringLiteral("https://a.test/rt.png")));
    // The arguments are avatar, nickname, user id. The call returns true because the summary is
    // kept as a patch, although the realtime patch wins for both values below.
    QVERIFY(projection.recordConversationSummary(QStringLiteral("https://a.test/sum.png"), QStringLiteral("会话名"),
                                                 QStringLiteral("u-2")));
    QCOMPARE(projection.reconcile(identity(QStringLiteral("以安"))).identity,
             identity(QStringLiteral("实时名"), {}, QStringLiteral("https://a.test/rt.png")));

    // This patch carries no avatar, so the one from the first realtime patch has to survive.
    projection.recordRealtimePatch(patch(QStringLiteral("新名")));
    QCOMPARE(projection.reconcile(identity(QStringLiteral("以安"))).identity,
             identity(QStringLiteral("新名"), {}, QStringLiteral("https://a.test/rt.png")));
  }

  // After an authoritative identity of a friend never seen in a summary, the first summary is only a baseline; an
  // identical summary is no patch either; a different one is.
  void authoritativeSnapshotMakesTheFirstSummaryABaseline() {
    FriendIdentityProjectionViewModel projection;
    // Gives the projection a patch to lose; without it the unchanged result after the
    // authoritative identity would prove nothing.
    projection.recordRealtimePatch(patch(QStringLiteral("旧实时名")));
    projection.acceptAuthoritativeSnapshot(identity(QStringLiteral("以安")));
    QVERIFY(!projection.reconcile(identity(QStringLiteral("以安"))).changed);  // patches dropped

    // False means no patch was made: the first call sets the baseline and the second repeats it.
    // The old name therefore cannot overwrite the authoritative one.
    QVERIFY(!projection.recordConversationSummary({}, QStringLiteral("旧会话名"), QStringLiteral("u-2")));
    QVERIFY(!projection.recordConversationSummary({}, QStringLiteral("旧会话名"), QStringLiteral("u-2")));
    QVERIFY(!projection.reconcile(identity(QStringLiteral("以安"))).changed);
    QVERIFY(projection.recordConversationSummary({}, QStringLiteral("新会话名"), QStringLiteral("u-2")));
    QCOMPARE(projection.reconcile(identity(QStringLiteral("以安"))).identity.nickname, QStringLiteral("新会话名"));

    // A friend whose summary was seen before the authoritative answer takes the next different summary at once.
    projection.acceptAuthoritativeSnapshot(identity(QStringLiteral("新会话名")));
    // The last summary seen was 新会话名, so this one differs and is a patch straight away. The call
    // after it is refused because its user id is blank.
    QVERIFY(projection.recordConversationSummary({}, QStringLiteral("第三个名"), QStringLiteral("u-2")));
    QVERIFY(!projection.recordConversationSummary({}, QStringLiteral("x"), QStringLiteral("  ")));
  }

  // A friend with a remark ignores a summary nickname (dropped for good) but takes the summary avatar.
  void remarkIgnoresSummaryNickname() {
    FriendIdentityProjectionViewModel projection;
    QVERIFY(projection.recordConversationSummary(QStringLiteral("https://a.test/s.png"), QStringLiteral("会话名"),
                                                 QStringLiteral("u-2")));
    // Reconciling with a remark also changes the projection: it discards the stored summary
    // nickname. The second reconcile below depends on this one having run first.
    const FriendIdentityReconciliation withRemark =
        projection.reconcile(identity(QStringLiteral("以安"), QStringLiteral("小安")));
    QCOMPARE(withRemark.identity.nickname, QStringLiteral("以安"));
    QCOMPARE(withRemark.identity.avatarUrl, QStringLiteral("https://a.test/s.png"));
    // The nickname stayed the same, so the visible change comes from the avatar alone.
    QVERIFY(withRemark.visibleChange);
    // The dropped nickname does not come back when the remark is cleared.
    QCOMPARE(projection.reconcile(identity(QStringLiteral("以安"))).identity.nickname, QStringLiteral("以安"));
  }

  void revisionsPublishOnlyVisibleChanges() {
    FriendIdentityProjectionViewModel projection;
    // The spy must exist before the first publish. It records signals synchronously, so the count
    // can be read right after each call without an event loop.
    QSignalSpy changed(&projection, &FriendIdentityProjectionViewModel::changed);
    const FriendIdentity remarked = identity(QStringLiteral("以安"), QStringLiteral("小安"));
    FriendIdentity renamedUnderRemark = remarked;
    renamedUnderRemark.nickname = QStringLiteral("安安");
    // The lists are the state before and after. Only the nickname under the remark differs, so
    // nothing is emitted.
    projection.publishSnapshotChanges({remarked}, {renamedUnderRemark});
    QCOMPARE(changed.count(), 0);
    FriendIdentity blankId = remarked;
    blankId.userId = QStringLiteral(" ");
    // An entry with a blank user id is ignored, so the longer list still counts as unchanged.
    projection.publishSnapshotChanges({remarked}, {remarked, blankId});
    QCOMPARE(changed.count(), 0);
    // An added friend is a visible change, and so is the removed one in the next call.
    projection.publishSnapshotChanges({remarked}, {remarked, FriendIdentity{QStringLiteral("u-3")}});
    QCOMPARE(changed.count(), 1);
    projection.publishSnapshotChanges({remarked, FriendIdentity{QStringLiteral("u-3")}}, {remarked});
    QCOMPARE(changed.count(), 2);
    // The revision has moved in step with the signal: two publications, revision 2.
    QCOMPARE(projection.revision(), quint64(2));

    // The fields are identity, changed, visibleChange. A change that is not visible publishes
    // nothing; the visible one below raises the revision to 3.
    projection.publishReconciliation({remarked, true, false});
    QCOMPARE(changed.count(), 2);
    projection.publishReconciliation({remarked, true, true});
    QCOMPARE(projection.revision(), quint64(3));
  }

  // A newer contacts load makes older ones stale; an authoritative answer applied while the latest load runs
  // overrides that friend's list data; per-friend requests: only the latest is current.
  void requestGuards() {
    FriendIdentityProjectionViewModel projection;
    const quint64 first = projection.beginContactsSnapshotRequest();
    const quint64 second = projection.beginContactsSnapshotRequest();
    QVERIFY(!projection.isContactsSnapshotRequestCurrent(first));
    QVERIFY(projection.isContactsSnapshotRequestCurrent(second));
    // Zero does not pass as a current request, even while a load is running.
    QVERIFY(!projection.isContactsSnapshotRequestCurrent(0));

    projection.acceptAuthoritativeSnapshot(identity(QStringLiteral("详情名")));
    // The answer arrived while the second load was the latest, so that load gets 详情名 instead of
    // its own data. The padded id is trimmed for the lookup.
    QCOMPARE(projection.authoritativeIdentityForContactsRequest(second, QStringLiteral(" u-2 "))->nickname,
             QStringLiteral("详情名"));
    // The superseded load gets nothing, although it too was begun before the answer.
    QVERIFY(!projection.authoritativeIdentityForContactsRequest(first, QStringLiteral("u-2")));
    // A load begun after the answer was applied carries newer data itself.
    const quint64 third = projection.beginContactsSnapshotRequest();
    QVERIFY(!projection.authoritativeIdentityForContactsRequest(third, QStringLiteral("u-2")));

    const quint64 a = projection.beginAuthoritativeRequest(QStringLiteral("u-2"));
    // "u-2" and " u-2" name the same friend, so this request makes the one before it stale.
    const quint64 b = projection.beginAuthoritativeRequest(QStringLiteral(" u-2"));
    QVERIFY(!projection.isAuthoritativeRequestCurrent(QStringLiteral("u-2"), a));
    QVERIFY(projection.isAuthoritativeRequestCurrent(QStringLiteral("u-2"), b));
    // A blank id starts no request and gives 0, and the check below makes sure that 0 is not
    // current either.
    QCOMPARE(projection.beginAuthoritativeRequest(QStringLiteral("  ")), quint64(0));
    QVERIFY(!projection.isAuthoritativeRequestCurrent(QStringLiteral("  "), 0));
  }

  // Loads are in flight until they end; settled follows when the last one ends.
  void contactsLoadsInFlight() {
    FriendIdentityProjectionViewModel projection;
    QSignalSpy settled(&projection, &FriendIdentityProjectionViewModel::contactsSnapshotRequestsSettled);
    {
      // The scope begins a load when it is created and ends it when it is destroyed; the inner
      // block exists to set that moment.
      ContactsSnapshotRequestScope bootstrap(&projection);
      const quint64 reload = projection.beginContactsSnapshotRequest();
      // The newer reload makes the scope's load stale, but a stale load still counts as in flight.
      QVERIFY(!bootstrap.isCurrent());
      projection.endContactsSnapshotRequest(reload);
      // Two loads were running and one has ended, so settled must not be emitted yet.
      QVERIFY(projection.hasContactsSnapshotRequestInFlight());
      QCOMPARE(settled.count(), 0);
    }
    QVERIFY(!projection.hasContactsSnapshotRequestInFlight());
    // Leaving the block ended the last load, which emits settled once, not once per load.
    QCOMPARE(settled.count(), 1);
  }
};

QTEST_GUILESS_MAIN(FriendIdentityProjectionTest)
#include "tst_friend_identity_projection.moc"
