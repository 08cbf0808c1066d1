/*
 * Drives a complete home screen in a real window over a fake backend, by clicks, keys, resizes and
 * direct calls, and checks the widgets, the home's state and the toasts that result. A test that
 * needs a home declares a HomeFixture, puts its rows or scripted replies in place, and only then
 * builds the home, which works on the fixture's services and so must not outlive it. Server data
 * arrives through the event loop, so tests poll with waitUntil or the QTRY macros before they look
 * at rows, and some move the fixture's clock on by hand. The theme and the platform variable are
 * process-wide: a test that changes one goes back to the light theme or clears the variable at its
 * end.
 */
#include <QChildEvent>
#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include "features/chat/presentation/groups/group_member_picker_pages.h"

#include "app/src/home/conversation_list_model.h"
#include "app/src/home/conversations_tab.h"
#include "app/src/home/home_layout.h"
#include "app/src/home/home_screen.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/server_state_error_banner.h"
#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_chat_agent.h"
#include "fake_chat_delivery.h"
#include "features/about/presentation/pages/about_tovan_page.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"
#include "features/chat/presentation/agent_cards/agent_tool_trace_views.h"
#include "features/chat/presentation/agent_cards/chat_agent_answers_controller.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/composer/chat_composer_text_field.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/chat/presentation/search/chat_message_search_page.h"
#include "features/chat/presentation/search/chat_page_search_controller.h"
#include "features/home/presentation/me_tab.h"
#include "home_test_fixture.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_anchored_menu.h"
#include "shared/widgets/v4_theme_colors.h"

using namespace home_test;

namespace {

// Records the text of every toast shown in an overlay.
class ToastRecorder : public QObject {
 public:
  // Only the overlay itself is watched at first; a toast gets its filter when it is added as a
  // child. The recorder therefore has to exist before the toast does, or the toast's Show event
  // goes unseen.
  explicit ToastRecorder(OverlayLayer* overlay) { overlay->installEventFilter(this); }
  // Accessible names in the order the toasts were shown. Repeats are kept, so tests can compare
  // the whole list or its size.
  QStringList messages;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A widget created with a parent reports ChildAdded while it is still being constructed, so
    // nothing but a filter is put on it here; its name and text are read at Show. A watched child
    // reports its own new children to this filter too, so the watch reaches deeper levels.
    if (event->type() == QEvent::ChildAdded) static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("appToast")) {
      messages << static_cast<QWidget*>(watched)->accessibleName();
    }
    // The base class returns false, so each event still reaches the overlay or the toast as usual.
    return QObject::eventFilter(watched, event);
  }
};

// Calls back before each event of one type reaches the watched object.
class EventWatcher : public QObject {
 public:
  // Qt drops the filter when the watcher is destroyed, so it must stay alive as a local for as
  // long as the events matter. Whatever the callback captures by reference has to live at least as
  // long.
  EventWatcher(QObject* watched, QEvent::Type type, std::function<void()> seen)
      : m_type(type), m_seen(std::move(seen)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Runs on each matching event, not just the first; callers interested in the first keep their
    // own flag. As the object has not handled the event yet, a Paint callback sees the state that
    // is about to be drawn.
    if (event->type() == m_type) m_seen();
    return QObject::eventFilter(watched, event);
  }

 private:
  QEvent::Type m_type;
  std::function<void()> m_seen;
};

