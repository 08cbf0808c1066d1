/*
 * Feeds a conversation list projection with snapshots, contacts and local edits, and checks the
 * rows that result. The helpers build small summaries, messages and contacts; a test usually sets
 * contacts, applies a snapshot, changes one thing and applies again. Row ids show what a row is
 * keyed by, and comparing row or message pointers shows whether an object was kept or built anew.
 * Snapshots stand for what the store knows, so much of the checking concerns state that a snapshot
 * lacks: placeholders, unfinished uploads, removal marks and conversations just opened. The later
 * tests add the message mapping, which rows share with the chat screen.
 */
#include <QtTest>

#include "features/home/domain/conversation_list_projection.h"
#include "home_projection_fixtures.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

using Messages = FriendDmSnapshot::MessagesByConversation;

// Without messages the conversations are listed but have no history, which is enough for tests
// about rows alone.
FriendDmSnapshot snapshotOf(QList<DmConversationSummary> summaries, Messages messages = {}) {
  FriendDmSnapshot::Fields fields;
  fields.conversations = std::move(summaries);
  fields.messagesByConversation = std::move(messages);
  return FriendDmSnapshot(std::move(fields));
}

// The friend id decides the row's key: dm("r1") gives row "dm-r1" as long as no contact claims r1,
// while dm("r1", "u1") gives "friend-u1". The time defaults to second 0, so rows built without one
// tie on it.
DmConversationSummary dm(const QString& id, const QString& friendUserId = QString(), qint64 second = 0) {
  DmConversationSummary::Fields f;
  f.conversationId = id;
  if (!friendUserId.isEmpty()) f.friendUserId = friendUserId;
  f.title = QStringLiteral("标题") + id;
  f.updatedAt = atSecond(second);
  return summary(f);
}

// An empty title is replaced by one made from the id, so a test passes a title only when the title
// itself matters.
DmConversationSummary group(const QString& id, QList<ChatConversationMember> members, const QString& title = {}) {
  DmConversationSummary::Fields f;
  f.conversationId = id;
  f.type = QStringLiteral("group");
  f.title = title.isEmpty() ? QStringLiteral("群") + id : title;
  f.members = std::move(members);
  return summary(f);
}

// With an agent id the summary lists the user and the agent as members, so the row can be tied to
// the agent by id. Without one, the title is the only clue.
DmConversationSummary agentChat(const QString& id, const QString& title, const QString& agentId = QString()) {
  DmConversationSummary::Fields f;
  f.conversationId = id;
  f.type = QStringLiteral("agent");
  f.title = title;
  if (!agentId.isEmpty()) f.members = {userMember(QStringLiteral("me")), agentMember(agentId, title)};
  return summary(f);
}

// Everything derives from the message id: "m1" gets client id "c-m1" and content "text m1". The
// sender is u1 throughout, the friend whose name the tests expect on mapped messages.
DmMessage text(const char* conversationText, const char* idText, qint64 second) {
  const QString conversation = QString::fromUtf8(conversationText);
  const QString id = QString::fromUtf8(idText);
  const QString sender = QStringLiteral("u1");
  DmMessage::Fields f;
  f.conversationId = conversation;
  f.messageId = id;
  f.clientMessageId = QStringLiteral("c-") + id;
  f.senderUserId = sender;
  f.content = QStringLiteral("text ") + id;
  f.createdAt = atSecond(second);
  return chatMessage(f);
}

QStringList sl(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* item : items) out << QString::fromUtf8(item);
  return out;
}

// The ids come in list order, so comparing them checks the sorting as well as the set of rows.
QStringList ids(const ConversationListProjection& projection) {
  QStringList out;
  for (const auto& row : projection.conversations()) out << row->id;
  return out;
}

HomeContacts contactsWith(QList<Friend> friends, QList<AgentConfig> agents = {}) {
  return HomeContacts(homeUser(), std::move(friends), std::move(agents), {});
}

// A local image message of the user's whose upload never finished.
std::shared_ptr<ChatMessage> localUpload(const QString& clientId, ChatMessageDeliveryState state, qint64 second) {
  ChatAttachment file;
  file.fileName = QStringLiteral("p.png");
  file.localPath = QStringLiteral("/tmp/p.png");
  ChatMessage::Init init;
  init.time = atSecond(second).toDateTime();
  init.state = state;
  // The client id also serves as the message id, as there is no server id yet. A store message
  // carrying this client id is therefore the same message.
  init.clientMessageId = clientId;
  init.attachments = QList<ChatAttachment>{file};
  return std::make_shared<ChatMessage>(clientId, QStringLiteral("我"), QString(), MessageKind::mine, init);
}

}  // namespace

// The class has no fields and each slot builds what it needs, so the tests can run alone or in any
// order.
class TstConversationListProjection : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void dmRowIsRenamedWhenTheFriendBecomesKnown() {
    QList<std::pair<QString, QString>> renames;
    ConversationListProjection::Ports ports;
    // The port is called with the old id first and the new one second. It captures the list by
    // reference, so the list is declared before the projection and outlives it.
    ports.conversationIdChanged = [&](const QString& a, const QString& b) { renames.append({a, b}); };
    ConversationListProjection projection(ports);
    const auto snapshot = snapshotOf({dm(QStringLiteral("r1"))}, {{QStringLiteral("r1"), {text("r1", "m1", 1)}}});
    projection.applySnapshot(snapshot);
    QCOMPARE(ids(projection), QStringList{QStringLiteral("dm-r1")});
    // Nothing was selected explicitly: the first row to appear becomes the selection, and further
    // down the selection follows that row's new id.
    QCOMPARE(projection.selectedConversationId(), QStringLiteral("dm-r1"));
    const auto row = projection.conversations().first();
    QCOMPARE(row->subtitle, QStringLiteral("好友资料同步中"));

