/*
 * Checks how chat messages are found by server or client id, how an upsert replaces or inserts one
 * in its conversation, and how acknowledgements and agent results are tied to waiting
 * placeholders. Small cases describe messages in short specs and compare positions or ids
 * directly. Long-list cases take another route: they run the same edit on a list whose index or
 * copy is already known and on a copy in a new buffer, and require equal messages and equal
 * lookups. That lookup state lives outside the lists passed in, so the order in which a test
 * prepares, remembers, upserts and releases matters.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/model/friend_dm_snapshot.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// "server/client/sender" with "-" for no server id; sender "me" by default.
DmMessage message(const QString& spec, qint64 second = 0) {
  // The server and client parts must be present in the spec, while the sender may be left out.
  // Only an exact "-" becomes a missing server id, so " /k1" makes a message whose server id is
  // present but blank.
  const QStringList parts = spec.split(u'/');
  return chatMessage({.messageId = parts[0] == "-"_L1 ? std::nullopt : std::optional<QString>(parts[0]),
                      .clientMessageId = parts[1],
                      .senderUserId = parts.value(2, u"me"_s),
                      .createdAt = atSecond(second)});
}

// A conversation where the same client id appears durable (index 0, another user's), as a placeholder (1), and
// durable again as the current user's (2).
QList<DmMessage> conversation() {
  // The placeholder's client id is padded, so a lookup for "k1" reaches index 1 only if ids are
  // trimmed before they are compared. Index 3 shares no id with the others, which makes it a clear
  // sign that the server id decided the match.
  return {message(u"s0/k1/you"_s), message(u"-/ k1 "_s), message(u"s2/k1/me"_s), message(u"s3/k3"_s)};
}

// Test table columns hold plain strings, so a marker text stands for an absent id. An empty or
// blank text stays a present value, which lets the rows tell a blank id from no id.
std::optional<QString> opt(const QString& text) {
  if (text == "<none>"_L1) return std::nullopt;
  return text;
}

// Message i of a long conversation: server id "m<i>", client id "k<i>", sequence i + 1, created at second i.
DmMessage numbered(int i, const QString& sender = u"you"_s) {
  // Sequence and time grow together with i, so messages appended in order of i are already in
  // display order. numbered(5), for instance, has ids m5 and k5, sequence 6 and second 5.
  return chatMessage({.messageId = u"m%1"_s.arg(i),
                      .clientMessageId = u"k%1"_s.arg(i),
                      .conversationSeq = i + 1,
                      .senderUserId = sender,
                      .createdAt = atSecond(i)});
}

// The position of every server and client id of the list, and of the ids given, as lookups answer them.
QStringList lookups(const QList<DmMessage>& messages, const QStringList& moreIds = {}) {
  // The extra ids come first and the rest follow list order, so two equal lists give answers that
  // can be compared entry by entry. A placeholder adds an empty string for its missing server id.
  QStringList ids = moreIds;
  for (const DmMessage& m : messages) ids << m.messageId().value_or(QString()) << m.clientMessageId();
  QStringList answers;
  for (const QString& id : ids) {
    // Every id is asked as a server id, as a client id of a placeholder, and as a client id that
    // may also name a durable message. In a list of numbered messages, m5 gives "m5:5/-1/-1" and
    // k5 gives "k5:-1/-1/5".
    answers << u"%1:%2/%3/%4"_s.arg(id)
                   .arg(findFocusedMessageIndex(messages, {.serverMessageId = id}))
                   .arg(findFocusedMessageIndex(messages, {.clientMessageId = id, .clientIdFirst = true}))
                   .arg(findFocusedMessageIndex(messages, {.clientMessageId = id, .allowDurableClientIdMatch = true}));
  }
  return answers;
}

DmConversationSummary summary(const QString& id, const QString& type) {
  return DmConversationSummary({.conversationId = id, .type = type});
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. The test then runs once per row and fetches the columns by name.
class ChatMessageIdentityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Values in a row are streamed in the order the columns are added, so a new column must be added
  // at the same place in each row. The expected value is a position in conversation(), or -1 for
  // no match.
  void focusedIndex_data() {
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<bool>("clientFirst");
    QTest::addColumn<bool>("allowClient");
    QTest::addColumn<bool>("allowDurable");
    QTest::addColumn<bool>("withMatcher");  // accepts only the current user's durable messages
    QTest::addColumn<int>("expected");

    // Both ids have a match here: k1 would give the placeholder at 1, but the server id is tried
    // first and wins with 3. Its padding shows that server ids are trimmed too.
    QTest::newRow("server id first") << u"k1"_s << u" s3 "_s << false << true << false << false << 3;
    QTest::newRow("client id first finds the placeholder") << u"k1"_s << u"s3"_s << true << true << false << false << 1;
    // Index 0 also carries k1, but it has a server id, so a search limited to placeholders passes
    // over it and stops at 1.
    QTest::newRow("client test only matches placeholders, trimmed")
        << u" k1"_s << u"<none>"_s << false << true << false << false << 1;
    QTest::newRow("client matching off") << u"k1"_s << u"<none>"_s << true << false << false << false << -1;
    // Asking for the client id first has no effect while client matching is off, so the result
    // comes from s2 at index 2.
    QTest::newRow("client matching off falls back to server")
        << u"k1"_s << u"s2"_s << true << false << false << false << 2;
    // With no matcher, a durable message of any sender counts, so the other user's copy at index 0
    // comes before the placeholder.
    QTest::newRow("durable allowed without matcher takes the first")
        << u"k1"_s << u"<none>"_s << true << true << true << false << 0;
    // The matcher refuses index 0 because its sender is "you". The placeholder at 1 is then
    // accepted before the current user's durable copy at 2 is reached, since the matcher does not
    // apply to placeholders.
    QTest::newRow("durable allowed with matcher skips other users")
        << u"k1"_s << u"<none>"_s << true << true << true << true << 1;
    QTest::newRow("unknown ids") << u"k9"_s << u"s9"_s << true << true << true << false << -1;
    // An id that is empty after trimming counts as no id at all, even with both kinds of client
    // match allowed.
    QTest::newRow("blank ids") << u"  "_s << u" "_s << false << true << true << false << -1;
  }

  void focusedIndex() {
    QFETCH(QString, clientId);
    QFETCH(QString, serverId);
    QFETCH(bool, clientFirst);
    QFETCH(bool, allowClient);
    QFETCH(bool, allowDurable);
    QFETCH(bool, withMatcher);
    QFETCH(int, expected);
    // A default-constructed matcher means that no matcher is set, which is a different case from a
    // matcher that refuses everything: durable matches then go unfiltered.
    const ChatMessageIdentityQuery query{
        .clientMessageId = opt(clientId),
        .serverMessageId = opt(serverId),
        .clientIdFirst = clientFirst,
        .allowClientPlaceholderMatch = allowClient,
        .allowDurableClientIdMatch = allowDurable,
        .durableClientIdMatcher = withMatcher ? currentUserDurableOutgoingMatcher(u"me"_s) : ChatMessageMatcher(),
    };
    QCOMPARE(findFocusedMessageIndex(conversation(), query), expected);
  }

  // The durable copy stands before the placeholder here, the reverse of the current user's pair in
  // conversation(), so the two queries must give different positions.
  void placeholderWithoutDurableMatchSkipsTheDurableCopy() {
    QList<DmMessage> messages{message(u"s2/k1/me"_s), message(u"-/k1"_s)};
    QCOMPARE(findFocusedMessageIndex(messages, {.clientMessageId = u"k1"_s, .clientIdFirst = true}), 1);
    // The matcher accepts the durable copy because "me" sent it, and it comes first in the list,
    // so the answer moves from 1 to 0.
    QCOMPARE(findFocusedMessageIndex(messages, {.clientMessageId = u"k1"_s,
                                                .clientIdFirst = true,
                                                .allowDurableClientIdMatch = true,
                                                .durableClientIdMatcher = currentUserDurableOutgoingMatcher(u"me"_s)}),
             0);
  }

  void findInSnapshot() {
    const FriendDmSnapshot snapshot({.messagesByConversation = {{u"c1"_s, conversation()}}});
    QCOMPARE(findChatMessage(snapshot, u"k1"_s, u"c1"_s, u"s3"_s, /*serverFirst=*/true)->messageId(), u"s3"_s);
    // With the client id first, the placeholder is found. Its missing server id identifies it, as
    // the other messages in the conversation have one.
    QVERIFY(!findChatMessage(snapshot, u"k1"_s, u"c1"_s, u"s3"_s, false)->messageId());
    // The ids exist in c1 but the search is confined to the conversation named, so an unknown
    // conversation finds nothing.
    QVERIFY(!findChatMessage(snapshot, u"k1"_s, u"c2"_s, u"s3"_s, false));
    // The exact client id, durable or not.
    QCOMPARE(findChatMessageByClientMessageId(snapshot, u"k1"_s, u"c1"_s)->messageId(), u"s0"_s);
    // No trimming takes place in this search: the padded text equals only the placeholder's stored
    // id, whereas "k1" above found the durable s0.
    QCOMPARE(findChatMessageByClientMessageId(snapshot, u" k1 "_s, u"c1"_s)->messageId(), std::nullopt);
    QVERIFY(!findChatMessageByClientMessageId(snapshot, u"k9"_s, u"c1"_s));
  }

  void upsertReplacesInPlaceOrAppendsThenSorts() {
    const QList<DmMessage> c2{message(u"x1/x1"_s)};
    // The stored list of c1 is deliberately out of time order, with second 5 before second 1. A
    // replacement that kept the position without sorting would leave the new message at index 0
    // instead of 1.
    const FriendDmSnapshot snapshot(
        {.messagesByConversation = {{u"c1"_s, {message(u"-/k1"_s, 5), message(u"s1/s1"_s, 1)}}, {u"c2"_s, c2}}});
    const DmMessage acknowledged = message(u"s5/k1"_s, 5);
    // The server id s5 is not in the list, so the match comes from client id k1 under the default
    // options, and the size stays 2.
    const ChatMessageUpsertResult replaced = upsertChatMessage(snapshot, acknowledged, {}, atSecond(100));
    QCOMPARE(replaced.conversationMessages.size(), 2);
    QCOMPARE(replaced.conversationMessages[1], acknowledged);  // sorted by time after the replacement
    QCOMPARE(replaced.snapshot.messagesByConversation().value(u"c1"_s), replaced.conversationMessages);
    QCOMPARE(replaced.snapshot.updatedAt(), atSecond(100));
    // Sharing the buffer, not just being equal, shows that an upsert leaves other conversations
    // uncopied. The list c2 is kept as a named value so that there is a buffer to compare with.
    QVERIFY(replaced.snapshot.messagesByConversation().value(u"c2"_s).isSharedWith(c2));
    QCOMPARE(snapshot.messagesByConversation().value(u"c1"_s)[0].messageId(), std::nullopt);  // input untouched

    // This starts again from the first snapshot, so the list grows from 2 to 3. Second 0 sorts
    // before seconds 1 and 5, which puts the new message first.
    const ChatMessageUpsertResult appended = upsertChatMessage(snapshot, message(u"s0/s0"_s, 0), {}, atSecond(100));
    QCOMPARE(appended.conversationMessages.size(), 3);
    QCOMPARE(appended.conversationMessages[0].messageId(), u"s0"_s);

    // The conversation to change is taken from the message itself, and one that the snapshot does
    // not hold yet is created with that message as its first.
    const ChatMessageUpsertResult created = upsertChatMessage(
        snapshot, chatMessage({.conversationId = u"c9"_s, .clientMessageId = u"n"_s}), {}, atSecond(100));
    QCOMPARE(created.snapshot.messagesByConversation().value(u"c9"_s).size(), 1);
  }

  void upsertWithoutClientMatchAppendsNextToThePlaceholder() {
    const FriendDmSnapshot snapshot({.messagesByConversation = {{u"c1"_s, {message(u"-/k1"_s, 5)}}}});
    // Both messages carry k1, but client matching is off and s5 is unknown, so there is nothing to
    // replace and both stay.
    const ChatMessageUpsertResult result =
        upsertChatMessage(snapshot, message(u"s5/k1/you"_s, 6), {.allowClientMessageIdMatch = false}, atSecond(9));
    QCOMPARE(result.conversationMessages.size(), 2);
  }

  // A long list is looked up through an index that each upsert carries to the list it makes: after every kind of
  // edit it must answer what the same list answers when met afresh.
  void longListLookupsFollowEachEdit() {
    QList<DmMessage> list;
    for (int i = 0; i < 300; ++i) list.append(numbered(i));
    const auto fresh = [](const QList<DmMessage>& messages) {
      return QList<DmMessage>(messages.cbegin(), messages.cend());  // another buffer, so another index
    };
    // The extra ids are for messages no longer in the list. Without them a stale entry for a
    // removed id would go unnoticed, because the list itself no longer names that id.
    const auto check = [&](const char* step, const QStringList& moreIds = {}) {
      const QStringList carried = lookups(list, moreIds);
      const QStringList expected = lookups(fresh(list), moreIds);
      for (qsizetype i = 0; i < carried.size(); ++i) {
        if (carried[i] != expected[i])
          QFAIL(qPrintable(u"%1: %2, not %3"_s.arg(QLatin1StringView(step), carried[i], expected[i])));
      }
    };
    check("loaded");

    // Second 300 follows the last message at second 299, so the placeholder lands at index 300.
    list = upsertConversationMessage(list, message(u"-/local-1"_s, 300));
    QCOMPARE(findFocusedMessageIndex(list, {.clientMessageId = u"local-1"_s}), 300);
    check("local placeholder appended");

    // The server's copy replaces the placeholder; its client id now names a durable message.
    const DmMessage acknowledged = chatMessage({.messageId = u"s-ack"_s,
                                                .clientMessageId = u"local-1"_s,
                                                .conversationSeq = 301,
                                                .senderUserId = u"me"_s,
                                                .createdAt = atSecond(300)});
    // The server id s-ack is new to the list, so the client id is what leads to the placeholder.
    // The size stays at 301, the 300 loaded messages plus this one.
    list = upsertConversationMessage(list, acknowledged, {.matchByClientMessageIdFirst = true});
    QCOMPARE(list.size(), 301);
    QCOMPARE(findFocusedMessageIndex(list, {.serverMessageId = u"s-ack"_s}), 300);
    // A lookup by client id finds placeholders only by default, so the index must stop treating
    // local-1 as one as soon as the server id arrives.
    QCOMPARE(findFocusedMessageIndex(list, {.clientMessageId = u"local-1"_s}), -1);
    check("placeholder acknowledged");

    // Reorders: a message near the end and one near the start move to the end.
    for (const int moved : {295, 10}) {
      // The new sequences are 1705 for m295 and then 1990 for m10, so each lands behind the
      // message that was last before. The messages between the old and new places move up by one,
      // and their indexed positions must follow.
      const DmMessage later = chatMessage({.messageId = u"m%1"_s.arg(moved),
                                           .clientMessageId = u"k%1"_s.arg(moved),
                                           .conversationSeq = 2000 - moved,
                                           .senderUserId = u"you"_s,
                                           .createdAt = atSecond(2000 - moved)});
      list = upsertConversationMessage(list, later);
      QCOMPARE(list.last(), later);
      check("moved to the end");
    }

    // A second message with a client id already held, then a placeholder behind both.
    list = upsertConversationMessage(
        list,
        chatMessage(
            {.messageId = u"m-dup"_s, .clientMessageId = u"k5"_s, .conversationSeq = 900, .createdAt = atSecond(900)}));
    // Second 901 is earlier than the 1705 and 1990 of the moved messages, yet the placeholder is
    // expected last, so its time alone does not decide its place.
    list = upsertConversationMessage(list, message(u"-/k5"_s, 901));
    QCOMPARE(findFocusedMessageIndex(list, {.clientMessageId = u"k5"_s}), list.size() - 1);
    check("client id repeated");
    // The first holder of the repeated client id lets go of it.
    list = upsertConversationMessage(list, chatMessage({.messageId = u"m5"_s,
                                                        .clientMessageId = u"k5-renamed"_s,
                                                        .conversationSeq = 6,
                                                        .senderUserId = u"you"_s,
                                                        .createdAt = atSecond(5)}));
    // m5 is matched by its server id at index 5 and gives up k5. A lookup that allows durable
    // matches must now answer with m-dup, the next holder, and not with the old position 5.
    check("first of a repeated client id renamed");

    // Local messages wait at the end; a server message arrives before them.
    list = upsertConversationMessage(list, message(u"-/local-a"_s, 3002));
    list = upsertConversationMessage(list, message(u"-/local-b"_s, 3003));
    // Its second 3500 is later than 3002 and 3003, but the waiting local messages stay behind it.
    // Their positions shift by one, which the carried index has to record.
    list = upsertConversationMessage(list, numbered(3500));
    QCOMPARE(findFocusedMessageIndex(list, {.clientMessageId = u"local-b"_s}), list.size() - 1);
    check("inserted before the last ones");

    // A durable message matched by its client id takes another server id: the old one is gone.
    const DmMessage renamed = chatMessage({.messageId = u"m-renamed"_s,
                                           .clientMessageId = u"k200"_s,
                                           .conversationSeq = 201,
                                           .senderUserId = u"you"_s,
                                           .createdAt = atSecond(200)});
    // The holder of k200 already has a server id, so durable client matching must be allowed for
    // the upsert to replace it. Otherwise m-renamed, a new server id, would be added beside m200.
    list = upsertConversationMessage(list, renamed,
                                     {.allowDurableClientMessageIdMatch = true, .matchByClientMessageIdFirst = true});
    QCOMPARE(findFocusedMessageIndex(list, {.serverMessageId = u"m200"_s}), -1);
    QCOMPARE(list.at(findFocusedMessageIndex(list, {.serverMessageId = u"m-renamed"_s})), renamed);
    check("server id replaced", {u"m200"_s});

    // A deleted message (the store keeps the others in a new list), then an upsert into what is left.
    list.removeIf([](const DmMessage& m) { return m.messageId() == u"m150"_s; });
    // The lookup runs straight after the removal, before an upsert has made a new list, so it must
    // not be answered from the index of the longer list.
    QCOMPARE(findFocusedMessageIndex(list, {.serverMessageId = u"m150"_s}), -1);
    list = upsertConversationMessage(list, numbered(4000));
    check("deleted", {u"m150"_s, u"k150"_s});
  }

  // An upsert into a long list may edit a copy prepared ahead; it must make the list a fresh upsert makes, and
  // only from the list the copy was made from.
  void preparedCopyUpsertsAsAFreshOne_data() {
    QTest::addColumn<QString>("prepared");  // "list", "other" (another list of the same size), "none"
    QTest::addColumn<DmMessage>("upserted");
    QTest::addColumn<bool>("upsertTwice");  // a second upsert from the same list, after the copy was used
    const DmMessage after = numbered(5000);
    // Sequence 700 and second 699 are also those of numbered(699), so this row covers an insertion
    // in the middle and a tie with a message already there.
    const DmMessage before = chatMessage({.messageId = u"m-early"_s,
                                          .clientMessageId = u"k-early"_s,
                                          .conversationSeq = 700,
                                          .senderUserId = u"you"_s,
                                          .createdAt = atSecond(699)});
    // Only the content differs from numbered(900), so the message keeps its place and the change
    // must appear at that position.
    const DmMessage edited = chatMessage({.messageId = u"m900"_s,
                                          .clientMessageId = u"k900"_s,
                                          .conversationSeq = 901,
                                          .senderUserId = u"you"_s,
                                          .content = u"edited"_s,
                                          .createdAt = atSecond(900)});
    QTest::newRow("appended") << u"list"_s << after << false;
    QTest::newRow("inserted") << u"list"_s << before << false;
    QTest::newRow("replaced in place") << u"list"_s << edited << false;
    // The two lists have equal length and differ in their ids, so a check on size alone would
    // wrongly accept the copy of the other list.
    QTest::newRow("copy of another list") << u"other"_s << after << false;
    QTest::newRow("copy already used") << u"list"_s << after << true;
    QTest::newRow("none") << u"none"_s << after << false;
  }

  // The expected list is made before a copy is prepared, and from a separate buffer, so the
  // prepared copy cannot influence it. The upsert being tested then runs on the original list.
  void preparedCopyUpsertsAsAFreshOne() {
    QFETCH(QString, prepared);
    QFETCH(DmMessage, upserted);
    QFETCH(bool, upsertTwice);
    QList<DmMessage> list;
    QList<DmMessage> other;
    for (int i = 0; i < 1500; ++i) {
      list.append(numbered(i));
      other.append(numbered(i + 10'000));
    }
    // Made ordered (and known) by an upsert, as the store's lists are.
    list = upsertConversationMessage(list, numbered(1500));
    // Both lists get one more message, which keeps them at the same length of 1501.
    other = upsertConversationMessage(other, numbered(11'500));
    const auto fresh = [](const QList<DmMessage>& messages, const DmMessage& message) {
      return upsertConversationMessage(QList<DmMessage>(messages.cbegin(), messages.cend()), message);
    };
    const QList<DmMessage> expected = fresh(list, upserted);
    // Built from iterators, this holds its own buffer. A plain copy would share the buffer with
    // the list and could not reveal a change written into it.
    const QList<DmMessage> kept(list.cbegin(), list.cend());
    if (prepared == "list"_L1) prepareConversationMessageCopy(list);
    if (prepared == "other"_L1) prepareConversationMessageCopy(other);

    const QList<DmMessage> result = upsertConversationMessage(list, upserted);
    QCOMPARE(result, expected);
    if (upsertTwice) {
      const DmMessage next = numbered(6000);
      // The first upsert has used up the prepared copy, so this one from the same list must not
      // build on it: the message of the first upsert would then appear in this result too.
      QCOMPARE(upsertConversationMessage(list, next), fresh(list, next));
      QCOMPARE(result, expected);  // the later upsert left the earlier result alone
    }
    QCOMPARE(list, kept);
    // The prepared copy is held outside the test's own lists, so it is dropped here to keep it
    // from reaching the next row. In some rows nothing is left to drop.
    releaseConversationMessageCopy();
  }

  // A long list checked and indexed elsewhere (on a worker) and remembered as ordered: an upsert into it,
  // or into an edited copy of it, makes the list and the lookups a fresh upsert makes. Only a list that is
  // anchored and in display order is indexed.
  void rememberedOrderedListUpsertsAsAFreshOne_data() {
    QTest::addColumn<QString>("list");  // "ordered", "out of order", "stale anchor", "short"
    QTest::addColumn<bool>("editedCopy");
    QTest::addColumn<DmMessage>("upserted");
    QTest::addColumn<bool>("indexed");
    // This ties with numbered(99), which has the same sequence 100 and second 99, so the
    // remembered order must settle the tie as a fresh sort does.
    const DmMessage before = chatMessage({.messageId = u"m-early"_s,
                                          .clientMessageId = u"k-early"_s,
                                          .conversationSeq = 100,
                                          .senderUserId = u"you"_s,
                                          .createdAt = atSecond(99)});
    const DmMessage edited = chatMessage({.messageId = u"m200"_s,
                                          .clientMessageId = u"k200"_s,
                                          .conversationSeq = 201,
                                          .senderUserId = u"you"_s,
                                          .content = u"edited"_s,
                                          .createdAt = atSecond(200)});
    QTest::newRow("appended") << u"ordered"_s << false << numbered(5000) << true;
    QTest::newRow("inserted") << u"ordered"_s << false << before << true;
    QTest::newRow("replaced in place") << u"ordered"_s << false << edited << true;
    QTest::newRow("into an edited copy") << u"ordered"_s << true << numbered(5000) << true;
    QTest::newRow("out of order") << u"out of order"_s << false << numbered(5000) << false;
    QTest::newRow("stale agent anchor") << u"stale anchor"_s << false << numbered(5000) << false;
    QTest::newRow("short") << u"short"_s << false << numbered(5000) << false;
  }

  void rememberedOrderedListUpsertsAsAFreshOne() {
    QFETCH(QString, list);
    QFETCH(bool, editedCopy);
    QFETCH(DmMessage, upserted);
    QFETCH(bool, indexed);
    QList<DmMessage> messages;
    for (int i = 0; i < (list == "short"_L1 ? 100 : 400); ++i) messages.append(numbered(i));
    // The swap puts sequence 21 at index 10, before sequences 12 to 20, so the list is no longer
    // in display order.
    if (list == "out of order"_L1) std::swap(messages[10], messages[20]);
    if (list == "stale anchor"_L1) {
      // The agent message names m300 as its source, whose sequence is 301, but its stored anchor
      // says 7. The list must be refused until that anchor has been brought up to date.
      messages.append(chatMessage(
          {.messageId = u"a1"_s,
           .clientMessageId = u"ka1"_s,
           .senderType = u"agent"_s,
           .createdAt = atSecond(450),
           .metadata = jsonObjectOrNone(R"({"agent":{"source_message_id":"m300","display_anchor_sequence":7}})")}));
    }
    // An empty result means that the list was refused, and such a list is not remembered. The
    // upsert below must still give the right list in that case.
    std::optional<ChatMessageIdIndex> ids = indexOrderedConversationMessages(messages);
    QCOMPARE(ids.has_value(), indexed);
    if (ids) rememberOrderedConversationMessages(messages, *std::move(ids));

    QList<DmMessage> target = messages;
    // The write detaches the target from the remembered list. It then has a new buffer with the
    // same ids in the same places, and only the content at index 300 differs.
    if (editedCopy) target[300] = numbered(300).copyWith({.content = u"changed"_s});
    const QList<DmMessage> expected =
        upsertConversationMessage(QList<DmMessage>(target.cbegin(), target.cend()), upserted);
    const QList<DmMessage> result = upsertConversationMessage(target, upserted);
    QCOMPARE(result, expected);
    // Equal messages do not prove equal positions in the index, so the lookups are compared as
    // well. The expected list is copied once more so that its answers come from a buffer not met
    // before.
    QCOMPARE(lookups(result), lookups(QList<DmMessage>(expected.cbegin(), expected.cend())));
  }

  void senderlessAcknowledgement_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<bool>("expected");
    // The conversation type is compared without regard to case or surrounding spaces, and the
    // client id is trimmed.
    QTest::newRow("dm with the placeholder") << u" DM "_s << u" k1 "_s << true;
    QTest::newRow("agent with the placeholder") << u"agent"_s << u"k1"_s << true;
    QTest::newRow("group never") << u"group"_s << u"k1"_s << false;
    QTest::newRow("another user's placeholder") << u"dm"_s << u"k2"_s << false;
    QTest::newRow("durable message is no placeholder") << u"dm"_s << u"k3"_s << false;
    QTest::newRow("blank client id") << u"dm"_s << u"  "_s << false;
    // A null type leaves the snapshot without a summary for c1. The conversation's kind is then
    // unknown, and the acknowledgement is refused although a fitting placeholder exists.
    QTest::newRow("no summary") << QString() << u"k1"_s << false;
  }

  void senderlessAcknowledgement() {
    QFETCH(QString, type);
    QFETCH(QString, clientId);
    QFETCH(bool, expected);
    // The placeholder k4 names its sender only in its metadata.
    const DmMessage metadataSender = chatMessage({.clientMessageId = u"k4"_s,
                                                  .status = u"sending"_s,
                                                  .metadata = jsonObjectOrNone(R"({"user":{"id":" me "}})")});
    const FriendDmSnapshot snapshot({
        .conversations = type.isNull() ? QList<DmConversationSummary>() : QList{summary(u"c1"_s, type)},
        .messagesByConversation = {{u"c1"_s,
                                    {message(u"-/k1"_s), message(u"-/k2/you"_s), message(u"s3/k3"_s), metadataSender}}},
    });
    QCOMPARE(allowsSenderlessCurrentUserAck(snapshot, clientId, u"c1"_s, u"me"_s), expected);
    // The sender of k4 is found under user.id in the metadata, as " me " with spaces, so it must
    // be both looked up there and trimmed. This is checked for the rows whose conversation type
    // allows it.
    if (expected) QVERIFY(allowsSenderlessCurrentUserAck(snapshot, u"k4"_s, u"c1"_s, u"me"_s));
  }

  void currentUserDurableOutgoing() {
    QVERIFY(isCurrentUserDurableOutgoingMessage(message(u"s1/k1"_s), u"me"_s));
    QVERIFY(!isCurrentUserDurableOutgoingMessage(message(u"-/k1"_s), u"me"_s));
    // A blank server id counts as none, so the message is not durable.
    QVERIFY(!isCurrentUserDurableOutgoingMessage(message(u" /k1"_s), u"me"_s));
    QVERIFY(!isCurrentUserDurableOutgoingMessage(message(u"s1/k1/you"_s), u"me"_s));
    // The user id matches, but the sender type is agent, so a matching id alone does not make a
    // message the user's own.
    QVERIFY(!isCurrentUserDurableOutgoingMessage(
        chatMessage({.messageId = u"s1"_s, .senderType = u"agent"_s, .senderUserId = u"me"_s}), u"me"_s));
  }

  void completedAgentResults_data() {
    QTest::addColumn<QString>("serverId");  // of the placeholder, "<none>" for none
    QTest::addColumn<QByteArray>("agent");  // the placeholder's "agent" map
    QTest::addColumn<QString>("factId");
    QTest::addColumn<QString>("completed");  // completedAgentResultMessageId
    QTest::addColumn<QString>("matching");
    QTest::addColumn<bool>("rejects");

    QTest::newRow("waits for R, fact R") << u"<none>"_s
                                         << QByteArray(R"({"task_status":" Completed ","result_message_id":" R "})")
                                         << u" R"_s << u"R"_s << u"R"_s << false;
    // The placeholder waits for R whatever fact arrives, so its completed id is still R. S does
    // not match it, and the fallback is rejected so that the placeholder is not taken by the wrong
    // message.
    QTest::newRow("waits for R, fact S") << u"<none>"_s
                                         << QByteArray(R"({"task_status":"completed","result_message_id":"R"})")
                                         << u"S"_s << u"R"_s << u"<none>"_s << true;
    QTest::newRow("not completed") << u"<none>"_s
                                   << QByteArray(R"({"task_status":"processing","result_message_id":"R"})") << u"R"_s
                                   << u"<none>"_s << u"<none>"_s << false;
    QTest::newRow("blank result id") << u"<none>"_s
                                     << QByteArray(R"({"task_status":"completed","result_message_id":" "})") << u"R"_s
                                     << u"<none>"_s << u"<none>"_s << false;
    // A placeholder with a server id no longer waits for a result, so its completed id is none,
    // yet fact R still matches because R is its own id and its result.
    QTest::newRow("durable placeholder that is its own result")
        << u"R"_s << QByteArray(R"({"task_status":"completed","result_message_id":"R"})") << u"R"_s << u"<none>"_s
        << u"R"_s << false;
    // The fact equals the placeholder's own id but not its result Q, so there is no match. Nothing
    // is rejected either, since a durable placeholder is not waiting.
    QTest::newRow("durable placeholder of another result")
        << u"R"_s << QByteArray(R"({"task_status":"completed","result_message_id":"Q"})") << u"R"_s << u"<none>"_s
        << u"<none>"_s << false;
  }

  void completedAgentResults() {
    QFETCH(QString, serverId);
    QFETCH(QByteArray, agent);
    QFETCH(QString, factId);
    QFETCH(QString, completed);
    QFETCH(QString, matching);
    QFETCH(bool, rejects);
    // The capitalised sender type shows that agent messages are recognised without regard to case.
    // The agent text must be valid JSON, because value() needs an object to return.
    const DmMessage placeholder = chatMessage({.messageId = opt(serverId),
                                               .clientMessageId = u"agent-task:t1"_s,
                                               .senderType = u"Agent"_s,
                                               .metadata = JsonObject{{u"agent"_s, jsonObjectOrNone(agent).value()}}});
    QCOMPARE(completedAgentResultMessageId(placeholder), opt(completed));
    QCOMPARE(matchingCompletedAgentResultMessageId(factId, placeholder), opt(matching));
    QCOMPARE(rejectsAgentTaskFallbackForCreatedMessage(factId, placeholder), rejects);
    // Without a placeholder there is no awaited result to conflict with, so the fallback is
    // allowed for any fact id.
    QVERIFY(!rejectsAgentTaskFallbackForCreatedMessage(factId, std::nullopt));
  }
};

// The guiless main creates a core application, so the tests run without a display. The moc output
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(ChatMessageIdentityTest)
#include "tst_chat_message_identity.moc"