// A home in a window with an overlay, over the fake backend, as the first route of the window's route stack.
struct ShownHome {
  // The default of 1200 by 800 gives the wide layout as long as the platform variable is not set.
  // Tests of the other layouts create a ScopedPlatform first and pass a smaller size.
  explicit ShownHome(HomeFixture& fixture, QSize size = QSize(1200, 800)) {
    window.resize(size);
    // The overlay is a child of the window but not part of the layout, so it takes no room from
    // the route stack.
    overlay = new OverlayLayer(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    routes = new Navigator(&window);
    layout->addWidget(routes);
    home = new HomeScreen(fixture.inputs(QStringLiteral("T1")), fixture.services());
    routes->setFirstRoute(home);
    // Installed before the window is shown, so that toasts raised from then on are recorded.
    toasts = std::make_unique<ToastRecorder>(overlay);
    window.show();
  }
  HomeScreenState& state() const { return *home->state(); }
  // Searches by the server's id, such as "c1", which is not the local id that rowOf() and
  // activeConversationId() work with. Gives null when no such row is listed. The shared pointer
  // keeps the conversation usable after the row has left the list, which some tests depend on.
  std::shared_ptr<Conversation> row(const QString& remoteId) const {
    for (const auto& row : state().conversations()) {
      if (row->remoteConversationId == remoteId) return row;
    }
    return nullptr;
  }
  // Members are destroyed in reverse order: the recorder goes first, then the window, which
  // deletes the overlay and the route stack as its children. The raw pointers below own nothing.
  QWidget window;
  OverlayLayer* overlay;
  Navigator* routes;
  HomeScreen* home;
  std::unique_ptr<ToastRecorder> toasts;
};

// An agent reply with one tool call, for its trace page.
std::shared_ptr<ChatMessage> tracedMessage() {
  // The message belongs to no conversation; it is handed straight to openToolTraceDetail(), so
  // tests can open a trace page without an agent having replied.
  auto traces = std::make_shared<ToolCallTraceSnapshot>();
  ToolCallTrace call;
  call.name = QStringLiteral("shell");
  call.phase = ToolCallPhase::input;
  call.status = ToolCallStatus::completed;
  call.displayText = QStringLiteral("cmake --build build");
  call.cwd = QStringLiteral("/home/me/project");
  // The output record starts as a copy, so name, status and working directory agree with the input
  // record; only the phase, the text, the exit code and the duration of 5230 ms differ.
  ToolCallTrace output = call;
  output.phase = ToolCallPhase::output;
  output.displayText = QStringLiteral("[100%] Built target app");
  output.exitCode = 0;
  output.durationMs = 5230;
  traces->traces = {call, output};
  ChatMessage::Init init;
  init.toolTraceSnapshot = traces;
  return std::make_shared<ChatMessage>(QStringLiteral("r1"), QStringLiteral("助手"), QStringLiteral("好了"),
                                       MessageKind::agent, init);
}

// The tests rely on updatedAt for the order of rows: of the unpinned ones the newest comes first,
// so a row dated 2026-01-03 stands above one dated 2026-01-01. Give rows distinct times when their
// position matters.
QJsonObject conversationJson(const QString& id, const QString& title, const QString& updatedAt, int unread = 0) {
  QJsonObject item = FakeChatConversations::conversation(id, QStringLiteral("group"), title, updatedAt);
  item.insert(QStringLiteral("unread_count"), unread);
  return item;
}

// What reaches a part of the home the first frame leaves out.
enum class Entry { contactsTab, stateSelectsSpace, notificationCenter, friendProfile, spaceAddAgent };

// Sets the platform variable for one scope. The destructor clears it instead of putting back an
// earlier value, so two of these must not be nested. Declare it before the ShownHome: locals are
// destroyed in reverse order, so the home then spends its whole life under the setting.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(const QByteArray& value) { qputenv(HomeLayout::kPlatformVariable, value); }
  ~ScopedPlatform() { qunsetenv(HomeLayout::kPlatformVariable); }
};

}  // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which Qt Test runs once
// for each row. The class has no members, so nothing passes from one slot to the next except
// process-wide settings.
class tst_HomeScreen : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void layoutFollowsPlatformAndWidth_data() {
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("mode");
    // On the desktop the width does not matter: a window of 500 is still wide. On mobile the two
    // rows below pin the limit from both sides, with 599 the last narrow width and 600 the first
    // balanced one.
    QTest::newRow("narrow desktop window") << true << 500 << int(HomeLayoutMode::wide);
    QTest::newRow("mobile 599") << false << 599 << int(HomeLayoutMode::narrow);
    QTest::newRow("mobile 600") << false << 600 << int(HomeLayoutMode::balanced);
  }
  void layoutFollowsPlatformAndWidth() {
    QFETCH(bool, desktop);
    QFETCH(int, width);
    QFETCH(int, mode);
    QCOMPARE(int(HomeLayout::modeFor(desktop, width)), mode);
  }

  void timeLabels_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("label");
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 30));
    // A time on the current date is shown as hours and minutes with leading zeros, 09:05; any
    // other date is shown as month and day without them, 3/7.
    QTest::newRow("today") << QDateTime(QDate(2026, 12, 15), QTime(9, 5)) << QStringLiteral("09:05");
    QTest::newRow("another day") << QDateTime(QDate(2026, 3, 7), QTime(9, 5)) << QStringLiteral("3/7");
    // Day and month equal those of the reference time and only the year differs. Comparing without
    // the year would take this for today and print 09:05 instead of 12/15.
    QTest::newRow("same day, another year") << QDateTime(QDate(2025, 12, 15), QTime(9, 5)) << QStringLiteral("12/15");
  }
  void timeLabels() {
    QFETCH(QDateTime, time);
    QFETCH(QString, label);
    // The reference time is passed in, so the result does not depend on the day the test runs.
    QCOMPARE(chatTimeLabel(time, QDateTime(QDate(2026, 12, 15), QTime(18, 30))), label);
  }

  void environmentVariableForcesNarrowAndBalanced() {
    HomeFixture fixture;
    // Set before the home is built, so that the first layout and the one after the resize are both
    // worked out for mobile.
    ScopedPlatform platform("mobile");
    ShownHome shown(fixture, QSize(500, 800));
    QTRY_COMPARE(int(shown.home->layoutMode()), int(HomeLayoutMode::narrow));
    QVERIFY(shown.home->findChild<QWidget*>(QStringLiteral("homeScaffold")));
    // 800 lies above the mobile limit of 600, so the same home object has to change from narrow to
    // balanced while it is running, and show both panes.
    shown.window.resize(800, 800);
    QTRY_COMPARE(int(shown.home->layoutMode()), int(HomeLayoutMode::balanced));
    QVERIFY(shown.home->findChild<QWidget*>(QStringLiteral("wideChatLeftPane"))->isVisible());
    QVERIFY(shown.home->findChild<QWidget*>(QStringLiteral("wideDetailPane"))->isVisible());
  }

  void splitHandleStaysWithinItsBounds() {
    HomeFixture fixture;
    ShownHome shown(fixture);
    // The drag works with real positions and widths, which exist only once the window has been
    // laid out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    ResizableWideSplitPane* split = shown.home->splitPane();
    QVERIFY(split);
    QCOMPARE(split->handle()->objectName(), QStringLiteral("wideChatSplitHandle"));
    // Drags in ten equal steps, so dx should be a multiple of 10: the division is an integer one,
    // and -2000 becomes ten steps of -200. Positions are in the handle's own coordinates.
    auto drag = [&](int dx) {
      QWidget* handle = split->handle();
      QPoint at(4, 100);
      QTest::mousePress(handle, Qt::LeftButton, {}, at);
      for (int step = 0; step < 10; ++step) {
        at.rx() += dx / 10;
        // The event is built by hand so that it reports the left button as held down. The button
        // that caused it is NoButton, as Qt defines for moves.
        QMouseEvent move(QEvent::MouseMove, at, handle->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
      }
      QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
    };
    // The distance goes far past the limit on purpose: the width has to stop at 320 however far
    // the pointer travels.
    drag(-2000);
    QCOMPARE(split->shownLeftWidth(), 320.0);
    drag(3000);
    // Whatever is dragged, 488 of the window's 1200 stay to the right of the list, so the left
    // pane ends at 1200 - 488 = 712.
    QCOMPARE(split->shownLeftWidth(), 1200.0 - 488.0);
  }

  void openingAConversationResetsItsUnreadCount() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("项目群"), QStringLiteral("2026-01-02T00:00:00Z"), 5)});
    ShownHome shown(fixture);
    QVERIFY(fixture.waitForRows(shown.state()));
    const auto row = shown.row(QStringLiteral("c1"));
    QCOMPARE(row->unreadCount, 5);
    QListView* list = shown.home->conversationsTab()->listView();
    // The view's model is filled separately from the home's state, so its row is awaited too;
    // index(0, 0) would be invalid before that, and the click would miss.
    QTRY_VERIFY(list->model()->rowCount() == 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // Checked without waiting: the count must be cleared within the click itself.
    QCOMPARE(row->unreadCount, 0);
    // The count the row had when it was opened is kept apart from the row, so 5 is still known
    // here although the row already says 0.
    QCOMPARE(shown.state().wideOpenedUnreadCount(), 5);
    QVERIFY(shown.home->chatPage());
    // The page is identified by the conversation's local id, not by the server's "c1".
    QCOMPARE(shown.home->chatPage()->activeConversationId(), row->id);
    // Opened a second time, it passes 0.
    shown.home->openConversation(row);
    QCOMPARE(shown.state().wideOpenedUnreadCount(), 0);
  }

  // Opening a group's chat fetches its detail, and the row follows what the server says of the group now.
  void openingAGroupRefreshesItsDetail() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("项目群"), QStringLiteral("2026-01-02T00:00:00Z"))});
    ShownHome shown(fixture);
    QVERIFY(fixture.waitForRows(shown.state()));
    const auto row = shown.row(QStringLiteral("c1"));
    // Changes the server's answer only. The row still carries the old title, so the new one can
    // get there only through a request made after this point. The time stays the same, so nothing
    // else about the row changes.
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("改名后的群"), QStringLiteral("2026-01-02T00:00:00Z"))});
    // A baseline, so that detail requests made while the list was loading do not count as the one
    // made on opening.
    const int before = fixture.conversations.detailRequestCount(QStringLiteral("c1"));
    shown.home->openConversation(row);
    QVERIFY(waitUntil([&] { return row->title == QStringLiteral("改名后的群"); }));
    QVERIFY(fixture.conversations.detailRequestCount(QStringLiteral("c1")) > before);
  }

  // A home change repaints only the rows that show something new.
  void onlyChangedRowsRepaint() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("一群"), QStringLiteral("2026-01-03T00:00:00Z")),
         conversationJson(QStringLiteral("c2"), QStringLiteral("二群"), QStringLiteral("2026-01-02T00:00:00Z")),
         conversationJson(QStringLiteral("c3"), QStringLiteral("三群"), QStringLiteral("2026-01-01T00:00:00Z"), 4)});
    ShownHome shown(fixture);
    QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 3; }));
    ConversationListModel* model = shown.home->conversationsTab()->model();
    QVERIFY(waitUntil([&] { return model->rowCount() == 3; }));
    const auto third = shown.row(QStringLiteral("c3"));
    // Confirms the order the row check below is built on: c3 is row 2, which makes c2 the row in
    // the middle that must stay untouched.
    QCOMPARE(model->rowOf(third->id), 2);
    // The rows on screen have painted (a row still to paint for the first time needs no repaint).
    shown.home->conversationsTab()->listView()->viewport()->repaint();
    // Both spies start after the list has loaded, because filling it also makes the model emit
    // signals.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    shown.home->openConversation(third);
    QVERIFY(waitUntil([&] { return !changes.isEmpty(); }));
    QCOMPARE(resets.size(), 0);
    // Each change covers a range of rows and passes only if it lies wholly below or wholly above
    // row 1. The ranges 2 to 2 and 0 to 0 pass; a single range 0 to 2 fails, since it takes the
    // untouched row along.
    for (const QList<QVariant>& change : std::as_const(changes)) {
      const int first = change.at(0).toModelIndex().row();
      const int last = change.at(1).toModelIndex().row();
      QVERIFY2(first > 1 || last < 1, "the untouched second row was repainted");
    }
  }

  // A saved list read before the home is built is painted before the chat store is created, and the store's rows
  // replace it after that; without one the store is created with the home.
  void savedListIsPaintedBeforeTheChatStoreStarts_data() {
    QTest::addColumn<bool>("savedList");
    QTest::newRow("saved list read") << true;
    QTest::newRow("nothing saved") << false;
  }
  void savedListIsPaintedBeforeTheChatStoreStarts() {
    QFETCH(bool, savedList);
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("项目群"), QStringLiteral("2026-01-02T00:00:00Z"))});
    // Has to happen before the home is built, because the home decides while it is being built
    // whether the chat store can wait.
    if (savedList) fixture.saveOldGroupList();
    ShownHome shown(fixture);
    // One entry is added for each store created. Directly after construction there is none if a
    // saved list was read, and one if nothing was saved.
    QCOMPARE(fixture.created.size(), savedList ? 0 : 1);
    // Whether the store existed when the list first painted rows.
    std::optional<bool> storeAtFirstRows;
    QListView* list = shown.home->conversationsTab()->listView();
    EventWatcher painted(list->viewport(), QEvent::Paint, [&] {
      // An empty list may be painted earlier, so a paint counts only once the model has rows;
      // after the first such paint the value is no longer changed.
      if (!storeAtFirstRows && list->model()->rowCount() > 0) storeAtFirstRows = !fixture.created.isEmpty();
    });
    QVERIFY(fixture.waitForRows(shown.state()));
    QVERIFY(waitUntil([&] { return shown.row(QStringLiteral("c1")) != nullptr; }));
    // The store's rows replace the saved ones and are not merged with them, so the row known only
    // from the saved list has to be gone.
    QVERIFY(!shown.row(QStringLiteral("saved")));
    // Without a saved list the store exists from the start, so the order of painting and creation
    // says nothing in that case.
    if (savedList) {
      QVERIFY(storeAtFirstRows.has_value());
      QVERIFY(!*storeAtFirstRows);
    }
  }

  // The banner shows the contacts load's failure with its theme colours, and leaves once a retry loads them.
  void serverStateBannerFollowsTheLoad() {
    HomeFixture fixture;
    // Scripted before the home is built, so that its very first load of the contacts already
    // fails.
    fixture.backend.script("GET", QStringLiteral("/api/v1/friends"),
                           ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    ShownHome shown(fixture);
    ServerStateErrorBanner* banner = shown.home->serverStateBanner();
    QVERIFY(banner);
    QVERIFY(waitUntil([&] { return shown.state().serverState().serverStateErrorMessage().has_value(); }));
    QVERIFY(waitUntil([&] { return banner->isVisible(); }));
    auto* text = banner->findChild<QLabel*>(QStringLiteral("serverStateErrorText"));
    QCOMPARE(text->text(), *shown.state().serverState().serverStateErrorMessage());

    // The label's colour is compared directly after the switch, with no event loop in between, so
    // the banner has to recolour itself while the theme is being set.
    Appearance::instance().setTheme(CorvaneAppTheme::dark(), 0);
    QCOMPARE(text->palette().color(QPalette::WindowText), V4ThemeColors::of(banner).primaryText);
    // Besides checking the way back, this leaves the light theme in place for the tests that
    // follow.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    QCOMPARE(text->palette().color(QPalette::WindowText), V4ThemeColors::of(banner).primaryText);

    // Replaces the failing reply for the same path before the retry is clicked. The list is empty
    // on purpose: a load that succeeds with no friends has to hide the banner as well.
    fixture.backend.script("GET", QStringLiteral("/api/v1/friends"),
                           ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}));
    QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !banner->isVisible(); }));
  }

  // Lines typed with Shift+Enter between them reach the conversation as one text with its line breaks.
  void sendingFromTheComposer_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << QStringList{QStringLiteral("你好")};
    QTest::newRow("three lines") << QStringList{QStringLiteral("第一行"), QStringLiteral("第二行"),
                                                QStringLiteral("第三行")};
  }
  void sendingFromTheComposer() {
    QFETCH(QStringList, lines);
    HomeFixture fixture;
    ShownHome shown(fixture);
    QVERIFY(fixture.waitForRows(shown.state()));
    // Rows can be present before the connection is up, so both are awaited before anything is
    // sent.
    QVERIFY(waitUntil([&] { return shown.state().chatConnectionState() == ChatWebSocketConnectionState::Connected; }));
    // This test sets no conversations of its own; "c1" comes from the fixture's default rows.
    const auto row = shown.row(QStringLiteral("c1"));
    shown.home->openConversation(row);
    auto* field = shown.home->composer()->findChild<ChatComposerTextField*>();
    QVERIFY(field);
    field->setFocus();
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // The break is typed between lines only, so three lines get two breaks. One after the last
      // line would make the text differ from the joined one expected below.
      if (i > 0) QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
      field->insertPlainText(lines[i]);
    }
    // Return without Shift sends, while Shift+Return above only breaks the line.
    QTest::keyClick(field, Qt::Key_Return);
    const QString sent = lines.join(QLatin1Char('\n'));
    // Looks for the exact text among all the messages, so the test depends neither on other
    // messages in the conversation nor on their order.
    QVERIFY(waitUntil([&] {
      for (const auto& message : row->messages()) {
        if (message->text == sent) return true;
      }
      return false;
    }));
  }

  // The composer shows its conversation's hint; when the open conversation leaves the list, the draft and the
  // send target are those of the conversation shown instead.
  void composerFollowsTheShownConversation() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("新群"), QStringLiteral("2026-01-03T00:00:00Z")),
         conversationJson(QStringLiteral("c2"), QStringLiteral("旧群"), QStringLiteral("2026-01-01T00:00:00Z"))});
    ShownHome shown(fixture);
    QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 2; }));
    QVERIFY(waitUntil([&] { return shown.state().chatConnectionState() == ChatWebSocketConnectionState::Connected; }));
    const auto first = shown.row(QStringLiteral("c1"));
    const auto second = shown.row(QStringLiteral("c2"));
    // The second row is opened so that removing it leaves the first as the only one the home can
    // fall back to.
    shown.home->openConversation(second);
    auto* field = shown.home->composer()->findChild<ChatComposerTextField*>();
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), QStringLiteral("输入消息"));
    // The draft is kept under the server's id, while the chat page is identified by the local one.
    QCOMPARE(shown.home->composer()->draftId(), QStringLiteral("c2"));

    // Removes the row on the client only. The pointer `second` keeps the conversation alive for
    // the last check of this test.
    shown.state().removeConversationLocally(*second);
    // The pane moves to another conversation only after the event loop has run, hence the retry.
    // The draft id is compared afterwards because it has to follow that move.
    QTRY_COMPARE(shown.home->chatPage()->activeConversationId(), first->id);
    QCOMPARE(shown.home->composer()->draftId(), QStringLiteral("c1"));
    // Looked up again, since the composer now belongs to another conversation and the field found
    // earlier may no longer exist.
    field = shown.home->composer()->findChild<ChatComposerTextField*>();
    field->setFocus();
    field->insertPlainText(QStringLiteral("你好"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(waitUntil([&] {
      for (const auto& message : first->messages()) {
        if (message->text == QStringLiteral("你好")) return true;
      }
      return false;
    }));
    // Shows that the text did not go to the conversation that was open before, as would happen if
    // the composer kept its old target.
    QVERIFY(second->messages().isEmpty());
  }

  // An agent's free-text question: the banner shows it and the typed text answers it, not sent as a message.
  void aTypedAnswerAnswersTheAgentsQuestion() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {FakeChatConversations::conversation(QStringLiteral("a1"), QStringLiteral("agent"),
                                             QStringLiteral("演示智能体"), QStringLiteral("2026-01-03T00:00:00Z"))});
    // The delivery and the agent hold pointers into the fixture and answer what the home sends.
    // Declared between the two, they are destroyed after the home and before the fixture.
    FakeChatDelivery delivery(&fixture.backend, &fixture.realtime, QStringLiteral("me"));
    FakeChatAgent agent(&fixture.realtime, &delivery, QStringLiteral("agent-1"));
    agent.addConversation(QStringLiteral("a1"));
    FakeAgentScript script;
    // Together the two flags make the agent reply with a question that is answered by typing text.
    script.askGuidedQuestion = true;
    script.freeTextQuestion = true;
    agent.setScript(script);
    ShownHome shown(fixture);
    QVERIFY(fixture.waitForRows(shown.state()));
    QVERIFY(waitUntil([&] { return shown.state().chatConnectionState() == ChatWebSocketConnectionState::Connected; }));
    const auto row = shown.row(QStringLiteral("a1"));
    QVERIFY(row);
    shown.home->openConversation(row);
    ChatComposer* composer = shown.home->composer();
    auto* field = composer->findChild<ChatComposerTextField*>();
    QVERIFY(field->placeholderText().startsWith(QStringLiteral("正在私聊 ")));

    field->setFocus();
    field->insertPlainText(QStringLiteral("帮我整理一下笔记"));
    QTest::keyClick(field, Qt::Key_Return);
    // The message sent above sets off the agent's question. Each poll moves the fixture's clock on
    // by 16, so that steps timed by that clock get their turn while the test waits.
    QVERIFY(waitUntil(
        [&] {
          fixture.time.clock.advance(16);
          return composer->guidedAnswerBanner() != nullptr;
        },
        10000));
    auto* banner = composer->guidedAnswerBanner()->findChild<GuidedAnswerComposerBanner*>();
    QVERIFY(banner && banner->isVisible());
    // The banner puts its own label in front of the agent's question.
    QCOMPARE(banner->shownText(), QStringLiteral("回答智能体问题：笔记放在哪个文件夹？"));

    // Counts the commands of one name since the start of the test, so the expected numbers are
    // totals and not differences.
    auto count = [&](const QString& name) {
      int n = 0;
      for (const RecordedCommand& command : fixture.realtime.commands()) n += command.command == name ? 1 : 0;
      return n;
    };
    // The request typed above is the only message so far. Answering must add one
    // agent_question.answer and leave this total at 1.
    QCOMPARE(count(QStringLiteral("message.send")), 1);
    field->insertPlainText(QStringLiteral("工作笔记"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(waitUntil([&] { return count(QStringLiteral("agent_question.answer")) == 1; }));
    // Compared only after the answer has been recorded; text sent both as an answer and as a
    // message would make this 2.
    QCOMPARE(count(QStringLiteral("message.send")), 1);
  }

  void sendingInAPlaceholderRowToasts() {
    HomeFixture fixture;
    ShownHome shown(fixture);
    QVERIFY(fixture.waitForRows(shown.state()));
    // Built by hand and given only a local id, unlike the rows that come from the server. Sending
    // in such a row has to be refused with a toast.
    auto placeholder = std::make_shared<Conversation>(QStringLiteral("friend-u9"), ConversationKind::friend_);
    placeholder->title = QStringLiteral("新朋友");
    shown.state().refresh([&] { shown.state().projection().appendConversation(placeholder); });
    // Goes to the chat screen directly, bypassing the composer, so the refusal is tested where
    // sending happens.
    shown.state().chatScreen().sendMessage(placeholder->id, QStringLiteral(" 在吗 "), {});
    QTRY_COMPARE(shown.toasts->messages, QStringList{QStringLiteral("当前会话尚未同步完成，请稍后重试。")});
    // The refused text must not stay behind in the conversation as though it had been sent.
    QVERIFY(placeholder->messages().isEmpty());
    // Blanks send nothing.
    shown.state().chatScreen().sendMessage(placeholder->id, QStringLiteral("   "), {});
    // Nothing is expected to happen, so there is no condition to wait for; the short pause gives a
    // wrong second toast time to appear.
    QTest::qWait(20);
    QCOMPARE(shown.toasts->messages.size(), 1);
  }

  // A failed next page is asked for again only by a further scroll or the retry button, never by the store's
  // update that reports the failure.
  void aFailedPageIsAskedForAgainOnlyByAScrollOrTheRetry() {
    HomeFixture fixture;
    QList<QJsonObject> items;
    // The minute counts down while i goes up: c0 gets 00:59 and c39 gets 00:20. The newest row is
    // thus the first one, and the order of the ids is the order of the list.
    for (int i = 0; i < 40; ++i) {
      items << conversationJson(QStringLiteral("c%1").arg(i), QStringLiteral("群%1").arg(i),
                                QStringLiteral("2026-01-01T00:%1:00Z").arg(59 - i, 2, 10, QLatin1Char('0')));
    }
    fixture.conversations.setConversations(items);
    // 40 conversations in pages of 20 make two pages, so exactly one more can be asked for after
    // the first.
    fixture.conversations.setPageSize(20);
    ShownHome shown(fixture);
    QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 20; }));
    // Scripted only after the first page has arrived, so that the later requests fail and the list
    // still has rows to scroll.
    fixture.backend.script("GET", QStringLiteral("/api/v1/conversations"),
                           ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("忙")));
    const auto pageRequests = [&] {
      int count = 0;
      for (const RecordedRequest& request : fixture.backend.requestsTo(QStringLiteral("/api/v1/conversations"))) {
        // Only a request for a further page carries a cursor. Loading or refreshing the list from
        // its start does not count here.
        if (request.query.hasQueryItem(QStringLiteral("cursor"))) ++count;
      }
      return count;
    };
    ConversationsTab* tab = shown.home->conversationsTab();
    QScrollBar* bar = tab->listView()->verticalScrollBar();
    auto* retry = tab->findChild<QPushButton*>(QStringLiteral("conversationsLoadMoreRetry"));
    QVERIFY(retry);
    LiveChatRepository* store = shown.state().chatRepository();
    // The rows have to overflow the view; without a scroll range, moving the bar would do nothing
    // and the test could not ask for a page.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(pageRequests(), 0);

    bar->setValue(bar->maximum());
    QVERIFY(waitUntil([&] { return retry->isVisible(); }));
    QVERIFY(!store->isLoadingMoreConversations());
    // The failure reaches the list while it is still scrolled to its end. If that update asked for
    // the page again, there would be a second request by now.
    QCOMPARE(pageRequests(), 1);

    // A scroll bar reports nothing when it is set to the value it already has, so it goes to the
    // top before it returns to the end.
    bar->setValue(0);
    bar->setValue(bar->maximum());
    QVERIFY(waitUntil([&] { return pageRequests() == 2 && retry->isVisible(); }));
    // With no load under way, no request is pending that the count could have missed.
    QVERIFY(!store->isLoadingMoreConversations());

    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return pageRequests() == 3 && retry->isVisible(); }));
    QVERIFY(!store->isLoadingMoreConversations());
    // One request for each action: the first scroll, the second scroll and the click on the retry
    // button.
    QCOMPARE(pageRequests(), 3);
  }

  void pinningFromTheMenuMovesTheRowToTheTop() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("新群"), QStringLiteral("2026-01-03T00:00:00Z")),
         conversationJson(QStringLiteral("c2"), QStringLiteral("旧群"), QStringLiteral("2026-01-01T00:00:00Z"))});
    ShownHome shown(fixture);
    QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 2; }));
    const auto old = shown.row(QStringLiteral("c2"));
    // The row has to start at the bottom, otherwise its arrival at the top would prove nothing.
    QCOMPARE(shown.state().conversations().last(), old);
    // runTask() returns when the task is done, so the results can be compared straight away.
    runTask(shown.home->conversationsTab()->togglePinned(old));
    QCOMPARE(shown.state().conversations().first(), old);
    QVERIFY(old->isPinned && old->pinnedAt);
    QCOMPARE(shown.toasts->messages.last(), QStringLiteral("已置顶「旧群」"));
  }

  // The list follows the home's order by moving and removing rows, never by a reset (which loses the current
  // row and repaints everything).
  void rowsMoveAndLeaveWithoutAReset() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("一群"), QStringLiteral("2026-01-03T00:00:00Z")),
         conversationJson(QStringLiteral("c2"), QStringLiteral("二群"), QStringLiteral("2026-01-02T00:00:00Z")),
         conversationJson(QStringLiteral("c3"), QStringLiteral("三群"), QStringLiteral("2026-01-01T00:00:00Z"))});
    ShownHome shown(fixture);
    QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 3; }));
    ConversationListModel* model = shown.home->conversationsTab()->model();
    QVERIFY(waitUntil([&] { return model->rowCount() == 3; }));
    // Checks on each signal that the model's row counts and indexes are consistent, and reports a
    // violation as a failure of this test.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto sameOrder = [&] {
      const auto& rows = shown.state().conversations();
      // Comparing the sizes first keeps conversationAt(i) within the model's range in the loop.
      if (model->rowCount() != rows.size()) return false;
      for (int i = 0; i < rows.size(); ++i) {
        if (model->conversationAt(i)->id != rows.at(i)->id) return false;
      }
      return true;
    };
    // Created after the first fill, so only the changes made below are counted.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy removals(model, &QAbstractItemModel::rowsRemoved);

    const auto last = shown.row(QStringLiteral("c3"));
    runTask(shown.home->conversationsTab()->togglePinned(last));
    QCOMPARE(model->rowOf(last->id), 0);
    QVERIFY(sameOrder());
    // Pinning takes c3 from row 2 to row 0, giving c3, c1, c2. That has to be one move and not a
    // chain of swaps with each neighbour.
    QCOMPARE(moves.size(), 1);

    // c1 is now the middle row. Taking it out leaves c3 and c2 and must be reported as one
    // removal.
    shown.state().removeConversationLocally(*shown.row(QStringLiteral("c1")));
    QVERIFY(sameOrder());
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(removals.size(), 1);
    QCOMPARE(resets.size(), 0);
  }

  void deleteAppliedRemovesTheRowAndPendingKeepsIt() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("新群"), QStringLiteral("2026-01-03T00:00:00Z")),
         conversationJson(QStringLiteral("c2"), QStringLiteral("旧群"), QStringLiteral("2026-01-01T00:00:00Z"))});
    ShownHome shown(fixture);
    QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 2; }));
    const auto first = shown.row(QStringLiteral("c1"));
    shown.home->openConversation(first);

    // A pending operation is polled for a while on the home's clock before it counts as pending.
    fixture.account.setMutationStatus(QStringLiteral("processing"));
    // Started without waiting for its end: the deletion polls on the home's clock, which only the
    // loop below moves on. Waiting for the task here would leave nobody to advance it.
    runDetached(shown.home->conversationsTab()->deleteConfirmed(first));
    QVERIFY(waitUntil(
        [&] {
          // Each poll moves the clock on by 1000, so the deletion runs through its polling time
          // quickly and then reports the operation as pending.
          fixture.time.clock.advance(1000);
          return !shown.toasts->messages.isEmpty();
        },
        15000));
    QCOMPARE(shown.toasts->messages.last(), QStringLiteral("操作已提交，将自动同步"));
    // As long as the server has not confirmed the deletion, both rows stay listed.
    QCOMPARE(shown.state().conversations().size(), 2);

    const auto second = shown.row(QStringLiteral("c2"));
    // The second conversation is open when it is deleted, so the test also covers where the
    // selection goes afterwards.
    shown.home->openConversation(second);
    fixture.account.setMutationStatus(QStringLiteral("succeeded"));
    // The server side of the delete: a list refresh racing the delete must not bring the row back.
    fixture.conversations.removeConversation(QStringLiteral("c2"));
    // With the operation reported as succeeded, no clock has to be advanced, so this time the task
    // can simply be awaited.
    runTask(shown.home->conversationsTab()->deleteConfirmed(second));
    QCOMPARE(shown.toasts->messages.last(), QStringLiteral("已删除「旧群」会话"));
    QCOMPARE(shown.state().conversations().size(), 1);
    // The selection must not keep pointing at the deleted conversation; it falls back to the one
    // that is left.
    QCOMPARE(shown.state().selectedConversationId(), first->id);
  }

  // The Me tab on the wide layout: the card shows the user, the pane shows the settings without a back button,
  // each entry replaces the pane and "我的" chosen again returns to the settings.
  void meTabOpensItsEntriesInTheWidePane() {
    HomeFixture fixture;
    ShownHome shown(fixture);
    shown.home->selectTab(HomeScreenState::kMeTab);
    auto* pane = shown.home->findChild<QStackedWidget*>(QStringLiteral("homeMeDetailPane"));
    QVERIFY(pane->isVisible());
    QCOMPARE(shown.home->findChild<ElidedLabel*>(QStringLiteral("meProfileName"))->text(), QStringLiteral("爱丽丝"));
    QCOMPARE(pane->currentWidget()->objectName(), QStringLiteral("profileSettingsPage"));
    QVERIFY(!pane->currentWidget()->findChild<QWidget*>(QStringLiteral("profileSettingsBack")));

    QTest::mouseClick(shown.home->findChild<QWidget*>(QStringLiteral("profileSettingsAbout")), Qt::LeftButton);
    QCOMPARE(shown.home->meDetail(), HomeScreen::MeDetail::about);
    QVERIFY(qobject_cast<AboutTovanPage*>(pane->currentWidget()));
    // Leaving the tab and choosing it again drops the About page: the entry opened last is not
    // remembered.
    shown.home->selectTab(HomeScreenState::kConversationsTab);
    shown.home->selectTab(HomeScreenState::kMeTab);
    QCOMPARE(shown.home->meDetail(), HomeScreen::MeDetail::settings);
    QCOMPARE(pane->currentWidget()->objectName(), QStringLiteral("profileSettingsPage"));

    QTest::mouseClick(shown.home->findChild<QWidget*>(QStringLiteral("profileSettingsSecurity")), Qt::LeftButton);
    // This entry is shown inside a navigator of its own, so the pane's current widget is that
    // navigator and the page is looked up within it.
    QCOMPARE(pane->currentWidget()->objectName(), QStringLiteral("wide-detail-navigator-me-account-security"));
    QVERIFY(pane->currentWidget()->findChild<QWidget*>(QStringLiteral("accountSecurityPage")));
    QTest::mouseClick(pane->currentWidget()->findChild<QWidget*>(QStringLiteral("accountSecurityBackButton")),
                      Qt::LeftButton);
    QCOMPARE(pane->currentWidget()->objectName(), QStringLiteral("profileSettingsPage"));

    // Without a display preferences controller the two settings only toast.
    QTest::mouseClick(shown.home->findChild<QWidget*>(QStringLiteral("profileSettingsDisplay")), Qt::LeftButton);
    QTest::mouseClick(shown.home->findChild<QWidget*>(QStringLiteral("profileSettingsTranslation")), Qt::LeftButton);
    // The whole list is compared, which also shows that none of the steps before this raised a
    // toast.
    QCOMPARE(shown.toasts->messages, (QStringList{QStringLiteral("显示设置还在初始化，请稍后重试"),
                                                  QStringLiteral("翻译设置还在初始化，请稍后重试")}));
    QCOMPARE(shown.home->meDetail(), HomeScreen::MeDetail::settings);

    // "退出" in the confirmation signs out through the home: the cache is retained, then the root logs out.
    QTest::mouseClick(shown.home->findChild<QWidget*>(QStringLiteral("profileSettingsLogout")), Qt::LeftButton);
    // Searched from the window and not from the home, because the confirmation need not be a child
    // of the home.
    auto* confirm = shown.window.findChild<QPushButton*>(QStringLiteral("profileLogoutConfirm"));
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Signing out finishes later than the click, so the logout is awaited. The retention count is
    // then read at once, since it has to have happened by that time.
    QVERIFY(waitUntil([&] { return fixture.logouts == 1; }));
    QCOMPARE(fixture.retentionCounters.first()->retained, 1);
  }

  // The Me tab and its settings list are built on first need; the developer shortcut from the conversations builds
  // them, and the settings list built then does not cover the developer page.
  void meTabIsBuiltWhenFirstNeeded() {
    HomeFixture fixture;
    ShownHome shown(fixture);
    // Looked up before the event loop has had a chance to build anything beyond what the home
    // creates in its constructor.
    QVERIFY(!shown.home->findChild<MeTab*>());
    QVERIFY(!shown.home->findChild<QWidget*>(QStringLiteral("profileSettingsPage")));

    // The shortcut belongs to the active window.
    shown.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QTest::keyClick(shown.home, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(shown.state().selectedTabIndex(), HomeScreenState::kMeTab);
    auto* tab = shown.home->findChild<MeTab*>();
    QVERIFY(tab && tab->isVisible());
    auto* pane = shown.home->findChild<QStackedWidget*>(QStringLiteral("homeMeDetailPane"));
    QCOMPARE(pane->currentWidget()->objectName(), QStringLiteral("homeDevDebugPage"));
    QCOMPARE(shown.home->findChild<ElidedLabel*>(QStringLiteral("meProfileName"))->text(), QStringLiteral("爱丽丝"));

    // Closing the developer page reveals the settings list that was built together with the tab,
    // though it had not been shown until now.
    shown.home->closeDevDebugPage();
    QCOMPARE(pane->currentWidget()->objectName(), QStringLiteral("profileSettingsPage"));
    shown.home->selectTab(HomeScreenState::kConversationsTab);
    shown.home->selectTab(HomeScreenState::kMeTab);
    // Returning to the tab reuses the widget that exists; a second one would mean that the
    // building on first need ran twice.
    QCOMPARE(shown.home->findChildren<MeTab*>().size(), 1);
  }

  // The header's "+" menu lists its three entries; each fills the contacts pane on the wide layout, 添加智能体 with
  // the add-agent page and the create group entry with the create-group picker (or the page of a factory handed in).
  void addMenuOpensItsPagesInTheContactsPane() {
    HomeFixture fixture;
    ShownHome shown(fixture);
    // Cast to the base class, which offers the entries and the signal for a choice.
    auto* menu = static_cast<V4AnchoredMenuBase*>(shown.home->conversationsTab()->addMenu());
    QStringList labels;
    for (const auto& entry : menu->entries()) labels << entry.label;
    QCOMPARE(labels,
             (QStringList{QStringLiteral("添加好友"), QStringLiteral("添加智能体"), QStringLiteral("创建群聊")}));

    // Emitting the signal stands for a click on an entry. The number is the entry's position in
    // the labels above: 0 adds a friend, 1 adds an agent, 2 creates a group.
    Q_EMIT menu->selected(0);
    QCOMPARE(shown.state().selectedTabIndex(), HomeScreenState::kContactsTab);
    QCOMPARE(shown.home->contactsDetail()->objectName(), QStringLiteral("addFriendPage"));
    Q_EMIT menu->selected(1);
    QCOMPARE(shown.home->contactsDetail()->objectName(), QStringLiteral("agentSetupPage"));
    Q_EMIT menu->selected(2);
    QCOMPARE(shown.home->contactsDetail()->objectName(), QStringLiteral("createGroupPage"));
    QVERIFY(qobject_cast<CreateGroupPage*>(shown.home->contactsDetail()));

    // The same entry again keeps the page as it is.
    QWidget* createGroup = shown.home->contactsDetail();
    Q_EMIT menu->selected(2);
    QCOMPARE(shown.home->contactsDetail(), createGroup);

    std::function<void()> done;
    // Empties the pane first. Choosing the entry again keeps a create-group page that is already
    // shown, so the factory would not be asked for one.
    shown.home->returnToWideContacts();
    // The factory receives a callback that closes the page and returns a page without a parent.
    // The callback is stored in a local so the test can call it later, as the page itself would.
    shown.home->setCreateGroupPageFactory([&done](std::function<void()> close) {
      done = std::move(close);
      auto* page = new QWidget();
      page->setObjectName(QStringLiteral("factoryPage"));
      return page;
    });
    shown.home->selectTab(HomeScreenState::kConversationsTab);
    Q_EMIT menu->selected(2);
    QCOMPARE(shown.state().selectedTabIndex(), HomeScreenState::kContactsTab);
    QCOMPARE(shown.home->contactsDetail()->objectName(), QStringLiteral("factoryPage"));
    // Calling the callback has to take the page out of the pane, which leaves the contacts tab
    // without a detail.
    done();
    QVERIFY(!shown.home->contactsDetail());
  }

  // The own agent's profile opened from the contacts tab carries its permission entries and relationships; an
  // agent friend's carries neither the relationships nor the own agent's entries.
  void ownAgentProfileFromContactsShowsItsRelationships() {
    HomeFixture fixture;
    ShownHome shown(fixture);
    AgentConfig::Init init;
    init.id = QStringLiteral("a1");
    init.name = QStringLiteral("助手");
    shown.home->openAgentContact(AgentConfig(init));
    QWidget* page = shown.home->contactsDetail();
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("agentOwnerProfileSheet"));
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("agentOwnerPermissionRow")));
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("agentRelationshipManagementHost")));
    init.id = QStringLiteral("a2");
    // The same Init is used again with a new id. This flag alone decides that the friend's page
    // opens in place of the owner's.
    init.isAgentFriend = true;
    shown.home->openAgentContact(AgentConfig(init));
    QCOMPARE(shown.home->contactsDetail()->objectName(), QStringLiteral("agentFriendProfilePage"));
    QVERIFY(shown.home->contactsDetail()->findChild<QWidget*>(QStringLiteral("agentProfilePermissionRow")));
    QVERIFY(!shown.home->contactsDetail()->findChild<QWidget*>(QStringLiteral("agentRelationshipManagementHost")));
  }

  // On the wide layout what the chat opens (its tool traces, its message search) is pushed beside the list in
  // the chat pane, back returns to the chat, and another conversation starts the pane over.
  void wideChatPaneKeepsWhatTheChatOpens() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("一群"), QStringLiteral("2026-01-03T00:00:00Z")),
         conversationJson(QStringLiteral("c2"), QStringLiteral("二群"), QStringLiteral("2026-01-02T00:00:00Z"))});
    ShownHome shown(fixture);
    QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 2; }));
    const auto first = shown.row(QStringLiteral("c1"));
    shown.home->openConversation(first);
    WideDetailPaneNavigator* pane = shown.home->chatRoutes();
    // The name is made from the conversation's local id, so each conversation gives the pane a
    // name of its own.
    QCOMPARE(pane->objectName(), QStringLiteral("wide-detail-navigator-chat-") + first->id);
    QCOMPARE(pane->routePage(), shown.home->chatPage());

    QWidget* trace = shown.home->chatPage()->agentAnswers()->openToolTraceDetail(tracedMessage());
    QVERIFY(qobject_cast<AgentToolTraceDetailPage*>(trace));
    // The page must find the pane as its navigator and not the window's route stack; otherwise
    // going back from it would act on the whole window.
    QCOMPARE(nearestNavigator(trace), pane);
    // Two pages in the pane, the chat and its trace, while the window's own stack still holds the
    // home alone.
    QCOMPARE(pane->depth(), 2);
    QCOMPARE(shown.routes->depth(), 1);
    QVERIFY(trace->isVisible());
    QVERIFY(shown.home->conversationsTab()->isVisible());
    QTest::keyClick(trace, Qt::Key_Escape);
    QCOMPARE(pane->depth(), 1);
    QVERIFY(shown.home->chatPage()->isVisible());

    shown.home->chatPage()->search()->openSearch();
    // The search page is pushed after openSearch() has returned, so it is waited for, unlike the
    // trace page above.
    QTRY_VERIFY(qobject_cast<ChatMessageSearchPage*>(pane->currentPage()));
    QCOMPARE(shown.routes->depth(), 1);
    QVERIFY(shown.home->conversationsTab()->isVisible());

    // The same conversation again keeps the pane; another one starts it over.
    shown.home->openConversation(first);
    // The search page is still on top of the chat, so opening the same conversation must leave a
    // depth of 2.
    QCOMPARE(pane->depth(), 2);
    shown.home->openConversation(shown.row(QStringLiteral("c2")));
    QCOMPARE(pane->depth(), 1);
    // The key consists of "chat-" and the local id; the pane's object name above is the same key
    // behind a fixed prefix.
    QCOMPARE(pane->routeKey(), QStringLiteral("chat-") + shown.row(QStringLiteral("c2"))->id);
    QCOMPARE(pane->routePage(), shown.home->chatPage());
    QVERIFY(shown.home->chatPage()->isVisible());
  }

  // In the wide layout Tab runs through the list pane, then the chat pane (or a page pushed into it) and wraps
  // around; Shift+Tab runs through the same stops backwards. Nothing keeps the focus.
  void tabRunsThroughTheWidePanes() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("一群"), QStringLiteral("2026-01-03T00:00:00Z"))});
    ShownHome shown(fixture);
    // Key presses move the focus only in an active window, so an exposed one is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 1; }));
    shown.home->openConversation(shown.row(QStringLiteral("c1")));
    WideDetailPaneNavigator* pane = shown.home->chatRoutes();
    auto* list = shown.home->findChild<QWidget*>(QStringLiteral("wideChatLeftPane"));
    QVERIFY(list && list->isAncestorOf(shown.home->conversationsTab()));

    // The stops from the first one on, until the focus comes back to it or stays put.
    const auto run = [](QWidget* start, Qt::Key key, Qt::KeyboardModifiers modifiers) {
      QList<QWidget*> stops;
      start->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(start, key, modifiers);
      // Each round notes the widget in focus and presses the key again. It ends when there is no
      // focus or when a widget comes up for the second time; the limit of 100 keeps a faulty focus
      // chain from running on.
      for (int i = 0; i < 100; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || stops.contains(focus)) break;
        stops.append(focus);
        QTest::keyClick(focus, key, modifiers);
      }
      return stops;
    };
    const auto check = [&](QWidget* detail) {
      const QList<QWidget*> forward = run(shown.home, Qt::Key_Tab, Qt::NoModifier);
      QVERIFY(forward.size() > 2);
      // The run has to end on the stop it began with. If the focus stuck on some later widget,
      // that widget would be the repeated one and this would fail.
      QCOMPARE(QApplication::focusWidget(), forward.first());
      // One run of list stops, then one run of detail stops.
      int sideChanges = 0;
      for (qsizetype i = 0; i < forward.size(); ++i) {
        QWidget* stop = forward.at(i);
        // Also catches stops in a covered page: while the trace is shown, a widget of the chat
        // page below lies in neither the list nor the detail.
        QVERIFY2(list->isAncestorOf(stop) || detail->isAncestorOf(stop) || stop == detail,
                 stop->metaObject()->className());
        QVERIFY(stop->isVisible());
        // Compares each stop with the next, and the last with the first. List, list, chat, chat
        // gives two changes of side; list, chat, list, chat would give four.
        sideChanges += list->isAncestorOf(stop) != list->isAncestorOf(forward.at((i + 1) % forward.size()));
      }
      QVERIFY(list->isAncestorOf(forward.first()));
      QCOMPARE(sideChanges, 2);

      // Going backwards from the home reaches the last stop first, so forward stops a, b, c have
      // to come out as c, b, a.
      const QList<QWidget*> backward = run(shown.home, Qt::Key_Backtab, Qt::ShiftModifier);
      QCOMPARE(QApplication::focusWidget(), backward.first());
      QList<QWidget*> reversed(forward.crbegin(), forward.crend());
      QCOMPARE(backward, reversed);
    };

    check(shown.home->chatPage());
    QWidget* trace = shown.home->chatPage()->agentAnswers()->openToolTraceDetail(tracedMessage());
    QCOMPARE(pane->currentPage(), trace);
    check(trace);
  }

  // On the narrow layout the chat is a page of the window's route stack: what it opens goes over it, back returns
  // through them to the tab that opened the chat, and a window grown past the narrow width shows the chat beside
  // the list instead.
  void narrowChatGoesThroughTheRouteStack() {
    HomeFixture fixture;
    ScopedPlatform platform("mobile");
    ShownHome shown(fixture, QSize(400, 760));
    QVERIFY(fixture.waitForRows(shown.state()));
    QCOMPARE(int(shown.home->layoutMode()), int(HomeLayoutMode::narrow));
    // The chat is opened from a tab other than the one for conversations, so that the return to
    // the opening tab can be told from a return to the default.
    shown.home->selectTab(HomeScreenState::kContactsTab);
    const auto row = shown.row(QStringLiteral("c1"));
    shown.home->openConversation(row);
    // The home is the first page of the stack, so the chat on top of it makes 2 and a trace over
    // the chat makes 3.
    QCOMPARE(shown.routes->depth(), 2);
    QCOMPARE(shown.routes->currentPage()->objectName(), QStringLiteral("homePushedChat"));
    QWidget* trace = shown.home->chatPage()->agentAnswers()->openToolTraceDetail(tracedMessage());
    QCOMPARE(nearestNavigator(trace), shown.routes);
    QCOMPARE(shown.routes->depth(), 3);
    QTest::keyClick(trace, Qt::Key_Escape);
    QCOMPARE(shown.routes->depth(), 2);

    // A tab switched from inside the chat: closing the chat returns to the contacts tab.
    shown.state().setSelectedTabIndex(HomeScreenState::kConversationsTab);
    auto* back = shown.home->chatPage()->findChild<QWidget*>(QStringLiteral("chat-page-back"));
    QVERIFY(back);
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(shown.routes->depth(), 1);
    // The depth falls at once, but the page itself and the change of tab follow through the event
    // loop, hence the retries.
    QTRY_VERIFY(!shown.home->chatPage());
    QTRY_COMPARE(shown.state().selectedTabIndex(), HomeScreenState::kContactsTab);

    // Escape closes the chat too. When the window turns balanced, the trace over the chat goes and the chat shows
    // beside the conversation list.
    shown.home->openConversation(row);
    QTest::keyClick(shown.routes->currentPage(), Qt::Key_Escape);
    QCOMPARE(shown.routes->depth(), 1);
    shown.home->openConversation(row);
    shown.home->chatPage()->agentAnswers()->openToolTraceDetail(tracedMessage());
    QCOMPARE(shown.routes->depth(), 3);
    // 820 is past the mobile limit of 600, so the layout turns balanced with two pages still above
    // the home on the stack.
    shown.window.resize(820, 760);
    QTRY_COMPARE(int(shown.home->layoutMode()), int(HomeLayoutMode::balanced));
    QCOMPARE(shown.routes->depth(), 1);
    QVERIFY(shown.home->chatPage());
    // The chat is now the first page of the pane beside the list and no longer a page of the
    // window's stack.
    QCOMPARE(shown.home->chatRoutes()->routePage(), shown.home->chatPage());
    QTRY_VERIFY(shown.home->chatPage()->isVisible());
    QVERIFY(shown.home->conversationsTab()->isVisible());
  }

  // The contacts pane keeps what a contact's page opened while the same contact is chosen again; another contact
  // or the notification centre starts it over.
  void contactsPaneRouteFollowsTheContact() {
    HomeFixture fixture;
    ShownHome shown(fixture);
    AgentConfig::Init init;
    init.id = QStringLiteral("a1");
    init.name = QStringLiteral("助手");
    shown.home->openAgentContact(AgentConfig(init));
    WideDetailPaneNavigator* pane = shown.home->contactsRoutes();
    QWidget* page = shown.home->contactsDetail();
    QCOMPARE(pane->routePage(), page);
    QCOMPARE(pane->objectName(), QStringLiteral("wide-detail-navigator-contact-agent-a1"));
    // A blank page stands for whatever the contact's page may have opened; only the depth of the
    // pane matters here.
    pane->pushPage(new QWidget);
    // A new AgentConfig with the same id counts as the same contact, so neither the pushed page
    // nor the page below it is replaced.
    shown.home->openAgentContact(AgentConfig(init));
    QCOMPARE(pane->depth(), 2);
    QCOMPARE(shown.home->contactsDetail(), page);
    QCOMPARE(shown.routes->depth(), 1);

    init.id = QStringLiteral("a2");
    shown.home->openAgentContact(AgentConfig(init));
    QCOMPARE(pane->depth(), 1);
    // Compares addresses only; the old page may already be deleted and must not be used.
    QVERIFY(shown.home->contactsDetail() != page);
    shown.home->openNotificationCenter();
    // The notification centre is not the page of a contact, so it leaves the pane's route stack
    // empty.
    QCOMPARE(pane->depth(), 0);
    QVERIFY(!shown.home->contactsDetail());
  }

  // The contacts and space tabs and their panes are not built for the first frame; whatever reaches them before
  // they are built (a tab, the state selecting a tab, a notice's notification centre, a contact's profile, the
  // space's add-agent page) finds them at once.
  void deferredPartsAreThereWhenFirstNeeded_data() {
    QTest::addColumn<int>("entry");
    // The names looked for differ by entry: the last two rows expect the page that was opened, the
    // others the tab's general detail area.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("tabKey");
    QTest::addColumn<QString>("detailKey");
    QTest::newRow("contacts tab") << static_cast<int>(Entry::contactsTab) << HomeScreenState::kContactsTab
                                  << QStringLiteral("homeContactsTab") << QStringLiteral("homeContactsDetail");
    QTest::newRow("space by the state") << static_cast<int>(Entry::stateSelectsSpace) << HomeScreenState::kSpaceTab
                                        << QStringLiteral("homeSpaceTab") << QStringLiteral("homeSpaceDetail");
    QTest::newRow("notification centre") << static_cast<int>(Entry::notificationCenter) << HomeScreenState::kContactsTab
                                         << QStringLiteral("homeContactsTab") << QStringLiteral("homeContactsDetail");
    QTest::newRow("friend profile") << static_cast<int>(Entry::friendProfile) << HomeScreenState::kContactsTab
                                    << QStringLiteral("homeContactsTab") << QStringLiteral("friendProfilePage");
    QTest::newRow("space add agent") << static_cast<int>(Entry::spaceAddAgent) << HomeScreenState::kSpaceTab
                                     << QStringLiteral("homeSpaceTab") << QStringLiteral("agentSetupPage");
  }
  void deferredPartsAreThereWhenFirstNeeded() {
    QFETCH(int, entry);
    QFETCH(int, tab);
    QFETCH(QString, tabKey);
    QFETCH(QString, detailKey);
    HomeFixture fixture;
    ShownHome shown(fixture);
    // Guards the test's premise: if the tab were already built here, the steps below would not
    // show that it is built on demand.
    QVERIFY(!shown.home->findChild<QWidget*>(tabKey));
    switch (static_cast<Entry>(entry)) {
      case Entry::contactsTab: shown.home->selectTab(HomeScreenState::kContactsTab); break;
      case Entry::stateSelectsSpace: shown.state().setSelectedTabIndex(HomeScreenState::kSpaceTab); break;
      case Entry::notificationCenter: shown.home->openNotificationCenter(); break;
      case Entry::friendProfile: {
        Friend::Init init;
        init.id = QStringLiteral("u2");
        init.name = QStringLiteral("鲍勃");
        shown.home->openFriendContact(Friend(init));
        break;
      }
      // The tab is chosen first, because the add-agent page is expected in the pane of the space
      // tab.
      case Entry::spaceAddAgent:
        shown.home->selectTab(HomeScreenState::kSpaceTab);
        shown.home->openAgentSetupPage();
        break;
    }
    QVERIFY(waitUntil([&] {
      auto* shownTab = shown.home->findChild<QWidget*>(tabKey);
      auto* detail = shown.home->findChild<QWidget*>(detailKey);
      return shownTab && shownTab->isVisible() && detail && detail->isVisible();
    }));
    QCOMPARE(shown.state().selectedTabIndex(), tab);
    // On the wide layout "homeSpaceTab" is the name of two widgets and "homeContactsTab" of one.
    // More than that would mean the parts were built twice, once on demand and once after the
    // first frame.
    QCOMPARE(shown.home->findChildren<QWidget*>(tabKey).size(), tab == HomeScreenState::kSpaceTab ? 2 : 1);
  }

  // After the first frame the parts it left out are built, hidden, behind whichever tab is shown.
  void deferredPartsAreBuiltAfterTheFirstFrame_data() {
    QTest::addColumn<int>("tab");
    QTest::newRow("conversations") << HomeScreenState::kConversationsTab;
    QTest::newRow("me") << HomeScreenState::kMeTab;
  }
  void deferredPartsAreBuiltAfterTheFirstFrame() {
    QFETCH(int, tab);
    HomeFixture fixture;
    ShownHome shown(fixture);
    shown.home->selectTab(tab);
    // Checked before the event loop runs, so these lookups show the home as its constructor and
    // the choice of tab left it.
    QVERIFY(!shown.home->findChild<QWidget*>(QStringLiteral("homeContactsTab")));
    QVERIFY(!shown.home->findChild<QWidget*>(QStringLiteral("homeContactsDetailPane")));
    QVERIFY(!shown.home->findChild<QWidget*>(QStringLiteral("homeSpaceDetail")));
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QVERIFY(waitUntil([&] {
      return shown.home->findChild<QWidget*>(QStringLiteral("homeContactsTab")) &&
             shown.home->findChild<QWidget*>(QStringLiteral("homeContactsDetailPane")) &&
             shown.home->findChildren<QWidget*>(QStringLiteral("homeSpaceTab")).size() == 2;
    }));
    // Building the other tabs in the background must not change which one is chosen.
    QCOMPARE(shown.state().selectedTabIndex(), tab);
    const QString tabKey =
        tab == HomeScreenState::kMeTab ? QStringLiteral("meTab") : QStringLiteral("conversationsTab");
    QVERIFY(shown.home->findChild<QWidget*>(tabKey)->isVisible());
    // The late parts may exist but must not appear in front of the tab in use; the key is printed
    // on failure to tell which one did.
    for (const QString& key : {QStringLiteral("homeContactsTab"), QStringLiteral("homeContactsDetailPane"),
                               QStringLiteral("homeSpaceDetail")}) {
      QVERIFY2(!shown.home->findChild<QWidget*>(key)->isVisible(), qPrintable(key));
    }
    if (tab == HomeScreenState::kMeTab) {
      QVERIFY(shown.home->findChild<QWidget*>(QStringLiteral("homeMeDetailPane"))->isVisible());
    }
  }

  // At a start on the wide layout the saved list is drawn first: the open conversation's page (never the empty
  // state) follows right after that frame. (A conversation the user opens is built at once: the tests above.)
  void theOpenConversationFollowsTheListsFirstFrame() {
    HomeFixture fixture;
    const Instant now = Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    // The saved list is completed in advance, so it is there as soon as the home asks for it.
    fixture.listPreview = OneShot<std::optional<FriendDmSnapshot>>();
    fixture.listPreview->complete(
        FriendDmSnapshot({.conversations = {DmConversationSummary({.conversationId = QStringLiteral("c1"),
                                                                   .type = QStringLiteral("group"),
                                                                   .title = QStringLiteral("项目群"),
                                                                   .updatedAt = now})},
                          .updatedAt = now}));
    // Never completed, so whatever waits at this gate stays held for the whole test, and the row
    // can come only from the saved list.
    OneShot<bool> never;
    fixture.gates = {never};
    QWidget window;
    window.resize(1200, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* routes = new Navigator(&window);
    layout->addWidget(routes);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // ShownHome is not used here, because this home is created with empty inputs and a deferred
    // start in a window already on screen. The real inputs follow in start().
    auto* home = new HomeScreen(HomeScreenInputs{}, fixture.services(), nullptr, HomeScreen::Start::deferred);
    routes->setFirstRoute(home);
    // The starting values are the opposite of what is expected, and -1 means that no frame was
    // seen. A watcher that never fires therefore cannot let the test pass.
    int rowsAtFirstFrame = -1;
    bool pageAtFirstFrame = true;
    bool emptyStateAtFirstFrame = true;
    // Installed before start(), so that the first paint with the saved rows is not missed.
    const EventWatcher firstFrame(home->conversationsTab(), QEvent::Paint, [&] {
      // Later paints are ignored, since by then the chat page may exist.
      if (rowsAtFirstFrame >= 0) return;
      rowsAtFirstFrame = int(home->state()->conversations().size());
      pageAtFirstFrame = home->chatPage() != nullptr;
      emptyStateAtFirstFrame = home->findChild<QWidget*>(QStringLiteral("wideChatEmptyState"))->isVisible();
    });
    home->start(fixture.inputs(QStringLiteral("T1")));
    // Waits for both halves of the order: the list's first frame, and after it the page of the
    // open conversation.
    QVERIFY(waitUntil([&] { return rowsAtFirstFrame >= 0 && home->chatPage() && home->chatPage()->isVisible(); }));
    QCOMPARE(rowsAtFirstFrame, 1);
    QVERIFY(!pageAtFirstFrame);
    QVERIFY(!emptyStateAtFirstFrame);
    QCOMPARE(home->chatPage()->objectName(), QStringLiteral("chat-") + home->state()->conversations().first()->id);
  }

  // Pictures of the home for review: set TOVAN_HOME_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString dir = qEnvironmentVariable("TOVAN_HOME_GRAB_DIR");
    if (dir.isEmpty()) QSKIP("TOVAN_HOME_GRAB_DIR is not set");
    QDir().mkpath(dir);
    const QString today = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // Gives endings such as "_dark_dpr2.png"; any whole scale factor above 1 is labelled 2, and
      // an unset one counts as 1.
      const QString suffix = QStringLiteral("_%1_dpr%2.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? 2 : 1);
      // An empty platform leaves the variable unset, which gives the wide layout. A shot with
      // `trace` also needs `open`, because the trace is opened from the chat page.
      struct Shot {
        QString name;
        QByteArray platform;
        QSize size;
        bool open;
        int tab = HomeScreenState::kConversationsTab;
        bool trace = false;
      };
      for (const Shot& shot :
           {Shot{QStringLiteral("wide"), QByteArray(), QSize(1200, 760), true},
            Shot{QStringLiteral("wide_empty"), QByteArray(), QSize(1000, 700), false},
            Shot{QStringLiteral("balanced"), QByteArray("mobile"), QSize(820, 700), true},
            Shot{QStringLiteral("narrow"), QByteArray("mobile"), QSize(400, 760), false},
            Shot{QStringLiteral("narrow_chat"), QByteArray("mobile"), QSize(400, 760), true},
            Shot{QStringLiteral("wide_me"), QByteArray(), QSize(1200, 760), false, HomeScreenState::kMeTab},
            Shot{QStringLiteral("narrow_me"), QByteArray("mobile"), QSize(400, 760), false, HomeScreenState::kMeTab},
            Shot{QStringLiteral("wide_trace"), QByteArray(), QSize(1200, 760), true, HomeScreenState::kConversationsTab,
                 true},
            Shot{QStringLiteral("narrow_trace"), QByteArray("mobile"), QSize(400, 760), true,
                 HomeScreenState::kConversationsTab, true}}) {
        HomeFixture fixture;
        auto pinned = conversationJson(QStringLiteral("c1"), QStringLiteral("产品讨论组（置顶）"), today, 3);
        pinned.insert(QStringLiteral("is_pinned"), true);
        QJsonArray members;
        for (int i = 0; i < 5; ++i) {
          members.append(
              QJsonObject{{QStringLiteral("member_type"), i == 4 ? QStringLiteral("agent") : QStringLiteral("user")},
                          {QStringLiteral("user_id"), QStringLiteral("u-%1").arg(i)},
                          {QStringLiteral("agent_connection_id"), QStringLiteral("a-%1").arg(i)},
                          {QStringLiteral("display_name"), QStringLiteral("成员%1").arg(i)},
                          {QStringLiteral("source"), QStringLiteral("openclaw")},
                          {QStringLiteral("relationship_status"), QStringLiteral("friend")},
                          {QStringLiteral("avatar_url"), QString()}});
        }
        pinned.insert(QStringLiteral("members"), members);
        fixture.conversations.setConversations(
            {pinned, conversationJson(QStringLiteral("c2"), QStringLiteral("周末徒步小分队"), today, 120),
             conversationJson(QStringLiteral("c3"), QStringLiteral("一个名字特别特别长的技术交流与分享群聊"),
                              QStringLiteral("2026-03-07T01:05:00Z"), 0)});
        // Optional, so that the variable is set only for the mobile shots. Being local to the
        // loop, it is cleared again before the next shot builds its home.
        std::optional<ScopedPlatform> platform;
        if (!shot.platform.isEmpty()) platform.emplace(shot.platform);
        ShownHome shown(fixture, shot.size);
        QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 3; }));
        // Opens the second row, which starts with 120 unread messages, and not the pinned first
        // one.
        if (shot.open) shown.home->openConversation(shown.row(QStringLiteral("c2")));
        if (shot.trace) shown.home->chatPage()->agentAnswers()->openToolTraceDetail(tracedMessage());
        if (shot.tab != HomeScreenState::kConversationsTab) shown.home->selectTab(shot.tab);
        // A fixed pause so that layout and painting can settle before the window is grabbed.
        QTest::qWait(300);
        shown.window.grab().save(dir + QLatin1Char('/') + shot.name + suffix);
      }
      // A start: the saved list while the chat store has not started yet.
      {
        HomeFixture fixture;
        const Instant now = Instant::fromDateTime(QDateTime::currentDateTimeUtc());
        QList<DmConversationSummary> saved;
        saved.append(DmConversationSummary({.conversationId = QStringLiteral("c1"),
                                            .type = QStringLiteral("group"),
                                            .title = QStringLiteral("产品讨论组（置顶）"),
                                            .lastMessagePreview = QStringLiteral("明天上午十点评审"),
                                            .updatedAt = now,
                                            .unreadCount = 3,
                                            .isPinned = true,
                                            .pinnedAt = now}));
        saved.append(DmConversationSummary({.conversationId = QStringLiteral("c2"),
                                            .type = QStringLiteral("group"),
                                            .title = QStringLiteral("周末徒步小分队"),
                                            .lastMessagePreview = QStringLiteral("路线已更新"),
                                            .updatedAt = now,
                                            .unreadCount = 120}));
        fixture.listPreview = OneShot<std::optional<FriendDmSnapshot>>();
        fixture.listPreview->complete(FriendDmSnapshot({.conversations = saved, .updatedAt = now}));
        OneShot<bool> never;
        // The gate stays shut, so the picture shows the two saved rows and not the three that the
        // server had in the shots above.
        fixture.gates = {never};
        ShownHome shown(fixture, QSize(1200, 760));
        QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 2; }));
        QTest::qWait(300);
        shown.window.grab().save(dir + QStringLiteral("/wide_saved_list") + suffix);
      }
    }
    // The last round of the loop used the dark theme, which would otherwise stay set for the whole
    // process.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

// QTEST_MAIN supplies the application object that widgets need. The moc output is included after
// it because the class with Q_OBJECT is declared in a .cpp file and not in a header.
QTEST_MAIN(tst_HomeScreen)
#include "tst_home_screen.moc"
