/*
 * Checks the rules behind a group chat's member screens: which removal a member cell offers, how
 * the member grid folds, which contacts can be added, and who can be mentioned. The rules are
 * called directly with hand-built members, contacts and groups, so no window is needed. Small
 * builders in the unnamed namespace fill the fields that the checks depend on. The first two
 * checks are table-driven: a _data slot lists the rows, and the slot of the same name runs once
 * for each row.
 */
#include <QtTest>

#include "features/chat/domain/groups/group_member_rules.h"

using namespace tovan;
using namespace Qt::StringLiterals;

// QtTest columns hold their values by meta type, so the struct has to be declared before addColumn
// and QFETCH can use it. The macro specialises a Qt template and must therefore stand outside any
// namespace.
Q_DECLARE_METATYPE(tovan::ChatConversationMember)

namespace {

ChatConversationMember user(const QString& id, const QString& name = QString(), bool owner = false) {
  ChatConversationMember m;
  m.memberType = u"user"_s;
  m.userId = id;
  m.displayName = name;
  m.isOwner = owner;
  return m;
}

// The id goes into agentConnectionId and userId stays unset; existingGroupMemberIds has to find a2
// there in candidates().
ChatConversationMember agent(const QString& id, const QString& name = QString(), const QString& source = QString()) {
  ChatConversationMember m;
  m.memberType = u"agent"_s;
  m.agentConnectionId = id;
  m.displayName = name;
  m.source = source;
  return m;
}

Friend friendOf(const QString& id, const QString& name, const QString& remark = QString()) {
  Friend::Init init;
  init.id = id;
  init.name = name;
  init.remark = remark;
  init.email = id + u"@x.cn"_s;
  return Friend(init);
}

// Source and subtitle are fixed, and candidates() expects them joined as "openclaw · 在线".
AgentConfig agentConfig(const QString& id, const QString& name, const QString& remark = QString()) {
  AgentConfig::Init init;
  init.id = id;
  init.name = name;
  init.remark = remark;
  init.source = u"openclaw"_s;
  init.subtitle = u"在线"_s;
  return AgentConfig(init);
}

}  // namespace

class GroupMemberRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Which removal a cell offers, by viewer role and member.
  void memberOperation_data() {
    QTest::addColumn<bool>("canManage");
    QTest::addColumn<ChatConversationMember>("member");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("success");
    // An empty title means that the cell offers no removal at all.
    QTest::newRow("owner, himself") << true << user(u"me"_s, u"我"_s, true) << QString() << QString();
    QTest::newRow("owner, another owner") << true << user(u"u2"_s, u"阿二"_s, true) << QString() << QString();
    QTest::newRow("owner, a user") << true << user(u"u3"_s, u"小三"_s) << u"移除成员？"_s << u"已移除 小三"_s;
    QTest::newRow("owner, an agent") << true << agent(u"a9"_s, u"助手"_s) << u"移除智能体？"_s << u"已移除 助手"_s;
    QTest::newRow("member, himself") << false << user(u"me"_s, u"我"_s) << u"退出群聊？"_s << u"已退出群聊"_s;
    // a1 is the one id passed in as the viewer's own agent, so a plain member may take it out. The
    // a9 of the next row is not in that list and gets no operation.
    QTest::newRow("member, own agent") << false << agent(u"a1"_s, u"我的助手"_s) << u"智能体退出群聊？"_s
                                       << u"已让 我的助手 退出群聊"_s;
    QTest::newRow("member, other agent") << false << agent(u"a9"_s, u"别人的"_s) << QString() << QString();
    QTest::newRow("member, other user") << false << user(u"u3"_s, u"小三"_s) << QString() << QString();
    // Managing rights do not help here: an id of two spaces trims to nothing, which leaves no
    // member to target.
    QTest::newRow("blank id") << true << user(u"  "_s, u"无名"_s) << QString() << QString();
  }
  void memberOperation() {
    QFETCH(bool, canManage);
    QFETCH(ChatConversationMember, member);
    QFETCH(QString, title);
    QFETCH(QString, success);
    // The viewer's id is padded on purpose: it must still equal the member id "me", or the rows
    // for himself would fail.
    const auto operation = GroupMemberOperation::forMember(canManage, u" me "_s, member, {u"a1"_s});
    QCOMPARE(operation.has_value(), !title.isEmpty());
    // A mismatch has already ended the test at the comparison above, so a missing operation here
    // is what the row expects.
    if (!operation) return;
    QCOMPARE(operation->title, title);
    QCOMPARE(operation->successToast, success);
    QCOMPARE(operation->targetMemberId, member.memberId().trimmed());
  }

  void gridFold_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("canAdd");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<int>("visible");
    QTest::addColumn<bool>("more");
    // The folded grid has room for eight cells and the add tile takes one of them. Seven members
    // and the tile just fit; eight members and the tile would make nine, so one member is hidden
    // and the more button appears. Without the tile, eight members fit and the ninth is hidden.
    QTest::newRow("7 + add tile") << 7 << true << false << 7 << false;
    QTest::newRow("8 + add tile") << 8 << true << false << 7 << true;
    QTest::newRow("8 + add tile, expanded") << 8 << true << true << 8 << false;
    QTest::newRow("8 disbanded") << 8 << false << false << 8 << false;
    QTest::newRow("9 disbanded") << 9 << false << false << 8 << true;
  }
  void gridFold() {
    QFETCH(int, members);
    QFETCH(bool, canAdd);
    QFETCH(bool, expanded);
    const GroupMemberGridFold fold = GroupMemberGridFold::of(members, canAdd, expanded);
    // QTEST fetches the named column of the current row itself, so "visible" and "more" need no
    // QFETCH. The cast makes the type match the int column.
    QTEST(int(fold.visibleMembers), "visible");
    QTEST(fold.showsMoreButton, "more");
  }

  void memberAvatarFallsBackForAgentsOnly() {
    ChatConversationMember withOwn = agent(u"a1"_s);
    withOwn.avatarUrl = u" https://x/own.png "_s;
    // The member's own picture wins over the one known for a1, and its padding is trimmed off.
    QCOMPARE(resolveGroupMemberAvatarUrl({{u"a1"_s, u"https://x/known.png"_s}}, withOwn), u"https://x/own.png"_s);
    QCOMPARE(resolveGroupMemberAvatarUrl({{u"a1"_s, u"https://x/known.png"_s}}, agent(u"a1"_s)),
             u"https://x/known.png"_s);
    // With neither an own nor a known picture, the agent's source decides, whatever its letter
    // case.
    QVERIFY(resolveGroupMemberAvatarUrl({}, agent(u"a2"_s, {}, u"claudecode"_s)).contains(u"ClaudeCode"_s));
    // The map does hold an entry for u1, but a user does not draw on it and ends up with an empty
    // string.
    QCOMPARE(resolveGroupMemberAvatarUrl({{u"u1"_s, u"https://x/known.png"_s}}, user(u"u1"_s)), QString());
  }

  // Create-group candidates search names, aliases and subtitles; additions leave members out and offer a
  // non-owner agents only.
  void candidates() {
    GroupContactLists contacts;
    contacts.friends = {friendOf(u"u1"_s, u"Alice"_s, u"小艾"_s), friendOf(u"u2"_s, u"Bob"_s)};
    contacts.ownAgents = {agentConfig(u"a1"_s, u"Helper"_s, u"我的备注"_s)};
    // a1 is listed both as an own agent and as a friend's agent. The candidate lists do not merge
    // the two, hence five entries below and a1 twice in the lists for adding.
    contacts.friendAgents = {agentConfig(u"a2"_s, u"Writer"_s), agentConfig(u"a1"_s, u"Helper"_s)};

    const QList<GroupAddMemberCandidate> all = createGroupCandidates(contacts);
    QCOMPARE(all.size(), 5);
    QCOMPARE(all.at(0).name, u"小艾"_s);
    QVERIFY(all.at(0).matches(u"alice"_s));  // by the name alias
    QVERIFY(all.at(0).matches(u"u1@x"_s));   // by the account line
    QCOMPARE(all.at(2).name, u"我的备注"_s);
    QVERIFY(all.at(2).matches(u"help"_s));  // contact name is the remark; the agent's name still finds it
    QCOMPARE(all.at(2).subtitle, u"openclaw · 在线"_s);
    QVERIFY(!all.at(1).matches(u"zzz"_s));

    // Three sources flow into one set: the ids of current members, the extra id " u9 " after
    // trimming, and the viewer himself.
    const QSet<QString> existing = existingGroupMemberIds({user(u"u2"_s), agent(u"a2"_s)}, {u" u9 "_s}, u"me"_s);
    QCOMPARE(existing, (QSet<QString>{u"u2"_s, u"a2"_s, u"u9"_s, u"me"_s}));
    QStringList ownerIds;
    for (const auto& c : groupAddMemberCandidates(contacts, true, existing)) ownerIds << c.id;
    // Of u1, u2, a1, a2 and a1, the existing members u2 and a2 drop out. A non-owner loses u1 as
    // well, being a friend and not an agent.
    QCOMPARE(ownerIds, (QStringList{u"u1"_s, u"a1"_s, u"a1"_s}));
    QStringList memberIds;
    for (const auto& c : groupAddMemberCandidates(contacts, false, existing)) memberIds << c.id;
    QCOMPARE(memberIds, (QStringList{u"a1"_s, u"a1"_s}));

    // The result follows the order of the contacts, so u1 comes before u2 although the selection
    // names u2 first. The id x belongs to no contact and is dropped.
    const GroupMemberSelection split = splitGroupMemberSelection(contacts, {u"a2"_s, u"u2"_s, u"x"_s, u"u1"_s});
    QCOMPARE(split.userIds, (QStringList{u"u1"_s, u"u2"_s}));
    QCOMPARE(split.agentIds, (QStringList{u"a2"_s}));
  }

  void initialSummaryFallsBackToTheHomeRecord() {
    Conversation conversation(u"local-1"_s, ConversationKind::group);
    conversation.remoteConversationId = u" g1 "_s;
    conversation.title = u"会话标题"_s;
    conversation.unreadCount = 3;
    GroupChat group;
    group.id = u"g1"_s;
    group.isOwner = true;
    group.members = {user(u"me"_s), user(u"u2"_s)};
    const Instant now = Instant::fromMicrosSinceEpoch(1'000'000);

    // This summary is taken before the group gets a title, so its title comes from the
    // conversation, while members and ownership come from the group. The padded remote id " g1 "
    // comes out as g1.
    const DmConversationSummary fromGroup = groupProfileInitialSummary(conversation, &group, std::nullopt, now);
    QCOMPARE(fromGroup.conversationId(), u"g1"_s);
    QCOMPARE(fromGroup.type(), u"group"_s);
    QVERIFY(fromGroup.isOwner());
    QCOMPARE(fromGroup.members().size(), 2);
    QCOMPARE(fromGroup.title(), u"会话标题"_s);  // the group's title is blank
    group.title = u"群名"_s;
    QCOMPARE(groupProfileInitialSummary(conversation, &group, std::nullopt, now).title(), u"群名"_s);
    QCOMPARE(fromGroup.unreadCount(), 3);

    const DmConversationSummary noGroup = groupProfileInitialSummary(conversation, nullptr, std::nullopt, now);
    QCOMPARE(noGroup.title(), u"会话标题"_s);
    // Ownership is known from the group record alone; without one the viewer is not treated as
    // owner.
    QVERIFY(!noGroup.isOwner());

    DmConversationSummary::Fields stored;
    stored.conversationId = u"g1"_s;
    stored.title = u"服务器"_s;
    // A stored summary outranks both the group's title, set to 群名 by now, and the conversation's.
    QCOMPARE(groupProfileInitialSummary(conversation, &group, DmConversationSummary(stored), now).title(), u"服务器"_s);
  }

  // Who can be mentioned and how the search finds them.
  void mentionCandidates() {
    ChatConversationMember friendWithRemark = user(u"u1"_s, u"Ann"_s);
    ChatConversationMember bare = user(u"u2"_s);
    ChatConversationMember odd = user(u"u3"_s, u"Odd"_s);
    odd.memberType = u"bot"_s;
    const QList<ChatConversationMember> members{user(u"me"_s, u"我"_s),
                                                friendWithRemark,
                                                bare,
                                                odd,
                                                agent(u" "_s, u"无id"_s),
                                                agent(u"a1"_s, u"Helper"_s, u"Hermes"_s)};
    // The map gives u1 the name 小安, which replaces Ann in the mention text. The viewer, the member
    // of type "bot" and the agent with a blank id are left out, and u2, having no name, is shown
    // by its id.
    const auto candidates = groupMentionCandidates(members, u"me"_s, {{u"u1"_s, u"小安"_s}});
    QStringList names;
    for (const auto& c : candidates) names << c.target.displayText;
    QCOMPARE(names, (QStringList{u"@小安"_s, u"@u2"_s, u"@Helper"_s}));
    QCOMPARE(candidates.at(2).target.targetType, u"agent"_s);
    QVERIFY(candidates.at(2).isAgent());

    // A query of blanks counts as no query and keeps all three; the searches below ignore letter
    // case.
    QCOMPARE(filterGroupMentionCandidates(candidates, u"   "_s).size(), 3);
    QCOMPARE(filterGroupMentionCandidates(candidates, u"ANN"_s).size(), 1);     // display name
    QCOMPARE(filterGroupMentionCandidates(candidates, u"hermes"_s).size(), 1);  // source
    QCOMPARE(filterGroupMentionCandidates(candidates, u"A1"_s).size(), 1);      // id
  }
};

QTEST_GUILESS_MAIN(GroupMemberRulesTest)
#include "tst_group_member_rules.moc"
