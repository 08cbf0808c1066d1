// Properties of the display order and the history de-duplication over random message lists (fixed seeds).
#include <QRandomGenerator>
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/history/chat_history_reconciler.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Draws messages from deliberately small pools, so that ids, times and sequences collide often,
// and mixes in padded, blank, missing and wrongly typed values. The two containers below carry
// state from one message() call to the next: list() clears them first, while a test calling
// message() directly keeps them for its whole run. With a fixed seed the stream is repeatable, but
// adding, removing or reordering a single draw changes the messages that follow it.
class MessageGenerator {
 public:
  explicit MessageGenerator(quint32 seed) : m_random(seed) {}

  // A list in which one server id always has the same sender, and no two messages wait for the same result id.
  QList<DmMessage> list(int size) {
    // Without the reset, a second list would inherit the senders of the first and would run out of
    // the six result ids.
    m_usedResultIds.clear();
    m_senders.clear();
    QList<DmMessage> messages;
    for (int i = 0; i < size; ++i) messages.append(message());
    return messages;
  }

  DmMessage message() {
    DmMessage::Fields f;
    f.conversationId = chance(10) ? u"c2"_s : u"c1"_s;
    // About a third of the messages have no server id at all, and two of the nine pool values are
    // blank. " m3" and "m3" are one id after trimming, which leaves six distinct ids.
    if (!chance(35))
      f.messageId = pick({u"m1"_s, u"m2"_s, u" m3"_s, u"m3"_s, u"m4"_s, u"m5"_s, u"m6"_s, u""_s, u" "_s});
    // "m1" is also in the server id pool, so a lookup that mixes up the two kinds of id finds the
    // wrong message.
    f.clientMessageId = pick({u""_s, u" "_s, u"k1"_s, u" k1"_s, u"k2"_s, u"k3"_s, u"k4"_s, u"m1"_s});
    // The upper bound is exclusive: sequences run from -1 to 10, which includes the edge values -1
    // and 0.
    if (!chance(30)) f.conversationSeq = m_random.bounded(-1, 11);
    // Trimmed before it serves as the key, so " m3" and "m3" get the same sender.
    const QString id = f.messageId.value_or(QString()).trimmed();
    if (!id.isEmpty() && m_senders.contains(id)) {
      f.senderType = m_senders.value(id).first;
      f.senderUserId = m_senders.value(id).second;
    } else {
      f.senderType = pick({u"user"_s, u"agent"_s, u" Agent "_s, u"system"_s});
      if (!chance(30)) f.senderUserId = pick({u"me"_s, u"u2"_s, u" "_s});
      if (!id.isEmpty()) m_senders.insert(id, {f.senderType, f.senderUserId});
    }
    f.content = pick({u"a"_s, u"b"_s});
    f.contentType = u"text"_s;
    f.status = pick({u"sending"_s, u"sent"_s, u"failed"_s, u"not_sent"_s, u" Sending"_s});
    // Sixteen possible seconds for lists of up to 120 messages guarantee equal timestamps in the
    // long lists, which forces the order to fall back on its other criteria.
    f.createdAt = atSecond(m_random.bounded(16));
    if (chance(10)) f.createdAt = f.createdAt.toLocalTime();
    // Agent messages without a server id are often placeholders waiting for a result id.
    const bool placeholder = f.messageId.value_or(QString()).trimmed().isEmpty() && f.senderType.trimmed() != u"user"_s;
    // A false argument does not rule out agent metadata: metadata() still adds an agent object for
    // 45 percent of such messages.
    f.metadata = metadata(placeholder && chance(60));
    return DmMessage(std::move(f));
  }

 private:
  bool chance(int percent) { return m_random.bounded(100) < percent; }

  // The list must not be empty, since one element is always dereferenced.
  template <typename T>
  T pick(std::initializer_list<T> values) {
    return *(values.begin() + m_random.bounded(static_cast<int>(values.size())));
  }

  // "later" is not a timestamp, so some metadata times cannot be parsed.
  QString time() { return chance(15) ? u"later"_s : atSecond(m_random.bounded(16)).toIso8601(); }

