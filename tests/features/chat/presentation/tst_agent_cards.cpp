/*
 * Tests the widgets that show an agent's work in a chat and let the user answer or cancel it.
 * Cards are built from snapshots, and the tests that press them give them a size first and click
 * at the rectangles the cards report. Answers go to handlers that are coroutines, which a test can
 * leave waiting to look at the busy state. Texts and colours that come from static functions are
 * checked without a widget. Theme and text size sit in one shared Appearance, so a test that
 * changes them starts from the light theme and puts it back when it ends.
 */
#include <QtTest>

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include "core/time/clock.h"

#include "chat_message_fixtures.h"
#include "core/errors/state_error.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/agent_cards/agent_task_cancel_sheet.h"
#include "features/chat/presentation/agent_cards/agent_task_cancel_view_model.h"
#include "features/chat/presentation/agent_cards/agent_tool_trace_views.h"
#include "features/chat/presentation/agent_cards/guided_question_card.h"
#include "features/chat/presentation/agent_cards/tool_approval_card.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/v4_theme_colors.h"

using namespace tovan;

namespace {

ToolApprovalSnapshot approval(const QString& status = QStringLiteral("pending")) {
  ToolApprovalSnapshot snapshot;
  snapshot.taskId = QStringLiteral("t1");
  snapshot.conversationId = QStringLiteral("c1");
  snapshot.approvalRequestId = QStringLiteral("r1");
  snapshot.toolApprovalStatus = status;
  // The blanks and capitals here and in the second option's value count: both must be recognised
  // in spite of them.
  snapshot.riskLevel = QStringLiteral(" HIGH ");
  snapshot.commandPreview = QStringLiteral("rm -rf build");
  snapshot.options = {ToolApprovalOption{QStringLiteral("允许"), QStringLiteral("approve"), QString()},
                      ToolApprovalOption{QStringLiteral("拒绝"), QStringLiteral(" Deny "), QStringLiteral("不执行")}};
  return snapshot;
}

// A handler the test finishes by hand: the answer stays in flight until release() (or fail()).
struct PendingAnswer {
  // Decisions in the order they reached the handler. A press that the card ignores adds nothing.
  QStringList decisions;
  // Set by the test to end the answer in flight. The answer lowers it again, so the next one waits
  // anew.
  bool released = false;
  bool failNext = false;
  // Looks at this object again after each wait, so the object must outlive an answer in flight.
  // Waiting with co_await leaves the event loop free, so the test can go on pressing.
  QCoro::Task<void> answer(QString decision) {
    decisions.append(decision);
    // Taken before the wait, so failNext has to be set before the press and a later change does
    // not touch this answer.
    const bool fails = failNext;
    while (!released) co_await systemClock().delay(5);
    released = false;
    if (fails) throw StateError(QStringLiteral("本地 WebSocket 未连接，工具审批未发送到服务端。"));
  }
};

// Unlike PendingAnswer, this handler finishes at once and just keeps what it was sent.
struct SubmissionRecorder {
  QList<GuidedQuestionSubmission> sent;
  QCoro::Task<void> record(GuidedQuestionSubmission submission) {
    sent.append(std::move(submission));
    co_return;
  }
};

GuidedQuestionSnapshot question(const QString& status = QStringLiteral("waiting")) {
  GuidedQuestionSnapshot snapshot;
  snapshot.taskId = QStringLiteral("t1");
  snapshot.conversationId = QStringLiteral("c1");
  snapshot.status = status;
  // The two questions cover both ways to answer: Q1 offers options and takes several of them,
  // while Q2 has none and so gets a text field.
  GuidedQuestionItem q1;
  q1.question = QStringLiteral("Q1");
  q1.multiSelect = true;
  q1.options = {GuidedQuestionOption{QStringLiteral("A"), QString(), QString()},
                GuidedQuestionOption{QStringLiteral("B"), QStringLiteral("第二个"), QString()}};
  GuidedQuestionItem q2;
  q2.question = QStringLiteral("Q2");
  snapshot.questions = {q1, q2};
  return snapshot;
}

}  // namespace

class AgentCardsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void approvalDerivedValues_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("pending") << "pending"
                             << "" << true;
    QTest::newRow("expired") << "expired"
                             << "已过期" << false;
    QTest::newRow("denied") << "denied"
                            << "已审批" << false;
    // An empty label does not mean that the card is open: completed shows none and is closed all
    // the same.
    QTest::newRow("completed") << "completed"
                               << "" << false;
  }
  void approvalDerivedValues() {
    QFETCH(QString, status);
    QFETCH(QString, pill);
    QFETCH(bool, enabled);
    // No handler is given, yet a pending card is expected to be enabled, so the state comes from
    // the snapshot and not from the handler.
    ToolApprovalCard card(approval(status), {});
    QCOMPARE(ToolApprovalCard::lockedLabel(card.snapshot()), pill);
    QCOMPARE(card.buttonsEnabled(), enabled);
  }

  void approvalTexts() {
    ToolApprovalSnapshot snapshot = approval();
    // The level is matched without its blanks and whatever its case. The level critical does not
    // share the colour of high; it gets the one that the trace table below expects for an unknown
    // status.
    QCOMPARE(ToolApprovalCard::riskColour(snapshot.riskLevel), QColor(0xFFC45843));
    QCOMPARE(ToolApprovalCard::riskColour(QStringLiteral("critical")), QColor(0xFF94A1B4));
    // The blanks go, the capitals stay. Without a provider there is no separator either; once one
    // is set, it stands in front with a dot between.
    QCOMPARE(ToolApprovalCard::metaLine(snapshot), QStringLiteral("HIGH"));
    snapshot.providerType = QStringLiteral("codex");
    QCOMPARE(ToolApprovalCard::metaLine(snapshot), QStringLiteral("codex · HIGH"));
    QCOMPARE(ToolApprovalCard::titleText(snapshot), QStringLiteral("工具操作需要审批"));
    QVERIFY(ToolApprovalCard::isDenyOption(snapshot.options[1]));
    QVERIFY(!ToolApprovalCard::isDenyOption(snapshot.options[0]));
    // A missing id closes the card although the status is pending.
    snapshot.approvalRequestId.clear();
    QVERIFY(!ToolApprovalCard(snapshot, {}).buttonsEnabled());
  }

  void approvalSecondPressIgnoredAndFailureShown() {
    // Declared before the card, whose handler refers to it. Locals are destroyed in reverse order,
    // so the card goes first.
    PendingAnswer pending;
    ToolApprovalCard card(approval(), [&pending](QString d) { return pending.answer(std::move(d)); });
    // The height follows from the width, so it is asked for before the size is set. The button
    // rectangles below belong to this size.
    card.resize(360, card.heightForWidth(360));
    card.show();
    const QList<QRect> buttons = card.buttonRects();
    QCOMPARE(buttons.size(), 2);
    QTest::mouseClick(&card, Qt::LeftButton, {}, buttons[0].center());
    // The handler is still waiting, so the card has to be busy by the time the click returns.
    QVERIFY(card.isBusy());
    QVERIFY(!card.buttonsEnabled());
    QTest::mouseClick(&card, Qt::LeftButton, {}, buttons[1].center());  // ignored while sending
    QCOMPARE(pending.decisions, QStringList{QStringLiteral("approve")});
    pending.released = true;
    // The answer ends in the event loop some time after the flag is set, so the test polls instead
    // of checking once.
    QTRY_VERIFY(!card.isBusy());
    QVERIFY(card.errorText().isEmpty());

    pending.failNext = true;
    // Taken at the same width as the later value, so the error line alone can make the difference.
    const int before = card.heightForWidth(360);
    QTest::mouseClick(&card, Qt::LeftButton, {}, buttons[1].center());
    // The handler gets the option's value as it stands, blanks and capital included, although
    // isDenyOption sees past them.
    QCOMPARE(pending.decisions.last(), QStringLiteral(" Deny "));
    pending.released = true;
    // The card shows a short text of its own, not the message of the error that was thrown.
    QTRY_COMPARE(card.errorText(), QStringLiteral("发送失败，请重试"));
    // A failure opens the buttons again, so the user can try once more.
    QVERIFY(card.buttonsEnabled());
    QVERIFY(card.heightForWidth(360) > before);  // the error line takes room
  }

  void questionDraftAndSubmission() {
    SubmissionRecorder recorder;
    QList<GuidedQuestionSubmission>& sent = recorder.sent;
    GuidedQuestionCard card(question(),
                            [&recorder](GuidedQuestionSubmission s) { return recorder.record(std::move(s)); });
    card.resize(360, card.heightForWidth(360));
    card.show();
    QCOMPARE(card.headerText(), QStringLiteral("智能体需要确认"));
    QCOMPARE(card.buttonLabel(), QStringLiteral("提交回答"));
    // The index is that of the question. Q2 has no options and gets a field; Q1 has options and
    // gets none.
    QVERIFY(card.textField(1));
    QVERIFY(!card.textField(0));

    QTest::mouseClick(&card, Qt::LeftButton, {}, card.chipRect(0, 0).center());
    // Q1 takes several options, so B joins A instead of replacing it.
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.chipRect(0, 1).center());
    QCOMPARE(card.draft().selection(QStringLiteral("Q1")), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Q1 is answered by now, so it is Q2 alone that holds the card back: one answered question is
    // not enough.
    card.typeAnswer(1, QStringLiteral("   "));
    QVERIFY(!card.canSubmit());  // blanks only: unanswered
    card.typeAnswer(1, QStringLiteral("x"));
    QVERIFY(card.canSubmit());
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.chipRect(0, 1).center());  // toggles B off
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.chipRect(0, 1).center());  // and on again
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.submitRect().center());
    QTRY_COMPARE(sent.size(), 1);
    // The content joins the answers of both questions with full-width commas: A and B from Q1,
    // then x from Q2. The answers list below keeps them apart by question.
    QCOMPARE(sent[0].content, QStringLiteral("A，B，x"));
    QCOMPARE(sent[0].answers.size(), 2);
    QCOMPARE(sent[0].answers[0].answer, QStringLiteral("A，B"));
    QCOMPARE(sent[0].answers[1].answer, QStringLiteral("x"));
  }

  void questionStatusChangeResetsAndLocks() {
    GuidedQuestionCard card(question(), {});
    card.resize(360, card.heightForWidth(360));
    card.choose(0, QStringLiteral("A"));
    card.typeAnswer(1, QStringLiteral("typed"));
    // A snapshot with the same content arrives as a new object, and a half-finished answer must
    // survive that.
    card.setSnapshot(question());  // same task and status: kept
    QCOMPARE(card.draft().selection(QStringLiteral("Q1")), QStringList{QStringLiteral("A")});
    // Another status drops the draft and empties the field. The button then reads 已回答 although the
    // status is failed.
    card.setSnapshot(question(QStringLiteral("failed")));
    QVERIFY(card.draft().selection(QStringLiteral("Q1")).isEmpty());
    QCOMPARE(card.buttonLabel(), QStringLiteral("已回答"));
    QVERIFY(!card.questionsEnabled());
    QVERIFY(card.textField(1)->toPlainText().isEmpty());
    QVERIFY(!card.textField(1)->isEnabled());
    // Calls choose directly, without a click, so the lock must hold in the method itself and not
    // just for the mouse.
    card.choose(0, QStringLiteral("A"));
    QVERIFY(card.draft().selection(QStringLiteral("Q1")).isEmpty());
  }

  void traceTexts_data() {
    // The enum travels through the table as an int and is cast back in the test.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("exitCode");    // -1: absent
    QTest::addColumn<int>("durationMs");  // -1: absent
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("meta");
    // An exit code other than 0 overrides the status: completed with 2 is labelled failed.
    QTest::newRow("completed, exit 2") << int(ToolCallStatus::completed) << 2 << -1 << "failed" << QColor(0xFFC45843)
                                       << "exit_code 2";
    // The reverse does not hold: 0 does not turn a failed call into a good one. It is also a real
    // value and appears in the meta line.
    QTest::newRow("failed, exit 0") << int(ToolCallStatus::failed) << 0 << -1 << "failed" << QColor(0xFFC45843)
                                    << "exit_code 0";
    QTest::newRow("running, 1200 ms") << int(ToolCallStatus::running) << -1 << 1200 << "running" << QColor(0xFFEB9D2F)
                                      << "1200ms";
    // The status passed here is update, and exit code 1 makes it failed too. Both parts of the
    // meta line are present, so a dot joins them.
    QTest::newRow("completed, exit 1 and 1200 ms")
        << int(ToolCallStatus::update) << 1 << 1200 << "failed" << QColor(0xFFC45843) << "exit_code 1 · 1200ms";
    QTest::newRow("unknown") << int(ToolCallStatus::unknown) << -1 << -1 << "unknown" << QColor(0xFF94A1B4) << "";
  }
  void traceTexts() {
    QFETCH(int, status);
    QFETCH(int, exitCode);
    QFETCH(int, durationMs);
    QFETCH(QString, label);
    QFETCH(QColor, colour);
    QFETCH(QString, meta);
    ToolCallTrace trace;
    trace.status = ToolCallStatus(status);
    // A negative entry leaves the field unset, which keeps absent and 0 apart.
    if (exitCode >= 0) trace.exitCode = exitCode;
    if (durationMs >= 0) trace.durationMs = durationMs;
    QCOMPARE(AgentToolTraceText::statusLabel(trace), label);
    QCOMPARE(AgentToolTraceText::statusColour(trace), colour);
    QCOMPARE(AgentToolTraceText::metaLine(trace), meta);
  }

  void traceValuesAndPage() {
    const JsonValue nested(
        JsonObject{{QStringLiteral("cmd"), JsonValue(QStringLiteral("ls"))},
                   {QStringLiteral("args"),
                    JsonValue(JsonArray{JsonValue(QStringLiteral("-a")), JsonValue(qint64(2)), JsonValue(true)})}});
    // Keys stay in the order they were put in, cmd before args, and texts are written without
    // quotes.
    QCOMPARE(AgentToolTraceText::valueText(nested), QStringLiteral("{cmd: ls, args: [-a, 2, true]}"));
    QCOMPARE(AgentToolTraceText::valueText(JsonValue(QString())), QString());
    QCOMPARE(AgentToolTraceText::phaseLabel(ToolCallPhase::unknown), QStringLiteral("Tool"));

    AgentToolTraceDetailPage empty(std::make_shared<ToolCallTraceSnapshot>());
    QVERIFY(empty.findChild<QWidget*>(QStringLiteral("agent-tool-trace-empty")));

    auto snapshot = std::make_shared<ToolCallTraceSnapshot>();
    ToolCallTrace trace;
    trace.input = JsonValue(QString());  // an empty input still gets its block
    // The first trace has just an empty input and the second has nothing at all, yet each gets a
    // card.
    snapshot->traces = {trace, ToolCallTrace()};
    AgentToolTraceDetailPage page(snapshot);
    QCOMPARE(page.cards().size(), 2);
    AgentToolTraceCard* card = page.cards().first();
    QVERIFY(!card->isExpanded());
    card->setExpanded(true);
    QCOMPARE(card->findChildren<QWidget*>(QStringLiteral("agent-tool-trace-block")).size(), 1);
    card->setExpanded(false);
    // Checked without going back to the event loop, so the details must leave the card at once. A
    // widget that stayed a child until a later deletion would still be found.
    QVERIFY(!card->findChild<QWidget*>(QStringLiteral("agent-tool-trace-details")));
  }

  // An expanded card's texts take the theme's colours and the text size of the moment, without being collapsed
  // and expanded again; its blocks grow with their text.
  void traceDetailsFollowAppearance() {
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    // Runs on every way out, also when a failed check returns early, so later tests do not inherit
    // the dark theme or the larger text.
    const auto restore = qScopeGuard([] {
      Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
      Appearance::instance().setTextScale(1.0);
    });
    ToolCallTrace trace;
    trace.displayText = QStringLiteral("列出目录");
    trace.input = JsonValue(QStringLiteral("ls -a"));
    trace.exitCode = 0;
    AgentToolTraceCard card(trace);
    card.setExpanded(true);
    // Finds a label by its exact text and gives null when there is none, which is checked before
    // the pointers are used.
    const auto label = [&](const QString& text) -> QLabel* {
      for (QLabel* found : card.findChildren<QLabel*>()) {
        if (found->text() == text) return found;
      }
      return nullptr;
    };
    // These pointers are taken before the theme changes and used after it, so the labels
    // themselves must be restyled, not replaced by new ones.
    QLabel* display = label(QStringLiteral("列出目录"));
    QLabel* input = label(QStringLiteral("ls -a"));
    QLabel* meta = label(QStringLiteral("exit_code 0"));
    QVERIFY(display && input && meta);
    auto* block = card.findChild<QScrollArea*>(QStringLiteral("agent-tool-trace-block"));
    QVERIFY(block);
    Appearance::instance().setTheme(CorvaneAppTheme::dark(), 0);
    // Asked for after the switch, so these are the dark colours the labels should have taken.
    const V4ThemeColors dark = V4ThemeColors::of(&card);
    QCOMPARE(display->palette().color(QPalette::WindowText), dark.secondaryText);
    QCOMPARE(input->palette().color(QPalette::WindowText), dark.primaryText);
    QCOMPARE(meta->palette().color(QPalette::WindowText), dark.tertiaryText);
    // Both heights are measured at text scale 1.0, to be compared with those at 1.5.
    const int blockHeight = block->height();
    const int displayHeight = display->sizeHint().height();
    Appearance::instance().setTextScale(1.5);
    QVERIFY(display->sizeHint().height() > displayHeight);
    // Scaling the text must not cost the input its fixed-width family.
    QCOMPARE(input->font().families().value(0), QStringLiteral("monospace"));
    // The block is a scroll area, so larger text alone would not make it taller; its height has to
    // be set anew.
    QVERIFY(block->height() > blockHeight);
  }

  // Pushed over a page whose field has the focus, the trace page takes it, and Escape goes back as its arrow does.
  void tracePageGoesBackOnEscape() {
    Navigator navigator;
    auto* root = new QWidget;
    auto* field = new QPlainTextEdit(root);
    navigator.setFirstRoute(root);
    navigator.resize(360, 500);
    navigator.show();
    // A window that is not yet on screen may not get the focus, so the wait comes first.
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    field->setFocus();
    // The field must really hold the focus, or the page having it later would not show that it
    // took it over.
    QTRY_VERIFY(field->hasFocus());
    auto* page = new AgentToolTraceDetailPage(std::make_shared<ToolCallTraceSnapshot>());
    // The page just announces the wish to go back; whoever listens does the pop.
    QObject::connect(page, &AgentToolTraceDetailPage::backRequested, &navigator, [&navigator] { navigator.pop(); });
    navigator.pushPage(page);
    QTRY_VERIFY(page->hasFocus());
    // The key goes to whichever widget has the focus, as a real key press would, and not straight
    // to the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // A depth of 1 is the first route alone.
    QCOMPARE(navigator.depth(), 1);
  }

  void cancelSheetPreview_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << "  "
                           << "智能体任务";
    // Sixty characters are the most shown whole. At 61 the first 60 are kept and three dots
    // follow, which makes 63.
    QTest::newRow("60") << QString(60, QLatin1Char('a')) << QString(60, QLatin1Char('a'));
    QTest::newRow("61") << QString(61, QLatin1Char('a'))
                        << QString(QString(60, QLatin1Char('a')) + QStringLiteral("..."));
  }
  void cancelSheetPreview() {
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QCOMPARE(AgentTaskCancelSheet::replyPreview(content), expected);
  }

  // The rows' texts take the colours of a theme chosen while the sheet is open.
  void cancelSheetFollowsTheTheme() {
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    const auto restore = qScopeGuard([] { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); });
    AgentTaskCancelListItem first;
    first.taskId = QStringLiteral("t1");
    first.content = QStringLiteral("整理本周的会议纪要");
    // Differs from the first in its task id alone, so both rows show the same reply.
    AgentTaskCancelListItem second = first;
    second.taskId = QStringLiteral("t2");
    // The lookups are asked by task id. Just t2 has an error, so the failure text appears in one
    // row.
    AgentTaskCancelSheet sheet(
        {first, second}, [](const QString&) { return false; },
        [](const QString& id) {
          return id == QStringLiteral("t2") ? std::optional(QStringLiteral("取消失败")) : std::nullopt;
        },
        [](const QString&) {});
    // Gives the colour of the first label with this text. When there is none the result is an
    // invalid colour, which makes the comparison fail.
    const auto textColour = [&](const QString& text) {
      for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->text() == text) return label->palette().color(QPalette::WindowText);
      }
      return QColor();
    };
    // The same sheet stays open for both rounds, so the dark round shows that existing labels
    // change colour.
    for (const ThemeBrightness brightness : {ThemeBrightness::light, ThemeBrightness::dark}) {
      Appearance::instance().setTheme(
          brightness == ThemeBrightness::dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      const V4ThemeColors colors = V4ThemeColors::of(&sheet);
      QCOMPARE(textColour(QStringLiteral("task_id: t1")), colors.secondaryText);
      QCOMPARE(textColour(QStringLiteral("整理本周的会议纪要")), colors.primaryText);
      QCOMPARE(textColour(QStringLiteral("取消失败")), colors.danger);
    }
  }

  // Refreshed with lists that grow, change a task's reply in place or lose their head, the model lists what a
  // reading of the whole list lists.
  void cancelableTasksFollowChangedLists() {
    // The id doubles as the content, and the metadata ties the reply to its task and that task's
    // status. Several replies can belong to one task, and the tests below rely on the newest one
    // deciding.
    const auto reply = [](const QString& id, const QString& task, const QString& status, qint64 second) {
      const QString metadata =
          QStringLiteral(R"({"agent":{"task_id":"%1","task_status":"%2","source":"hermes"}})").arg(task, status);
      return testing::chatMessage({.messageId = id,
                                   .senderType = QStringLiteral("agent"),
                                   .senderUserId = QStringLiteral("me"),
                                   .content = id,
                                   .status = QStringLiteral("sent"),
                                   .createdAt = testing::atSecond(second),
                                   .metadata = testing::jsonObjectOrNone(metadata.toUtf8())});
    };
    // One model serves all the steps, so anything it wrongly remembers from an earlier list shows
    // up later.
    AgentTaskCancelViewModel model({}, QStringLiteral("c1"), QStringLiteral("me"));
    const auto taskIds = [](const QList<AgentTaskCancelListItem>& tasks) {
      QStringList ids;
      for (const AgentTaskCancelListItem& task : tasks) ids.append(task.taskId);
      return ids;
    };
    QList<DmMessage> messages{testing::chatMessage({.messageId = QStringLiteral("u1"),
                                                    .senderType = QStringLiteral("user"),
                                                    .createdAt = testing::atSecond(0)}),
                              reply(QStringLiteral("a1"), QStringLiteral("t1"), QStringLiteral("processing"), 1)};
    // Compares twice: with the ids spelled out by the step, and with a function that works the
    // tasks out from the whole list. It holds messages by reference and so sees each change made
    // between the steps.
    const auto check = [&](const QStringList& expected) {
      model.refreshFromMessages(messages);
      return taskIds(model.tasks()) == expected &&
             model.tasks() == deriveCancelableAgentTasks(QStringLiteral("c1"), QStringLiteral("me"), messages);
    };
    QVERIFY(check({QStringLiteral("t1")}));
    messages.append(reply(QStringLiteral("a2"), QStringLiteral("t2"), QStringLiteral("waiting"), 2));
    QVERIFY(check({QStringLiteral("t1"), QStringLiteral("t2")}));
    // Same position, same id and same list length, so looking for new entries at the end would
    // miss that t1 is done.
    messages[1] = reply(QStringLiteral("a1"), QStringLiteral("t1"), QStringLiteral("completed"), 1);
    QVERIFY(check({QStringLiteral("t2")}));
    // A newer reply has t1 running again. It comes back, but now behind t2.
    messages.append(reply(QStringLiteral("a3"), QStringLiteral("t1"), QStringLiteral("processing"), 3));
    QVERIFY(check({QStringLiteral("t2"), QStringLiteral("t1")}));
    // The head is the user's message, which has no task. The result stays the same while every
    // index moves down by one.
    messages.removeFirst();
    QVERIFY(check({QStringLiteral("t2"), QStringLiteral("t1")}));
    // Without the newest reply the completed one decides again, and t1 is gone.
    messages.removeLast();
    QVERIFY(check({QStringLiteral("t2")}));
  }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(AgentCardsTest)
#include "tst_agent_cards.moc"
