// An agent conversation on the chat page against the fake server's scripted agent, end to end: the sent message,
// the tool call with its approval card, the guided question card, the streamed answer and the settled reply. Both
// cards are answered through the page and the agent goes on. With $TOVAN_GALLERY_DIR set, a picture of each step
// is written there (light and dark).
#include <QDir>
#include <QtTest>

#include "chat_sending_fixture.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_chat_agent.h"
#include "fake_chat_conversations.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/domain/timeline/chat_message_mapper.h"
#include "features/chat/presentation/agent_cards/guided_question_card.h"
#include "features/chat/presentation/agent_cards/tool_approval_card.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "features/home/domain/home_contacts.h"
#include "manual_clock.h"
#include "task_runner.h"
#include "widgets/chat_page_test_host.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

template <typename Card>
Card* visibleCard(const ChatPage& page) {
  for (Card* card : page.findChildren<Card*>()) {
    if (card->isVisible()) return card;
  }
  return nullptr;
}

// The row of the message whose text contains `text`, null when none.
const MessageBubbleLayout* rowWithText(const ChatPage& page, const QString& text) {
  for (const ChatTimelineItem& item : page.timeline()->items()) {
    if (item.message && item.message->text.contains(text)) return page.timeline()->rowObject(item.keyValue());
  }
  return nullptr;
}

bool settledAsMarkdown(const ChatPage& page, const QString& text) {
  const MessageBubbleLayout* row = rowWithText(page, text);
  return row && row->contentText() && row->contentText()->mode() == ChatMessageTextMode::markdown &&
         row->contentText()->plainText().contains(text);
}

// The fixture's clock paces the agent and the reply's playback: while waiting, time moves on in 16 ms frames.
bool advanceUntil(ManualClock& clock, const std::function<bool()>& done, int frames = 1500) {
  for (int i = 0; i < frames; ++i) {
    if (done()) return true;
    clock.advance(16);
    QTest::qWait(1);
  }
  return done();
}

// The reply row shows part of its text, still streaming.
bool partlyShown(const ChatPage& page, const QString& fullTextPart) {
  for (const ChatTimelineItem& item : page.timeline()->items()) {
    if (!item.message || !item.message->agentTaskId) continue;
    const MessageBubbleLayout* row = page.timeline()->rowObject(item.keyValue());
    if (!row || !row->contentText() || row->contentText()->mode() != ChatMessageTextMode::streaming) continue;
    const QString shown = row->contentText()->plainText();
    if (shown.size() > 12 && !shown.contains(fullTextPart)) return true;
  }
  return false;
}

void picture(QWidget& page, const QString& step, bool dark) {
  const QString dir = qEnvironmentVariable("TOVAN_GALLERY_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QVERIFY(
      page.grab().save(QDir(dir).filePath(u"agent-walkthrough-%1-%2.png"_s.arg(step, dark ? u"dark"_s : u"light"_s))));
}

}  // namespace

class AgentReplyWalkthroughTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void cardsAnswerTheScriptedAgentAndTheReplySettles_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }

  void cardsAnswerTheScriptedAgentAndTheReplySettles() {
    QFETCH(bool, dark);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    ChatSendingFixture sending({FakeChatConversations::conversation(u"c1"_s, u"agent"_s, u"演示智能体"_s)});
    FakeChatAgent agent(&sending.chat.realtime, &sending.delivery, u"agent-1"_s);
    agent.addConversation(u"c1"_s);
    agent.setDisplayName(u"演示智能体"_s);
    FakeAgentScript script;
    script.toolCalls.append({.itemId = u"call_1"_s,
                             .name = u"Bash"_s,
                             .input = JsonObject{{u"command"_s, u"ls notes"_s}},
                             .output = u"会议.md\n待办.md"_s});
    script.askToolApproval = true;
    script.askGuidedQuestion = true;
    script.stepDelayMs = 120;
    script.answerChunks = {u"## 整理结果\n\n"_s,        u"- **会议**：周三 10 点，"_s, u"确认发布日期\n"_s,
                           u"- **待办**：补齐测试，"_s, u"更新说明文档\n\n"_s,         u"需要我把它们合并成一份吗？"_s};
    agent.setScript(script);
    LiveChatRepository& store = sending.start();

    ChatPageTestHost host;
    // The home's mapping: agent task fields, tool traces and the cards' snapshots.
    UserProfile user;
    user.id = ChatPageTestHost::kUserId;
    const ChatMessageMapper mapper(HomeContacts(user, {}, {}, {}));
    host.mapMessages = [&mapper](const DmMessage& message, const DmConversationSummary&) {
      return mapper.mapAgentPrivateMessage(message, u"演示智能体"_s);
    };
    host.bindStore(&store);
    ChatPage page(&host, u"agent-c1"_s);
    page.resize(460, 760);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    ManualClock& clock = sending.chat.time.clock;
    runTask(store.sendText(u"c1"_s, u"帮我整理一下笔记"_s));
    QVERIFY(advanceUntil(clock, [&] { return visibleCard<ToolApprovalCard>(page) != nullptr; }));
    ToolApprovalCard* approval = visibleCard<ToolApprovalCard>(page);
    QTRY_VERIFY(approval->buttonsEnabled());
    picture(page, u"1-approval"_s, dark);
    approval->submit(u"approve"_s);
    QTRY_COMPARE(sending.commands(u"agent_tool_approval.answer"_s).size(), 1);

    // The agent goes on and asks its question.
    QVERIFY(advanceUntil(clock, [&] { return visibleCard<GuidedQuestionCard>(page) != nullptr; }));
    GuidedQuestionCard* question = visibleCard<GuidedQuestionCard>(page);
    picture(page, u"2-question"_s, dark);
    question->choose(0, u"简短"_s);
    QVERIFY(question->canSubmit());
    question->submit();
    QTRY_COMPARE(sending.commands(u"agent_question.answer"_s).size(), 1);

    // The answer streams in, then the stored result replaces the placeholder and is drawn as Markdown.
    QVERIFY(advanceUntil(clock, [&] { return partlyShown(page, u"需要我把它们合并成一份吗？"_s); }));
    picture(page, u"3-streaming"_s, dark);
    QVERIFY(advanceUntil(clock, [&] { return settledAsMarkdown(page, u"需要我把它们合并成一份吗？"_s); }));
    QVERIFY(agent.resultMessage(u"task-1"_s).has_value());
    QVERIFY(page.timeline()->scrollOffset() >= page.timeline()->maxScrollOffset() - 1);
    picture(page, u"4-settled"_s, dark);
    host.bindStore(nullptr);
  }
};

QTEST_MAIN(AgentReplyWalkthroughTest)
#include "tst_agent_reply_walkthrough.moc"
