// Renders an agent conversation (a streaming reply half revealed, a reply with tool calls, a tool approval and a
// guided question) in the light and the dark theme at device pixel ratios 1 and 2 into PNG files, for checking
// the look by eye ($TOVAN_GALLERY_DIR, else a temporary folder). The test checks that the cards stand inside the
// list and that the streaming row shows only the revealed part.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "manual_clock.h"
#include "widgets/chat_page_test_host.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// All gallery messages share this fixed time, so any time label the page draws does not depend on
// when the test runs.
const QDateTime kTime(QDate(2026, 6, 15), QTime(9, 0));

// Takes `init` by value so the default time can be filled in without touching the caller's copy; a
// time set by the caller is kept.
std::shared_ptr<ChatMessage> agentMessage(const QString& id, const QString& text, ChatMessage::Init init) {
  if (!init.time) init.time = kTime;
  return std::make_shared<ChatMessage>(id, QStringLiteral("代码助手"), text, MessageKind::agent, init);
}

// Builds the messages in display order: the user's request, the traced reply, the approval, the
// question and last the streaming placeholder. The placeholder must stay last, because page()
// swaps it through removeLast() and last(). Every call makes new objects, so two conversations
// share no messages.
std::shared_ptr<Conversation> agentConversation(const QString& streamingText) {
  auto conversation = std::make_shared<Conversation>(QStringLiteral("agent-c1"), ConversationKind::agentPrivate);
  conversation->title = QStringLiteral("代码助手");
  conversation->remoteConversationId = QStringLiteral("c1");
  auto& m = conversation->messages();
  ChatMessage::Init mine;
  mine.time = kTime;
  mine.serverMessageId = QStringLiteral("u1");
  m.append(std::make_shared<ChatMessage>(QStringLiteral("u1"), QStringLiteral("我"),
                                         QStringLiteral("帮我看看构建为什么失败，然后修一下。"), MessageKind::mine,
                                         mine));

  // One tool call is recorded as two traces. The output entry starts as a copy of the input entry,
  // so name and status match, and only the phase and exit code differ. The status stays completed
  // although the exit code is 2: the call ran to its end, but the command failed.
  ChatMessage::Init traced;
  traced.serverMessageId = QStringLiteral("r0");
  auto traces = std::make_shared<ToolCallTraceSnapshot>();
  ToolCallTrace call;
  call.name = QStringLiteral("shell");
  call.phase = ToolCallPhase::input;
  call.status = ToolCallStatus::completed;
  ToolCallTrace output = call;
  output.phase = ToolCallPhase::output;
  output.exitCode = 2;
  traces->traces = {call, output};
  traced.toolTraceSnapshot = traces;
  m.append(agentMessage(QStringLiteral("r0"), QStringLiteral("构建在链接阶段失败：缺少 `libzip`。"), traced));

  // The message text stays empty, as the content is in the snapshot. The server id `a1` returns in
  // the row key `chat-message-item:message:a1`, which page() uses to find the card.
  ChatMessage::Init approvalInit;
  approvalInit.serverMessageId = QStringLiteral("a1");
  ToolApprovalSnapshot approval;
  approval.taskId = QStringLiteral("t1");
  approval.conversationId = QStringLiteral("c1");
  approval.approvalRequestId = QStringLiteral("r1");
  approval.providerType = QStringLiteral("claudecode");
  approval.riskLevel = QStringLiteral("medium");
  approval.title = QStringLiteral("安装缺少的依赖");
  approval.body = QStringLiteral("需要执行一条安装命令，完成后重新构建。");
  approval.toolName = QStringLiteral("shell");
  approval.commandPreview = QStringLiteral("sudo apt-get install -y libzip-dev");
  approval.options = {ToolApprovalOption{QStringLiteral("允许一次"), QStringLiteral("approve"), QString()},
                      ToolApprovalOption{QStringLiteral("总是允许"), QStringLiteral("approve_always"), QString()},
                      ToolApprovalOption{QStringLiteral("拒绝"), QStringLiteral("deny"), QString()}};
  approvalInit.toolApproval = std::make_shared<ToolApprovalSnapshot>(approval);
  m.append(agentMessage(QStringLiteral("a1"), QString(), approvalInit));

  ChatMessage::Init questionInit;
  questionInit.serverMessageId = QStringLiteral("q1");
  GuidedQuestionSnapshot question;
  question.taskId = QStringLiteral("t1");
  question.conversationId = QStringLiteral("c1");
  question.question = QStringLiteral("修复前想确认两件事");
  // The two items cover different shapes: `scope` has a header, options and multiple choice, while
  // `note` sets only its question and leaves the rest at the defaults.
  GuidedQuestionItem scope;
  scope.header = QStringLiteral("范围");
  scope.question = QStringLiteral("要修改哪些目标？");
  scope.multiSelect = true;
  scope.options = {GuidedQuestionOption{QStringLiteral("程序"), QStringLiteral("tovan"), QString()},
                   GuidedQuestionOption{QStringLiteral("测试"), QString(), QString()},
                   GuidedQuestionOption{QStringLiteral("基准"), QString(), QString()}};
  GuidedQuestionItem note;
  note.question = QStringLiteral("还有什么要注意的？");
  question.questions = {scope, note};
  questionInit.guidedQuestion = std::make_shared<GuidedQuestionSnapshot>(question);
  m.append(agentMessage(QStringLiteral("q1"), QString(), questionInit));

  // This message has a client id but no server id, hence the `client:` part in the row key that
  // page() looks up. Changing the id here means changing that key too.
  ChatMessage::Init live;
  live.state = ChatMessageDeliveryState::sending;
  live.clientMessageId = QStringLiteral("agent-task:t2");
  live.agentTaskId = QStringLiteral("t2");
  live.agentTaskStatus = QStringLiteral("processing");
  live.agentTaskActivityRevision = QStringLiteral("answer|1");
  m.append(agentMessage(QStringLiteral("agent-task:t2"), streamingText, live));
  return conversation;
}

}  // namespace

class AgentReplyGalleryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Crosses both themes with both ratios into four rows; `%g` drops the trailing zeros, giving
  // names such as `light@1x` and `dark@2x`.
  void page_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("ratio");
    for (bool dark : {false, true}) {
      for (double ratio : {1.0, 2.0}) QTest::addRow("%s@%gx", dark ? "dark" : "light", ratio) << dark << ratio;
    }
  }

  void page() {
    QFETCH(bool, dark);
    QFETCH(double, ratio);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    ScopedManualClock clock;
    ChatPageTestHost host;
    // The adjacent literals join into one string, so the thumb and its skin tone modifier form a
    // single emoji near the end, far beyond the 30 characters checked below.
    const QString answer = QStringLiteral(
        "好的，我先安装依赖，然后重新运行构建。安装完成后会检查链接器的输出，确认没有别的缺失库👍"
        "🏽"
        "。");
    // Starts with an empty answer, so the page first shows a placeholder and later sees the text
    // arrive as growth.
    auto conversation = agentConversation(QString());
    // The page receives only the conversation's id, so the host must hold the conversation before
    // the page is built.
    host.conversations = {conversation};
    ChatPage page(&host, conversation->id);
    auto* composer = new QWidget;
    composer->setFixedHeight(64);
    page.setComposer(composer);
    // The height has to leave room for the whole conversation, since both cards must lie
    // completely inside the viewport below.
    page.resize(460, 1100);
    page.show();
    QTest::qWait(60);
    // The answer arrives and plays for a while.
    conversation->messages().removeLast();
    // A whole second conversation is built just to take its last message, which carries the same
    // ids as the removed placeholder but the full answer. The new revision marks it as changed
    // activity.
    std::shared_ptr<ChatMessage> grown = agentConversation(answer)->messages().last();
    grown->agentTaskActivityRevision = QStringLiteral("answer|2");
    conversation->messages().append(grown);
    Q_EMIT host.notifier.chatStateChanged();
    QTest::qWait(40);
    // Moves the manual clock by 540 ms, which at 18 ms a character should reveal 30 characters.
    // The waits around it only let the event loop run.
    clock.clock.advance(18 * 30);
    QTest::qWait(40);

    const MessageBubbleLayout* live =
        page.timeline()->rowObject(QStringLiteral("chat-message-item:client:agent-task:t2"));
    QVERIFY(live && live->contentText());
    // The first 30 characters end just after `链接器`, so the comparison fails if playback shows too
    // much or too little.
    QCOMPARE(live->contentText()->text(), answer.left(30));
    for (const char* key : {"chat-message-item:message:a1", "chat-message-item:message:q1"}) {
      QWidget* card = page.timeline()->cardWidget(QString::fromLatin1(key));
      QVERIFY(card && card->isVisible());
      // QRect::contains() demands the entire card, so one that is cut off at an edge fails even
      // though it counts as visible.
      QVERIFY(page.timeline()->viewport()->rect().contains(card->geometry()));
    }

    // At ratio 2 the 460 by 1100 page needs 920 by 2200 pixels. Setting the same ratio on the
    // image keeps painting in logical coordinates, so the page fills it at full sharpness. The
    // fill is needed because a new QImage holds uninitialised pixels.
    QImage image(page.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    page.render(&image);
    // QTemporaryDir deletes its folder when it goes out of scope, so pictures outlast the run only
    // when the environment variable names a folder.
    QTemporaryDir temp;
    QString dir = qEnvironmentVariable("TOVAN_GALLERY_DIR");
    if (dir.isEmpty()) dir = temp.path();
    QDir().mkpath(dir);
    // Theme and ratio are both in the name, for example `agent_reply_dark_2x.png`, so the four
    // rows do not overwrite each other.
    QVERIFY(image.save(QStringLiteral("%1/agent_reply_%2_%3x.png").arg(dir, dark ? u"dark" : u"light").arg(ratio)));
  }
};

QTEST_MAIN(AgentReplyGalleryTest)
#include "tst_agent_reply_gallery.moc"
