/*
 * Drives a chat page in a real window through its message menu, quoting, deletion, multi-selection
 * and forwarding. The host stands in for the surrounding app: the page calls it, and it logs
 * deletions and forwards as plain strings that the tests compare. A test fills the host's
 * conversations first, then builds the window, which opens the first of them. Dialogs, sheets and
 * the target picker are looked up by object name in the window's overlay layer. Flows that wait
 * for the user run as detached coroutines while the test clicks through them and waits for a flag.
 */
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/forward/chat_forwarding_controller.h"
#include "features/chat/presentation/forward/forward_selection_gesture.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "features/chat/presentation/page/chat_destructive_actions_controller.h"
#include "features/chat/presentation/page/chat_message_context_menu.h"
#include "features/chat/presentation/page/chat_message_menu_controller.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"
#include "widgets/chat_page_test_host.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// A fixed start time keeps message times and the newest-first order of conversations independent
// of the clock.
const QDateTime kBase(QDate(2026, 6, 15), QTime(8, 0));

// A host with destructive actions and a recorded forward.
class ActionsHost final : public ChatPageHost {
 public:
  // The delete operation logs the conversation id and the message ids as one string: deleting s1
  // in c1 gives "c1:s1". The lambda captures this, so the view model must not outlive the host
  // that owns it.
  ActionsHost() {
    ChatDestructiveActionsViewModel::Operations operations;
    operations.deleteMessages = [this](QString id, QStringList ids) -> QCoro::Task<ChatDestructiveActionResult> {
      deletes.append(id + QStringLiteral(":") + ids.join(QLatin1Char(',')));
      co_return deleteResult;
    };
    // Reports success without logging, and the line below reuses the same callable for deleting a
    // whole conversation, so neither operation leaves a trace a test could compare.
    operations.clearConversation = [](QString) -> QCoro::Task<ChatDestructiveActionResult> {
      co_return ChatDestructiveActionResult::applied();
    };
    operations.deleteConversation = operations.clearConversation;
    actions = std::make_unique<ChatDestructiveActionsViewModel>(operations);
  }
  ChatPageHostNotifier* chatPageNotifier() override { return &notifier; }
  QList<std::shared_ptr<Conversation>> chatConversations() const override { return conversations; }
  // The first conversation counts as the selected one, which matches the one the window opens.
  // With no conversations the id is an empty string.
  QString selectedConversationId() const override { return conversations.isEmpty() ? QString() : conversations[0]->id; }
  LiveChatRepository* chatRepository() const override { return nullptr; }
  std::optional<QString> chatErrorText() const override { return std::nullopt; }
  std::optional<QString> chatNoticeForConversation(const Conversation&) const override { return std::nullopt; }
  QCoro::Task<bool> openRemoteConversation(std::shared_ptr<Conversation>, int) override { co_return true; }
  void setVisibleFriendConversation(const QString&) override {}
  void clearVisibleFriendConversation(const QString&) override {}
  MessageBubbleEnvironment messageBubbleEnvironment() const override { return {}; }
  QList<ChatSettingsMenuItem> chatSettingsMenuItems(const Conversation&) override { return {}; }
  QCoro::Task<std::optional<QString>> searchConversationMessages(QPointer<QWidget>, QString) override {
    co_return std::nullopt;
  }
  ChatDestructiveActionsViewModel* chatDestructiveActionsViewModel() const override { return actions.get(); }
  // Logs a forward as message ids, mode and target ids separated by bars, for example
  // "s0,s1|merged|c2,c3". Each message must already have a server id, since the optional is
  // dereferenced without a check.
  QCoro::Task<std::optional<QString>> forwardSelectedMessages(QList<std::shared_ptr<ChatMessage>> messages,
                                                              ForwardMode mode, QList<ForwardTarget> targets) override {
    QStringList ids;
    for (const auto& message : messages) ids.append(*message->serverMessageId);
    QStringList targetIds;
    for (const auto& target : targets) targetIds.append(target.conversationId);
    forwards.append(ids.join(QLatin1Char(',')) + QStringLiteral("|") + forwardModeWireValue(mode) +
                    QStringLiteral("|") + targetIds.join(QLatin1Char(',')));
    // A returned id stands for an accepted forward; the forwarding test then expects the progress
    // toast and the end of selection mode.
    co_return QStringLiteral("cm-1");
  }

