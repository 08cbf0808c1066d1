// The agent reply on the chat page: a live placeholder grows one grapheme at a time on a stepped clock while the
// list stays at the bottom, rests while the page is hidden, becomes Markdown when its result arrives, and the
// agent cards answer through the page.
#include <QtTest>

#include <QDir>
#include <QTemporaryDir>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/agent_cards/guided_question_card.h"
#include "features/chat/presentation/agent_cards/tool_approval_card.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "manual_clock.h"
#include "widgets/chat_page_test_host.h"

using namespace tovan;
using namespace tovan::testing;
using Phase = ChatAgentReplyPlaybackPhase;

namespace {

// A fixed instant, so message times do not depend on when the test runs: the placeholder lies 120
// s after it, the result 130 s and the approval card 200 s.
const QDateTime kBase(QDate(2026, 6, 15), QTime(8, 0));

// Builds a new message object for every update. The ids stay the same each time, so the row keeps
// one key, "client:" plus the client id, while text, revision and status change.
std::shared_ptr<ChatMessage> placeholder(const QString& text, const QString& revision,
                                         const QString& status = QStringLiteral("processing"),
                                         std::optional<QString> resultId = std::nullopt) {
  ChatMessage::Init init;
  init.time = kBase.addSecs(120);
  init.state = ChatMessageDeliveryState::sending;
  init.clientMessageId = QStringLiteral("agent-task:t1");
  init.agentTaskId = QStringLiteral("t1");
  init.agentTaskStatus = status;
  init.agentTaskActivityRevision = revision;
  init.agentResultMessageId = std::move(resultId);
  return std::make_shared<ChatMessage>(QStringLiteral("agent-task:t1"), QStringLiteral("助手"), text,
                                       MessageKind::agent, init);
}

// Carries no client id, so its row is found under "message:m9". The task id t1 and the result id
// given to the completed placeholder tie it to the running reply.
std::shared_ptr<ChatMessage> result(const QString& text) {
  ChatMessage::Init init;
  init.time = kBase.addSecs(130);
  init.serverMessageId = QStringLiteral("m9");
  init.agentTaskId = QStringLiteral("t1");
  init.agentTaskStatus = QStringLiteral("completed");
  return std::make_shared<ChatMessage>(QStringLiteral("m9"), QStringLiteral("助手"), text, MessageKind::agent, init);
}

// Member order matters: the clock is constructed first and destroyed last, and the page goes
// before the host and conversation it was built on.
struct Page {
  ScopedManualClock clock;
  ChatPageTestHost host;
  std::shared_ptr<Conversation> conversation = conversationWithMessages(QStringLiteral("agent-c1"), 30, kBase, 2);
  std::unique_ptr<ChatPage> page;

  Page() {
    conversation->remoteConversationId = QStringLiteral("c1");
    host.conversations = {conversation};
  }
  // Kept apart from the constructor so that a test can append messages before the page first reads
  // them. The helpers below dereference the page, so this must run first.
  void open() {
    page = std::make_unique<ChatPage>(&host, conversation->id);
    page->resize(420, 640);
    page->show();
    // Turns the real event loop only; reply playback moves on just when a test advances the manual
    // clock.
    QTest::qWait(60);
  }
  // Replaces a trailing agent message, else appends. The list is changed before the signal goes
  // out, so a listener that reads it at once finds the new message.
  void setLast(std::shared_ptr<ChatMessage> message) {
    if (!conversation->messages().isEmpty() && conversation->messages().last()->kind == MessageKind::agent) {
      conversation->messages().removeLast();
    }
    conversation->messages().append(std::move(message));
    Q_EMIT host.notifier.chatStateChanged();
    QTest::qWait(40);
  }
  const MessageBubbleLayout* row(const QString& key) const {
    return page->timeline()->rowObject(QStringLiteral("chat-message-item:") + key);
  }
  // Returns an empty string both for a missing row and for a row without text, so an empty result
  // does not tell the two apart.
  QString shownText(const QString& key) const {
    const MessageBubbleLayout* layout = row(key);
    return layout && layout->contentText() ? layout->contentText()->text() : QString();
  }
  bool atBottom() const { return page->timeline()->scrollOffset() >= page->timeline()->maxScrollOffset(); }
};

}  // namespace

class ChatPageAgentReplyTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  // The steps build on each other: the phases run loading, streaming, awaitingFinal, catchingUp,
  // settled, and each one starts from the text and messages the step before left behind.
  void liveReplyGrowsAtTheBottomThenSettles() {
    Page p;
    p.conversation->messages().append(placeholder(QString(), QStringLiteral("phase|1")));
    p.open();
    const QString key = QStringLiteral("client:agent-task:t1");
    // Opened on a running task: hydrated; no text yet, so the typing dots.
    QCOMPARE(p.row(key)->replyPhase(), Phase::loading);
    QVERIFY(p.row(key)->isAnimated());
    QVERIFY(p.atBottom());

    const QString answer =
        QStringLiteral("第一段回答，逐字出现。第二句继续增长，直到换行为止，看看列表是否一直停在底部。");
    p.setLast(placeholder(answer, QStringLiteral("answer|1")));
    QCOMPARE(p.row(key)->replyPhase(), Phase::streaming);
    // One grapheme appears every 18 ms, so 54 ms shows the first three, "第一段". Comparing with
    // left(3) works because each of these characters is a single UTF-16 unit.
    p.clock.clock.advance(18 * 3);
    QCOMPARE(p.shownText(key), answer.left(3));
    p.clock.clock.advance(18 * 40);
    QTest::qWait(40);  // the scroll coordinator's end-of-frame step
    QCOMPARE(p.shownText(key), answer.left(43));
    QVERIFY(p.atBottom());

    // Hidden: no timer runs and nothing changes; on return the reveal goes on.
    p.page->hide();
    QCOMPARE(p.clock.clock.activeTimerCount(), 0);
    p.clock.clock.advance(1000);
    QCOMPARE(p.shownText(key), answer.left(43));
    p.page->show();
    p.clock.clock.advance(18);
    QCOMPARE(p.shownText(key), answer.left(44));

    // The task completes and its result arrives: the rest catches up and the row becomes Markdown.
    p.setLast(placeholder(answer, QStringLiteral("phase|2"), QStringLiteral("completed"), QStringLiteral("m9")));
    QCOMPARE(p.row(key)->replyPhase(), Phase::awaitingFinal);
    // After the append the placeholder is second to last, hence size() - 2. Both edits come before
    // the one signal, so the page sees a single swap, not a list with both messages or neither.
    p.conversation->messages().append(result(answer + QStringLiteral("\n\n**完成**")));
    p.conversation->messages().removeAt(p.conversation->messages().size() - 2);
    Q_EMIT p.host.notifier.chatStateChanged();
    QTest::qWait(40);
    const QString resultKey = QStringLiteral("message:m9");
    QCOMPARE(p.row(resultKey)->replyPhase(), Phase::catchingUp);
    // At the 18 ms streaming rate, 900 ms leaves room for 50 characters.
    p.clock.clock.advance(900);
    QTest::qWait(40);
    QCOMPARE(p.row(resultKey)->replyPhase(), Phase::settled);
    QCOMPARE(p.row(resultKey)->contentText()->mode(), ChatMessageTextMode::markdown);
    QVERIFY(p.atBottom());
    // A settled reply must leave no timer behind, or an idle page would keep waking up.
    QCOMPARE(p.clock.clock.activeTimerCount(), 0);
  }

  void cardsAnswerWithoutStoreAreReportedFailed() {
    Page p;
    ToolApprovalSnapshot approval;
    approval.taskId = QStringLiteral("t1");
    approval.conversationId = QStringLiteral("c1");
    approval.approvalRequestId = QStringLiteral("r1");
    approval.title = QStringLiteral("运行构建脚本");
    approval.commandPreview = QStringLiteral("cmake --build build");
    approval.riskLevel = QStringLiteral("medium");
    // Each option holds its label first and its decision value second; the submit() call below
    // passes the value "approve", not the label.
    approval.options = {ToolApprovalOption{QStringLiteral("允许"), QStringLiteral("approve"), QString()},
                        ToolApprovalOption{QStringLiteral("拒绝"), QStringLiteral("deny"), QString()}};
    ChatMessage::Init init;
    init.time = kBase.addSecs(200);
    init.serverMessageId = QStringLiteral("a1");
    init.toolApproval = std::make_shared<ToolApprovalSnapshot>(approval);
    p.conversation->messages().append(std::make_shared<ChatMessage>(QStringLiteral("a1"), QStringLiteral("助手"),
                                                                    QString(), MessageKind::agent, init));
    p.open();
    // The cast gives null when the widget is missing or of another type, so the check that follows
    // must come before any use of the card.
    auto* card =
        qobject_cast<ToolApprovalCard*>(p.page->timeline()->cardWidget(QStringLiteral("chat-message-item:message:a1")));
    QVERIFY(card);
    QVERIFY(card->isVisible());
    // geometry() is relative to the card's parent, so this comparison relies on the card sitting
    // directly in the viewport. The whole card has to fit, not just a part.
    QVERIFY(p.page->timeline()->viewport()->rect().contains(card->geometry()));
    card->submit(QStringLiteral("approve"));
    // No chat store: the answer was not sent, and the card says so.
    QTRY_COMPARE(card->errorText(), QStringLiteral("发送失败，请重试"));
    // The buttons must work again after the failure, or the user could not follow the request to
    // retry.
    QVERIFY(card->buttonsEnabled());
  }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ChatPageAgentReplyTest)
#include "tst_chat_page_agent_reply.moc"
