/*
 * Checks text search over chat messages held in a local snapshot, both inside one conversation and
 * across the conversation list. Each test puts a snapshot into the fake source, builds a view
 * model on that source, submits a query and reads the results and hasMore from its state. The
 * snapshot has to be in place before the submit; after that, publish() is what makes a view model
 * match its standing query again. One test skips the view models and drives the index matcher
 * directly with successive versions of a list.
 */
#include <QtTest>
#include <memory>

#include "features/chat/domain/search/chat_local_search_matching.h"
#include "features/chat/domain/search/chat_message_search_view_model.h"
#include "features/chat/domain/search/conversation_local_search_view_model.h"

using namespace tovan;
using namespace Qt::StringLiterals;

// The matching table stores whole messages in a QTest column, and QTest handles column types
// through Qt's meta-type system.
Q_DECLARE_METATYPE(tovan::DmMessage)

namespace {

// A store stand-in: a current snapshot that the test replaces and publishes.
class FakeSearchSource final : public ChatLocalSearchSource {
 public:
  FriendDmSnapshot currentSnapshot() const override { return snapshot; }
  bool isSearchEnabled() const override { return enabled; }
  // The new snapshot is stored before the signal goes out, so a slot that calls currentSnapshot()
  // sees the same data as the signal's argument. Taking it by value also lets a test publish
  // source->snapshot itself.
  void publish(FriendDmSnapshot next) {
    snapshot = std::move(next);
    Q_EMIT snapshotPublished(snapshot);
  }

  FriendDmSnapshot snapshot;
  // Changing this flag emits nothing. A test that flips it must publish again before the view
  // models can take notice.
  bool enabled = true;
};

// Builds a text message from a user. The client id is derived from the id, so "m7" gives "c-m7".
DmMessage message(const QString& conversationId, const QString& id, const QString& content,
                  const QString& status = QStringLiteral("sent"), std::optional<QString> displayName = std::nullopt,
                  std::optional<QString> remark = std::nullopt, QList<MessageAttachmentRef> attachments = {}) {
  DmMessage::Fields fields;
  fields.conversationId = conversationId;
  // An empty id leaves the server id unset, as for a message known only locally. A blank id such
  // as "  " is still stored, which lets tests tell the two cases apart.
  if (!id.isEmpty()) fields.messageId = id;
  fields.clientMessageId = QStringLiteral("c-") + id;
  fields.senderType = QStringLiteral("user");
  fields.displayName = displayName;
  fields.remark = remark;
  fields.content = content;
  fields.contentType = QStringLiteral("text");
  fields.status = status;
  fields.attachments = attachments;
  return DmMessage(fields);
}

DmConversationSummary summary(const QString& id, const QString& title, const QString& preview = QString()) {
  DmConversationSummary::Fields fields;
  fields.conversationId = id;
  fields.title = title;
  fields.lastMessagePreview = preview;
  return DmConversationSummary(fields);
}

// The keys of the message map have to equal the conversation ids of the summaries, since that is
// how a conversation is joined to its messages.
FriendDmSnapshot snapshotOf(QList<DmConversationSummary> conversations,
                            FriendDmSnapshot::MessagesByConversation messages) {
  FriendDmSnapshot::Fields fields;
  fields.conversations = std::move(conversations);
  fields.messagesByConversation = std::move(messages);
  return FriendDmSnapshot(fields);
}

// Ids follow the position: a count of 3 gives m0, m1 and m2. The paging test relies on the last
// number being the newest message.
QList<DmMessage> numbered(const QString& conversationId, int count, const QString& text) {
  QList<DmMessage> list;
  for (int i = 0; i < count; ++i) list.append(message(conversationId, QStringLiteral("m%1").arg(i), text));
  return list;
}

}  // namespace

class ChatLocalSearchTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row is one message, one query and the kind of search. The rows fix which fields are
  // searched, that case is ignored, and which message states are left out.
  void messageMatching_data() {
    QTest::addColumn<DmMessage>("hit");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("inConversation");
    QTest::addColumn<bool>("expected");
    const QString c = QStringLiteral("c1");
    QTest::newRow("upper query, lower text") << message(c, u"1"_s, u"hello world"_s) << u"WORLD"_s << true << true;
    QTest::newRow("lower query, upper text") << message(c, u"1"_s, u"HELLO"_s) << u"hello"_s << true << true;
    QTest::newRow("cjk") << message(c, u"1"_s, u"今天一起吃饭吧"_s) << u"吃饭"_s << true << true;
    QTest::newRow("display name") << message(c, u"1"_s, u"x"_s, u"sent"_s, u"Alice"_s) << u"ali"_s << true << true;
    QTest::newRow("remark") << message(c, u"1"_s, u"x"_s, u"sent"_s, std::nullopt, u"老王"_s) << u"老王"_s << true
                            << true;
    QTest::newRow("failed counts") << message(c, u"1"_s, u"retry me"_s, u"failed"_s) << u"retry"_s << true << true;
    QTest::newRow("sending counts") << message(c, u"1"_s, u"on the way"_s, u"sending"_s) << u"way"_s << true << true;
    // The status is written in upper case with blanks around it, so the exclusion has to work on a
    // trimmed, case-insensitive status. The text itself would match.
    QTest::newRow("not sent never") << message(c, u"1"_s, u"draft"_s, u" NOT_SENT "_s) << u"draft"_s << true << false;
    // The content is empty in both attachment rows, so the file name is the one thing that can
    // produce a hit. The same message must be found inside its conversation and not found by the
    // global search.
    const QList<MessageAttachmentRef> files{MessageAttachmentRef{QStringLiteral("a1"), QStringLiteral("报告.pdf")}};
    QTest::newRow("attachment name, in conversation")
        << message(c, u"1"_s, u""_s, u"sent"_s, std::nullopt, std::nullopt, files) << u"报告"_s << true << true;
    QTest::newRow("attachment name, global")
        << message(c, u"1"_s, u""_s, u"sent"_s, std::nullopt, std::nullopt, files) << u"报告"_s << false << false;
  }

  void messageMatching() {
    QFETCH(DmMessage, hit);
    QFETCH(QString, query);
    QFETCH(bool, inConversation);
    QFETCH(bool, expected);
    auto source = std::make_shared<FakeSearchSource>();
    // The title shares no text with the query of the global row, so a result there could not come
    // from the conversation itself.
    source->snapshot = snapshotOf({summary(u"c1"_s, u"会话"_s)}, {{u"c1"_s, {hit}}});
    if (inConversation) {
      // The conversation id is padded on purpose: it must still find the messages stored under
      // "c1".
      ChatMessageSearchViewModel viewModel(QStringLiteral(" c1 "), source);
      viewModel.submit(query);
      QCOMPARE(viewModel.state().results.size(), expected ? 1 : 0);
    } else {
      ConversationLocalSearchViewModel viewModel(source);
      viewModel.submit(query);
      QCOMPARE(viewModel.state().results.size(), expected ? 1 : 0);
    }
  }

  // A conversation that matches by title or preview takes one row and hides its own message hits.
  // Here c1 and c2 hold 5 and 3 matching messages, yet the total is 1 + 1 + 2 = 4 rows, with the
  // last two from c3.
  void conversationHitsComeOnceAndInListOrder() {
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf({summary(u"c1"_s, u"Project 群"_s), summary(u"c2"_s, u"闲聊"_s, u"project soon"_s),
                                   summary(u"c3"_s, u"其他"_s)},
                                  {{u"c1"_s, numbered(u"c1"_s, 5, u"project a"_s)},
                                   {u"c2"_s, numbered(u"c2"_s, 3, u"project b"_s)},
                                   {u"c3"_s,
                                    {message(u"c3"_s, u"x1"_s, u"no"_s), message(u"c3"_s, u"x2"_s, u"PROJECT c"_s),
                                     message(u"c3"_s, u"x3"_s, u"project d"_s)}}});
    ConversationLocalSearchViewModel viewModel(source);
    QSignalSpy changed(&viewModel, &ConversationLocalSearchViewModel::changed);
    viewModel.submit(QStringLiteral("  project "));
    // One submit is announced by one signal, however many conversations matched.
    QCOMPARE(changed.size(), 1);
    const QList<ConversationLocalSearchResult>& results = viewModel.state().results;
    QCOMPARE(results.size(), 4);
    // Title match and preview match: one row each, no message; then c3's messages in snapshot order.
    QCOMPARE(results[0].conversation.conversationId(), QStringLiteral("c1"));
    QVERIFY(!results[0].message);
    QCOMPARE(results[1].conversation.conversationId(), QStringLiteral("c2"));
    QVERIFY(!results[1].message);
    // x1 does not contain the query, so the first message row of c3 is x2.
    QCOMPARE(results[2].message->messageId().value_or(QString()), QStringLiteral("x2"));
    QCOMPARE(results[3].message->messageId().value_or(QString()), QStringLiteral("x3"));
    // A trailing blank is the same trimmed query: nothing recomputed.
    viewModel.submit(QStringLiteral("project  "));
    QCOMPARE(changed.size(), 1);
    // Blank query: no results.
    viewModel.submit(QStringLiteral("  "));
    QVERIFY(viewModel.state().results.isEmpty());
    QVERIFY(!viewModel.state().hasMore);
  }

  // 120 hits are shown in pages of 50, giving 50, 100 and then 120 results. The snapshot runs from
  // m0 to m119 and the results run the other way, so m119 comes first and m0 last.
  void inConversationNewestFirstAndPaged() {
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf({summary(u"c1"_s, u"会话"_s)}, {{u"c1"_s, numbered(u"c1"_s, 120, u"同一句话"_s)}});
    ChatMessageSearchViewModel viewModel(QStringLiteral("c1"), source);
    viewModel.submit(QStringLiteral("一句"));
    QCOMPARE(viewModel.state().results.size(), 50);
    QVERIFY(viewModel.state().hasMore);
    QCOMPARE(viewModel.state().results.first().messageId().value_or(QString()), QStringLiteral("m119"));
    viewModel.loadMore();
    QCOMPARE(viewModel.state().results.size(), 100);
    viewModel.loadMore();
    // The last page is a short one with the 20 remaining hits, and hasMore turns false with it.
    QCOMPARE(viewModel.state().results.size(), 120);
    QVERIFY(!viewModel.state().hasMore);
    QCOMPARE(viewModel.state().results.last().messageId().value_or(QString()), QStringLiteral("m0"));
    // A new query resets the pages.
    viewModel.submit(QStringLiteral("同一"));
    // The new query also matches all 120 messages, so a size of 50 can only mean that paging
    // started over.
    QCOMPARE(viewModel.state().results.size(), 50);
  }

  // A new snapshot must not lengthen or needlessly shorten what is on show. The shown count
  // becomes the smaller of the old shown count and the new number of hits, except that an empty
  // result starts again with a first page of 50.
  void snapshotsKeepTheShownPart_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("shownBefore");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("shownAfter");
    QTest::addColumn<bool>("hasMoreAfter");
    QTest::newRow("50 of 60, one more") << 60 << 50 << 61 << 50 << true;
    // The fourth hit is not added to the three on show; it only turns hasMore on.
    QTest::newRow("3 of 3, one more") << 3 << 3 << 4 << 3 << true;
    // With nothing shown before, keeping the old count would hide every hit, so the first page of
    // 50 out of 70 appears.
    QTest::newRow("0 then hits: first page") << 0 << 0 << 70 << 50 << true;
    QTest::newRow("fewer hits shrink") << 40 << 40 << 10 << 10 << false;
  }

  void snapshotsKeepTheShownPart() {
    QFETCH(int, before);
    QFETCH(int, shownBefore);
    QFETCH(int, after);
    QFETCH(int, shownAfter);
    QFETCH(bool, hasMoreAfter);
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf({summary(u"c1"_s, u"会话"_s)}, {{u"c1"_s, numbered(u"c1"_s, before, u"hit"_s)}});
    ChatMessageSearchViewModel inConversation(QStringLiteral("c1"), source);
    // Both view models follow the same source, so the single publish below updates both and they
    // are held to the same numbers. The title does not match, which keeps the global results to
    // message rows.
    ConversationLocalSearchViewModel global(source);
    inConversation.submit(QStringLiteral("HIT"));
    global.submit(QStringLiteral("HIT"));
    QCOMPARE(inConversation.state().results.size(), shownBefore);
    QCOMPARE(global.state().results.size(), shownBefore);
    source->publish(snapshotOf({summary(u"c1"_s, u"会话"_s)}, {{u"c1"_s, numbered(u"c1"_s, after, u"hit"_s)}}));
    QCOMPARE(inConversation.state().results.size(), shownAfter);
    QCOMPARE(inConversation.state().hasMore, hasMoreAfter);
    QCOMPARE(global.state().results.size(), shownAfter);
    QCOMPARE(global.state().hasMore, hasMoreAfter);
  }

  // A conversation's next list is matched from the last one: grown at either end, a message replaced by a new
  // body (the same id, other text), or another query.
  void hitsFollowTheNextList() {
    // One object is used for all the steps, so each update starts from the list and query of the
    // one before. The result holds ascending indexes into the list just passed in.
    ChatLocalSearchListHits hits;
    const DmMessage a = message(u"c1"_s, u"a"_s, u"周末见"_s);
    const DmMessage b = message(u"c1"_s, u"b"_s, u"明天见"_s);
    QList<DmMessage> list{a, b};
    QCOMPARE(hits.update(list, u"周末"_s, false), QList<qsizetype>({0}));
    list.append(message(u"c1"_s, u"c"_s, u"这个周末"_s));
    QCOMPARE(hits.update(list, u"周末"_s, false), QList<qsizetype>({0, 2}));
    // A message added in front shifts the known hits from 0 and 2 to 1 and 3, and is itself a hit
    // at 0.
    list.prepend(message(u"c1"_s, u"older"_s, u"上个周末"_s));
    QCOMPARE(hits.update(list, u"周末"_s, false), QList<qsizetype>({0, 1, 3}));
    // Length and ids stay the same here, so only the text reveals the change. Index 1 loses its
    // hit and index 2 gains one, while 0 and 3 stay.
    list[1] = message(u"c1"_s, u"a"_s, u"改成了别的"_s);
    list[2] = message(u"c1"_s, u"b"_s, u"改成周末了"_s);
    QCOMPARE(hits.update(list, u"周末"_s, false), QList<qsizetype>({0, 2, 3}));
    // The list is unchanged but the query is new, so the earlier hits must not be reused.
    QCOMPARE(hits.update(list, u"别的"_s, false), QList<qsizetype>({1}));
    list.removeAt(1);
    QCOMPARE(hits.update(list, u"别的"_s, false), QList<qsizetype>());
  }

  void readOnlyRestoreGivesNothingAndDisposeStopsFollowing() {
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf({summary(u"c1"_s, u"hit title"_s)}, {{u"c1"_s, numbered(u"c1"_s, 3, u"hit"_s)}});
    // While search is disabled a submit yields no results, but the query is remembered for later
    // snapshots.
    source->enabled = false;
    ChatMessageSearchViewModel inConversation(QStringLiteral("c1"), source);
    ConversationLocalSearchViewModel global(source);
    inConversation.submit(QStringLiteral("hit"));
    global.submit(QStringLiteral("hit"));
    QVERIFY(inConversation.state().results.isEmpty());
    QVERIFY(global.state().results.isEmpty());
    // The retention is lifted: the next snapshot brings the hits of the standing query.
    source->enabled = true;
    // The same data is published again, so the flag is the only difference that can bring up
    // results.
    source->publish(source->snapshot);
    QCOMPARE(inConversation.state().results.size(), 3);
    // The title "hit title" matches, so the global search gives one conversation row in place of
    // the three messages.
    QCOMPARE(global.state().results.size(), 1);
    inConversation.dispose();
    QSignalSpy changed(&inConversation, &ChatMessageSearchViewModel::changed);
    // Nine messages match in this snapshot. After dispose the view model must neither signal nor
    // move from its three results.
    source->publish(snapshotOf({summary(u"c1"_s, u"x"_s)}, {{u"c1"_s, numbered(u"c1"_s, 9, u"hit"_s)}}));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(inConversation.state().results.size(), 3);
  }

  // A message can be selected only by a server id that is not blank. An unset id and an id of
  // blanks both give no selection, and " m7 " is trimmed to "m7".
  void selectionNeedsAServerId() {
    QVERIFY(!ChatMessageSearchViewModel::selectionFor(message(u"c1"_s, u""_s, u"local only"_s)));
    QVERIFY(!ChatMessageSearchViewModel::selectionFor(message(u"c1"_s, u"  "_s, u"blank id"_s)));
    const auto selection = ChatMessageSearchViewModel::selectionFor(message(u"c1"_s, u" m7 "_s, u"on the server"_s));
    QVERIFY(selection);
    QCOMPARE(selection->messageId, QStringLiteral("m7"));
  }
};

QTEST_GUILESS_MAIN(ChatLocalSearchTest)
#include "tst_chat_local_search.moc"
