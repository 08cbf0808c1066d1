/*
 * Checks how a conversation's stored messages become its shown messages, and above all that a
 * later list maps just what is new in it. A pool of named messages plays the store, and
 * MappingFixture supplies a mapper that logs the contents it maps, so a test builds one list,
 * clears the log, builds another and reads off the work of the second. The mapping hands out
 * sources, which are functions: the list is built when the source is called, not when it is made.
 * Whether a built list is kept depends on the conversation visible at that moment, so the fixture
 * sets one first.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "core/time/local_date_time.h"
#include "features/chat/domain/timeline/conversation_message_mapping.h"

using namespace tovan;
using testing::atSecond;
using testing::chatMessage;

namespace {

// The conversation the fixture puts on screen. Any other id, such as c2, plays one that is off
// screen.
const QString kShown = QStringLiteral("c1");

// Messages by name: "a" to "e" in sequence order (d is shown between b and c), "h" hidden, "b*" a new body of b.
DmMessage named(const QString& name) {
  // Lives for the whole run, so a name used in two lists stands for the same unchanged message.
  static QHash<QString, DmMessage> pool;
  if (auto it = pool.constFind(name); it != pool.cend()) return *it;
  // The number serves as sequence and as creation second, so both orders agree: a 10, b 20, d 25,
  // c 30, h 35, e 40.
  const QHash<QString, qint64> seqs{{QStringLiteral("a"), 10}, {QStringLiteral("b"), 20}, {QStringLiteral("c"), 30},
                                    {QStringLiteral("d"), 25}, {QStringLiteral("e"), 40}, {QStringLiteral("h"), 35}};
  DmMessage message;
  if (name == QLatin1String("b*")) {
    // Passes a new content alone, so this is a replacement of b with its ids and sequence 20, not
    // a further message.
    message = named(QStringLiteral("b")).copyWith({.content = QStringLiteral("b*")});
  } else {
    DmMessage::Fields fields;
    fields.messageId = name;
    fields.clientMessageId = QStringLiteral("client-") + name;
    fields.conversationSeq = seqs.value(name);
    fields.createdAt = atSecond(seqs.value(name));
    fields.content = name;
    message = chatMessage(std::move(fields));
  }
  pool.insert(name, message);
  return message;
}

// Keeps the order of the names, not of the sequence numbers, so "c a b" gives a store that is out
// of order.
QList<DmMessage> store(const QStringList& names) {
  QList<DmMessage> out;
  for (const QString& name : names) out.append(named(name));
  return out;
}

// Names separated by spaces.
QStringList list(const char* names) { return QString::fromLatin1(names).split(u' ', Qt::SkipEmptyParts); }

// The fixture's mapper copies content into text, so the result can be compared with a list of
// names.
QStringList texts(const Conversation::Messages& messages) {
  QStringList out;
  for (const auto& message : messages) out.append(message->text);
  return out;
}

// Maps a message to one with its content as text, and notes what it mapped.
struct MappingFixture {
  ConversationMessageMapping mapping;
  // Contents in the order they were mapped. Hidden messages do not get here, since includes turns
  // them away before map runs.
  QStringList mapped;
  // Goes into the mapper's key. Raising it makes the next mapper count as another context, for
  // which kept objects are no longer good.
  quint64 revision = 1;

  // With no visible conversation no list would be kept, and each build would map everything.
  MappingFixture() { mapping.setVisibleConversation(kShown); }

  // Makes a new mapper object for each call under an unchanged key, so kept lists have to be
  // matched by key and not by pointer. The map function holds this, so a source must not be read
  // after the fixture is gone.
  ConversationMessageMapping::MapperPointer mapper() {
    auto out = std::make_shared<ConversationMessageMapper>();
    out->key.revision = revision;
    out->includes = [](const DmMessage& message) { return message.content() != QLatin1String("h"); };
    out->map = [this](const DmMessage& message) {
      mapped.append(message.content());
      ChatMessage::Init init;
      init.time = localDateTimeOf(message.createdAt());
      init.serverMessageId = message.messageId();
      init.clientMessageId = message.clientMessageId();
      return std::make_shared<ChatMessage>(message.messageId().value_or(QString()), QStringLiteral("s"),
                                           message.content(), MessageKind::friend_, std::move(init));
    };
    return out;
  }

  // The text of the last shown message, "none" when there is none.
  QString last(const QStringList& names) {
    // The second pair of parentheses runs the returned function. lastMessage is static, so no kept
    // list plays a part.
    const std::shared_ptr<ChatMessage> message = ConversationMessageMapping::lastMessage(store(names), mapper())();
    return message ? message->text : QStringLiteral("none");
  }

  Conversation::Messages build(const QStringList& names, const QString& remoteId = kShown) {
    // Makes the source and reads it in one go; tests about late reads hold the source themselves.
    return mapping.messages(remoteId, store(names), mapper())();
  }
};

}  // namespace

class ConversationMessageMappingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A row gives the store before and after, whether the key changes in between, the texts shown at
  // the end, and the contents mapped by the second build alone.
  void aLaterListMapsOnlyWhatChanged_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("contextChanged");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("remapped");
    QTest::newRow("grows at its end") << list("a b c") << list("a b c e") << false << list("a b c e") << list("e");
    QTest::newRow("grows by several") << list("a b") << list("a b c e") << false << list("a b c e") << list("c e");
    // Empty parts are skipped when names are split, so list("") is an empty list: nothing is
    // mapped here.
    QTest::newRow("a hidden message at the end")
        << list("a b c") << list("a b c h") << false << list("a b c") << list("");
    // The store has d last, but its sequence 25 puts it between b at 20 and c at 30.
    QTest::newRow("a message inserted before the last")
        << list("a b c") << list("a b c d") << false << list("a b d c") << list("d");
    QTest::newRow("store order changed") << list("a b c") << list("c a b") << false << list("a b c") << list("");
    QTest::newRow("a message replaced in the middle")
        << list("a b c") << list("a b* c") << false << list("a b* c") << list("b*");
    QTest::newRow("a message removed") << list("a b c") << list("a c") << false << list("a c") << list("");
    QTest::newRow("cleared") << list("a b c") << list("") << false << list("") << list("");
    QTest::newRow("first messages") << list("") << list("a b") << false << list("a b") << list("a b");
    // The new key makes a and b be mapped again although neither changed.
    QTest::newRow("the contacts changed") << list("a b") << list("a b c") << true << list("a b c") << list("a b c");
  }
  void aLaterListMapsOnlyWhatChanged() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(bool, contextChanged);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, remapped);
    MappingFixture f;
    const Conversation::Messages first = f.build(before);
    // Holds addresses for comparison. The list first lives to the end of the test, so an address
    // cannot be freed and given to a new object.
    QHash<QString, ChatMessage*> objects;
    for (const auto& message : first) objects.insert(message->text, message.get());
    f.mapped.clear();
    if (contextChanged) ++f.revision;
    const Conversation::Messages second = f.build(after);
    QCOMPARE(texts(second), shown);
    QCOMPARE(f.mapped, remapped);
    for (const auto& message : second) {
      // An unchanged message must be the very same object, not just an equal one.
      if (!remapped.contains(message->text)) QCOMPARE(message.get(), objects.value(message->text));
    }
  }

  // The list keeps growing in place across several messages, and a list that is not the last one's successor
  // (a stale deferred list read late) does not leave the kept list behind.
  void consecutiveListsStayInStep() {
    MappingFixture f;
    f.build({QStringLiteral("a")});
    // Made now and read after c and e have arrived, when the kept list has moved past it.
    const Conversation::MessageSource stale = f.mapping.messages(kShown, store(list("a b")), f.mapper());
    QCOMPARE(texts(f.build(list("a b c"))), list("a b c"));
    QCOMPARE(texts(f.build(list("a b c e"))), list("a b c e"));
    QCOMPARE(texts(stale()), list("a b"));
    QCOMPARE(texts(f.build(list("a b c e"))), list("a b c e"));
  }

  void onlyTheConversationOnScreenKeepsItsList() {
    MappingFixture f;
    // c2 is not on screen, so this build leaves nothing behind and the next one maps all three.
    f.build(list("a b"), QStringLiteral("c2"));
    f.mapped.clear();
    f.build(list("a b c"), QStringLiteral("c2"));
    QCOMPARE(f.mapped, list("a b c"));

    f.build(list("a b"));
    // The id is matched in spite of the blanks around it.
    f.mapping.forget(QStringLiteral(" c1 "));
    f.mapped.clear();
    f.build(list("a b c"));
    QCOMPARE(f.mapped, list("a b c"));

    // Leaving the conversation drops its list, so coming back does not help: a, b and c are mapped
    // again along with e.
    f.mapping.setVisibleConversation(QStringLiteral("c2"));
    f.mapping.setVisibleConversation(kShown);
    f.mapped.clear();
    f.build(list("a b c e"));
    QCOMPARE(f.mapped, list("a b c e"));
  }

  // A deferred list made while its conversation was off screen becomes the kept list when it is read on screen;
  // read anywhere else it keeps nothing.
  void aListMadeOffScreenIsKeptWhenReadOnScreen_data() {
    QTest::addColumn<QString>("onScreenAtRead");
    QTest::addColumn<QStringList>("remapped");
    // The read keeps a and b, so just c is left to map. In the other rows the read keeps nothing
    // and all three are mapped later.
    QTest::newRow("read on screen") << kShown << list("c");
    QTest::newRow("read before it came on screen") << QString() << list("a b c");
    QTest::newRow("read while another is on screen") << QStringLiteral("c2") << list("a b c");
  }
  void aListMadeOffScreenIsKeptWhenReadOnScreen() {
    QFETCH(QString, onScreenAtRead);
    QFETCH(QStringList, remapped);
    MappingFixture f;
    f.mapping.setVisibleConversation(QString());
    const Conversation::MessageSource deferred = f.mapping.messages(kShown, store(list("a b")), f.mapper());
    f.mapping.setVisibleConversation(onScreenAtRead);
    QCOMPARE(texts(deferred()), list("a b"));
    f.mapping.setVisibleConversation(kShown);
    // Coming on screen after the read does not keep the list in hindsight.
    QCOMPARE(f.mapping.keepsList(), onScreenAtRead == kShown);
    f.mapped.clear();
    QCOMPARE(texts(f.build(list("a b c"))), list("a b c"));
    QCOMPARE(f.mapped, remapped);
  }

  // The projection skips looking for local messages in a list the mapping still owns: a list that gained one,
  // or whose kept list was dropped, is not the mapping's own.
  void onlyTheUnchangedLastListIsTheMappings() {
    MappingFixture f;
    Conversation row(QStringLiteral("friend-u1"), ConversationKind::friend_);
    row.setMessages(f.build(list("a b")));
    // as_const picks the reading overload, so the row's list is not opened for change before it is
    // compared.
    QVERIFY(f.mapping.isLastBuiltList(kShown, std::as_const(row).messages()));
    QVERIFY(!f.mapping.isLastBuiltList(QStringLiteral("c2"), std::as_const(row).messages()));
    // One added message ends the match. It is built for c2, which is off screen, so the list kept
    // for c1 stays as it was.
    row.messages().append(f.build(list("a b c"), QStringLiteral("c2")).last());
    QVERIFY(!f.mapping.isLastBuiltList(kShown, std::as_const(row).messages()));

    row.setMessages(f.build(list("a b c")));
    QVERIFY(f.mapping.isLastBuiltList(kShown, std::as_const(row).messages()));
    // This time the row's list is untouched, and the match ends because the mapping has let go of
    // its own.
    f.mapping.forget(kShown);
    QVERIFY(!f.mapping.isLastBuiltList(kShown, std::as_const(row).messages()));
  }

  void theLastMessageIsTheLastShownOne() {
    MappingFixture f;
    // c wins by its sequence 30, although b is last in the store.
    QCOMPARE(f.last(list("a c b")), QStringLiteral("c"));
    // h has the highest sequence of the three, 35, but is hidden, so b is the last one shown.
    QCOMPARE(f.last(list("a b h")), QStringLiteral("b"));
    QCOMPARE(f.last(list("h")), QStringLiteral("none"));
    QCOMPARE(f.last(list("")), QStringLiteral("none"));
    QCOMPARE(texts(ConversationMessageMapping::mapAll(store(list("c h a")), *f.mapper())), list("a c"));
  }

  void textsAreRecomputedFromTheStoresCopies() {
    MappingFixture f;
    Conversation row(QStringLiteral("group-c1"), ConversationKind::group);
    row.setMessages(f.build(list("a b c")));
    // A local message known by its client id only.
    ChatMessage::Init init;
    // The pool gives e this same client id. It is the one link between the local message and the
    // store's copy, whose message id is removed below.
    init.clientMessageId = QStringLiteral("client-e");
    row.messages().append(std::make_shared<ChatMessage>(QStringLiteral("local"), QStringLiteral("s"),
                                                        QStringLiteral("e"), MessageKind::mine, std::move(init)));
    DmMessage::Fields local = named(QStringLiteral("e")).fields();
    local.messageId.reset();
    ConversationMessageMapping::refreshTexts(row,
                                             {named(QStringLiteral("a")), named(QStringLiteral("c")), DmMessage(local)},
                                             [](const DmMessage& message) { return message.content().toUpper(); });
    // b is not among the copies passed in, so its text stays as it was.
    QCOMPARE(texts(row.messages()), list("A b C E"));
  }
};

QTEST_GUILESS_MAIN(ConversationMessageMappingTest)
#include "tst_conversation_message_mapping.moc"