  ChatPageHostNotifier notifier;
  // Shared pointers, so the page and the test work on the same conversation objects: a row the
  // page removes is gone from the list the test holds.
  QList<std::shared_ptr<Conversation>> conversations;
  std::unique_ptr<ChatDestructiveActionsViewModel> actions;
  // Read when a deletion runs, not when the host is built, so a test can change the outcome
  // between two deletions.
  ChatDestructiveActionResult deleteResult = ChatDestructiveActionResult::applied();
  QStringList deletes;
  QStringList forwards;
};

// Builds a conversation whose local id ("dm-c1") differs from its remote id ("c1"), so the logged
// strings show which of the two the page passes on. The age shifts both the message times and the
// update time: 5 minutes ago means 07:55, which puts it behind one updated at 08:00.
std::shared_ptr<Conversation> conversation(const QString& remoteId, const QString& title, int messages,
                                           qint64 minutesAgo = 0) {
  auto row = conversationWithMessages(QStringLiteral("dm-") + remoteId, messages, kBase.addSecs(-minutesAgo * 60));
  row->remoteConversationId = remoteId;
  row->title = title;
  row->updatedAt = kBase.addSecs(-minutesAgo * 60);
  return row;
}

// The page in a window with an overlay.
struct ShownPage {
  // The host needs at least one conversation here, because the first one is opened. The page keeps
  // a pointer to the host, so tests declare the host before this struct and it is destroyed after
  // the window.
  explicit ShownPage(ActionsHost& host) {
    window.resize(480, 760);
    overlay = new OverlayLayer(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    page = new ChatPage(&host, host.conversations.first()->id, 0, std::nullopt, &window);
    composer = new ChatComposer;
    page->setComposer(composer);
    layout->addWidget(page);
    window.show();
    // Runs the event loop for a moment so that the layout settles before a test asks for item
    // positions.
    QTest::qWait(80);
  }
  // Reads the toast through its accessible name, and gives an empty string when none is showing.
  // The lookup is global, not limited to this window.
  QString lastToast() const {
    QWidget* toast = AppToast::current();
    return toast ? toast->accessibleName() : QString();
  }
  // Searches the overlay at any depth and gives null while nothing of that name and type exists,
  // which lets the tests poll it until a dialog appears.
  template <typename T = QWidget>
  T* overlayChild(const QString& name) const {
    return overlay->findChild<T*>(name);
  }
  // The window is a plain member and the overlay and page are its children, so they go with it;
  // the raw pointers below own nothing.
  QWidget window;
  OverlayLayer* overlay;
  ChatPage* page;
  ChatComposer* composer;
};

// Finds the middle of a message's content in the timeline by its item key. A message without a
// rectangle gives (-1, -1), so callers check that x is not negative before clicking.
QPoint contentCentre(ChatPage* page, const ChatMessage& message) {
  const auto rect =
      page->timeline()->messageContentRect(QStringLiteral("chat-message-item:") + chatMessageKeyId(message));
  return rect ? rect->center() : QPoint(-1, -1);
}

// On null the check records a failure and leaves this helper only; the calling test carries on
// with its next statement.
void click(QWidget* widget) {
  QVERIFY(widget);
  QTest::mouseClick(widget, Qt::LeftButton);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself but fills the table for the slot of the same name.
class ChatMessageActionsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before every test function and data row, so a theme left behind by one test does not
  // reach the next.
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void quoteText_data() {
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    const QString line(100, QLatin1Char('a'));
    // 100 characters are cut to the first 80 and followed by three dots. The quote ends with an
    // empty line, so typing continues below it.
    QTest::newRow("long line") << QString() << line
                               << QStringLiteral("> 小林: ") + line.left(80) + QStringLiteral("...\n\n");
    // Existing text is kept and one line break is put between it and the quote.
    QTest::newRow("after existing text") << QStringLiteral("你好") << QStringLiteral("好的")
                                         << QStringLiteral("你好\n> 小林: 好的\n\n");
    // A draft of spaces counts as empty and is dropped, so no line break comes first. Inside the
    // source, runs of spaces and line breaks become one space and the ends are trimmed.
    QTest::newRow("whitespace collapsed") << QStringLiteral("  ") << QStringLiteral(" 第一行\n\n  第二行 ")
                                          << QStringLiteral("> 小林: 第一行 第二行\n\n");
    QTest::newRow("blank") << QString() << QStringLiteral(" \n ") << QString();
  }
  void quoteText() {
    QFETCH(QString, existing);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    // A missing result is compared as an empty string, so the blank row passes for either of the
    // two.
    const std::optional<QString> text =
        ChatMessageMenuController::quotedComposerText(existing, QStringLiteral("小林"), source);
    QCOMPARE(text.value_or(QString()), expected);
  }

  // A secondary click opens the menu with the message's actions ("翻译" only with a handler); a second menu
  // replaces the first; quote fills the composer and a blank message is refused.
  void menuOpensAndQuotes() {
    ActionsHost host;
    host.conversations = {conversation(QStringLiteral("c1"), QStringLiteral("小林"), 3)};
    ShownPage shown(host);
    // Without a translate handler the menu offers no "翻译".
    shown.page->messageMenu()->setTranslateHandler({});
    const auto first = host.conversations[0]->messages()[1];
    const QPoint at = contentCentre(shown.page, *first);
    QVERIFY(at.x() >= 0);
    // Mouse events of a scrolling view arrive at its viewport, so press and release go there, in
    // viewport coordinates.
    QTest::mousePress(shown.page->timeline()->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(shown.page->timeline()->viewport(), Qt::RightButton, {}, at);
    // A guarded pointer turns null when the menu is destroyed, which is how the test later sees
    // that the second menu replaced this one.
    QPointer<QWidget> menu = shown.page->messageMenu()->messageContextMenu();
    QVERIFY(menu);
    auto* base = qobject_cast<AnchoredChatMessageContextMenuBase*>(menu.data());
    QVERIFY(base);
    QCOMPARE(base->menu()->findChildren<QAbstractButton*>().size(), 5);

    // With a handler set the same message offers one more action, six instead of five. Passing
    // true as the second argument cuts the list to three, and the handler adds nothing to it.
    shown.page->messageMenu()->setTranslateHandler([](std::shared_ptr<ChatMessage>, QString) {});
    QCOMPARE(shown.page->messageMenu()->menuActionsFor(*first, false).size(), 6);
    QVERIFY(shown.page->messageMenu()->menuActionsFor(*first, true) ==
            (QList<ChatMessageMenuAction>{ChatMessageMenuAction::forward, ChatMessageMenuAction::multiSelect,
                                          ChatMessageMenuAction::delete_}));
    const auto second = host.conversations[0]->messages()[2];
    shown.page->messageMenu()->showMessageContextMenu(second, QPointF(200, 300),
                                                      shown.page->messageMenu()->menuActionsFor(*second, false));
    // The old menu may be destroyed on a later turn of the event loop, so this keeps processing
    // events for up to a second.
    QTRY_VERIFY_WITH_TIMEOUT(menu.isNull(), 1000);
    QVERIFY(shown.page->messageMenu()->messageContextMenu());

    // "引用" of the open menu: the menu goes, the quote fills the composer.
    auto* open = qobject_cast<AnchoredChatMessageContextMenuBase*>(shown.page->messageMenu()->messageContextMenu());
    QVERIFY(open);
    // Buttons are named by position counted from 0, so this is the second action; changing the
    // order of the actions would make the test click another one.
    auto* quote = open->menu()->findChild<QAbstractButton*>(QStringLiteral("chat-message-menu-action-1"));
    QVERIFY(quote);
    QTest::mouseClick(quote, Qt::LeftButton);
    QVERIFY(!shown.page->messageMenu()->messageContextMenu());
    // The composer was empty before, so its whole text must be the quote of the second message
    // with its whitespace simplified.
    QCOMPARE(shown.composer->controller()->text(),
             QStringLiteral("> 小林: ") + second->text.simplified() + QStringLiteral("\n\n"));
    // Three spaces simplify to nothing, so there is nothing to quote: a toast says so, and the
    // quote already in the composer must stay.
    ChatMessage blank(QStringLiteral("b"), QStringLiteral("小林"), QStringLiteral("   "), MessageKind::friend_);
    shown.page->messageMenu()->quoteMessage(blank);
    QCOMPARE(shown.lastToast(), QStringLiteral("没有可引用的文本"));
    QVERIFY(shown.composer->controller()->text().startsWith(QStringLiteral("> 小林")));
  }

  // A message without a server id is not sent for deletion; a deleted selected message leaves the selection and
  // an empty selection ends selection mode; a pending deletion keeps the row.
  void deletingMessages() {
    ActionsHost host;
    host.conversations = {conversation(QStringLiteral("c1"), QStringLiteral("小林"), 3)};
    ShownPage shown(host);
    auto& messages = host.conversations[0]->messages();
    // The dialog opens from within the running coroutine, so its confirm button is awaited before
    // it is clicked.
    auto confirm = [&] {
      QVERIFY(waitUntil(
          [&] { return shown.overlayChild(QStringLiteral("delete-message-confirmation-dialog-confirm")); }, 1000));
      click(shown.overlayChild(QStringLiteral("delete-message-confirmation-dialog-confirm")));
    };

    // Built without any extra fields, so it has no server id; it is not in the conversation's list
    // either.
    auto unsent = std::make_shared<ChatMessage>(QStringLiteral("local"), QStringLiteral("我"), QStringLiteral("草稿"),
                                                MessageKind::mine);
    // The flag is shared with the coroutine, so it stays valid even if a failed check ends the
    // test while the deletion is still running.
    auto task = std::make_shared<bool>(false);
    // Everything goes in as parameters, which the coroutine frame copies. Captures would live in
    // the temporary lambda and be gone by the time the coroutine resumes after the dialog.
    runDetached([](ChatPage* page, std::shared_ptr<ChatMessage> m, std::shared_ptr<bool> done) -> QCoro::Task<void> {
      co_await page->destructiveActions()->deleteMessage(m);
      *done = true;
    }(shown.page, unsent, task));
    confirm();
    QVERIFY(waitUntil([&] { return *task; }, 1000));
    // The dialog is still shown and confirmed; the refusal comes afterwards as a failure toast,
    // and the host's log stays empty.
    QCOMPARE(shown.lastToast(), QStringLiteral("删除消息失败，请稍后重试"));
    QVERIFY(host.deletes.isEmpty());

    // Keeps its own shared pointer, so the message stays alive after the deletion takes it out of
    // the list.
    const auto selected = messages[1];
    shown.page->forwarding()->enterForwardSelection(selected);
    QVERIFY(shown.page->forwarding()->isForwardSelectionMode());
    // In selection mode the selection bar is visible and the composer hidden; line by line this is
    // reversed once the mode ends.
    QVERIFY(shown.page->forwarding()->forwardSelectionBar()->isVisible());
    QVERIFY(!shown.composer->isVisible());
    *task = false;
    runDetached([](ChatPage* page, std::shared_ptr<ChatMessage> m, std::shared_ptr<bool> done) -> QCoro::Task<void> {
      co_await page->destructiveActions()->deleteMessage(m);
      *done = true;
    }(shown.page, selected, task));
    confirm();
    QVERIFY(waitUntil([&] { return *task; }, 1000));
    // The log holds the remote conversation id and the server id. The list shrinks from three to
    // two, and since this was the only selected message, selection mode ends and the composer
    // returns.
    QCOMPARE(host.deletes, QStringList{QStringLiteral("c1:s1")});
    QCOMPARE(messages.size(), 2);
    QVERIFY(!shown.page->forwarding()->isForwardSelectionMode());
    QVERIFY(shown.composer->isVisible());

    // A pending result means the deletion is accepted but not finished, so another toast appears
    // and the list keeps its two messages.
    host.deleteResult = ChatDestructiveActionResult::pending();
    *task = false;
    runDetached([](ChatPage* page, std::shared_ptr<ChatMessage> m, std::shared_ptr<bool> done) -> QCoro::Task<void> {
      co_await page->destructiveActions()->deleteMessage(m);
      *done = true;
    }(shown.page, messages[0], task));
    confirm();
    QVERIFY(waitUntil([&] { return *task; }, 1000));
    QCOMPARE(shown.lastToast(), QStringLiteral("操作已提交，将自动同步"));
    QCOMPARE(messages.size(), 2);
  }

  void longPressRespectsMoveTolerance_data() {
    QTest::addColumn<int>("move");
    QTest::addColumn<bool>("fires");
    // The two rows enclose the limit: a move of 10 px still counts as holding still, one of 19 px
    // cancels the long press.
    QTest::newRow("10 px") << 10 << true;
    QTest::newRow("19 px") << 19 << false;
  }
  void longPressRespectsMoveTolerance() {
    QFETCH(int, move);
    QFETCH(bool, fires);
    ForwardSelectionGesture gesture;
    gesture.setSelectionMode(true);
    QSignalSpy longPresses(&gesture, &ForwardSelectionGesture::longPressed);
    QSignalSpy taps(&gesture, &ForwardSelectionGesture::selectTapped);
    gesture.press(QPointF(100, 100), false);
    gesture.move(QPointF(100 + move, 100));
    // Waits 100 ms beyond the long-press time, so a press that should not fire has had its full
    // chance to do so.
    QTest::qWait(ForwardSelectionGesture::kLongPressMs + 100);
    QCOMPARE(longPresses.size(), fires ? 1 : 0);
    // Neither a fired long press nor a move makes the release a tap.
    QVERIFY(!gesture.release());
    QCOMPARE(taps.size(), 0);
    // A fresh press released at once without moving is a tap, which shows that the previous press
    // left nothing behind in the gesture.
    gesture.press(QPointF(0, 0), false);
    QVERIFY(gesture.release());
    QCOMPARE(taps.size(), 1);
  }

  // Selection of three, one deleted meanwhile: the flow drops it with a toast, then mode, targets and the
  // confirmation hand two messages to the host; cancelling the mode sheet sends nothing.
  void forwardFromSelection() {
    ActionsHost host;
    // The second and third conversations are 5 and 10 minutes older and have no messages; their
    // ages fix the order in the picker.
    host.conversations = {conversation(QStringLiteral("c1"), QStringLiteral("小林"), 4),
                          conversation(QStringLiteral("c2"), QStringLiteral("项目群"), 0, 5),
                          conversation(QStringLiteral("c3"), QStringLiteral("设计组"), 0, 10)};
    ShownPage shown(host);
    auto& messages = host.conversations[0]->messages();
    // The first message opens selection mode and the next two are added by toggling, which leaves
    // s0, s1 and s2 selected and s3 out.
    for (int i : {0, 1, 2}) {
      if (i == 0) {
        shown.page->forwarding()->enterForwardSelection(messages[i]);
      } else {
        shown.page->forwarding()->toggleForwardSelection(messages[i]);
      }
    }
    QCOMPARE(shown.page->forwarding()->forwardSelection().size(), 3);

    // Cancelled at the mode sheet: nothing sent, selection kept.
    bool done = false;
    // The flow writes to a local flag, so the test waits for the end of the first run before it
    // resets the flag for the second.
    runDetached([](ChatPage* page, bool* flag) -> QCoro::Task<void> {
      co_await page->forwarding()->startForwardFlow();
      *flag = true;
    }(shown.page, &done));
    QVERIFY(waitUntil([&] { return shown.overlayChild(QStringLiteral("forward-mode-cancel")); }, 1000));
    click(shown.overlayChild(QStringLiteral("forward-mode-cancel")));
    QVERIFY(waitUntil([&] { return done; }, 1000));
    QVERIFY(host.forwards.isEmpty());
    QCOMPARE(shown.page->forwarding()->forwardSelection().size(), 3);

    // Removes s2 from the conversation while the selection still holds it, so the next run starts
    // with three selected messages, one of which no longer exists.
    messages.removeAt(2);
    done = false;
    runDetached([](ChatPage* page, bool* flag) -> QCoro::Task<void> {
      co_await page->forwarding()->startForwardFlow();
      *flag = true;
    }(shown.page, &done));
    // Checked without waiting, so the flow must drop the missing message and show this toast
    // before it first suspends for the mode sheet.
    QCOMPARE(shown.lastToast(), QStringLiteral("已剔除不可转发的消息"));
    QVERIFY(waitUntil([&] { return shown.overlayChild(QStringLiteral("forward-mode-combined")); }, 1000));
    click(shown.overlayChild(QStringLiteral("forward-mode-combined")));
    QVERIFY(waitUntil(
        [&] { return shown.overlayChild<ForwardTargetPickerPage>(QStringLiteral("forward-target-picker")); }, 1000));
    auto* picker = shown.overlayChild<ForwardTargetPickerPage>(QStringLiteral("forward-target-picker"));
    // The open conversation is offered too, newest first.
    QCOMPARE(picker->filteredTargets().size(), 3);
    // c1 was updated at 08:00, c2 at 07:55 and c3 at 07:50, so c1 leads.
    QCOMPARE(picker->filteredTargets().first().conversationId, QStringLiteral("c1"));
    QVERIFY(!picker->nextButton()->isEnabled());
    // Chooses c3 before c2, yet the host later receives "c2,c3": targets are handed over in list
    // order, not in the order they were picked.
    picker->toggleTarget(picker->filteredTargets()[2]);
    picker->toggleTarget(picker->filteredTargets()[1]);
    QCOMPARE(picker->countLabel()->text(), QStringLiteral("已选 2"));
    click(picker->nextButton());
    QVERIFY(waitUntil([&] { return shown.overlayChild(QStringLiteral("forward-confirmation-dialog-text")); }, 1000));
    // The summary counts two messages, since s2 was dropped, and the two chosen conversations.
    QCOMPARE(shown.overlayChild<QLabel>(QStringLiteral("forward-confirmation-dialog-text"))->text(),
             QStringLiteral("转发方式：合并转发\n消息 2 条\n会话 2 个"));
    click(shown.overlayChild(QStringLiteral("forward-confirmation-dialog-confirm")));
    QVERIFY(waitUntil([&] { return done; }, 1000));
    QCOMPARE(host.forwards, QStringList{QStringLiteral("s0,s1|merged|c2,c3")});
    QCOMPARE(shown.lastToast(), QStringLiteral("正在转发..."));
    QVERIFY(!shown.page->forwarding()->isForwardSelectionMode());
  }

  // The picker filters by title or subtitle ignoring case, caps the choice and refuses disabled targets.
  void targetPicker() {
    QList<ForwardTarget> targets;
    for (int i = 0; i < 12; ++i) {
      ForwardTarget target;
      target.conversationId = QStringLiteral("c%1").arg(i);
      // Of the twelve targets, number 3 matches the later query by its title and number 5 by its
      // subtitle.
      target.title = i == 3 ? QStringLiteral("Design 组") : QStringLiteral("会话 %1").arg(i);
      target.subtitle = i == 5 ? QStringLiteral("design review") : QString();
      targets.append(target);
    }
    targets[11].disabledReason = QStringLiteral("当前会话不可发送");
    QWidget window;
    window.resize(420, 700);
    auto* overlay = new OverlayLayer(&window);
    Q_UNUSED(overlay);
    auto* picker = new ForwardTargetPickerPage(targets, 10, &window);
    picker->resize(window.size());
    window.show();
    // Spaces around the query and its case are ignored, so " DESIGN " finds "Design 组" and "design
    // review".
    picker->setQuery(QStringLiteral(" DESIGN "));
    QCOMPARE(picker->filteredTargets().size(), 2);
    picker->setQuery(QString());
    // A disabled target is not selected; its own reason is shown as the toast.
    picker->toggleTarget(targets[11]);
    QCOMPARE(AppToast::current()->accessibleName(), QStringLiteral("当前会话不可发送"));
    // Toggles c0 to c10 against a limit of 10: the first ten are taken, and the eleventh, c10, is
    // refused with a toast.
    for (int i = 0; i < 11; ++i) picker->toggleTarget(targets[i]);
    QCOMPARE(AppToast::current()->accessibleName(), QStringLiteral("最多选择 10 个会话"));
    QCOMPARE(picker->selectedTargets().size(), 10);
    QCOMPARE(picker->selectedTargets().first().conversationId, QStringLiteral("c0"));
    QSignalSpy finished(picker, &ForwardTargetPickerPage::finished);
    click(picker->nextButton());
    QCOMPARE(finished.size(), 1);
  }

  // Pictures of the page in selection mode with a forward bundle card: set TOVAN_FORWARD_GRAB_DIR (and
  // QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString dir = qEnvironmentVariable("TOVAN_FORWARD_GRAB_DIR");
    if (dir.isEmpty()) QSKIP("TOVAN_FORWARD_GRAB_DIR not set");
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    for (bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      ActionsHost host;
      host.conversations = {conversation(QStringLiteral("c1"), QStringLiteral("小林"), 3)};
      auto bundle = std::make_shared<ChatForwardBundle>();
      bundle->messageCount = 3;
      bundle->sourceConversationTitle = QStringLiteral("产品讨论群");
      bundle->sourceConversationType = QStringLiteral("群聊");
      bundle->previewLines = {QStringLiteral("小林: 明天上午十点开会"), QStringLiteral("阿杰: 收到"),
                              QStringLiteral("小林: 会议纪要见附件")};
      ChatMessage::Init init;
      // 600 seconds after the base time, so 08:10. The message is added before the page is built
      // and becomes index 3, behind the three generated ones.
      init.time = kBase.addSecs(600);
      init.serverMessageId = QStringLiteral("b1");
      init.forwardBundle = bundle;
      host.conversations[0]->messages().append(std::make_shared<ChatMessage>(
          QStringLiteral("b1"), QStringLiteral("小林"), QStringLiteral("[聊天记录]"), MessageKind::friend_, init));
      ShownPage shown(host);
      shown.page->forwarding()->enterForwardSelection(host.conversations[0]->messages()[1]);
      shown.page->forwarding()->toggleForwardSelection(host.conversations[0]->messages()[3]);
      QTest::qWait(120);
      shown.window.grab().save(dir + QStringLiteral("/chat-selection-") +
                               (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QLatin1Char('@') + scale +
                               QStringLiteral(".png"));
    }
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }

  void forwardTargetsFromConversationsSkipsUnreachable() {
    auto a = conversation(QStringLiteral("a"), QStringLiteral("A"), 0, 30);
    auto b = conversation(QStringLiteral("b"), QStringLiteral("B"), 0, 1);
    // Built directly, without a remote id, so there is nothing to forward to and the list leaves
    // it out.
    auto local = std::make_shared<Conversation>(QStringLiteral("friend-x"), ConversationKind::friend_);
    auto gone = conversation(QStringLiteral("g"), QStringLiteral("G"), 0, 0);
    gone->unavailableReason = QStringLiteral("GROUP_DISBANDED");
    const QList<ForwardTarget> targets = forwardTargetsFromConversations({a, b, local, gone});
    // Only a and b remain, and b comes first because it is 1 minute old against 30. The closed
    // conversation is missing from the list, yet converting it on its own still gives a target,
    // with the reason why it is disabled.
    QCOMPARE(targets.size(), 2);
    QCOMPARE(targets[0].conversationId, QStringLiteral("b"));
    QCOMPARE(forwardTargetFromConversation(*gone)->disabledReason.value_or(QString()),
             QStringLiteral("当前会话不可发送"));
  }
};

QTEST_MAIN(ChatMessageActionsTest)
#include "tst_chat_message_actions.moc"
