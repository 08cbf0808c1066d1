/*
 * Checks who a chat sender is, whether that sender is still in the group, and where the profile
 * dialog goes. ChatSenderProfileResolver turns one Input of contacts, members, metadata and
 * fallbacks into a profile whose action says what can be done with the sender.
 * ChatSenderGroupMembershipViewModel takes such a profile and a loader coroutine and reports a
 * status. The surface rules are plain arithmetic on window and anchor sizes. The helpers build
 * contacts with distinct sources and names, so a result shows which record it was taken from.
 */
#include <QtTest>
#include <stdexcept>

#include "features/chat/domain/profiles/chat_sender_group_membership_view_model.h"
#include "features/chat/domain/profiles/chat_sender_profile_resolver.h"
#include "features/chat/domain/profiles/chat_sender_profile_surface_rules.h"
#include "task_runner.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// Source is Codex here and Hermes for group members, so a profile's source tells a contact from a
// member.
AgentConfig agent(const QString& id, const QString& name, const QString& remark = QString(),
                  const QString& avatar = QString()) {
  AgentConfig::Init init;
  init.id = id;
  init.name = name;
  init.remark = remark;
  init.source = u"Codex"_s;
  init.avatarUrl = avatar;
  return AgentConfig(init);
}

Friend friendContact(const QString& id, const QString& name) {
  Friend::Init init;
  init.id = id;
  init.name = name;
  init.account = name + u"@example.com"_s;
  init.avatarUrl = u"https://img/"_s + id;
  return Friend(init);
}

ChatConversationMember agentMember(const QString& id, const QString& name, const QString& owner = QString()) {
  ChatConversationMember member;
  member.memberType = u"agent"_s;
  member.agentConnectionId = id;
  member.displayName = name;
  member.source = u"Hermes"_s;
  member.avatarUrl = u"https://img/member-"_s + id;
  // The owner stays unset instead of becoming an empty string, so a member without an owner can be
  // told from one with a blank owner.
  if (!owner.isEmpty()) member.ownerUserId = owner;
  return member;
}

// Builds the nested shape that sender metadata has, for example a "user" object holding id and
// phone.
JsonObject subMap(const QString& key, const QList<std::pair<QString, QString>>& values) {
  JsonObject inner;
  for (const auto& [k, v] : values) inner.insert(k, JsonValue(v));
  JsonObject outer;
  outer.insert(key, JsonValue(inner));
  return outer;
}

// The summary is taken by value, so the coroutine owns its copy and does not depend on the
// caller's variable.
QCoro::Task<std::optional<DmConversationSummary>> answer(std::optional<DmConversationSummary> summary) {
  co_return summary;
}

QCoro::Task<std::optional<DmConversationSummary>> failure() {
  throw std::runtime_error("offline");
  // Not reached, but co_return is what makes this function a coroutine. Without it the exception
  // would be thrown at the call, instead of being kept in the task until that is awaited.
  co_return std::nullopt;
}

ChatSenderProfileResolver::Input baseInput() {
  ChatSenderProfileResolver::Input input;
  input.ownAgents = {agent(u"a-own"_s, u"Helper"_s, u"我的助手"_s)};
  input.friendAgents = {agent(u"a-friend"_s, u"Scout"_s)};
  // The second friend deliberately has the current user's id, so a lookup that tried friends first
  // would return the wrong name.
  input.friends = {friendContact(u"u-friend"_s, u"Bob"_s), friendContact(u"u-me"_s, u"Same id as me"_s)};
  input.currentUser.id = u"u-me"_s;
  input.currentUser.displayName = u"Me"_s;
  input.currentUser.account = u"me@example.com"_s;
  return input;
}

}  // namespace

class ChatSenderProfilesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void users() {
    ChatSenderProfileResolver::Input input = baseInput();
    // Blanks and capitals in the sender type must not matter.
    input.senderType = u"  User "_s;
    // The signed-in user wins over a friend with the same id.
    input.senderUserId = u"u-me"_s;
    std::optional<ChatSenderProfile> profile = ChatSenderProfileResolver::resolve(input);
    QVERIFY(profile);
    QCOMPARE(int(profile->action), int(ChatSenderProfileAction::openCurrentUserProfile));
    QCOMPARE(profile->name, u"Me"_s);
    QVERIFY(!profile->friendContact);

    input.senderUserId = u"u-friend"_s;
    profile = ChatSenderProfileResolver::resolve(input);
    QCOMPARE(int(profile->action), int(ChatSenderProfileAction::openFriendProfile));
    QVERIFY(profile->friendContact);
    QCOMPARE(profile->subtitle, u"Bob@example.com"_s);

