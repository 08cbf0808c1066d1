/*
 * Checks how a relationship card gets its permission relationship id and its overridden flag:
 * friend cards from a list of visitors, group cards from a list of group metadata. The resolvers
 * reach the card through two free functions, one that reads its facts and one that builds a
 * changed copy. Each copy raises a counter in the card, so the tests can tell an untouched card
 * from one rebuilt with equal values. The tables cover matching, trimming, ambiguity and inactive
 * cards, and a separate test runs the enrichment twice.
 */
#include <QtTest>

#include "features/agents/presentation/providers/agent_friend_permission_resolver.h"
#include "features/agents/presentation/providers/agent_relationship_permission_metadata_resolver.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// A relationship card as the relationship list holds it, with the two hooks the resolvers use.
struct Card {
  QString name = u"卡片"_s;
  bool isFriend = true;
  bool active = true;
  std::optional<QString> targetUserId;
  std::optional<QString> conversationId;
  std::optional<QString> permissionRelationshipId;
  bool overridden = false;
  // Carried over from card to copy, so it holds the length of the copy chain: 0 means the resolver
  // handed back the card as it was, 1 that it was rebuilt once.
  int copies = 0;
};

// The braces fill the facts by position, so this order must follow the field order of the facts
// type. Swapping two of the optional strings would still compile.
AgentRelationshipPermissionFacts agentPermissionFacts(const Card& card) {
  return {card.isFriend,  card.active, card.targetUserId, card.conversationId, card.permissionRelationshipId,
          card.overridden};
}

// Works on a copy and leaves the argument alone. The id is replaced even when the new one is
// empty, so a caller that wants to keep the id must pass it in again.
Card withAgentPermission(const Card& card, std::optional<QString> id, bool overridden) {
  Card copy = card;
  copy.permissionRelationshipId = std::move(id);
  copy.overridden = overridden;
  ++copy.copies;
  return copy;
}

Card friendCard(std::optional<QString> user, std::optional<QString> id = std::nullopt, bool overridden = false) {
  Card card;
  card.targetUserId = std::move(user);
  card.permissionRelationshipId = std::move(id);
  card.overridden = overridden;
  return card;
}

// Leaves the target user empty and clears the friend flag, so the visitor list has nothing to
// match and the group list decides.
Card groupCard(std::optional<QString> conversation, bool active = true) {
  Card card;
  card.isFriend = false;
  card.active = active;
  card.conversationId = std::move(conversation);
  return card;
}

}  // namespace

// Registers Card as a metatype, the form in which addColumn and QFETCH carry table values. The
// macro has to stand outside any namespace, hence its place here.
Q_DECLARE_METATYPE(Card)

class AgentPermissionResolversTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void friendResolution_data() {
    QTest::addColumn<Card>("card");
    QTest::addColumn<QList<AgentFriendPermissionVisitor>>("visitors");
    QTest::addColumn<std::optional<QString>>("id");
    QTest::addColumn<bool>("overridden");
    // The blanks are deliberate: " u1 " must still match the card's "u1", and " req-1 " must come
    // out as "req-1", so both visitor fields are compared and returned trimmed.
    const QList<AgentFriendPermissionVisitor> one{{u" u1 "_s, u" req-1 "_s, true}};
    QTest::newRow("visitor gives id and flag")
        << friendCard(u"u1"_s) << one << std::optional<QString>(u"req-1"_s) << true;
    // Id and flag are settled separately. The card keeps "own" and does not take "req-1", yet it
    // still takes the flag true from the matching visitor.
    QTest::newRow("own id wins over the visitor's")
        << friendCard(u"u1"_s, u"own"_s) << one << std::optional<QString>(u"own"_s) << true;
    QTest::newRow("own id trimmed") << friendCard(u"u9"_s, u" own "_s) << one << std::optional<QString>(u"own"_s)
                                    << false;
    // With two candidates for u1 neither is chosen, not even the first: the id stays empty and the
    // flag stays false although both visitors say true.
    QTest::newRow("two visitors of one user match nothing")
        << friendCard(u"u1"_s) << QList<AgentFriendPermissionVisitor>{{u"u1"_s, u"a"_s, true}, {u"u1"_s, u"b"_s, true}}
        << std::optional<QString>() << false;
    // The visitor supplies id "a" but its false does not clear the card's true; a match can raise
    // the flag and not lower it.
    QTest::newRow("true flag stays true")
        << friendCard(u"u1"_s, std::nullopt, true) << QList<AgentFriendPermissionVisitor>{{u"u1"_s, u"a"_s, false}}
        << std::optional<QString>(u"a"_s) << true;
    QTest::newRow("blank request id gives none")
        << friendCard(u"u1"_s) << QList<AgentFriendPermissionVisitor>{{u"u1"_s, u"  "_s, false}}
        << std::optional<QString>() << false;
    QTest::newRow("no target user") << friendCard(std::nullopt) << one << std::optional<QString>() << false;
    // The visitor for u1 would match and say true. Since the card is inactive the match is
    // skipped, but " k " is still trimmed to "k".
    Card inactive = friendCard(u"u1"_s, u" k "_s);
    inactive.active = false;
    QTest::newRow("inactive friend only trims its id") << inactive << one << std::optional<QString>(u"k"_s) << false;
  }
  void friendResolution() {
    QFETCH(Card, card);
    QFETCH(QList<AgentFriendPermissionVisitor>, visitors);
    QFETCH(std::optional<QString>, id);
    QFETCH(bool, overridden);
    const AgentFriendPermissionResolution resolution =
        AgentFriendPermissionResolver::resolve(agentPermissionFacts(card), visitors);
    QCOMPARE(resolution.permissionRelationshipId, id);
    QCOMPARE(resolution.overridden, overridden);
  }

  void groupMetadata_data() {
    QTest::addColumn<Card>("card");
    QTest::addColumn<QList<AgentGroupPermissionMetadata>>("groups");
    QTest::addColumn<bool>("overridden");
    QTest::addColumn<bool>("copied");
    // Both sides carry blanks, " c1 " on the card and " c1" in the metadata, and they still match
    // after trimming. The flag goes from false to true, so one copy is made.
    QTest::newRow("single match gives its flag")
        << groupCard(u" c1 "_s) << QList<AgentGroupPermissionMetadata>{{u" c1"_s, true}} << true << true;
    // Both entries say true, yet an ambiguous match counts as none. The card already holds false,
    // so nothing differs and no copy is made.
    QTest::newRow("two matches give false")
        << groupCard(u"c1"_s) << QList<AgentGroupPermissionMetadata>{{u"c1"_s, true}, {u"c1"_s, true}} << false
        << false;
    QTest::newRow("no conversation stays")
        << groupCard(std::nullopt) << QList<AgentGroupPermissionMetadata>{{u""_s, true}} << false << false;
    QTest::newRow("inactive stays") << groupCard(u"c1"_s, false) << QList<AgentGroupPermissionMetadata>{{u"c1"_s, true}}
                                    << false << false;
  }
  void groupMetadata() {
    QFETCH(Card, card);
    QFETCH(QList<AgentGroupPermissionMetadata>, groups);
    QFETCH(bool, overridden);
    QFETCH(bool, copied);
    // The blanks would expose any trimming: a friend card's id is trimmed, while a group card must
    // keep this text exactly.
    card.permissionRelationshipId = u" keep "_s;
    const Card result = AgentRelationshipPermissionMetadataResolver::enrich(groups, card, {});
    QCOMPARE(result.overridden, overridden);
    QCOMPARE(result.copies, copied ? 1 : 0);
    // A group's permission relationship id is never changed.
    QCOMPARE(result.permissionRelationshipId, u" keep "_s);
  }

  // Enrichment has to be idempotent. The first pass copies the card to take "req-1" and the flag;
  // the second finds both already in place and returns the card uncopied, so the counter stays at
  // 1.
  void enrichingTwiceChangesNothingTheSecondTime() {
    const QList<AgentFriendPermissionVisitor> visitors{{u"u1"_s, u"req-1"_s, true}};
    const Card first = AgentRelationshipPermissionMetadataResolver::enrich({}, friendCard(u"u1"_s), visitors);
    QCOMPARE(first.copies, 1);
    QCOMPARE(first.permissionRelationshipId, u"req-1"_s);
    // Goes straight to the friend resolver, while the first pass went through the combined one, so
    // the two entry points must agree on the result.
    const Card second = AgentFriendPermissionResolver::enrich(first, visitors);
    QCOMPARE(second.copies, 1);
    QCOMPARE(second.name, first.name);
  }

  void visitorsAndGroupsFromTheDetail() {
    AgentVisitorSummary visitor;
    visitor.userId = u"u1"_s;
    visitor.requestId = u"req-1"_s;
    visitor.isOverridden = true;
    const AgentFriendPermissionVisitor made = AgentFriendPermissionVisitor::fromSummary(visitor);
    QCOMPARE(made.requestId, u"req-1"_s);
    QVERIFY(made.overridden);
    AgentGroupSummary group;
    group.conversationId = u"c1"_s;
    QCOMPARE(AgentGroupPermissionMetadata::fromSummary(group).conversationId, u"c1"_s);
  }
};

// Runs with a core application and no GUI, which is enough because no widget is created. The moc
// include below is needed since the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(AgentPermissionResolversTest)
#include "tst_agent_permission_resolvers.moc"
