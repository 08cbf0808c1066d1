/*
 * Drives a real ChatPage with a ChatComposer against a test host and checks what the user would
 * see: the input hint, the draft's owner, the open question and the answer banner. Most tests edit
 * the host's conversation list and emit chatStateChanged, after which the page is expected to
 * catch up. The last test goes further and binds the host to a live store whose fake agent asks a
 * question, so that the typed answer can be followed down to the command sent. Time in that test
 * moves by a manual clock, stepped together with the event loop.
 */
#include <QtTest>
#include <algorithm>

#include "chat_sending_fixture.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_chat_agent.h"
#include "fake_chat_conversations.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/domain/timeline/chat_message_mapper.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/composer/chat_composer_text_field.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/home/domain/home_contacts.h"
#include "manual_clock.h"
#include "shared/widgets/frame_scheduler.h"
#include "task_runner.h"
#include "widgets/chat_page_test_host.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Fixed, so that message times do not depend on the day of the run.
const QDateTime kBase(QDate(2026, 6, 15), QTime(8, 0));

// A page with a composer, shown.
std::unique_ptr<ChatPage> openPage(ChatPageHost& host, const QString& id) {
  // The page keeps working with the host it is given here, so a test declares the host first and
  // the page is destroyed before it.
  auto page = std::make_unique<ChatPage>(&host, id);
  page->setComposer(new ChatComposer);
  page->resize(460, 720);
  page->show();
  // Showing the page queues frame work; waiting until none is pending lets a test look at a
  // settled page.
  waitUntil([] { return !FrameScheduler::instance().hasPending(); }, 2000);
  return page;
}

ChatComposer* composerOf(const ChatPage& page) { return qobject_cast<ChatComposer*>(page.composer()); }

// The text is inserted directly, but Return goes in as a key event, so sending takes the path a
// user's key press takes.
void typeAndSend(ChatPage& page, const QString& text) {
  auto* field = composerOf(page)->findChild<ChatComposerTextField*>();
  QVERIFY(field);
  field->setFocus();
  field->insertPlainText(text);
  QTest::keyClick(field, Qt::Key_Return);
}

// Alternates 16 ms of manual time with a short real wait, because timers follow the clock while
// queued events and coroutines need the loop. The default 1500 steps cover 24 seconds of manual
// time. The condition is checked once more after the last step.
bool advanceUntil(ManualClock& clock, const std::function<bool()>& done, int frames = 1500) {
  for (int i = 0; i < frames; ++i) {
    if (done()) return true;
    clock.advance(16);
    QTest::qWait(1);
  }
  return done();
}

// An agent message asking a free-text question with the given status.
std::shared_ptr<ChatMessage> questionMessage(const QString& id, const QString& question, const QString& status) {
  auto snapshot = std::make_shared<GuidedQuestionSnapshot>();
  snapshot->taskId = u"task-"_s + id;
  snapshot->question = question;
  snapshot->status = status;
  ChatMessage::Init init;
  // Questions built here share one time, so q1 and q2 cannot be told apart by age; the test that
  // uses both relies on their place in the list.
  init.time = kBase;
  init.guidedQuestion = std::move(snapshot);
  return std::make_shared<ChatMessage>(id, u"智能体"_s, question, MessageKind::agent, std::move(init));
}

}  // namespace

class ChatScreenTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this before each test function and data row, so all of them start from the same
  // light theme.
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void composerHintFollowsTheConversation_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("hint");
    QTest::newRow("friend") << int(ConversationKind::friend_) << u"小林"_s << u"输入消息"_s;
    QTest::newRow("group") << int(ConversationKind::group) << u"项目群"_s << u"输入消息"_s;
    // For an agent the hint names the agent, without the words that surround the name in the
    // title; friend and group share one general hint.
    QTest::newRow("agent") << int(ConversationKind::agentPrivate) << u"与 演示智能体 私聊"_s
                           << u"正在私聊 演示智能体"_s;
  }

  void composerHintFollowsTheConversation() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, hint);
    ChatPageTestHost host;
    auto row = conversationWithMessages(u"row-1"_s, 1, kBase, 60, ConversationKind(kind));
    row->title = title;
    host.conversations = {row};
    auto page = openPage(host, u"row-1"_s);
    auto* field = composerOf(*page)->findChild<ChatComposerTextField*>();
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), hint);
    QCOMPARE(page->inputHint(), hint);
  }

  // The open conversation leaves the list: the page shows the selected one, and the composer's draft and the
  // send target move with it.
  void draftAndSendFollowTheFallbackConversation() {
    ChatPageTestHost host;
    host.conversations = {conversationWithMessages(u"dm-a"_s, 2, kBase), conversationWithMessages(u"dm-b"_s, 2, kBase)};
    host.conversations[0]->remoteConversationId = u"a"_s;
    host.conversations[1]->remoteConversationId = u"b"_s;
    // Differs from the conversation opened below, so the page has somewhere to fall back to once
    // dm-b is gone.
    host.selected = u"dm-a"_s;
    auto page = openPage(host, u"dm-b"_s);
    // Drafts are keyed by the remote id, b, and not by the row id dm-b. Sending below uses the row
    // id, as the dm-a prefix shows.
    QCOMPARE(composerOf(*page)->draftId(), u"b"_s);
    host.conversations.removeLast();
    // Changing the list alone tells the page nothing; this signal makes it look again.
    Q_EMIT host.notifier.chatStateChanged();
    QTRY_COMPARE(page->activeConversationId(), u"dm-a"_s);
    QCOMPARE(composerOf(*page)->draftId(), u"a"_s);
    typeAndSend(*page, u"你好"_s);
    QTRY_COMPARE(host.sentTexts, QStringList{u"dm-a/你好"_s});
  }

  // The open question and the timeline follow messages replaced in the middle of the conversation as well as
  // appended ones: the newest open question wins, an answered one is passed over.
  void openQuestionAndRowsFollowReplacedMessages() {
    ChatPageTestHost host;
    host.conversations = {conversationWithMessages(u"dm-a"_s, 6, kBase)};
    host.selected = u"dm-a"_s;
    auto page = openPage(host, u"dm-a"_s);
    ChatComposer* composer = composerOf(*page);
    // The dash stands for no open question, which keeps the comparisons below to plain strings.
    const auto openText = [&] { return composer->openQuestion() ? composer->openQuestion()->question : u"-"_s; };
    const auto shows = [&](const std::shared_ptr<ChatMessage>& message) {
      const QList<ChatTimelineItem>& items = page->timeline()->items();
      return std::any_of(items.cbegin(), items.cend(),
                         [&](const ChatTimelineItem& item) { return item.message == message; });
    };
    QCOMPARE(openText(), u"-"_s);
    Conversation::Messages& messages = host.conversations[0]->messages();

    // An index equal to the size appends, a smaller one overwrites that slot; either way the page
    // is notified once.
    const auto replace = [&](qsizetype index, std::shared_ptr<ChatMessage> message) {
      if (index == messages.size()) {
        messages.append(std::move(message));
      } else {
        messages[index] = std::move(message);
      }
      Q_EMIT host.notifier.chatStateChanged();
    };
    const auto middle = questionMessage(u"q1"_s, u"第一个问题"_s, u"waiting"_s);
    replace(2, middle);
    QTRY_COMPARE(openText(), u"第一个问题"_s);
    QVERIFY(shows(middle));
    replace(messages.size(), questionMessage(u"q2"_s, u"第二个问题"_s, u"waiting"_s));
    QTRY_COMPARE(openText(), u"第二个问题"_s);
    const auto answered = questionMessage(u"q2"_s, u"第二个问题"_s, u"answered"_s);
    // Overwrites the q2 just appended. With q2 answered, the search goes back to q1, still waiting
    // at index 2; replacing that one as well leaves no open question.
    replace(messages.size() - 1, answered);
    QTRY_COMPARE(openText(), u"第一个问题"_s);
    QVERIFY(shows(answered));
    const auto plain = std::make_shared<ChatMessage>(u"m-plain"_s, u"对方"_s, u"普通消息"_s, MessageKind::friend_);
    replace(2, plain);
    QTRY_COMPARE(openText(), u"-"_s);
    QVERIFY(shows(plain));
    QVERIFY(!shows(middle));
  }

  // A free-text question of the agent: the banner shows it above the composer, and what the user types answers
  // it instead of going out as a message.
  void aTypedAnswerAnswersTheOpenQuestion() {
    ChatSendingFixture sending({FakeChatConversations::conversation(u"c1"_s, u"agent"_s, u"演示智能体"_s)});
    FakeChatAgent agent(&sending.chat.realtime, &sending.delivery, u"agent-1"_s);
    agent.addConversation(u"c1"_s);
    FakeAgentScript script;
    script.askGuidedQuestion = true;
    script.freeTextQuestion = true;
    agent.setScript(script);
    LiveChatRepository& store = sending.start();

    ChatPageTestHost host;
    UserProfile user;
    user.id = ChatPageTestHost::kUserId;
    const ChatMessageMapper mapper(HomeContacts(user, {}, {}, {}));
    // Captures the mapper by reference, so the mapper must be alive whenever the host maps
    // messages.
    host.mapMessages = [&mapper](const DmMessage& message, const DmConversationSummary&) {
      return mapper.mapAgentPrivateMessage(message, u"演示智能体"_s);
    };
    host.bindStore(&store);
    auto page = openPage(host, u"agent-c1"_s);
    ChatComposer* composer = composerOf(*page);
    QVERIFY(!composer->guidedAnswerBanner());

    runTask(store.sendText(u"c1"_s, u"帮我整理一下笔记"_s));
    ManualClock& clock = sending.chat.time.clock;
    // The question appears as manual time passes, so the clock is stepped until the banner exists.
    QVERIFY(advanceUntil(clock, [&] { return composer->guidedAnswerBanner() != nullptr; }));
    auto* banner = composer->guidedAnswerBanner()->findChild<GuidedAnswerComposerBanner*>();
    QVERIFY(banner && banner->isVisible());
    QCOMPARE(banner->shownText(), u"回答智能体问题：笔记放在哪个文件夹？"_s);

    // Taken before typing, so the earlier sendText is not mistaken for the answer going out as a
    // message.
    const qsizetype sent = sending.commands(u"message.send"_s).size();
    typeAndSend(*page, u"  工作笔记  "_s);
    QTRY_COMPARE(sending.commands(u"agent_question.answer"_s).size(), 1);
    const JsonObject answer = sending.commands(u"agent_question.answer"_s).first().plainData();
    // The spaces around the typed text are trimmed before it is sent as the answer.
    QCOMPARE(answer.value(u"content").toString(), u"工作笔记"_s);
    QCOMPARE(sending.commands(u"message.send"_s).size(), sent);
    QVERIFY(host.sentTexts.isEmpty());
    // Answered, the banner goes.
    QVERIFY(advanceUntil(clock, [&] { return composer->guidedAnswerBanner() == nullptr; }));
    // Unbinds while store, mapper and page still exist. Locals are destroyed in reverse order, so
    // the mapper goes before the host that refers to it.
    host.bindStore(nullptr);
  }
};

QTEST_MAIN(ChatScreenTest)
#include "tst_chat_screen.moc"
