/*
 * Checks the view model that finds the relationship behind a permission alert and loads its chat
 * history. A target, built from alert metadata or by hand, is looked up page by page in the
 * relationship list; the messages of the match are then read page by page, merged and sorted into
 * one state. A scripted repository records each request and answers either at once through
 * autoList or when the test completes the stored request. Tests that answer by hand start the load
 * detached and wait for each request to appear before answering it, since the next page is asked
 * for after the previous answer.
 */
#include <QtTest>

#include "core/async/detached.h"
#include "features/agents/presentation/relationships/agent_permission_scope_chat_view_model.h"
#include "scripted_relationship_repository.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Builds a friend target without a conversation id. Group tests start from it and then change the
// type and set the conversation.
AgentPermissionScopeChatTarget friendTarget(const QString& relationshipId, std::optional<QString> triggerUser = {}) {
  AgentPermissionScopeChatTarget target;
  target.agentConnectionId = u"a1"_s;
  target.relationshipType = AgentPermissionScopeChatTarget::kAgentFriend;
  target.relationshipId = relationshipId;
  target.recentTriggerUserId = std::move(triggerUser);
  return target;
}

// The text falls back to the id, so tests that care about order alone need not invent contents.
AgentRelationshipMessage scopeMessage(const QString& id, const QString& createdAt, const QString& text = {}) {
  AgentRelationshipMessage message;
  message.id = id;
  message.contentType = u"text"_s;
  message.content = text.isEmpty() ? id : text;
  message.createdAt = createdAt;
  return message;
}

// Each page carries the same snapshot time, which the test of merged pages expects to see sent
// back with the second request.
AgentRelationshipMessagePage messagePage(int page, int totalPages, QList<AgentRelationshipMessage> messages) {
  return {std::move(messages), page, totalPages, u"2024-05-01T00:00:00Z"_s};
}

QStringList idsOf(const QList<AgentRelationshipMessage>& messages) {
  QStringList ids;
  for (const AgentRelationshipMessage& message : messages) ids.append(message.id);
  return ids;
}

}  // namespace

class AgentPermissionScopeChatTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void targetFromMetadata_data() {
    QTest::addColumn<QVariantMap>("metadata");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("type");
    // The blanks around a1 are there to be trimmed; the test function expects plain "a1" for each
    // valid row. The base has no relationship type, so each row adds its own.
    const QVariantMap base{{u"agent_connection_id"_s, u" a1 "_s}, {u"relationship_id"_s, u"r1"_s}};
    // The type is matched without regard to case and stored in lower case: "AGENT_FRIEND" becomes
    // "agent_friend".
    QVariantMap capitals = base;
    capitals.insert(u"relationship_type"_s, u"AGENT_FRIEND"_s);
    QTest::newRow("type in capitals") << capitals << true << u"agent_friend"_s;
    QVariantMap group = base;
    group.insert(u"relationship_type"_s, u"group_conversation"_s);
    QTest::newRow("group") << group << true << u"group_conversation"_s;
    // "group" is close to the accepted "group_conversation" but is refused; the type must match as
    // a whole word.
    QVariantMap other = base;
    other.insert(u"relationship_type"_s, u"group"_s);
    QTest::newRow("other type") << other << false << QString();
    // An id made of blanks counts as missing, so the whole target is refused instead of being
    // built with an empty id.
    QVariantMap blankId = capitals;
    blankId.insert(u"relationship_id"_s, u"   "_s);
    QTest::newRow("blank relationship id") << blankId << false << QString();
    QVariantMap noAgent = capitals;
    noAgent.remove(u"agent_connection_id"_s);
    QTest::newRow("no agent") << noAgent << false << QString();
  }
  void targetFromMetadata() {
    QFETCH(QVariantMap, metadata);
    QFETCH(bool, valid);
    QFETCH(QString, type);
    const std::optional<AgentPermissionScopeChatTarget> target = AgentPermissionScopeChatTarget::fromMetadata(metadata);
    QCOMPARE(target.has_value(), valid);
    // Rows that expect no target end here; the checks below would otherwise read an empty
    // optional.
    if (!target) return;
    QCOMPARE(target->relationshipType, type);
    QCOMPARE(target->agentConnectionId, u"a1"_s);
    QVERIFY(!target->conversationId);
  }

  // A friend is found by the user who triggered the alert, a group by its conversation, on the third page of 100.
  void findsTheRelationshipOnALaterPage() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    repository->autoList = [](AgentRelationshipType type, int page) {
      // Page n starts at index (n - 1) * 100, so page 3 holds numbers 200 to 299, and entries 5
      // and 6 of it are 205 and 206.
      QList<AgentRelationship> list = relationshipsOf(type, (page - 1) * 100, 100);
      if (page == 3) {
        list[5].targetUserId = u"trigger"_s;
        list[6].conversationId = u"conv-9"_s;
      }
      return std::optional(AgentRelationshipPage{list, page, 4});
    };
    // The id "elsewhere" is on no page, so the lookup has to succeed through the trigger user. It
    // does so on page 3 as f205.
    AgentPermissionScopeChatViewModel friendChat(repository, friendTarget(u"elsewhere"_s, u"trigger"_s));
    runDetached(friendChat.load(), u"load"_s);
    QTRY_COMPARE(repository->messages.size(), 1);
    // The server reports four pages, but three requests were made: the search ends at the page
    // that holds the match.
    QCOMPARE(repository->lists.size(), 3);
    QCOMPARE(repository->messages.first().relationshipId, u"f205"_s);
    QCOMPARE(repository->messages.first().limit, 100);

    // Same unknown id, now as a group: the conversation id must lead to g206, and the list must be
    // asked for groups instead of friends.
    AgentPermissionScopeChatTarget groupTarget = friendTarget(u"elsewhere"_s);
    groupTarget.relationshipType = AgentPermissionScopeChatTarget::kGroupConversation;
    groupTarget.conversationId = u"conv-9"_s;
    AgentPermissionScopeChatViewModel groupChat(repository, groupTarget);
    runDetached(groupChat.load(), u"load"_s);
    QTRY_COMPARE(repository->messages.size(), 2);
    QCOMPARE(repository->messages.last().relationshipId, u"g206"_s);
    QCOMPARE(repository->lists.last().type, AgentRelationshipType::group);
  }

  void missingOrHistorylessRelationshipIsUnavailable() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    repository->autoList = [](AgentRelationshipType type, int page) {
      // The list is the same for both reported pages: numbers 0 and 1, with number 1 lacking its
      // history. It serves both cases below.
      QList<AgentRelationship> list = relationshipsOf(type, 0, 2);
      list[1].historyAvailable = false;
      return std::optional(AgentRelationshipPage{list, page, 2});
    };
    // f9 is on neither page, so both are read, two requests in all, before the relationship is
    // reported as unavailable.
    AgentPermissionScopeChatViewModel missing(repository, friendTarget(u"f9"_s));
    runTask(missing.load());
    QCOMPARE(repository->lists.size(), 2);
    QCOMPARE(missing.state().error, AgentPermissionScopeChatViewModel::kUnavailable);
    QVERIFY(!missing.state().relationship);
    // f1 is found but has no history. That ends in the same error as a missing relationship, and
    // no message request goes out for either.
    AgentPermissionScopeChatViewModel historyless(repository, friendTarget(u"f1"_s));
    runTask(historyless.load());
    QCOMPARE(historyless.state().error, AgentPermissionScopeChatViewModel::kUnavailable);
    QVERIFY(repository->messages.isEmpty());
  }

  // Every page against the first page's snapshot; a message on two pages once, in the later copy; sorted by
  // time, unparsable times by text after the parsable ones, equal times by id.
  void loadsEveryPageMergedAndSorted() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    repository->autoList = [](AgentRelationshipType type, int page) {
      return std::optional(AgentRelationshipPage{relationshipsOf(type, 0, 1), page, 1});
    };
    AgentPermissionScopeChatViewModel chat(repository, friendTarget(u"f0"_s));
    // Attached before the load, so that it counts each signal from the start.
    QSignalSpy changes(&chat, &AgentPermissionScopeChatViewModel::changed);
    runDetached(chat.load(), u"load"_s);
    QTRY_COMPARE(repository->messages.size(), 1);
    // The first request carries no snapshot, as there is none yet; the first answer supplies the
    // time that the later pages are read against.
    QVERIFY(!repository->messages[0].snapshotAt);
    // m3 at 10:00+08:00 is 02:00 UTC, the same instant as m2, so the two must be ordered by id.
    // The time "later" cannot be parsed. This copy of m2 is the older one and must give way to the
    // one on page 2.
    repository->messages[0].answer.complete(
        messagePage(1, 2,
                    {scopeMessage(u"m3"_s, u"2024-05-01T10:00:00+08:00"_s), scopeMessage(u"b"_s, u"later"_s),
                     scopeMessage(u"m2"_s, u"2024-05-01T02:00:00Z"_s, u"old copy"_s)}));
    QTRY_COMPARE(repository->messages.size(), 2);
    QCOMPARE(repository->messages[1].page, 2);
    QCOMPARE(repository->messages[1].snapshotAt, u"2024-05-01T00:00:00Z"_s);
    repository->messages[1].answer.complete(
        messagePage(2, 2,
                    {scopeMessage(u"m2"_s, u"2024-05-01T02:00:00Z"_s, u"new copy"_s), scopeMessage(u"a"_s, u"later"_s),
                     scopeMessage(u"m1"_s, u"2024-05-01T01:00:00Z"_s)}));
    // The state is published once, after the last page, and not page by page.
    QTRY_COMPARE(changes.size(), 1);
    const AgentPermissionScopeChatState& state = chat.state();
    QVERIFY(!state.error && !state.truncated);
    QCOMPARE(state.relationship->relationshipId, u"f0"_s);
    // m1 is at 01:00; m2 and m3 share 02:00 and follow by id; a and b share the unparsable
    // "later", so they come last, also by id. Six messages arrived and five remain, as m2 was on
    // both pages.
    QCOMPARE(idsOf(state.messages), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s, u"a"_s, u"b"_s}));
    QCOMPARE(state.messages[1].displayText(), u"new copy"_s);
  }

  // However many pages the server reports, the reading stops at the bound and says so.
  void readsAtMostTheBoundedNumberOfPages() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    repository->autoList = [](AgentRelationshipType type, int page) {
      // One relationship per page, numbered page * 100, so page 1 holds f100. The huge page total
      // makes sure that the view model's own bound ends the reading.
      return std::optional(AgentRelationshipPage{relationshipsOf(type, page * 100, 1), page, 1000000});
    };
    AgentPermissionScopeChatViewModel missing(repository, friendTarget(u"nowhere"_s));
    runTask(missing.load());
    // A lookup that reaches the bound without a match ends like any other missing relationship.
    QCOMPARE(repository->lists.size(), AgentPermissionScopeChatViewModel::kMaxPages);
    QCOMPARE(missing.state().error, AgentPermissionScopeChatViewModel::kUnavailable);

    // f100 is on the first list page, so this load gets past the lookup and meets the bound again
    // while reading messages.
    AgentPermissionScopeChatViewModel chat(repository, friendTarget(u"f100"_s));
    runDetached(chat.load(), u"load"_s);
    // Each answer is given after its request has appeared, as the view model asks for one page at
    // a time. The ids m1, m2 and so on differ, so merging drops none and the final count equals
    // the number of pages.
    for (int page = 1; page <= AgentPermissionScopeChatViewModel::kMaxPages; ++page) {
      QTRY_COMPARE(repository->messages.size(), page);
      repository->messages.last().answer.complete(
          messagePage(page, 1000000, {scopeMessage(u"m%1"_s.arg(page), u"2024-05-01T00:00:00Z"_s)}));
    }
    QTRY_VERIFY(chat.state().relationship.has_value());
    QCOMPARE(repository->messages.size(), AgentPermissionScopeChatViewModel::kMaxPages);
    // Reaching the bound is no error here: the messages read so far are kept and marked as
    // truncated.
    QVERIFY(chat.state().truncated);
    QCOMPARE(chat.state().messages.size(), AgentPermissionScopeChatViewModel::kMaxPages);
  }

  void failuresAndDisposal() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    // No autoList is set in this test, so list requests stay open until the test fails or
    // completes them.
    AgentPermissionScopeChatViewModel failing(repository, friendTarget(u"f0"_s));
    runDetached(failing.load(), u"load"_s);
    QTRY_COMPARE(repository->lists.size(), 1);
    repository->lists[0].answer.fail(ScriptedRelationshipRepository::apiFailure(u"boom"_s, u"5000"_s, 500));
    QTRY_COMPARE(failing.state().error, AgentPermissionScopeChatViewModel::kLoadFailed);

    AgentPermissionScopeChatViewModel disposed(repository, friendTarget(u"f0"_s));
    QSignalSpy changes(&disposed, &AgentPermissionScopeChatViewModel::changed);
    runDetached(disposed.load(), u"load"_s);
    // The repository is shared with the failed view model above, so this request is the second, at
    // index 1.
    QTRY_COMPARE(repository->lists.size(), 2);
    // Disposed while the list request is still open. The load itself runs on and even asks for the
    // messages, but its result must neither reach the state nor raise a signal.
    disposed.dispose();
    repository->lists[1].answer.complete({relationshipsOf(AgentRelationshipType::friend_, 0, 1), 1, 1});
    QTRY_COMPARE(repository->messages.size(), 1);
    repository->messages[0].answer.complete(messagePage(1, 1, {scopeMessage(u"m"_s, u"x"_s)}));
    // Gives the resumed load a chance to finish before the count is read; otherwise zero signals
    // could merely mean that it had not run yet.
    QCoreApplication::processEvents();
    QCOMPARE(changes.size(), 0);
    QVERIFY(!disposed.state().relationship);
  }
};

QTEST_MAIN(AgentPermissionScopeChatTest)
#include "tst_agent_permission_scope_chat.moc"
