/*
 * Checks how the shared model types turn raw input into the values the interface shows, and how
 * messages track their changes. Contacts, agents and profiles are built from loosely filled
 * fields, then compared after trimming and fallbacks. Chat messages are checked for attachments,
 * defaults, waiting state and revisions. The models are built directly, with no server or store;
 * the state shared between objects is the message change count, and one test installs a manual
 * clock before building its message.
 */
#include <QDebug>
#include <QSet>
#include <QtTest>
#include <functional>

#include "features/auth/domain/user_profile.h"
#include "manual_clock.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/chat_message.h"
#include "shared/utils/models/friend.h"
#include "shared/utils/models/notice.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Sets the file name alone, which is what the tests tell attachments apart by.
ChatAttachment attachmentNamed(const QString& name) {
  ChatAttachment attachment;
  attachment.fileName = name;
  return attachment;
}

// Reduces attachments to their names in order, so lists can be compared as strings and a mismatch
// prints readable values.
QStringList names(const QList<ChatAttachment>& list) {
  QStringList out;
  for (const auto& item : list) out << item.fileName;
  return out;
}

}  // namespace

class InterfaceModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Covers the combinations of the two ways to give attachments. An absent list and an empty one
  // are separate inputs but give the same result, a message without attachments.
  void messageAttachmentsFollowTheConstructionRules_data() {
    QTest::addColumn<std::optional<ChatAttachment>>("single");
    QTest::addColumn<std::optional<QList<ChatAttachment>>>("list");
    QTest::addColumn<QString>("expectedFirst");
    QTest::addColumn<QStringList>("expectedList");
    const auto a = attachmentNamed(QStringLiteral("a"));
    const auto b = attachmentNamed(QStringLiteral("b"));
    // Whichever input is missing is filled from the other: the list a, b makes a the single
    // attachment, and in the next row a single a makes a list of one.
    QTest::newRow("list only") << std::optional<ChatAttachment>() << std::optional(QList{a, b}) << QStringLiteral("a")
                               << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("single only") << std::optional(a) << std::optional<QList<ChatAttachment>>() << QStringLiteral("a")
                                 << QStringList{QStringLiteral("a")};
    QTest::newRow("neither") << std::optional<ChatAttachment>() << std::optional<QList<ChatAttachment>>() << QString()
                             << QStringList{};
    QTest::newRow("empty list") << std::optional<ChatAttachment>() << std::optional(QList<ChatAttachment>{})
                                << QString() << QStringList{};
    // When both are given they aren't merged: the single attachment stays b while the list holds
    // just a, so the first list item need not be the single attachment.
    QTest::newRow("both: single wins") << std::optional(b) << std::optional(QList{a}) << QStringLiteral("b")
                                       << QStringList{QStringLiteral("a")};
  }

  void messageAttachmentsFollowTheConstructionRules() {
    QFETCH(std::optional<ChatAttachment>, single);
    QFETCH(std::optional<QList<ChatAttachment>>, list);
    QFETCH(QString, expectedFirst);
    QFETCH(QStringList, expectedList);
    // Designated initializers must follow the order in which Init declares its members.
    ChatMessage::Init init{.attachment = single, .attachments = list};
    ChatMessage message(QStringLiteral("m1"), QStringLiteral("我"), QStringLiteral("hi"), MessageKind::mine, init);
    // An empty expected name stands for no attachment at all.
    QCOMPARE(message.attachment.has_value(), !expectedFirst.isEmpty());
    if (message.attachment) QCOMPARE(message.attachment->fileName, expectedFirst);
    QCOMPARE(names(message.attachments), expectedList);
    // The list is the message's own copy: an item changed afterwards on either side stays on that side.
    if (!init.attachments || init.attachments->isEmpty()) return;
    (*init.attachments)[0].fileName = QStringLiteral("changed by the caller");
    // The caller's first item has changed by now, so a message that referred to the caller's list
    // would show the new name here.
    QCOMPARE(names(message.attachments), expectedList);
    message.attachments[0].fileName = QStringLiteral("changed in the message");
    message.attachments.append(attachmentNamed(QStringLiteral("z")));
    // The message has since renamed its first item and gained z. The caller's list must show
    // neither, so its size is compared with the untouched row value.
    QCOMPARE(init.attachments->at(0).fileName, QStringLiteral("changed by the caller"));
    QCOMPARE(init.attachments->size(), list->size());
  }

  void messageDefaultsUseTheClockAndStartWithoutTranslations() {
    // The clock has to be in place before the message is built, because the message takes its
    // default time during construction.
    ScopedManualClock clock;
    const ChatMessage message(QStringLiteral("m1"), QStringLiteral("系统"), QString(), MessageKind::system);
    // QDateTime equality compares instants, so a local time equals the clock's UTC time. The
    // separate check of the time spec is what proves the message holds local time.
    QCOMPARE(message.time, clock.clock.nowUtc());
    QCOMPARE(message.time.timeSpec(), Qt::LocalTime);
    QCOMPARE(message.state, ChatMessageDeliveryState::sent);
    QVERIFY(!message.translatedText && !message.autoTranslatedText && !message.translationError);
    QVERIFY(!message.isTranslating && !message.isAutoTranslating);
  }

  // A new or copied message has a revision no other message has; an in-place change (a setter, markChanged(), an
  // assignment) gives it a new one and moves the change count, building or copying does not.
  void revisionsAreUniqueAndMoveOnWithChanges() {
    ChatMessage a(QStringLiteral("m1"), QStringLiteral("我"), QStringLiteral("hi"), MessageKind::mine);
    // Read after a is built, so the check below covers just the new message and the copy, which
    // must leave the count alone.
    const quint64 changes = ChatMessage::changeCount();
    const ChatMessage b(QStringLiteral("m2"), QStringLiteral("我"), QStringLiteral("hi"), MessageKind::mine);
    const ChatMessage copy(a);
    QCOMPARE(ChatMessage::changeCount(), changes);
    // A set drops duplicates, so a size of 3 proves the three revisions differ, including that of
    // the copy with the same content.
    QSet<quint64> seen{a.revision(), b.revision(), copy.revision()};
    QCOMPARE(seen.size(), 3);

    // Each entry changes the message in one step. They run in turn on the same object, so later
    // edits act on what earlier ones left.
    const std::function<void(ChatMessage&)> edits[] = {
        [](ChatMessage& m) { m.setText(QStringLiteral("new")); },
        [](ChatMessage& m) { m.setState(ChatMessageDeliveryState::retryableFailure); },
        [](ChatMessage& m) { m.setAttachments({attachmentNamed(QStringLiteral("a"))}); },
        [](ChatMessage& m) {
          // Three values are set by one call, and that must count as a single change.
          m.setAutoTranslation(QStringLiteral("T"), QStringLiteral("new"), QStringLiteral("english"));
        },
        [](ChatMessage& m) { m.markChanged(); },
        [&b](ChatMessage& m) { m = b; },
    };
    // seen grows with every edit, so a revision is checked against all earlier ones, not just the
    // previous one: 3 at the start, 9 after the six edits. For the last edit this also proves that
    // assignment doesn't take over the revision of b, which is already in the set.
    for (const auto& edit : edits) {
      const quint64 before = ChatMessage::changeCount();
      edit(a);
      QVERIFY(!seen.contains(a.revision()));
      seen.insert(a.revision());
      // Exactly one step per edit: a setter that marked the message twice would fail here as well.
      QCOMPARE(ChatMessage::changeCount(), before + 1);
    }
  }

  // An agent message waits when it is still sending, has no visible text, has a task id and has a
  // status that calls for waiting. The negative rows break one of these conditions. Kind and state
  // travel as int and are cast back in the test.
  void agentTaskWaiting_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("taskId");
    QTest::addColumn<std::optional<QString>>("status");
    QTest::addColumn<std::optional<QString>>("resultId");
    QTest::addColumn<bool>("waiting");
    const int agent = static_cast<int>(MessageKind::agent);
    const int sending = static_cast<int>(ChatMessageDeliveryState::sending);
    const auto none = std::optional<QString>();
    const auto some = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
    // A task id of blanks counts as none, although the status alone would mean waiting.
    QTest::newRow("blank task id") << agent << sending << QStringLiteral(" ") << some("  ") << some("QUEUED ") << none
                                   << false;
    // The blank text counts as no text, and "QUEUED " is matched after trimming and without regard
    // to case.
    QTest::newRow("queued in capitals") << agent << sending << QStringLiteral(" ") << some("t1") << some("QUEUED ")
                                        << none << true;
    QTest::newRow("processing") << agent << sending << QString() << some("t1") << some("processing") << none << true;
    // A completed task keeps the message waiting just while a result message is named and its text
    // isn't there yet. The blank id " " names none, so this row is false and the next, with r1, is
    // true.
    QTest::newRow("completed without result")
        << agent << sending << QString() << some("t1") << some("completed") << some(" ") << false;
    QTest::newRow("completed with result")
        << agent << sending << QString() << some("t1") << some("completed") << some("r1") << true;
    QTest::newRow("missing status") << agent << sending << QString() << some("t1") << none << none << false;
    QTest::newRow("has text") << agent << sending << QStringLiteral("答") << some("t1") << some("waiting") << none
                              << false;
    QTest::newRow("sent") << agent << static_cast<int>(ChatMessageDeliveryState::sent) << QString() << some("t1")
                          << some("waiting") << none << false;
    // The message kind alone makes the difference here: task id, state and missing text would fit
    // a waiting agent.
    QTest::newRow("not an agent") << static_cast<int>(MessageKind::friend_) << sending << QString() << some("t1")
                                  << some("waiting") << none << false;
  }

  void agentTaskWaiting() {
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, taskId);
    QFETCH(std::optional<QString>, status);
    QFETCH(std::optional<QString>, resultId);
    QFETCH(bool, waiting);
    const ChatMessage message(QStringLiteral("m"), QStringLiteral("Bot"), text, static_cast<MessageKind>(kind),
                              {.state = static_cast<ChatMessageDeliveryState>(state),
                               .agentTaskStatus = status,
                               .agentTaskId = taskId,
                               .agentResultMessageId = resultId});
    QCOMPARE(message.isAgentTaskWaiting(), waiting);
  }

  void contactNamesAndDefaults() {
    // Both optional names are blank, so the nickname field itself takes the name at construction,
    // and displayName() ends at the same value.
    Friend blankNickname({.id = QStringLiteral("u1"),
                          .name = QStringLiteral("小明"),
                          .nickname = QStringLiteral("  "),
                          .remark = QStringLiteral(" ")});
    QCOMPARE(blankNickname.nickname, QStringLiteral("小明"));
    QCOMPARE(blankNickname.displayName(), QStringLiteral("小明"));
    // A filled remark comes before the nickname, and both lose their outer blanks: " 同事 " is shown
    // as 同事.
    Friend withRemark({.id = QStringLiteral("u2"),
                       .name = QStringLiteral("A"),
                       .nickname = QStringLiteral(" 阿B "),
                       .remark = QStringLiteral(" 同事 ")});
    QCOMPARE(withRemark.nickname, QStringLiteral("阿B"));
    QCOMPARE(withRemark.displayName(), QStringLiteral("同事"));

    // A blank source and a blank name get fixed fallback words, and " ONLINE " counts as online
    // after trimming and ignoring case.
    const FriendAgent friendAgent({.id = QStringLiteral("a1"),
                                   .name = QStringLiteral(" "),
                                   .source = QStringLiteral(" "),
                                   .presence = QStringLiteral(" ONLINE ")});
    QCOMPARE(friendAgent.sourceLabel(), QStringLiteral("智能体"));
    QCOMPARE(friendAgent.name, QStringLiteral("未命名 Agent"));
    QVERIFY(friendAgent.isOnline());

    // AgentConfig uses a different fallback for the source than FriendAgent's label: Agent here,
    // 智能体 there. contactName() prefers the trimmed remark, so the fallback name stays in the name
    // field without being shown.
    const AgentConfig agent({.id = QStringLiteral("a2"),
                             .source = QString(),
                             .name = QString(),
                             .remark = QStringLiteral(" 助手 "),
                             .presence = QStringLiteral("offline")});
    QCOMPARE(agent.source, QStringLiteral("Agent"));
    QCOMPARE(agent.name, QStringLiteral("未命名 Agent"));
    QCOMPARE(agent.contactName(), QStringLiteral("助手"));
    QVERIFY(!agent.isOnline());
  }

  void agentDebugOutputLeavesOutConnectionDetails() {
    const AgentConfig agent({.id = QStringLiteral("a1"),
                             .source = QStringLiteral("Codex"),
                             .name = QStringLiteral("Bot"),
                             .authSecretRef = QStringLiteral("secret-ref-123"),
                             .authType = QStringLiteral("bearer-xyz"),
                             .endpointUrl = QStringLiteral("https://agent.internal/endpoint"),
                             .runtimeModel = QStringLiteral("model-abc")});
    QString text;
    // The temporary QDebug ends with this statement, so its output is complete in text before the
    // checks read it.
    QDebug(&text) << agent;
    // Proves that something was written; otherwise the checks for absent values would pass on
    // empty output.
    QVERIFY(text.contains(QStringLiteral("a1")));
    // The values are read back from the object, so the search uses what it really holds. They must
    // not be empty, because contains() is true for an empty string.
    for (const auto& secret : {agent.authSecretRef, agent.authType, agent.endpointUrl, agent.runtimeModel}) {
      QVERIFY2(!text.contains(secret), qPrintable(text));
    }
  }

  void profileFromStoredLogin_data() {
    QTest::addColumn<std::optional<QString>>("nickname");
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<std::optional<QString>>("phone");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("account");
    const auto none = std::optional<QString>();
    // A blank nickname falls back to the display name, and a blank e-mail to the phone. The phone
    // is passed on as stored, so " 138 " keeps its blanks, unlike the e-mail and nickname in the
    // last row.
    QTest::newRow("blank e-mail, phone kept with blanks")
        << std::optional(QStringLiteral(" ")) << std::optional(QStringLiteral("  "))
        << std::optional(QStringLiteral(" 138 ")) << QStringLiteral("显示名") << QStringLiteral(" 138 ");
    QTest::newRow("neither") << none << none << none << QStringLiteral("显示名") << QString();
    QTest::newRow("trimmed e-mail and nickname")
        << std::optional(QStringLiteral(" 小A ")) << std::optional(QStringLiteral(" a@b.c "))
        << std::optional(QStringLiteral("1")) << QStringLiteral("小A") << QStringLiteral("a@b.c");
  }

  void profileFromStoredLogin() {
    QFETCH(std::optional<QString>, nickname);
    QFETCH(std::optional<QString>, email);
    QFETCH(std::optional<QString>, phone);
    QFETCH(QString, name);
    QFETCH(QString, account);
    const auto profile = UserProfile::fromStoredLogin({.userId = QStringLiteral("u1"),
                                                       .displayName = QStringLiteral("显示名"),
                                                       .nickname = nickname,
                                                       .email = email,
                                                       .phone = phone,
                                                       .avatarIndex = 3,
                                                       .signature = QStringLiteral("签名"),
                                                       .passwordSet = true});
    QCOMPARE(profile.name, name);
    QCOMPARE(profile.account, account);
    // The stored login given above has no avatar URL, so the profile's URL stays empty while the
    // avatar index is carried over.
    QCOMPARE(profile.avatarUrl, QString());
    QCOMPARE(profile.avatarIndex, 3);
    QVERIFY(profile.passwordSet);
  }

  // Each named kind has its index and its word: the home turns kinds into words by index.
  void noticeTypeWordsFollowTheIndexOrder_data() {
    QTest::addColumn<NoticeType>("type");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("word");
    QTest::newRow("message") << NoticeType::message << 0 << QStringLiteral("message");
    QTest::newRow("friendRequest") << NoticeType::friendRequest << 1 << QStringLiteral("friend_request");
    QTest::newRow("groupInvitation") << NoticeType::groupInvitation << 2 << QStringLiteral("group_invitation");
    QTest::newRow("agentAccessRequest") << NoticeType::agentAccessRequest << 3
                                        << QStringLiteral("agent_access_request");
    QTest::newRow("agentGroupInvitation")
        << NoticeType::agentGroupInvitation << 4 << QStringLiteral("agent_group_invitation");
    QTest::newRow("agentPermissionScopeAlert")
        << NoticeType::agentPermissionScopeAlert << 5 << QStringLiteral("agent_permission_scope_alert");
    QTest::newRow("groupMember") << NoticeType::groupMember << 6 << QStringLiteral("group_member");
    QTest::newRow("agent") << NoticeType::agent << 7 << QStringLiteral("agent");
    QTest::newRow("error") << NoticeType::error << 8 << QStringLiteral("error");
  }
  void noticeTypeWordsFollowTheIndexOrder() {
    QFETCH(NoticeType, type);
    QFETCH(int, index);
    QFETCH(QString, word);
    // The index is the enum's underlying value; the word is checked separately, so a shifted word
    // fails even when the numbers are right.
    QCOMPARE(static_cast<int>(type), index);
    QCOMPARE(noticeTypeWord(type), word);
  }
};

QTEST_GUILESS_MAIN(InterfaceModelsTest)
#include "tst_interface_models.moc"