  std::optional<JsonObject> metadata(bool placeholder) {
    JsonObject map;
    // One in five of these marks is the string "true" instead of a boolean, which covers metadata
    // of the wrong type.
    if (chance(25)) map.insert(u"local_outgoing_live_order"_s, chance(80) ? JsonValue(true) : JsonValue(u"true"_s));
    if (chance(30)) {
      // A fraction, a negative number and a numeric string stand beside the valid integers 0 to
      // 10. The bounded() draw happens even when another value is picked, so the number of draws
      // stays the same.
      map.insert(u"local_outgoing_display_anchor_sequence"_s,
                 pick<JsonValue>({JsonValue(m_random.bounded(11)), JsonValue(3.7), JsonValue(-1), JsonValue(u"5"_s)}));
    }
    if (chance(15)) map.insert(u"local_outgoing_display_retry_at"_s, time());
    if (placeholder || chance(45)) {
      JsonObject agent;
      if (chance(70)) agent.insert(u"task_id"_s, pick({u"t1"_s, u" "_s}));
      if (placeholder) {
        agent.insert(u"task_status"_s, u"completed"_s);
      } else if (chance(70)) {
        agent.insert(u"task_status"_s,
                     pick({u"waiting"_s, u"processing"_s, u"completed"_s, u" Completed"_s, u"failed"_s}));
      }
      if (placeholder || chance(50)) {
        const QString resultId = pick({u"m1"_s, u"m2"_s, u"m3"_s, u"m4"_s, u"m5"_s, u"m6"_s});
        // An id already handed out is not drawn again; the agent object then goes without a result
        // id, even for a placeholder. A stream that never calls list() can therefore name each of
        // the six ids once at most.
        if (!m_usedResultIds.contains(resultId)) {
          m_usedResultIds.insert(resultId);
          agent.insert(u"result_message_id"_s, resultId);
        }
      }
      if (chance(30)) {
        agent.insert(u"display_anchor_sequence"_s,
                     pick<JsonValue>({JsonValue(m_random.bounded(11)), JsonValue(2.0), JsonValue(0)}));
      }
      if (chance(30)) agent.insert(u"source_message_id"_s, pick({u"m1"_s, u" m2 "_s, u"m3"_s}));
      if (chance(20)) agent.insert(u"last_active_at"_s, time());
      if (chance(20)) agent.insert(u"display_anchor_at"_s, time());
      map.insert(u"agent"_s, agent);
    }
    if (chance(10)) map.insert(u"agent_event"_s, JsonObject{{u"kind"_s, pick({u"x"_s, u" "_s})}});
    if (chance(20)) map.insert(u"agent_tool_traces"_s, chance(50) ? JsonArray{} : JsonArray{1});
    // No metadata comes in two forms, an absent value and an empty object, so that code treating
    // them differently is exercised.
    if (map.isEmpty() && chance(50)) return std::nullopt;
    return map;
  }

  QRandomGenerator m_random;
  QSet<QString> m_usedResultIds;
  // Maps a trimmed server id to the sender type and user id of the first message that carried it.
  QHash<QString, std::pair<QString, std::optional<QString>>> m_senders;
};

// Tells whether storing the message would leave two entries with one trimmed server id. The entry
// about to be replaced does not count. With replacedIndex -1, meaning an append, no position is
// skipped and the whole list is compared.
bool createsDuplicateServerId(const QList<DmMessage>& messages, qsizetype replacedIndex, const DmMessage& message) {
  const QString id = message.messageId().value_or(QString()).trimmed();
  if (id.isEmpty()) return false;
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (i != replacedIndex && messages[i].messageId().value_or(QString()).trimmed() == id) return true;
  }
  return false;
}

// The documented identity rule, walked over the whole list.
qsizetype walkForMatch(const QList<DmMessage>& messages, const ChatMessageIdentityQuery& query) {
  const QString server = query.serverMessageId.value_or(QString()).trimmed();
  const QString client = query.clientMessageId.value_or(QString()).trimmed();
  const auto first = [&](auto test) -> qsizetype {
    for (qsizetype i = 0; i < messages.size(); ++i) {
      if (test(messages[i])) return i;
    }
    return -1;
  };
  const auto byServer = [&] {
    // A blank id has to stop here, or it would match the first message whose server id is blank.
    if (server.isEmpty()) return qsizetype(-1);
    return first([&](const DmMessage& m) { return m.messageId() && m.messageId()->trimmed() == server; });
  };
  const auto byClient = [&] {
    if (client.isEmpty() || !query.allowClientPlaceholderMatch) return qsizetype(-1);
    return first([&](const DmMessage& m) {
      if (m.clientMessageId().trimmed() != client) return false;
      // An entry without a server id is matched by its client id alone. One that has a server id
      // also needs the durable flag and, if a matcher is set, its consent; a null matcher accepts
      // it.
      if (m.messageId().value_or(QString()).trimmed().isEmpty()) return true;
      return query.allowDurableClientIdMatch && (!query.durableClientIdMatcher || query.durableClientIdMatcher(m));
    });
  };
  // The order matters when the two ids point at different entries: with the client id "k1" at 0
  // and the server id "m1" at 4, this branch gives 0 and the one below gives 4.
  if (query.clientIdFirst) {
    const qsizetype found = byClient();
    return found >= 0 ? found : byServer();
  }
  const qsizetype found = byServer();
  return found >= 0 ? found : byClient();
}