    // A stranger known only from metadata: its id, names and contact line.
    input.senderUserId.reset();
    input.metadata = subMap(u"user"_s, {{u"id"_s, u" u-x "_s}, {u"phone"_s, u"138"_s}, {u"display_name"_s, u"X"_s}});
    input.fallbackDisplayName = u"Fallback"_s;
    profile = ChatSenderProfileResolver::resolve(input);
    QCOMPARE(int(profile->action), int(ChatSenderProfileAction::addFriend));
    QCOMPARE(profile->id, u"u-x"_s);
    QCOMPARE(profile->name, u"X"_s);
    QCOMPARE(profile->subtitle, u"138"_s);
    QVERIFY(profile->source.isEmpty());

    // No names at all: the fallback, then the id; no contact line.
    input.metadata = subMap(u"user"_s, {{u"id"_s, u"u-y"_s}});
    profile = ChatSenderProfileResolver::resolve(input);
    QCOMPARE(profile->name, u"Fallback"_s);
    QCOMPARE(profile->subtitle, QString());
    // With the fallback gone too, the id is the last name left.
    input.fallbackDisplayName.clear();
    QCOMPARE(ChatSenderProfileResolver::resolve(input)->name, u"u-y"_s);

    // Without any id, and for other sender types: none.
    input.metadata.reset();
    QVERIFY(!ChatSenderProfileResolver::resolve(input));
    // The id belongs to a friend, so it is the sender type alone that makes these two lookups give
    // nothing.
    input.senderUserId = u"u-friend"_s;
    input.senderType = u"system"_s;
    QVERIFY(!ChatSenderProfileResolver::resolve(input));
    input.senderType.clear();
    QVERIFY(!ChatSenderProfileResolver::resolve(input));
  }

  void agentsAreKnownByIdOnly_data() {
    QTest::addColumn<QString>("metadataId");
    QTest::addColumn<QString>("metadataName");
    QTest::addColumn<int>("expectedAction");
    QTest::addColumn<QString>("expectedId");
    QTest::addColumn<QString>("expectedName");
    const int chat = int(ChatSenderProfileAction::openAgentChat);
    const int view = int(ChatSenderProfileAction::viewOnly);
    // The remark given by the user replaces the agent's own name, whether or not the metadata
    // carries a name.
    QTest::newRow("own agent by id, remark as name")
        << u"a-own"_s << u"Helper"_s << chat << u"a-own"_s << u"我的助手"_s;
    QTest::newRow("own agent by id only") << u"a-own"_s << QString() << chat << u"a-own"_s << u"我的助手"_s;
    // The metadata says Whatever, but once the id is found the contact's name Scout is used.
    QTest::newRow("friend's agent by id") << u"a-friend"_s << u"Whatever"_s << chat << u"a-friend"_s << u"Scout"_s;
    // A group's agent called like the user's own agent stays a stranger: the member's own name and picture.
    QTest::newRow("same name, other id") << u"a-other"_s << u"helper"_s << view << u"a-other"_s << u"Impostor"_s;
    // Without an id the name serves as the id. That the user owns an agent called Helper must not
    // turn this into a chat action.
    QTest::newRow("name without id") << QString() << u"Helper"_s << view << u"Helper"_s << u"Helper"_s;
  }

  void agentsAreKnownByIdOnly() {
    QFETCH(QString, metadataId);
    QFETCH(QString, metadataName);
    QFETCH(int, expectedAction);
    QFETCH(QString, expectedId);
    QFETCH(QString, expectedName);
    ChatSenderProfileResolver::Input input = baseInput();
    input.senderType = u"agent"_s;
    // The single group member matches the row with id a-other and supplies the name Impostor.
    input.groupMembers = {agentMember(u"a-other"_s, u"Impostor"_s, u"u-stranger"_s)};
    QList<std::pair<QString, QString>> values;
    // Empty columns leave the key out altogether, so those rows test a missing field and not a
    // blank one.
    if (!metadataId.isEmpty()) values.append({u"id"_s, metadataId});
    if (!metadataName.isEmpty()) values.append({u"display_name"_s, metadataName});
    input.metadata = subMap(u"agent"_s, values);
    const std::optional<ChatSenderProfile> profile = ChatSenderProfileResolver::resolve(input);
    QVERIFY(profile);
    QCOMPARE(int(profile->action), expectedAction);
    QCOMPARE(profile->id, expectedId);
    QCOMPARE(profile->name, expectedName);
    QCOMPARE(int(profile->kind), int(ChatSenderProfileKind::agent));
    QVERIFY(profile->subtitle.isEmpty());
    if (expectedAction == int(ChatSenderProfileAction::viewOnly)) {
      // Nothing of the user's agent leaks into a stranger: no contact (online state, chat), not its picture.
      QVERIFY(!profile->agent);
      QVERIFY(!profile->avatarUrl.contains(u"a-own"_s));
    } else {
      // A known agent carries its contact, which must be the one with the matching id, and no
      // owner id.
      QCOMPARE(profile->agent->id, expectedId);
      QVERIFY(!profile->ownerUserId);
    }
  }

  void unknownAgentsAndMemberMatching() {
    ChatSenderProfileResolver::Input input = baseInput();
    input.senderType = u"agent"_s;
    // Nothing known: the generic names, an id equal to the name, no picture.
    std::optional<ChatSenderProfile> profile = ChatSenderProfileResolver::resolve(input);
    QCOMPARE(profile->name, u"智能体"_s);
    QCOMPARE(profile->source, u"智能体"_s);
    QCOMPARE(profile->id, u"智能体"_s);
    QCOMPARE(profile->avatarUrl, QString());

    // Members: a user member never matches; per member the tests run id, names, picture before the next member.
    ChatConversationMember userMember;
    userMember.userId = u"u-1"_s;
    userMember.displayName = u"Robo"_s;
    ChatConversationMember byPicture = agentMember(u"a-pic"_s, u"Pic"_s, u"owner-1"_s);
    byPicture.avatarUrl = u"https://img/robo"_s;
    ChatConversationMember byName = agentMember(u"a-name"_s, u"ROBO"_s, u"owner-2"_s);
    // The order decides the result. The second member matches by picture and the third by name,
    // ignoring case; since one member is tested fully before the next, the second wins. Trying
    // names across the whole list first would give a-name.
    input.groupMembers = {userMember, byPicture, byName};
    input.fallbackDisplayName = u"robo"_s;
    input.fallbackAvatarUrl = u"https://img/robo"_s;
    profile = ChatSenderProfileResolver::resolve(input);
    QCOMPARE(profile->id, u"a-pic"_s);
    // Name, source and owner come from the matched member, and the fallback robo only served to
    // search for it.
    QCOMPARE(profile->name, u"Pic"_s);
    QCOMPARE(profile->source, u"Hermes"_s);
    QCOMPARE(profile->ownerUserId.value_or(QString()), u"owner-1"_s);
    QCOMPARE(int(profile->action), int(ChatSenderProfileAction::viewOnly));
  }

  void membership_data() {
    QTest::addColumn<bool>("agentSender");
    QTest::addColumn<QString>("summaryType");
    QTest::addColumn<int>("memberSet");
    QTest::addColumn<int>("expected");
    const int in = int(ChatSenderGroupMembershipStatus::inGroup);
    const int gone = int(ChatSenderGroupMembershipStatus::departed);
    const int unknown = int(ChatSenderGroupMembershipStatus::unknown);
    // memberSet: 0 none, 1 the sender as a user, 2 the sender's id as an agent, 3 someone else.
    QTest::newRow("user member") << false << u"group"_s << 1 << in;
    // The ids are equal but the kinds differ, which counts as having left. The type " Group " is
    // still read as a group.
    QTest::newRow("user listed only as agent") << false << u" Group "_s << 2 << gone;
    QTest::newRow("agent listed only as user") << true << u"group"_s << 1 << gone;
    QTest::newRow("agent member") << true << u"group"_s << 2 << in;
    QTest::newRow("left the group") << false << u"group"_s << 3 << gone;
    // An empty list says nothing about who is in the group, so the answer is unknown and not
    // departed.
    QTest::newRow("empty member list") << false << u"group"_s << 0 << unknown;
    // The sender is listed, but membership is not judged for a conversation that is not a group.
    QTest::newRow("not a group") << false << u"dm"_s << 1 << unknown;
  }

  void membership() {
    QFETCH(bool, agentSender);
    QFETCH(QString, summaryType);
    QFETCH(int, memberSet);
    QFETCH(int, expected);
    ChatSenderProfile profile;
    profile.kind = agentSender ? ChatSenderProfileKind::agent : ChatSenderProfileKind::user;
    // The blanks must be trimmed before comparing, since the members below use s-1 without them.
    profile.id = u" s-1 "_s;
    profile.action = agentSender ? ChatSenderProfileAction::viewOnly : ChatSenderProfileAction::addFriend;
    DmConversationSummary::Fields fields;
    fields.conversationId = u"g1"_s;
    fields.type = summaryType;
    ChatConversationMember member;
    if (memberSet == 1) {
      member.memberType = u"user"_s;
      member.userId = u"s-1"_s;
    } else if (memberSet == 2) {
      member = agentMember(u"s-1"_s, u"A"_s);
    } else if (memberSet == 3) {
      member.userId = u"s-2"_s;
    }
    // For 0 the member list keeps its default, which gives the empty list case.
    if (memberSet) fields.members = {member};
    const DmConversationSummary summary(fields);
    QString asked;
    // asked is captured by reference and can be read after runTask, which has by then run the
    // check and with it the loader. The summary is copied into the lambda.
    ChatSenderGroupMembershipViewModel viewModel(u" g1 "_s, profile, [&asked, summary](QString id) {
      asked = id;
      return answer(summary);
    });
    const ChatSenderGroupMembershipResult result = tovan::testing::runTask(viewModel.check());
    // The loader must receive the conversation id without the blanks passed to the constructor.
    QCOMPARE(asked, u"g1"_s);
    QCOMPARE(int(result.status), expected);
    // The member is handed out just with the status inGroup, so callers have to test it before
    // use.
    QCOMPARE(result.member.has_value(), expected == int(ChatSenderGroupMembershipStatus::inGroup));
  }

  void membershipShortCutsAndFailures() {
    ChatSenderProfile me;
    me.id = u"u-me"_s;
    me.action = ChatSenderProfileAction::openCurrentUserProfile;
    int requests = 0;
    // The counter is captured by reference, so both view models built with this loader add to the
    // same number.
    const auto failing = [&requests](QString) {
      ++requests;
      return failure();
    };
    ChatSenderGroupMembershipViewModel own(u"g1"_s, me, failing);
    QCOMPARE(int(tovan::testing::runTask(own.check()).status), int(ChatSenderGroupMembershipStatus::inGroup));
    // The current user's own profile is answered without a request, which is why a failing loader
    // does no harm here.
    QCOMPARE(requests, 0);
    // The id stays u-me and just the action changes, so the shortcut depends on the action and not
    // on the id.
    ChatSenderProfile other = me;
    other.action = ChatSenderProfileAction::addFriend;
    ChatSenderGroupMembershipViewModel failed(u"g1"_s, other, failing);
    QCOMPARE(int(tovan::testing::runTask(failed.check()).status), int(ChatSenderGroupMembershipStatus::unknown));
    // The loader's exception ends in the status unknown instead of reaching the caller, and there
    // is no second request.
    QCOMPARE(requests, 1);
    // With an empty loader there is nothing to ask, which also gives unknown.
    ChatSenderGroupMembershipViewModel noStore(u"g1"_s, other, {});
    QCOMPARE(int(tovan::testing::runTask(noStore.check()).status), int(ChatSenderGroupMembershipStatus::unknown));
  }

  void surface() {
    // The width limit is inclusive at 900, and with the first argument false even a width of 1400
    // does not float.
    QVERIFY(!ChatSenderProfileSurfaceRules::shouldUseFloating(true, 899));
    QVERIFY(ChatSenderProfileSurfaceRules::shouldUseFloating(true, 900));
    QVERIFY(!ChatSenderProfileSurfaceRules::shouldUseFloating(false, 1400));
    // Anchor right of the centre: to its left, clamped to the bottom room.
    auto g = ChatSenderProfileSurfaceRules::dialogGeometry(QSizeF(1200, 800), QMarginsF(), QRectF(1000, 300, 40, 40));
    // The height is 86% of the window: 0.86 * 800 = 688. The left edge is 1000 - 430 - 12 = 558.
    // The top would be 300 - 18 = 282, but the dialog would then run out of the window, so it is
    // held at 800 - 688 - 24 = 88.
    QCOMPARE(g.width, 430.0);
    QCOMPARE(g.maxHeight, 688.0);
    QCOMPARE(g.x, 558.0);
    QCOMPARE(g.y, 88.0);
    g = ChatSenderProfileSurfaceRules::dialogGeometry(QSizeF(960, 640), QMarginsF(), std::nullopt);
    QCOMPARE(g.width, 430.0);
    // 0.86 * 640 has no exact binary value, hence the fuzzy comparison.
    QVERIFY(qFuzzyCompare(g.maxHeight, 550.4));
    // Left of the centre: to its right.
    g = ChatSenderProfileSurfaceRules::dialogGeometry(QSizeF(1200, 800), QMarginsF(), QRectF(100, 100, 40, 40));
    // The anchor ends at 140, and the 12 gap gives 152. The top is 100 - 18 = 82, which is above
    // the limit of 88 and so is not clamped.
    QCOMPARE(g.x, 152.0);
    QCOMPARE(g.y, 82.0);
  }
};

// Colours, windows and fonts play no part in these tests, so a core application is enough.
QTEST_GUILESS_MAIN(ChatSenderProfilesTest)
#include "tst_chat_sender_profiles.moc"