    projection.setContacts(
        contactsWith({homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"))}));
    // The snapshot is the one already applied, so only the new contacts can cause the rename.
    // Skipping a snapshot merely because it is unchanged would leave the row at "dm-r1" with its
    // placeholder subtitle.
    projection.applySnapshot(snapshot);
    QCOMPARE(ids(projection), QStringList{QStringLiteral("friend-u1")});
    QCOMPARE(projection.conversations().first(), row);  // the same row object, renamed in place
    QCOMPARE(row->title, QStringLiteral("小明"));
    QCOMPARE(*row->peerId, QStringLiteral("u1"));
    QCOMPARE(projection.selectedConversationId(), QStringLiteral("friend-u1"));
    QCOMPARE(renames.first(), std::make_pair(QStringLiteral("dm-r1"), QStringLiteral("friend-u1")));
    QCOMPARE(row->messages().size(), 1);
    // Messages take the sender's name from the contacts, so they have to be mapped again when the
    // contacts change, not just the row's title.
    QCOMPARE(row->messages().first()->senderName, QStringLiteral("小明"));
  }

  void contactBackedRowStaysUntilItsConversationWasSeen() {
    ConversationListProjection projection;
    const Friend ming = homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"));
    projection.setContacts(contactsWith({ming}));
    // The second argument holds the user ids that were friends before this reload. Here it is
    // empty, so ming counts as new and gets a placeholder row.
    projection.syncFriendConversations({ming}, {});
    QCOMPARE(ids(projection), QStringList{QStringLiteral("friend-u1")});

    projection.applySnapshot(snapshotOf({}));
    QCOMPARE(ids(projection), QStringList{QStringLiteral("friend-u1")});  // never listed yet: kept

    // Being listed once ends the placeholder's protection. The empty snapshot that follows then
    // means the conversation was deleted, so the row goes and its remote id r1, not its row id, is
    // remembered as dismissed.
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QStringLiteral("u1"))}));
    projection.applySnapshot(snapshotOf({}));
    QVERIFY(projection.conversations().isEmpty());
    QVERIFY(projection.dismissedConversationIds().contains(QStringLiteral("r1")));
    QCOMPARE(projection.selectedConversationId(), QString());

    // A deleted conversation's placeholder does not come back with the next friends reload.
    projection.syncFriendConversations({ming}, {QStringLiteral("u1")});
    // This time u1 was passed as already known. Together with the dismissal of r1 this tells a
    // deleted conversation from a new friend, who would get a row.
    QVERIFY(projection.conversations().isEmpty());
    // Back on the server: no longer dismissed.
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QStringLiteral("u1"))}));
    QCOMPARE(ids(projection), QStringList{QStringLiteral("friend-u1")});
    QVERIFY(projection.dismissedConversationIds().isEmpty());
  }

  void vanishedRowsGoButUnavailableRowsStay() {
    ConversationListProjection projection;
    // The summary's fields are copied out, changed and wrapped again, so r2 differs from r1 only
    // in being unavailable and having a reason.
    DmConversationSummary::Fields gone = dm(QStringLiteral("r2")).fields();
    gone.isAvailable = false;
    gone.unavailableReason = QStringLiteral("FRIENDSHIP_REQUIRED");
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1")), summary(gone)}));
    QCOMPARE(projection.conversations().size(), 2);
    // Neither conversation is listed any more. The available r1 disappears, while r2 stays so that
    // the user can still read it together with its reason.
    projection.applySnapshot(snapshotOf({}));
    QCOMPARE(ids(projection), QStringList{QStringLiteral("dm-r2")});
  }

  void removedFriendsConversationIsSuppressedUntilExplained() {
    ConversationListProjection projection;
    projection.addRemovedContactConversationId(QStringLiteral("r1"));
    const auto plain = dm(QStringLiteral("r1"), QStringLiteral("u1"));
    // The summary still calls the conversation available, which contradicts the removal. It is
    // kept out of the list, and the mark stays for the next snapshot.
    projection.applySnapshot(snapshotOf({plain}));
    QVERIFY(projection.conversations().isEmpty());
    QVERIFY(projection.removedContactConversationIds().contains(QStringLiteral("r1")));

    DmConversationSummary::Fields reasoned = plain.fields();
    reasoned.isAvailable = false;
    reasoned.unavailableReason = QStringLiteral("FRIENDSHIP_REQUIRED");
    // Now the summary itself says why the conversation is closed, so the row may appear, and the
    // mark has done its work and is dropped.
    projection.applySnapshot(snapshotOf({summary(reasoned)}));
    QCOMPARE(ids(projection), QStringList{QStringLiteral("friend-u1")});
    QVERIFY(projection.removedContactConversationIds().isEmpty());
  }

  void removedFriendMarkForcesReadOnlyOnSingleUpserts() {
    ConversationListProjection projection;
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QStringLiteral("u1"))}));
    projection.setContacts(contactsWith({homeFriend(QStringLiteral("u1"), QStringLiteral("小明"))}));
    projection.addRemovedContactConversationId(QStringLiteral("r1"));
    // A single upsert treats the mark differently from a whole snapshot: the existing row is not
    // hidden but made read-only, although both the summary and the contacts still present u1 as a
    // normal friend.
    projection.upsertConversationFromSnapshot({}, dm(QStringLiteral("r1"), QStringLiteral("u1")));
    const auto row = projection.conversationById(QStringLiteral("friend-u1"));
    QVERIFY(row);
    QVERIFY(!row->isAvailable);
    QCOMPARE(*row->unavailableReason, QStringLiteral("FRIENDSHIP_REQUIRED"));
    QVERIFY(ConversationListProjection::isUnavailableConversation(*row));

    row->unavailableReason = QStringLiteral("GROUP_DISBANDED");  // an earlier reason is kept
    // The summary carries no reason of its own, so the mark would supply FRIENDSHIP_REQUIRED
    // again. It may only fill an empty reason, never overwrite one.
    projection.upsertConversationFromSnapshot({}, dm(QStringLiteral("r1"), QStringLiteral("u1")));
    QCOMPARE(*row->unavailableReason, QStringLiteral("GROUP_DISBANDED"));
  }

  void groupRows() {
    ConversationListProjection projection;
    projection.setContacts(contactsWith({}));
    ChatConversationMember owner = userMember(QStringLiteral("u1"));
    owner.isOwner = true;
    // Four groups go in and three rows come out. g3 and g4 both have no members, so it is g4's
    // title, padded with spaces, that keeps it out. g1 lists members without the user, g2 lists
    // the user, and g3 lists nobody.
    projection.applySnapshot(
        snapshotOf({group(QStringLiteral("g1"), {owner, agentMember(QStringLiteral("a1"), QStringLiteral("A"))}),
                    group(QStringLiteral("g2"), {userMember(QStringLiteral("me")), owner}),
                    group(QStringLiteral("g3"), {}), group(QStringLiteral("g4"), {}, QStringLiteral(" 我的空间 "))}));
    QCOMPARE(projection.conversations().size(), 3);
    const auto g1 = projection.conversationById(QStringLiteral("group-g1"));
    // A member list that omits the user makes the group unavailable. An empty list, as in g3, says
    // nothing about membership and must not do so.
    QCOMPARE(*g1->unavailableReason, QStringLiteral("GROUP_MEMBER_REQUIRED"));
    QCOMPARE(g1->subtitle, QStringLiteral("2 名成员"));
    QCOMPARE(g1->avatarIndex, 4);
    QVERIFY(!projection.conversationById(QStringLiteral("group-g2"))->unavailableReason);
    const auto g3 = projection.conversationById(QStringLiteral("group-g3"));
    QVERIFY(!g3->unavailableReason);
    QCOMPARE(g3->subtitle, QStringLiteral("1 名成员"));  // the user alone
    QCOMPARE(projection.groups().size(), 3);
    const HomeGroup* g = projection.groupForConversation(*g1);
    QVERIFY(g);
    QCOMPARE(g->ownerId, QStringLiteral("u1"));
    // Agents count as members alongside users, in the order of the summary; this is also why the
    // subtitle of g1 says 2.
    QCOMPARE(g->memberIds, (QStringList{QStringLiteral("u1"), QStringLiteral("a1")}));
    // The shared group record carries the member records the chat page reads.
    const GroupChat shared = g->toGroupChat();
    QCOMPARE(shared.members, g->members);
    QCOMPARE(shared.members.size(), 2);
    QCOMPARE(shared.avatarUrls, g->avatarUrls);
    // Without any member marked as owner, the user is taken as the owner.
    QCOMPARE(projection.groupForConversation(*g3)->ownerId, QStringLiteral("me"));
  }

  void visibleConversationHasNoUnread() {
    ConversationListProjection projection;
    DmConversationSummary::Fields f = dm(QStringLiteral("r1")).fields();
    f.unreadCount = 5;
    // The visible conversation is named by its remote id, not by the row id "dm-r1".
    projection.setVisibleFriendConversationId(QStringLiteral("r1"));
    projection.applySnapshot(snapshotOf({summary(f)}));
    QCOMPARE(projection.conversations().first()->unreadCount, 0);
    projection.setVisibleFriendConversationId(QString());
    // The same summary gives 5 again once the conversation is off screen. The zero was only shown
    // on the row, and the count is read afresh from each summary.
    projection.applySnapshot(snapshotOf({summary(f)}));
    QCOMPARE(projection.conversations().first()->unreadCount, 5);
  }

  void localUploadsSurviveSnapshots() {
    ConversationListProjection projection;
    const auto snapshot = snapshotOf({dm(QStringLiteral("r1"))}, {{QStringLiteral("r1"), {text("r1", "m1", 1)}}});
    projection.applySnapshot(snapshot);
    const auto row = projection.conversations().first();
    // A failed upload, an upload in flight and a failed text the store knows under its client id.
    row->messages().append(localUpload(QStringLiteral("up-failed"), ChatMessageDeliveryState::retryableFailure, 0));
    row->messages().append(localUpload(QStringLiteral("up-sending"), ChatMessageDeliveryState::sending, 2));
    // This message's id "c-m1" equals the client id that text() gave to m1, while its own client
    // id is different. After the next snapshot only m1 is left of the two.
    auto failedText = std::make_shared<ChatMessage>(QStringLiteral("c-m1"), QStringLiteral("我"), QStringLiteral("x"),
                                                    MessageKind::mine);
    failedText->state = ChatMessageDeliveryState::retryableFailure;
    failedText->clientMessageId = QStringLiteral("c-local-text");
    row->messages().append(failedText);
    // The messages were changed behind the projection's back and the next snapshot is the same as
    // before. Marking the row makes the projection rebuild it rather than treat it as up to date.
    projection.invalidateRow(row->id);

    projection.applySnapshot(snapshot);
    QStringList messageIds;
    for (const auto& m : row->messages()) messageIds << m->id;
    QCOMPARE(messageIds,
             (QStringList{QStringLiteral("up-failed"), QStringLiteral("m1"), QStringLiteral("up-sending")}));

    // The message is found by row id and client id, and the result says whether there was one. The
    // failed state has to survive the snapshot that follows, as the store knows nothing of this
    // upload.
    QVERIFY(projection.markLocalMessageFailed(row->id, QStringLiteral("up-sending")));
    projection.applySnapshot(snapshot);
    QCOMPARE(row->messages().last()->state, ChatMessageDeliveryState::retryableFailure);
    QVERIFY(!projection.markLocalMessageFailed(row->id, QStringLiteral("nope")));

    // Once the store knows the client id, its version replaces the local one.
    DmMessage::Fields known = text("r1", "m2", 3).fields();
    known.clientMessageId = QStringLiteral("up-sending");
    projection.applySnapshot(
        snapshotOf({dm(QStringLiteral("r1"))}, {{QStringLiteral("r1"), {text("r1", "m1", 1), DmMessage(known)}}}));
    // The result is up-failed, m1 and m2. Had the client id not been matched, up-sending would
    // remain beside m2 and there would be four.
    QCOMPARE(row->messages().size(), 3);
    QCOMPARE(row->messages().last()->id, QStringLiteral("m2"));
  }

  void pinnedDisplayOrder() {
    ConversationListProjection projection;
    auto pinned = [](const QString& id, qint64 pinSecond, qint64 updateSecond) {
      DmConversationSummary::Fields f = dm(id, QString(), updateSecond).fields();
      f.isPinned = true;
      // A negative second leaves the pin time unset, which gives a row that is pinned but does not
      // say since when.
      if (pinSecond >= 0) f.pinnedAt = atSecond(pinSecond);
      return summary(f);
    };
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("new"), QString(), 100), pinned(QStringLiteral("p1"), 5, 1),
                                         pinned(QStringLiteral("p2"), 9, 0), pinned(QStringLiteral("p3"), -1, 7),
                                         dm(QStringLiteral("old"), QString(), 50)}));
    // Pinned rows come first, ordered by pin time or, without one, by update time: p2 has 9, p3
    // falls back to 7, and p1 has 5. The rest follow by update time, 100 before 50, although "new"
    // is more recent than any pinned row.
    QCOMPARE(ids(projection), sl({"dm-p2", "dm-p3", "dm-p1", "dm-new", "dm-old"}));

    // Rows without any time come last, by remote id.
    auto bare = [](const QString& id, const QString& remote) {
      auto row = std::make_shared<Conversation>(id, ConversationKind::friend_);
      if (!remote.isEmpty()) row->remoteConversationId = remote;
      return row;
    };
    projection.appendConversation(bare(QStringLiteral("friend-z"), QStringLiteral("b")));
    projection.appendConversation(bare(QStringLiteral("friend-a"), QStringLiteral("c")));
    projection.appendConversation(bare(QStringLiteral("agent-x"), QString()));
    projection.sortConversationsForPinnedDisplay();
    // Skips the five rows with times. The row without a remote id sorts as empty and comes first,
    // then "b" and "c". Sorting by row id would put friend-a before friend-z.
    QCOMPARE(ids(projection).mid(5), sl({"agent-x", "friend-z", "friend-a"}));
  }

  void agentsAreMatchedByIdBeforeName() {
    ConversationListProjection projection;
    projection.setContacts(
        contactsWith({}, {homeAgent(QStringLiteral("a1"), QStringLiteral("Ann"), QString(), QStringLiteral("hermes")),
                          homeAgent(QStringLiteral("a2"), QStringLiteral("Ann"), QString(), QStringLiteral("codex")),
                          homeAgent(QStringLiteral("a3"), QStringLiteral("Solo"), QStringLiteral("独"))}));
    // c1 and c2 name their agent as a member, while c3 and c4 offer only a title. The two agents
    // called Ann differ by id, so a match by name alone could link c1 or c2 to the wrong one.
    projection.applySnapshot(snapshotOf({agentChat(QStringLiteral("c1"), QStringLiteral("Ann"), QStringLiteral("a1")),
                                         agentChat(QStringLiteral("c2"), QStringLiteral("Ann"), QStringLiteral("a2")),
                                         agentChat(QStringLiteral("c3"), QStringLiteral("Ann")),
                                         agentChat(QStringLiteral("c4"), QStringLiteral("Solo"))}));
    const auto c1 = projection.conversationById(QStringLiteral("agent-c1"));
    const auto c2 = projection.conversationById(QStringLiteral("agent-c2"));
    const auto c3 = projection.conversationById(QStringLiteral("agent-c3"));
    const auto c4 = projection.conversationById(QStringLiteral("agent-c4"));
    QCOMPARE(*c1->peerId, QStringLiteral("a1"));
    QCOMPARE(*c1->avatarUrl, QStringLiteral("assets/images/default_avatars/agent_icon/HERMES_ICON.png"));
    QCOMPARE(*c2->peerId, QStringLiteral("a2"));
    QVERIFY(!c3->peerId);  // two agents are called Ann: the name picks neither
    // Only one agent is named Solo, so the title is enough to find a3. The row then shows that
    // agent's other name instead of the title it was matched by.
    QCOMPARE(*c4->peerId, QStringLiteral("a3"));
    QCOMPARE(c4->title, QStringLiteral("独"));
    QCOMPARE(c4->subtitle, QStringLiteral("智能体私聊"));
    QCOMPARE(c4->avatarIndex, 5);
  }

  // A conversation the home opened on the server survives snapshots the store made before it knew of it, keeping
  // its tie to the agent; once a snapshot has listed it, it goes like any other when the server drops it.
  void anOpenedConversationWaitsForTheStoreToListIt() {
    ConversationListProjection projection;
    // Two agents share the name, so a lookup by name cannot restore the link. Whatever ties c1 to
    // a1 below has to come from the row itself.
    projection.setContacts(contactsWith({}, {homeAgent(QStringLiteral("a1"), QStringLiteral("Ann")),
                                             homeAgent(QStringLiteral("a2"), QStringLiteral("Ann"))}));
    const auto older = snapshotOf({agentChat(QStringLiteral("c0"), QStringLiteral("Ann"))});
    projection.applySnapshot(older);
    // The admission comes before the upsert and before any snapshot that lists c1. Without it, the
    // older snapshot applied below would remove the new row as one the server had dropped.
    projection.admitOpenedConversation(QStringLiteral("c1"));
    projection.upsertConversationFromSnapshot({}, agentChat(QStringLiteral("c1"), QStringLiteral("Ann")));
    const auto row = projection.conversationByRemoteId(QStringLiteral("c1"));
    QVERIFY(row);
    // The summary does not say which Ann is meant, so the caller that opened the conversation
    // records it on the row.
    row->peerId = QStringLiteral("a1");

    projection.applySnapshot(older);
    QCOMPARE(projection.conversationByRemoteId(QStringLiteral("c1")), row);
    QCOMPARE(projection.existingAgentPrivateConversation(homeAgent(QStringLiteral("a1"), QStringLiteral("Ann"))), row);

    projection.applySnapshot(snapshotOf({agentChat(QStringLiteral("c0"), QStringLiteral("Ann")),
                                         agentChat(QStringLiteral("c1"), QStringLiteral("Ann"))}));
    QCOMPARE(projection.conversationByRemoteId(QStringLiteral("c1")), row);
    // The summary that finally lists c1 still names no agent. Projecting it must not clear the
    // peer that was set by hand.
    QCOMPARE(*row->peerId, QStringLiteral("a1"));
    // The same older snapshot that spared the row before now removes it, because the protection
    // ended when c1 was listed.
    projection.applySnapshot(older);
    QVERIFY(!projection.conversationByRemoteId(QStringLiteral("c1")));
  }

  void removedAgentComesBack() {
    QStringList markedAvailable;
    ConversationListProjection::Ports ports;
    // Receives the remote conversation id, "c1", and not the row id "agent-c1".
    ports.markConversationAvailableLocally = [&](const QString& id) { markedAvailable << id; };
    ConversationListProjection projection(ports);
    const AgentConfig ann = homeAgent(QStringLiteral("a1"), QStringLiteral("Ann"));
    projection.setContacts(contactsWith({}, {ann}));
    projection.applySnapshot(
        snapshotOf({agentChat(QStringLiteral("c1"), QStringLiteral("Ann"), QStringLiteral("a1"))}));
    const auto row = projection.conversationById(QStringLiteral("agent-c1"));
    QVERIFY(row->isAvailable);

    // Access removed: the agent leaves the contacts; later summaries carry no agent member.
    projection.addRemovedAgentId(QStringLiteral("a1"));
    projection.setContacts(contactsWith({}));
    const auto bare = snapshotOf({agentChat(QStringLiteral("c1"), QStringLiteral("Ann"))});
    projection.applySnapshot(bare);
    // Applied twice on purpose: by now neither the contacts nor the summary mentions a1, so the
    // second pass can only keep the peer and the reason by relying on the row and the removal
    // mark.
    projection.applySnapshot(bare);
    QCOMPARE(*row->unavailableReason, QStringLiteral("AGENT_UNAVAILABLE"));
    QCOMPARE(*row->peerId, QStringLiteral("a1"));
    QCOMPARE(ids(projection), QStringList{QStringLiteral("agent-c1")});

    projection.setContacts(contactsWith({}, {ann}));
    // The contacts are set first, then the rows of the returned agents are released. This works on
    // the existing row through its kept peer id and reports the conversation once through the
    // port.
    projection.restoreAgentPrivateConversationsForContacts({ann});
    QVERIFY(row->isAvailable);
    QVERIFY(!row->unavailableReason);
    QCOMPARE(markedAvailable, QStringList{QStringLiteral("c1")});
    // The summary still has no agent member. The earlier removal must no longer apply, or this
    // snapshot would close the conversation again.
    projection.applySnapshot(bare);
    QVERIFY(!row->unavailableReason);
    QCOMPARE(*row->peerId, QStringLiteral("a1"));
  }

  void duplicateFriendRowsMergeIntoTheRicherHistory() {
    ConversationListProjection projection;
    // The conversation first arrives without a known friend: a "dm-" row holding the history.
    projection.applySnapshot(
        snapshotOf({dm(QStringLiteral("r1"))}, {{QStringLiteral("r1"), {text("r1", "m1", 1), text("r1", "m2", 2)}}}));
    QCOMPARE(ids(projection), QStringList{QStringLiteral("dm-r1")});
    const Friend ming = homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"));
    // Now two rows stand for one conversation: "dm-r1" with two messages and an empty placeholder
    // "friend-u1" for the same friend.
    projection.appendConversation(projection.friendPlaceholderConversation(ming));
    projection.setContacts(contactsWith({ming}));
    // The merged row takes the friend-based id but the messages of the other row. Simply dropping
    // the "dm-" row would lose the history.
    projection.reconcileFriendDmConversationsInPlace();
    QCOMPARE(ids(projection), QStringList{QStringLiteral("friend-u1")});
    const auto row = projection.conversations().first();
    QCOMPARE(row->messages().size(), 2);
    QCOMPARE(row->subtitle, QStringLiteral("和 小明 的单聊"));
  }

  void equalHistoriesPreferTheLaterRow() {
    ConversationListProjection projection;
    const Friend ming = homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"));
    auto rowWith = [](const QString& id, const QString& text, qint64 second) {
      auto row = std::make_shared<Conversation>(id, ConversationKind::friend_);
      row->peerId = QStringLiteral("u1");
      row->updatedAt = atSecond(second).toDateTime();
      // The unread count repeats the time, so each value found after the merge tells which row it
      // came from.
      row->unreadCount = int(second);
      row->messages().append(std::make_shared<ChatMessage>(text, QStringLiteral("小明"), text, MessageKind::friend_));
      return row;
    };
    projection.appendConversation(rowWith(QStringLiteral("dm-r1"), QStringLiteral("older"), 1));
    projection.appendConversation(rowWith(QStringLiteral("friend-u1"), QStringLiteral("newer"), 9));
    projection.setContacts(contactsWith({ming}));
    projection.reconcileFriendDmConversationsInPlace();
    QCOMPARE(projection.conversations().size(), 1);
    const auto row = projection.conversations().first();
    QCOMPARE(row->id, QStringLiteral("friend-u1"));
    QCOMPARE(row->messages().first()->text, QStringLiteral("newer"));
    // The count is that of the later row, 9. It is not the sum of both, 10, as the two rows
    // describe the same conversation and would count messages twice.
    QCOMPARE(row->unreadCount, 9);
  }

  void friendsReloadRemovesFriendsRemovedElsewhere() {
    ConversationListProjection projection;
    const Friend ming = homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"));
    const Friend hong = homeFriend(QStringLiteral("u2"), QStringLiteral("小红"), QStringLiteral("r2"));
    projection.setContacts(contactsWith({ming, hong}));
    projection.syncFriendConversations({ming, hong}, {});
    QCOMPARE(projection.conversations().size(), 2);
    // The reason marks the row as read-only, which is the only difference between the two rows
    // when both friends vanish.
    projection.conversationById(QStringLiteral("friend-u2"))->unavailableReason = QStringLiteral("FRIENDSHIP_REQUIRED");

    projection.setContacts(contactsWith({}));
    // Both users were known and neither is in the new list, so both were removed elsewhere. The
    // row of u1 goes with its friend.
    projection.syncFriendConversations({}, {QStringLiteral("u1"), QStringLiteral("u2")});
    QCOMPARE(ids(projection), QStringList{QStringLiteral("friend-u2")});  // the read-only row stays
  }

  // Contacts of a later state share the lookups whose keys did not change; changed or moved keys are found
  // where they are now.
  void updatedContactsAnswerTheNewLists() {
    const Friend ming = homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"));
    const Friend hong = homeFriend(QStringLiteral("u2"), QStringLiteral("小红"), QStringLiteral("r2"));
    const HomeContacts first = contactsWith({ming, hong});
    // u1 keeps its id, conversation and position and only the name changes. The lookup can be
    // shared, but it must lead to the new record; one that held the friend itself would still
    // answer with the old name.
    const HomeContacts renamed = first.updated(
        homeUser(), {homeFriend(QStringLiteral("u1"), QStringLiteral("明明"), QStringLiteral("r1")), hong}, {}, {});
    QCOMPARE(renamed.friendByUserId(QStringLiteral("u1"))->name, QStringLiteral("明明"));
    QCOMPARE(renamed.friendByRemoteConversationId(QStringLiteral("r2"))->id, QStringLiteral("u2"));

    // The keys are the same but the two friends have changed places. A lookup that stores
    // positions and is shared only because its keys match would return hong for u1.
    const HomeContacts moved = renamed.updated(homeUser(), {hong, ming}, {}, {});
    QCOMPARE(moved.friendByUserId(QStringLiteral("u1"))->name, QStringLiteral("小明"));
    QCOMPARE(moved.friendByRemoteConversationId(QStringLiteral("r1"))->id, QStringLiteral("u1"));
    const Friend remarked =
        homeFriend(QStringLiteral("u2"), QStringLiteral("小红"), QStringLiteral("r3"), QStringLiteral("红"));
    const HomeContacts changed =
        moved.updated(homeUser(), {remarked, ming}, {homeAgent(QStringLiteral("a1"), QStringLiteral("助手"))}, {});
    // The conversation of u2 moved from r2 to r3. The new key has to be found and the old one must
    // stop answering, or a snapshot for r2 could be tied to the wrong friend.
    QVERIFY(!changed.friendByRemoteConversationId(QStringLiteral("r2")));
    QCOMPARE(changed.friendByRemoteConversationId(QStringLiteral("r3"))->id, QStringLiteral("u2"));
    QCOMPARE(changed.friendRemarksByUserId().value(QStringLiteral("u2")), QStringLiteral("红"));
    QCOMPARE(changed.agentById(QStringLiteral("a1"))->name, QStringLiteral("助手"));
  }

  void distinctFriendKeys_data() {
    QTest::addColumn<QList<Friend>>("friends");
    QTest::addColumn<bool>("distinct");
    const auto f = [](const char* id, const char* conversation) {
      Friend::Init init;
      init.id = QString::fromUtf8(id);
      init.name = init.id;
      // A null pointer leaves the conversation unset, while an empty string sets a blank one. The
      // table needs both, since only the unset one is acceptable.
      if (conversation) init.conversationId = QString::fromUtf8(conversation);
      return Friend(std::move(init));
    };
    QTest::newRow("ids and conversations of their own") << QList<Friend>{f("u1", "r1"), f("u2", nullptr)} << true;
    QTest::newRow("one id twice") << QList<Friend>{f("u1", "r1"), f("u1", "r2")} << false;
    // A single friend is enough to fail here: the check also refuses keys that are padded or
    // blank, not just repeated ones.
    QTest::newRow("a padded id") << QList<Friend>{f(" u1", "r1")} << false;
    QTest::newRow("a blank id") << QList<Friend>{f(" ", "r1")} << false;
    QTest::newRow("one conversation twice") << QList<Friend>{f("u1", "r1"), f("u2", "r1")} << false;
    QTest::newRow("a blank conversation") << QList<Friend>{f("u1", "")} << false;
  }
  void distinctFriendKeys() {
    QFETCH(QList<Friend>, friends);
    QFETCH(bool, distinct);
    QCOMPARE(contactsWith(friends).friendKeysAreDistinct(), distinct);
  }

  // A friends state like the last keeps every row object; rows that belong together are still merged when
  // the contacts alone could not tell them apart (a row without a peer, another peer's row on a friend's
  // conversation).
  void laterFriendsStatesKeepRowsAndStillMerge() {
    ConversationListProjection projection;
    const auto apply = [&](const QList<Friend>& friends, const QSet<QString>& known) {
      // Each state is derived from the projection's current contacts, as successive friend lists
      // are, so lookups shared between states are part of the test.
      projection.setContacts(projection.contacts().updated(homeUser(), friends, {}, {}));
      projection.syncFriendConversations(projection.contacts().friends(), known);
    };
    const Friend ming = homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"));
    const Friend hong = homeFriend(QStringLiteral("u2"), QStringLiteral("小红"), QStringLiteral("r2"));
    apply({ming, hong}, {});
    QCOMPARE(ids(projection), sl({"friend-u1", "friend-u2"}));
    const auto mingRow = projection.conversationById(QStringLiteral("friend-u1"));

    const QSet<QString> known{QStringLiteral("u1"), QStringLiteral("u2")};
    apply(
        {homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"), QStringLiteral("明哥")), hong},
        known);
    // Only the remark changed. The row keeps its object, so whoever holds it sees the new title
    // without fetching the row again.
    QCOMPARE(projection.conversationById(QStringLiteral("friend-u1")), mingRow);
    QCOMPARE(mingRow->title, QStringLiteral("明哥"));

    // This row claims friend u9 but sits on r1, which the contacts give to ming. Judged by the
    // contacts alone nothing has changed, so the row list has to be looked at too.
    auto stranger = std::make_shared<Conversation>(QStringLiteral("friend-u9"), ConversationKind::friend_);
    stranger->peerId = QStringLiteral("u9");
    stranger->remoteConversationId = QStringLiteral("r1");
    projection.appendConversation(stranger);
    apply({ming, hong}, known);
    QCOMPARE(ids(projection), sl({"friend-u1", "friend-u2"}));
    // When the rows merge, the object that survives is the one that was already ming's row. Its
    // title is the plain name again, as this state has no remark.
    QCOMPARE(projection.conversationById(QStringLiteral("friend-u1")), mingRow);
    QCOMPARE(mingRow->title, QStringLiteral("小明"));

    // Has no peer at all and can be recognised as hong's only through its remote conversation r2.
    auto unlinked = std::make_shared<Conversation>(QStringLiteral("dm-r2"), ConversationKind::friend_);
    unlinked->remoteConversationId = QStringLiteral("r2");
    projection.appendConversation(unlinked);
    apply({ming, hong}, known);
    QCOMPARE(ids(projection), sl({"friend-u1", "friend-u2"}));
  }

  void unchangedSnapshotKeepsRowsAndMessages() {
    ConversationListProjection projection;
    Messages messages{{QStringLiteral("r1"), {text("r1", "m1", 1)}}, {QStringLiteral("r2"), {text("r2", "m2", 2)}}};
    // No mapping is passed through the ports here, so this shows how rows behave without a chat
    // screen's mapping.
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1")), dm(QStringLiteral("r2"))}, messages));
    const auto r1 = projection.conversationById(QStringLiteral("dm-r1"));
    const auto r2 = projection.conversationById(QStringLiteral("dm-r2"));
    const auto m1 = r1->messages().first();
    const auto m2 = r2->messages().first();

    messages[QStringLiteral("r2")].append(text("r2", "m3", 3));
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1")), dm(QStringLiteral("r2"), QString(), 3)}, messages));
    QCOMPARE(r1->messages().first(), m1);  // not re-mapped
    // m2 itself did not change, but one new message in r2 makes the whole list map anew. The
    // saving applies per row: r1, whose messages are the same, keeps its objects.
    QVERIFY(r2->messages().first() != m2);
    QCOMPARE(r2->messages().size(), 2);
    QCOMPARE(ids(projection), sl({"dm-r2", "dm-r1"}));
  }

  // The conversation on screen maps only what a new list brings: the other messages keep their objects, a
  // message with a new body is mapped anew, and a row edited in place maps everything anew.
  void theVisibleConversationMapsOnlyWhatChanged() {
    // The projection receives a plain pointer to the mapping, so the mapping is declared first and
    // outlives it. Both are told separately which conversation is visible.
    ConversationMessageMapping mapping;
    mapping.setVisibleConversation(QStringLiteral("r1"));
    ConversationListProjection::Ports ports;
    ports.messages = &mapping;
    ConversationListProjection projection(ports);
    projection.setVisibleFriendConversationId(QStringLiteral("r1"));
    Messages messages{{QStringLiteral("r1"), {text("r1", "m1", 1), text("r1", "m2", 2)}}};
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"))}, messages));
    // A copy of the list: it holds on to the old message objects, so a new message cannot reuse an
    // old address and pass for the same one in the comparisons below.
    const auto first = projection.conversations().first()->messages();

    messages[QStringLiteral("r1")].append(text("r1", "m3", 3));
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QString(), 3)}, messages));
    const auto grown = projection.conversations().first()->messages();
    QCOMPARE(grown.size(), 3);
    QCOMPARE(grown[0], first[0]);
    QCOMPARE(grown[1], first[1]);

    DmMessage::Fields edited = messages[QStringLiteral("r1")][1].fields();
    edited.content = QStringLiteral("改过的内容");
    // m2 keeps its id and time but has other content. Comparing ids alone would keep the old
    // object and go on showing the old text.
    messages[QStringLiteral("r1")][1] = chatMessage(edited);
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QString(), 4)}, messages));
    const auto changed = projection.conversations().first()->messages();
    QCOMPARE(changed[0], first[0]);
    QVERIFY(changed[1] != first[1]);
    QCOMPARE(changed[1]->text, QStringLiteral("改过的内容"));
    QCOMPARE(changed[2], grown[2]);

    projection.invalidateRow(projection.conversations().first()->id);
    // The snapshot is exactly the one applied before, so the new objects come from the
    // invalidation alone.
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QString(), 4)}, messages));
    QVERIFY(projection.conversations().first()->messages()[0] != first[0]);
  }

  // A row projected before its conversation came on screen and read once it is there: its mapped messages are the
  // kept ones, so the next list maps only its new message: opening the conversation does not change how messages
  // map.
  void openingAConversationKeepsItsMappedMessages() {
    ConversationMessageMapping mapping;
    ConversationListProjection::Ports ports;
    ports.messages = &mapping;
    ConversationListProjection projection(ports);
    Messages messages{{QStringLiteral("r1"), {text("r1", "m1", 1), text("r1", "m2", 2)}}};
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QString(), 2)}, messages));

    mapping.setVisibleConversation(QStringLiteral("r1"));
    projection.setVisibleFriendConversationId(QStringLiteral("r1"));
    // This is the first read of the row's messages. They are mapped only now, when the
    // conversation is already visible, which is why the mapping can keep the list.
    const auto first = projection.conversations().first()->messages();
    QVERIFY(mapping.keepsList());

    messages[QStringLiteral("r1")].append(text("r1", "m3", 3));
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QString(), 3)}, messages));
    const auto grown = projection.conversations().first()->messages();
    QCOMPARE(grown.size(), 3);
    QCOMPARE(grown[0], first[0]);
    QCOMPARE(grown[1], first[1]);
  }

  // The rows read their messages from the chat screen's mapping: the row on screen shows the mapping's kept list,
  // its last message (the preview's) is the one the page draws, and a row that leaves the list lets the kept
  // list go; another row leaving keeps it.
  void theRowsReadTheChatScreensMapping() {
    ConversationMessageMapping mapping;
    mapping.setVisibleConversation(QStringLiteral("r1"));
    ConversationListProjection::Ports ports;
    ports.messages = &mapping;
    ConversationListProjection projection(ports);
    projection.setVisibleFriendConversationId(QStringLiteral("r1"));
    Messages messages{{QStringLiteral("r1"), {text("r1", "m1", 1)}}, {QStringLiteral("r2"), {text("r2", "n1", 1)}}};
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1")), dm(QStringLiteral("r2"))}, messages));
    const auto row = projection.conversationById(QStringLiteral("dm-r1"));
    QCOMPARE(row->messages().size(), 1);
    QVERIFY(mapping.keepsList());

    messages[QStringLiteral("r1")].append(text("r1", "m2", 2));
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QString(), 2), dm(QStringLiteral("r2"))}, messages));
    QCOMPARE(projection.conversationById(QStringLiteral("dm-r1")), row);
    // The same row object now ends in m2: the preview and the page take their last message from
    // one list and cannot disagree.
    QCOMPARE(row->lastMessage()->id, QStringLiteral("m2"));
    // The const overload only reads. The other one hands out a list that can be edited, which is
    // how the upload test adds its messages.
    const Conversation::Messages& shown = std::as_const(*row).messages();
    QCOMPARE(shown.last()->id, QStringLiteral("m2"));
    QVERIFY(mapping.isLastBuiltList(QStringLiteral("r1"), shown));

    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QString(), 2)}, messages));
    QVERIFY(mapping.keepsList());
    projection.applySnapshot(snapshotOf({}, {}));
    QVERIFY(!projection.conversationById(QStringLiteral("dm-r1")));
    QVERIFY(!mapping.keepsList());
    // Dropping the kept list does not change which conversation counts as visible; that only
    // follows the setter.
    QCOMPARE(mapping.visibleConversation(), QStringLiteral("r1"));
  }

  void unreadMessagesAreMappedFromTheLatestSnapshotOnFirstRead() {
    // Declared outside the inner block so that the row outlives the projection that made it.
    std::shared_ptr<Conversation> row;
    {
      ConversationListProjection projection;
      projection.setContacts(
          contactsWith({homeFriend(QStringLiteral("u1"), QStringLiteral("小明"), QStringLiteral("r1"))}));
      // The messages are given out of order, m2 before m1, so that the sorting shows in the result
      // below.
      Messages messages{{QStringLiteral("r1"), {text("r1", "m2", 2), text("r1", "m1", 1)}}};
      projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QStringLiteral("u1"))}, messages));
      row = projection.conversations().first();
      messages[QStringLiteral("r1")].append(text("r1", "m3", 3));
      // Nothing has read the messages so far, so this snapshot has to replace the list waiting to
      // be mapped. A row still tied to the first one would lack m3.
      projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"), QStringLiteral("u1"), 3)}, messages));
      QCOMPARE(projection.conversations().first(), row);
    }
    // Read once the projection is gone (a view keeps its rows): the last snapshot's messages, in display order,
    // named with the contacts of the projection.
    QStringList messageIds;
    for (const auto& m : row->messages()) messageIds << m->id;
    QCOMPARE(messageIds, sl({"m1", "m2", "m3"}));
    QCOMPARE(row->lastMessage()->senderName, QStringLiteral("小明"));
    // Two reads return the same object, so mapping happens on the first read and the result is
    // kept.
    QCOMPARE(row->messages().first(), row->messages().first());  // built once
  }

  void searchResultReplacesTheSameMessage() {
    ConversationListProjection projection;
    projection.applySnapshot(snapshotOf({dm(QStringLiteral("r1"))}, {{QStringLiteral("r1"), {text("r1", "m1", 1)}}}));
    const auto row = projection.conversations().first();
    DmMessage::Fields again = text("r1", "m1", 1).fields();
    again.content = QStringLiteral("edited");
    again.clientMessageId = QStringLiteral("other");
    // The client ids differ and only the message id m1 agrees, which is enough to make it the same
    // message. Matching by client id alone would leave two copies in the row.
    projection.mergeSearchResultMessageIntoConversation(*row, DmMessage(again));
    QCOMPARE(row->messages().size(), 1);
    QCOMPARE(row->messages().first()->text, QStringLiteral("edited"));
    projection.mergeSearchResultMessageIntoConversation(*row, text("r1", "m0", 0));
    // m0 is new to the row, so it is added, and its time, second 0, puts it ahead of m1. Search
    // results can be older than everything loaded, so appending them would break the display
    // order.
    QCOMPARE(row->messages().first()->id, QStringLiteral("m0"));
  }
};

QTEST_GUILESS_MAIN(TstConversationListProjection)
#include "tst_conversation_list_projection.moc"
