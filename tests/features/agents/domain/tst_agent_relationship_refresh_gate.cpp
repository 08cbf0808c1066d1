/*
 * Checks the rules that keep a list of agent relationships current and readable. The refresh gate
 * decides whether an incoming signal calls for a reload; it remembers event ids and the revision
 * known for each relationship, so within its tests every call depends on the ones before it. The
 * other cases need no such history: the order of messages, names filled in from the friend list,
 * and the texts shown once a relationship has ended.
 */
#include <QtTest>
#include <algorithm>

#include "features/agents/domain/relationships/agent_relationship.h"
#include "features/agents/domain/relationships/agent_relationship_enrichment.h"
#include "features/agents/domain/relationships/agent_relationship_refresh_gate.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// Active by default because the tests that need an ended relationship change the status
// themselves.
AgentRelationship relationship(const QString& id, qint64 revision,
                               AgentRelationshipType type = AgentRelationshipType::friend_,
                               std::optional<QString> conversationId = std::nullopt) {
  AgentRelationship r;
  r.relationshipId = id;
  r.revision = revision;
  r.type = type;
  r.status = AgentRelationshipStatus::active;
  r.conversationId = std::move(conversationId);
  return r;
}

// An unset revision builds an update that names a relationship but does not say how new it is.
AgentRelationshipRefreshSignal update(const QString& eventId, const QString& relationshipId,
                                      std::optional<qint64> revision, const QString& agentId = u"a1"_s) {
  AgentRelationshipRefreshSignal signal;
  signal.kind = AgentRelationshipRefreshKind::relationshipUpdated;
  signal.eventId = eventId;
  signal.agentId = agentId;
  signal.relationshipId = relationshipId;
  signal.revision = revision;
  return signal;
}

// The event id is the same for each notice. The tests can reuse it because notices are not checked
// against the ids already seen.
AgentRelationshipRefreshSignal notice(std::optional<QString> agentId, std::optional<QString> conversationId) {
  AgentRelationshipRefreshSignal signal;
  signal.kind = AgentRelationshipRefreshKind::relevantSystemNotice;
  signal.eventId = u"n1"_s;
  signal.agentId = std::move(agentId);
  signal.conversationId = std::move(conversationId);
  return signal;
}

AgentRelationshipMessage message(const QString& id, const QString& createdAt) {
  AgentRelationshipMessage m;
  m.id = id;
  m.createdAt = createdAt;
  return m;
}

}  // namespace

class AgentRelationshipRefreshGateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void updatesRefreshOncePerEventAndNewerRevision() {
    const QList<AgentRelationship> listed{relationship(u"r1"_s, 5)};
    // The gate learns revision 5 for r1 from the list, and its padded agent id has to match
    // signals that carry "a1".
    AgentRelationshipRefreshGate gate(u" a1 "_s, listed);
    // 6 is newer than 5, so the list is reloaded, and 6 is the revision known from here on.
    QVERIFY(gate.shouldRefresh(update(u"e1"_s, u"r1"_s, 6), listed));
    QVERIFY(!gate.shouldRefresh(update(u"e1"_s, u"r1"_s, 7), listed));  // the same event twice
    QVERIFY(!gate.shouldRefresh(update(u"e2"_s, u"r1"_s, 6), listed));  // equal revision, id recorded
    // e1 and e2 are counted: an update takes its place even when its revision is too old to cause
    // a refresh.
    QCOMPARE(gate.seenEventCount(), 2);
    QVERIFY(!gate.shouldRefresh(update(u"e3"_s, u"r1"_s, 9, u"other"_s), listed));
    QCOMPARE(gate.seenEventCount(), 2);  // another agent takes no place
    // A blank event id cannot be told apart from a repeat, so the update is turned down however
    // high its revision is.
    QVERIFY(!gate.shouldRefresh(update(u" "_s, u"r1"_s, 50), listed));
    // Without a revision nothing shows that the update is newer, so it does not refresh.
    QVERIFY(!gate.shouldRefresh(update(u"e4"_s, u"r1"_s, std::nullopt), listed));
    QVERIFY(gate.shouldRefresh(update(u"e5"_s, u"unknown"_s, 0), listed));  // unknown revision is -1
    QVERIFY(gate.shouldRefresh(AgentRelationshipRefreshSignal::reconnected(), listed));
    // Revisions only rise.
    gate.syncRevisions({relationship(u"r1"_s, 2)});
    // The sync offered 2, but the gate keeps the 6 it learned from e1, so 6 is still not newer.
    // Had the lower value been taken over, this would refresh.
    QVERIFY(!gate.shouldRefresh(update(u"e6"_s, u"r1"_s, 6), listed));
  }

  void seenEventIdsAreBoundedTo200() {
    AgentRelationshipRefreshGate gate(u"a1"_s, {});
    QVERIFY(gate.shouldRefresh(update(u"first"_s, u"r1"_s, 1), {}));
    // These updates have no revision, so they fill the memory of ids without causing a refresh: 1
    // + 199 makes 200.
    for (int i = 0; i < 199; ++i) gate.shouldRefresh(update(QString::number(i), u"x"_s, std::nullopt), {});
    QCOMPARE(gate.seenEventCount(), 200);
    // Revision 2 is newer than the known 1, so the remembered id is the only thing that stops this
    // one.
    QVERIFY(!gate.shouldRefresh(update(u"first"_s, u"r1"_s, 2), {}));  // still remembered
    gate.shouldRefresh(update(u"one-more"_s, u"x"_s, std::nullopt), {});
    QCOMPARE(gate.seenEventCount(), 200);
    // The oldest id by arrival is the one dropped. Being asked about again above did not renew the
    // place of "first", or it would still be known here.
    QVERIFY(gate.shouldRefresh(update(u"first"_s, u"r1"_s, 2), {}));  // forgotten: refreshes again
  }

  void noticesMatchTheAgentOrAListedConversation() {
    // The conversation id is padded in the list, while the notice below carries a clean "c1" and
    // must still match.
    const QList<AgentRelationship> listed{relationship(u"g1"_s, 1, AgentRelationshipType::group, u" c1 "_s)};
    AgentRelationshipRefreshGate gate(u"a1"_s, listed);
    QVERIFY(gate.shouldRefresh(notice(u"a1"_s, std::nullopt), listed));
    QVERIFY(!gate.shouldRefresh(notice(u"a2"_s, u"c1"_s), listed));  // an agent id decides alone
    QVERIFY(gate.shouldRefresh(notice(std::nullopt, u"c1"_s), listed));
    // A blank agent id counts as absent, so the conversation decides, and c2 is not in the list.
    QVERIFY(!gate.shouldRefresh(notice(u" "_s, u"c2"_s), listed));
    QVERIFY(!gate.shouldRefresh(notice(std::nullopt, std::nullopt), listed));
    // Notices leave no trace in the memory of ids, so they cannot push out the ids of updates.
    QCOMPARE(gate.seenEventCount(), 0);
  }

  // Parsable and unparsable times mixed: the order is a strict weak ordering, so sorting is well defined.
  void historyOrderIsAStrictWeakOrdering() {
    QList<AgentRelationshipMessage> messages{
        message(u"b"_s, u"2024-05-01T10:00:00+02:00"_s),  // 08:00Z
        message(u"c"_s, u"zzz"_s),
        message(u"a"_s, u"2024-05-01T09:00:00Z"_s),
        message(u"d"_s, u""_s),
        message(u"e"_s, u"2024-05-01T08:00:00Z"_s),
        message(u"f"_s, u"abc"_s),
    };
    // Tries every pair and triple: no message comes before itself, no two come before each other,
    // and the order carries over from x to y to z. std::sort has undefined behaviour with a
    // comparison that breaks these rules.
    for (const auto& x : messages) {
      QVERIFY(!agentRelationshipMessageLess(x, x));
      for (const auto& y : messages) {
        if (agentRelationshipMessageLess(x, y)) QVERIFY(!agentRelationshipMessageLess(y, x));
        for (const auto& z : messages) {
          if (agentRelationshipMessageLess(x, y) && agentRelationshipMessageLess(y, z)) {
            QVERIFY(agentRelationshipMessageLess(x, z));
          }
        }
      }
    }
    std::sort(messages.begin(), messages.end(), agentRelationshipMessageLess);
    QStringList ids;
    for (const auto& m : messages) ids.append(m.id);
    // Times are compared as instants: b and e are both 08:00Z and come out by id, then a at
    // 09:00Z. Unparsable times follow in text order: empty, "abc", "zzz".
    QCOMPARE(ids, (QStringList{u"b"_s, u"e"_s, u"a"_s, u"d"_s, u"f"_s, u"c"_s}));
  }

  void friendIdentitiesSkipAmbiguousIdsAndBlankValues() {
    // Three entries share u2 once trimmed, so that id names nobody for certain and is left out;
    // the third entry must not bring it back. That leaves u1 and u3 in the index.
    const AgentRelationshipFriendIdentityResolver resolver({{u" u1 "_s, u"小周"_s, u"https://a/1.png"_s, u"zhou"_s},
                                                            {u"u2"_s, u"甲"_s, {}, {}},
                                                            {u"u2 "_s, u"乙"_s, {}, {}},
                                                            {u"u2"_s, u"丙"_s, {}, {}},
                                                            {u"u3"_s, u"  "_s, u"https://a/3.png"_s, u"acc3"_s}});
    QCOMPARE(resolver.index().size(), 2);
    AgentRelationship friend1 = relationship(u"r1"_s, 1);
    friend1.targetUserId = u"u1"_s;
    friend1.name = u"server"_s;
    QCOMPARE(resolver.resolve(friend1).name, u"小周"_s);
    QCOMPARE(resolver.resolve(friend1).account, u"zhou"_s);
    AgentRelationship ambiguous = friend1;
    ambiguous.targetUserId = u"u2"_s;
    // No match leaves the relationship as it was, with the server's name still in place.
    QCOMPARE(resolver.resolve(ambiguous), ambiguous);
    AgentRelationship blankName = friend1;
    blankName.targetUserId = u"u3"_s;
    // Each value is judged on its own: the blank name is passed over, but the avatar of the same
    // entry is used.
    QCOMPARE(resolver.resolve(blankName).name, u"server"_s);
    QCOMPARE(resolver.resolve(blankName).avatarUrl, u"https://a/3.png"_s);
    AgentRelationship ended = friend1;
    ended.status = AgentRelationshipStatus::invalid;
    // u1 is a known friend, but an ended relationship keeps the name the server gave it.
    QCOMPARE(resolver.resolve(ended).name, u"server"_s);
  }

  void derivedTexts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("notice");
    // Stands for "no reason given"; the test then leaves invalidReason unset instead of casting
    // this number.
    const int none = -1;
    // Carries a group reason on purpose: for a friend the texts do not depend on the reason.
    QTest::newRow("friend") << 0 << int(AgentRelationshipInvalidReason::groupLeft) << u"好友已解除"_s
                            << u"好友关系已解除，仅可查看历史记录"_s;
    QTest::newRow("removed") << 1 << int(AgentRelationshipInvalidReason::externalRemoved) << u"已被移出群聊"_s
                             << u"已被移出群聊，仅可查看历史记录"_s;
    QTest::newRow("left") << 1 << int(AgentRelationshipInvalidReason::groupLeft) << u"已退出群聊"_s
                          << u"已退出群聊，仅可查看历史记录"_s;
    QTest::newRow("disbanded") << 1 << int(AgentRelationshipInvalidReason::groupDisbanded) << u"群聊已解散"_s
                               << u"群聊已解散，仅可查看历史记录"_s;
    QTest::newRow("no reason") << 1 << none << u"关系已失效"_s << u"群聊关系已失效，仅可查看历史记录"_s;
  }
  void derivedTexts() {
    QFETCH(int, type);
    QFETCH(int, reason);
    QFETCH(QString, label);
    QFETCH(QString, notice);
    AgentRelationship r = relationship(u"r"_s, 1, AgentRelationshipType(type));
    // While the relationship is active there is neither a label nor a notice; both appear only
    // once the status changes below.
    QCOMPARE(r.invalidLabel(), QString());
    QVERIFY(!r.historyReadOnlyNotice());
    r.status = AgentRelationshipStatus::invalid;
    if (reason >= 0) r.invalidReason = AgentRelationshipInvalidReason(reason);
    QCOMPARE(r.invalidLabel(), label);
    QCOMPARE(r.historyReadOnlyNotice(), notice);
  }
};

QTEST_GUILESS_MAIN(AgentRelationshipRefreshGateTest)
#include "tst_agent_relationship_refresh_gate.moc"