// The same message with its ids drawn from a wider space (blank ids stay blank), so that lists grow long.
DmMessage widenIds(const DmMessage& message, QRandomGenerator& random) {
  const auto widen = [&random](const QString& id) {
    return id.trimmed().isEmpty() ? id : id + u"-"_s + QString::number(random.bounded(150));
  };
  DmMessage::Changes changes{.clientMessageId = widen(message.clientMessageId())};
  if (message.messageId()) changes.messageId = widen(*message.messageId());
  return message.copyWith(changes);
}

// An agent message that can take a display anchor now names as its source the server id of a user message of the
// list that lends one (now and then of any message), so that replies in a long list find their source.
DmMessage answerFromList(const DmMessage& message, const QList<DmMessage>& messages, QRandomGenerator& random) {
  if (!canTakeAgentDisplayAnchor(message)) return message;
  QStringList sources;
  for (const DmMessage& candidate : messages) {
    if (const auto source = chatAgentDisplayAnchorSource(candidate)) sources.append(source->serverMessageId);
  }
  // With nobody to answer, the message goes back unchanged, which also keeps bounded() below from
  // getting a size of zero.
  if (sources.isEmpty()) return message;
  const JsonObject metadata = message.metadata().value_or(JsonObject());
  JsonObject agent = metadata.value(u"agent"_s).toObject();
  // One time in eight the source is an arbitrary message, which may lend no anchor; if it has no
  // server id, "none" stands in. Otherwise the id gets a leading space, so the source is found
  // only if the lookup trims it.
  agent.insert(u"source_message_id"_s,
               random.bounded(8) == 0 ? messages.at(random.bounded(messages.size())).messageId().value_or(u"none"_s)
                                      : u" "_s + sources.at(random.bounded(sources.size())));
  // The metadata is replaced as a whole, so the other keys are copied along with the changed agent
  // object.
  JsonObject changed = metadata;
  changed.insert(u"agent"_s, agent);
  return message.copyWith({.metadata = changed});
}

}  // namespace

class ChatMessageRulesPropertiesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void displayOrderIsAStrictWeakOrder_data() {
    QTest::addColumn<quint32>("seed");
    // The seed doubles as the row name, so a failing seed can be run alone by its tag.
    for (quint32 seed : {1u, 7u, 42u, 2026u}) QTest::newRow(qPrintable(QString::number(seed))) << seed;
  }

  // Compares 120 messages pairwise and keeps the 14,400 results, so that the 1,728,000 triples
  // below read stored numbers instead of calling the comparison again.
  void displayOrderIsAStrictWeakOrder() {
    QFETCH(quint32, seed);
    MessageGenerator generator(seed);
    const QList<DmMessage> sample = generator.list(120);
    const qsizetype n = sample.size();
    QList<int> order(n * n);
    for (qsizetype i = 0; i < n; ++i) {
      for (qsizetype j = 0; j < n; ++j) order[i * n + j] = compareConversationMessagesForDisplay(sample[i], sample[j]);
    }
    const auto c = [&](qsizetype i, qsizetype j) { return order[i * n + j]; };
    for (qsizetype i = 0; i < n; ++i) {
      QCOMPARE(c(i, i), 0);
      for (qsizetype j = 0; j < n; ++j) {
        // Demands exact negation, not just the opposite sign: 2 one way and -1 the other would
        // fail.
        QCOMPARE(c(i, j), -c(j, i));
        for (qsizetype k = 0; k < n; ++k) {
          // Sorting needs this rule and the next one. If a equals b and b equals c but a comes
          // before c, the result of a sort would depend on the input order.
          if (c(i, j) < 0 && c(j, k) < 0 && c(i, k) >= 0)
            QFAIL(qPrintable(u"< not transitive at %1 %2 %3"_s.arg(i).arg(j).arg(k)));
          if (c(i, j) == 0 && c(j, k) == 0 && c(i, k) != 0)
            QFAIL(qPrintable(u"= not transitive at %1 %2 %3"_s.arg(i).arg(j).arg(k)));
        }
      }
    }

    const QList<DmMessage> sorted = sortConversationMessagesForDisplay(sample);
    QCOMPARE(sorted.size(), n);
    // Checking neighbours is enough, because transitivity was shown above for the same messages.
    for (qsizetype i = 1; i < n; ++i) QVERIFY(compareConversationMessagesForDisplay(sorted[i - 1], sorted[i]) <= 0);
    // Equal sizes and equal counts together show that the sort neither loses, repeats nor alters a
    // message.
    for (const DmMessage& message : sample) QCOMPARE(sorted.count(message), sample.count(message));
  }

  // Upserting into its own result places only the one message; it must end where a full re-anchor and sort of
  // the list would put it.
  void repeatedUpsertsMatchTheFullReorder_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {3u, 11u, 99u, 20261214u}) QTest::newRow(qPrintable(QString::number(seed))) << seed;
  }

  // Feeds one stream into two lists: one grows by upserts, the other is rebuilt in full at each
  // step. They are equal at the start of a step, so an index found in the reference also holds for
  // the upserted list.
  void repeatedUpsertsMatchTheFullReorder() {
    QFETCH(quint32, seed);
    MessageGenerator generator(seed);
    QList<DmMessage> upserted;
    QList<DmMessage> reference;
    for (int step = 0; step < 500; ++step) {
      const DmMessage message = generator.message();
      const ChatMessageUpsertOptions options{.matchByClientMessageIdFirst = step % 3 == 0};
      const qsizetype index = findMessageIndex(reference, message, options);
      // A second message with a server id already held (never kept by the store) would lend an anchor that
      // depends on arrival order.
      if (createsDuplicateServerId(reference, index, message)) continue;
      upserted = upsertConversationMessage(upserted, message, options);
      QList<DmMessage> replaced = reference;
      if (index >= 0) {
        replaced[index] = message;
      } else {
        replaced.append(message);
      }
      // Anchors are settled before the sort, so that the sort sees the messages in their final
      // form.
      reference = sortConversationMessagesForDisplay(reconcileAgentDisplayAnchorSequences(replaced));
      if (upserted != reference) QFAIL(qPrintable(u"step %1 differs from the full reorder"_s.arg(step)));
    }
    // Guards against a run that passes because it skipped or replaced nearly everything and never
    // built a real list.
    QVERIFY(reference.size() > 50);
  }

  // Long lists answer lookups from an id index that each upsert carries over; it must answer what a walk answers,
  // and the upserts must still place every message where a full reorder would.
  void longListLookupsMatchAWalk_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("anchoredReplies");
    for (quint32 seed : {5u, 2027u}) QTest::newRow(qPrintable(QString::number(seed))) << seed << false;
    // Agent replies whose sources are in the list: their anchors come from the index too.
    for (quint32 seed : {13u, 2030u}) QTest::addRow("%u, anchored replies", seed) << seed << true;
  }

  void longListLookupsMatchAWalk() {
    QFETCH(quint32, seed);
    QFETCH(bool, anchoredReplies);
    MessageGenerator generator(seed);
    QRandomGenerator random(seed);
    QList<DmMessage> upserted;
    QList<DmMessage> reference;
    const ChatMessageMatcher mine = currentUserDurableOutgoingMatcher(u"me"_s);
    int anchored = 0;
    for (int step = 0; step < 1200; ++step) {
      DmMessage message = widenIds(generator.message(), random);
      if (anchoredReplies && !reference.isEmpty()) message = answerFromList(message, reference, random);
      // The step number cycles through the option sets. Step 1 allows a durable match for the
      // current user's messages, step 5 allows it without a matcher, and step 9 is like step 1 but
      // also tries the client id first.
      const ChatMessageUpsertOptions options{.allowDurableClientMessageIdMatch = step % 4 == 1,
                                             .durableClientMessageIdMatcher = step % 8 == 1 ? mine : nullptr,
                                             .matchByClientMessageIdFirst = step % 3 == 0};
      // Must mirror the options above field by field; otherwise the lookup and the upsert would be
      // asked different questions.
      const ChatMessageIdentityQuery query{.clientMessageId = message.clientMessageId(),
                                           .serverMessageId = message.messageId(),
                                           .clientIdFirst = options.matchByClientMessageIdFirst,
                                           .allowDurableClientIdMatch = options.allowDurableClientMessageIdMatch,
                                           .durableClientIdMatcher = options.durableClientMessageIdMatcher};
      const qsizetype index = walkForMatch(reference, query);
      if (createsDuplicateServerId(reference, index, message)) continue;
      // Checked before the upsert, while both lists still hold the same messages at the same
      // positions.
      if (findFocusedMessageIndex(upserted, query) != index) {
        QFAIL(qPrintable(u"step %1 finds another message than a walk"_s.arg(step)));
      }
      upserted = upsertConversationMessage(upserted, message, options);
      QList<DmMessage> replaced = reference;
      if (index >= 0) {
        replaced[index] = message;
      } else {
        replaced.append(message);
      }
      reference = sortConversationMessagesForDisplay(reconcileAgentDisplayAnchorSequences(replaced));
      if (upserted != reference) QFAIL(qPrintable(u"step %1 differs from the full reorder"_s.arg(step)));
      // The anchor one message takes from a long list is the one the whole-list rule gives it.
      if (anchorAgentMessageToSource(upserted, message) != reconcileAgentDisplayAnchorSequence(upserted, message)) {
        QFAIL(qPrintable(u"step %1 anchors the reply elsewhere"_s.arg(step)));
      }
      // Counts the replies whose anchor really changes, so the end of the test can prove that the
      // anchored rows did meet such replies.
      if (reconcileAgentDisplayAnchorSequence(upserted, message) != message) ++anchored;
      // Other messages are still found where they are.
      for (int probe = 0; probe < 3; ++probe) {
        const DmMessage& other = upserted.at(random.bounded(upserted.size()));
        // The first probe searches by client id first and the other two by server id. The result
        // need not be the drawn position, since several messages may share a client id; it has to
        // equal the walk's.
        const ChatMessageIdentityQuery byIds{.clientMessageId = other.clientMessageId(),
                                             .serverMessageId = other.messageId(),
                                             .clientIdFirst = probe == 0};
        if (findFocusedMessageIndex(upserted, byIds) != walkForMatch(upserted, byIds)) {
          QFAIL(qPrintable(u"step %1 loses track of another message"_s.arg(step)));
        }
      }
      // Now and then the store drops a message (a deletion makes a new list).
      if (step % 97 == 96) {
        const qsizetype dropped = random.bounded(upserted.size());
        upserted.removeAt(dropped);
        // Both lists were just found equal, so copying is the same as removing the message from
        // each.
        reference = upserted;
      }
    }
    QVERIFY(reference.size() > 300);
    if (anchoredReplies) QVERIFY2(anchored > 10, qPrintable(QString::number(anchored)));
  }

  void deduplicateIsIdempotent() {
    MessageGenerator generator(20260105);
    for (int round = 0; round < 400; ++round) {
      // Sizes run from 0 to 40 and start over, so empty and one-message lists are covered about
      // ten times each.
      const QList<DmMessage> input = generator.list(round % 41);
      const QList<DmMessage> once = ChatHistoryReconciler::deduplicate(input);
      const QList<DmMessage> twice = ChatHistoryReconciler::deduplicate(once);
      if (once != twice) QFAIL(qPrintable(u"round %1 changes on the second pass"_s.arg(round)));

      QSet<QString> serverIds;
      for (const DmMessage& message : once) {
        // Compared after trimming, so keeping both " m3" and "m3" counts as a duplicate. Messages
        // with a blank id are exempt.
        const QString id = message.messageId().value_or(QString()).trimmed();
        if (id.isEmpty()) continue;
        QVERIFY2(!serverIds.contains(id), qPrintable(u"round %1 keeps %2 twice"_s.arg(round).arg(id)));
        serverIds.insert(id);
      }
    }
  }
};

QTEST_GUILESS_MAIN(ChatMessageRulesPropertiesTest)
#include "tst_chat_message_rules_properties.moc"
