/*
 * Tests searching from the home and opening a sender's profile, with real widgets in a shown
 * window where the case needs them. A widget case builds a HomeFixture, puts a home on top of it
 * with RoutedHome, waits until the conversations are loaded and then clicks, types or pushes
 * pages. Results are read back from the search page, from the navigator's depth and current page,
 * and from recorded toast texts. Recent queries pass through a PreferenceStore, either the
 * fixture's own or the process-wide one; the process-wide one has to be set before the home is
 * built and may be withdrawn only once the home is gone. Other cases call the store, the search
 * binding or static helpers directly and need no window.
 */
#include <QChildEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include "app/src/home/conversations_tab.h"
#include "app/src/home/home_screen.h"
#include "app/src/home/home_search_page.h"
#include "app/src/home/home_sender_profile_routes.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_friends_server.h"
#include "features/chat/domain/search/chat_local_search_source.h"
#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "features/chat/presentation/search/local_search_page_header.h"
#include "features/chat/presentation/search/local_search_result_list.h"
#include "home_test_fixture.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_search_box.h"

using namespace home_test;
using namespace Qt::StringLiterals;

namespace {

// Keeps the texts of toasts as they appear, so a test can still find one after its widget has
// gone. The filter spreads by itself: it starts on the overlay, and a child added to a watched
// object is watched too, so a toast nested in a container is seen as well.
class ToastRecorder : public QObject {
 public:
  // Children the overlay already has are not picked up, so the recorder has to be attached before
  // the first toast. Qt drops the filter by itself when the recorder is destroyed.
  explicit ToastRecorder(OverlayLayer* overlay) { overlay->installEventFilter(this); }
  // In the order of showing; a toast that is shown twice is listed twice.
  QStringList messages;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // ChildAdded can arrive while the child is still being constructed, so here it is treated as a
    // plain QObject. Its name and text are read later, at Show, when the widget is complete.
    if (event->type() == QEvent::ChildAdded) static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    // Show events of other widgets below the overlay pass through here too; the object name picks
    // out the toast. The cast in the next step relies on that name being given to a widget.
    if (event->type() == QEvent::Show && watched->objectName() == u"appToast"_s) {
      messages << static_cast<QWidget*>(watched)->accessibleName();
    }
    // The event goes on to its receiver, so recording does not change how the toast behaves.
    return QObject::eventFilter(watched, event);
  }
};

// The home as the first route of a window's route stack, with the window's overlay.
struct RoutedHome {
  // The default width lies above the 900 px at which sender profiles start to float; a case that
  // wants the other form passes its own size. The cases declare the fixture before this object, so
  // the services the home was built from are destroyed after it.
  explicit RoutedHome(HomeFixture& fixture, QSize size = QSize(1200, 800)) {
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(&window);
    layout->addWidget(navigator);
    home = new HomeScreen(fixture.inputs(u"T1"_s), fixture.services());
    navigator->setFirstRoute(home);
    // Created after the navigator and left out of the layout: as the later sibling it is stacked
    // above the pages.
    overlay = new OverlayLayer(&window);
    // Attached before the window is shown, so toasts raised while the home starts up are recorded
    // as well.
    toasts = std::make_unique<ToastRecorder>(overlay);
    window.show();
  }
  HomeScreenState& state() const { return *home->state(); }
  // Null when the current route is another page, which is how a test can tell whether a click
  // opened the search.
  HomeSearchPage* searchPage() const { return qobject_cast<HomeSearchPage*>(navigator->currentPage()); }
  // Parent of the navigator and the overlay, which it deletes. Members are destroyed in reverse
  // order, so the recorder goes first and no longer watches the overlay while the window takes its
  // children down.
  QWidget window;
  Navigator* navigator;
  OverlayLayer* overlay;
  HomeScreen* home;
  std::unique_ptr<ToastRecorder> toasts;
};

// The process-wide preference store over a temporary file while it lives (declared before the home, so that it
// outlives it): nothing of these tests reaches the user's own store or another test process's.
struct ScopedPreferences {
  // Members are initialised before this body runs, so the directory exists although it is declared
  // further down.
  ScopedPreferences() { PreferenceStore::setInstance(new PreferenceStore(directory.filePath(u"prefs.sqlite"_s))); }
  // Runs before the directory member is destroyed, so the store is withdrawn while its file is
  // still there.
  ~ScopedPreferences() { PreferenceStore::setInstance(nullptr); }
  QTemporaryDir directory;
};

// The source is part of what the contact search looks at: contactsScope finds the agent Scout by
// typing "hermes".
AgentConfig agent(const QString& id, const QString& name, const QString& source, bool agentFriend) {
  AgentConfig::Init init;
  init.id = id;
  init.name = name;
  init.source = source;
  init.isAgentFriend = agentFriend;
  return AgentConfig(init);
}

Friend friendContact(const QString& id, const QString& name, const QString& remark) {
  Friend::Init init;
  init.id = id;
  init.name = name;
  init.remark = remark;
  init.account = name + u"@example.com"_s;
  return Friend(init);
}

// The content is the same for each message, so the expected subtitles differ only in the name
// before the colon. A missing name (nullopt) and a blank one stay distinct, because the subtitle
// rules have to cope with both.
DmMessage messageOf(std::optional<QString> displayName, std::optional<QString> remark, const QString& senderType) {
  DmMessage::Fields f;
  f.displayName = displayName;
  f.remark = remark;
  f.senderType = senderType;
  f.content = u"周末见"_s;
  return DmMessage(f);
}

// Hands out the snapshot a test assembled by hand, with searching switched on. The snapshot has to
// be assigned before the binding is asked to search.
class SnapshotSearchSource final : public ChatLocalSearchSource {
 public:
  FriendDmSnapshot currentSnapshot() const override { return snapshot; }
  bool isSearchEnabled() const override { return true; }
  FriendDmSnapshot snapshot;
};

}  // namespace

// QtTest runs the private slots as cases, and a slot whose name ends in _data supplies the rows
// for the slot without that ending. The cases share one process, so whatever they change
// process-wide, such as the preference store or the theme, has to be put back.
class HomeSearchPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The submitted text goes to the front as it was typed, an older entry that differs only in
  // letter case is dropped, and the list ends after eight entries.
  void recentAfterSubmit_data() {
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first") << QStringList{} << u"a"_s << QStringList{u"a"_s};
    // "Hello" and "hELLO" count as the same query, so the list stays at three entries and takes
    // over the new spelling.
    QTest::newRow("other case replaces and moves to front")
        << QStringList{u"x"_s, u"Hello"_s, u"y"_s} << u"hELLO"_s << QStringList{u"hELLO"_s, u"x"_s, u"y"_s};
    // The list runs newest first, so in q1 to q8 the oldest is q8. Submitting "new" leaves "new",
    // q1, ..., q7: the first seven are kept and q8 falls off the end.
    QStringList eight;
    for (int i = 1; i <= 8; ++i) eight << u"q%1"_s.arg(i);
    QStringList afterNinth{u"new"_s};
    afterNinth << eight.mid(0, 7);
    QTest::newRow("ninth drops the oldest") << eight << u"new"_s << afterNinth;
  }

  void recentAfterSubmit() {
    QFETCH(QStringList, recent);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QCOMPARE(HomeSearchPage::recentAfterSubmit(query, recent), expected);
  }

  // Saving trims the entries, drops blank ones and keeps the first four of what remains. The order
  // of these steps matters: cutting the eight inputs to four first would leave only "six" and
  // "five", since two of the first four are blank.
  void recentStoreKeepsFour() {
    QTemporaryDir directory;
    PreferenceStore preferences(directory.filePath(u"p.sqlite"_s));
    HomeSearchRecentStore store(&preferences, u"u-1"_s);
    // The key is a fixed name, a dot and the account id. Lists already on disk are found by
    // exactly this text, so changing it would make them disappear for the user.
    QCOMPARE(store.key(), u"home_search_recent_queries.u-1"_s);
    // A key that was never written reads as an empty list, not as a failure.
    QCOMPARE(runTask(store.read()), QStringList());
    runTask(store.save({u" six "_s, u""_s, u"five"_s, u"  "_s, u"four"_s, u"three"_s, u"two"_s, u"one"_s}));
    // Asks the preference store itself, which shows that the cleaning happens on saving and not
    // just on reading.
    QCOMPARE(preferences.getStringList(store.key()), QStringList({u"six"_s, u"five"_s, u"four"_s, u"three"_s}));
    QCOMPARE(runTask(store.read()), QStringList({u"six"_s, u"five"_s, u"four"_s, u"three"_s}));
    runTask(store.clear());
    // Clearing removes the key instead of storing an empty list under it.
    QVERIFY(!preferences.containsKey(store.key()));
    // A stored value of another kind makes the read fail (the page then keeps an empty list).
    runTask(preferences.setString(store.key(), u"oops"_s));
    bool failed = false;
    // The failure leaves the task as an exception, so a caller of read() has to be ready to catch
    // it.
    try {
      runTask(store.read());
    } catch (const std::exception&) {
      failed = true;
    }
    QVERIFY(failed);
  }

  // Each account keeps its own list; signing in as another account removes the others' (and the old shared one).
  void recentQueriesBelongToTheAccount() {
    QTemporaryDir directory;
    PreferenceStore preferences(directory.filePath(u"p.sqlite"_s));
    HomeSearchRecentStore first(&preferences, u"u-1"_s);
    HomeSearchRecentStore second(&preferences, u"u-2"_s);
    runTask(first.save({u"周末"_s}));
    runTask(second.save({u"项目"_s}));
    // The list under the bare key has no account in it, so it cannot be assigned to anyone and
    // goes with the other accounts' lists.
    runTask(preferences.setStringList(HomeSearchRecentStore::kKey, {u"旧的"_s}));
    // Begins like the account keys but has an underscore where they have the dot. A removal that
    // matched on the common beginning alone would delete this unrelated setting too.
    runTask(preferences.setString(u"home_search_recent_queries_other"_s, u"kept"_s));
    QCOMPARE(runTask(first.read()), QStringList{u"周末"_s});
    QCOMPARE(runTask(second.read()), QStringList{u"项目"_s});
    // Names the account to keep; no list of accounts is passed in, so the others have to be found
    // from the stored keys.
    runTask(HomeSearchRecentStore::removeOtherAccounts(&preferences, u"u-2"_s));
    QCOMPARE(runTask(first.read()), QStringList());
    QCOMPARE(runTask(second.read()), QStringList{u"项目"_s});
    QVERIFY(!preferences.containsKey(HomeSearchRecentStore::kKey));
    QVERIFY(preferences.containsKey(u"home_search_recent_queries_other"_s));
  }

  // Six submitted queries: the page shows all six, newest first; reopened, the last four.
  void reopenedPageShowsTheLastFour() {
    ScopedPreferences scopedPreferences;
    HomeFixture fixture;
    RoutedHome shown(fixture);
    QVERIFY(fixture.waitForRows(shown.state()));
    // The page gets the fixture's store, so the checks below look there and not in the
    // process-wide store.
    auto* page = new HomeSearchPage(shown.home, HomeSearchScope::conversations, fixture.preferences.get());
    shown.navigator->pushPage(page);
    // Lets the events queued by opening the page run before the first query is submitted.
    QCoreApplication::processEvents();
    for (int i = 1; i <= 6; ++i) page->submitSearch(u"q%1"_s.arg(i));
    // In memory the page follows the limit of eight, so six queries all stay. The store's limit of
    // four shows only in a page that reads the list back.
    QCOMPARE(page->recentQueries(), (QStringList{u"q6"_s, u"q5"_s, u"q4"_s, u"q3"_s, u"q2"_s, u"q1"_s}));
    const QString key = HomeSearchRecentStore::keyFor(shown.state().user().id);
    // Saving runs in the background. The size alone would not do: it is already four after q4, so
    // the front entry has to be q6 before the last save is known to be through.
    QVERIFY(waitUntil([&] {
      return fixture.preferences->getStringList(key).value_or(QStringList()).size() == 4 &&
             fixture.preferences->getStringList(key)->first() == u"q6"_s;
    }));
    shown.navigator->pop();
    // The pointer is reused for a second page, since the first one was given up by the pop.
    page = new HomeSearchPage(shown.home, HomeSearchScope::conversations, fixture.preferences.get());
    shown.navigator->pushPage(page);
    // The stored list is read in the background as well, so a new page starts out empty for a
    // moment.
    QVERIFY(waitUntil([&] { return !page->recentQueries().isEmpty(); }));
    QCOMPARE(page->recentQueries(), (QStringList{u"q6"_s, u"q5"_s, u"q4"_s, u"q3"_s}));
  }

  // Results that change other than by rows added at the end update the rows in place: the list is not reset.
  void changingResultsKeepTheList() {
    ScopedPreferences scopedPreferences;
    HomeFixture fixture;
    RoutedHome shown(fixture);
    QVERIFY(fixture.waitForRows(shown.state()));
    shown.state().projection().setContacts(
        HomeContacts(profileOf(u"me"_s),
                     {friendContact(u"u1"_s, u"Robert"_s, {}), friendContact(u"u2"_s, u"Carol"_s, {}),
                      friendContact(u"u3"_s, u"Bo"_s, {})},
                     {}, {}));
    auto* page = new HomeSearchPage(shown.home, HomeSearchScope::contacts, fixture.preferences.get());
    shown.navigator->pushPage(page);
    QLineEdit* field = page->header()->field();
    // The letter o occurs in Robert, Carol and Bo, so the first search fills three rows.
    field->insert(u"o"_s);
    QCOMPARE(page->resultList()->model()->rowCount(), 3);
    // The spies start after the first results are in, so they count only the step from three rows
    // to two.
    QSignalSpy resets(page->resultList()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(page->resultList()->model(), &QAbstractItemModel::rowsRemoved);
    field->setText(u"b"_s);  // Carol, in the middle, no longer matches
    QCOMPARE(page->resultList()->model()->rowCount(), 2);
    QCOMPARE(page->resultList()->model()->index(1, 0).data(LocalSearchResultModel::TitleRole).toString(), u"Bo"_s);
    // A model reset would make the view forget its selection and current row, which a user would
    // notice while still typing.
    QCOMPARE(resets.count(), 0);
    // One removal, for Carol's row; Robert and Bo keep theirs, and Bo moves up to row 1.
    QCOMPARE(removals.count(), 1);
  }

  // A message hit of a group shows the sender and the content and opens with that message highlighted; a title hit
  // shows the preview and opens without a highlight.
  void groupHitsOpenTheirConversation() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {FakeChatConversations::conversation(u"g1"_s, u"group"_s, u"项目群"_s),
         FakeChatConversations::conversation(u"g2"_s, u"group"_s, u"周末徒步小分队"_s)});
    // This case needs the home's state but no widgets, because the binding reports a tap through a
    // callback.
    std::unique_ptr<HomeScreenState> home = fixture.startHome(u"T1"_s);
    QVERIFY(waitUntil([&] { return home->conversations().size() == 2; }));
    auto source = std::make_shared<SnapshotSearchSource>();
    FriendDmSnapshot::Fields fields;
    // The query is "周末". g2 has it in its title; g1 has it neither in the title nor in the
    // preview, so g1 can only be found through its message.
    for (const auto& [id, title, preview] :
         {std::tuple{u"g1"_s, u"项目群"_s, u"好的"_s}, std::tuple{u"g2"_s, u"周末徒步小分队"_s, u"出发"_s}}) {
      DmConversationSummary::Fields summary;
      summary.conversationId = id;
      summary.type = u"group"_s;
      summary.title = title;
      summary.lastMessagePreview = preview;
      fields.conversations.append(DmConversationSummary(summary));
    }
    DmMessage::Fields message;
    message.conversationId = u"g1"_s;
    message.messageId = u"m-7"_s;
    message.clientMessageId = u"c-7"_s;
    message.senderType = u"user"_s;
    // Both names are set so that the subtitle shows which one wins: the remark does.
    message.displayName = u"张三"_s;
    message.remark = u"老张"_s;
    message.content = u"周末开会"_s;
    message.contentType = u"text"_s;
    message.status = u"sent"_s;
    fields.messagesByConversation.insert(u"g1"_s, {DmMessage(message)});
    source->snapshot = FriendDmSnapshot(fields);
    QList<std::pair<QString, std::optional<QString>>> opened;
    // The callback takes the place of opening a conversation and notes the remote id together with
    // the message to highlight. The binding is declared after the home it points to and is
    // therefore destroyed before it.
    HomeConversationSearchBinding binding(home.get(), source, {},
                                          [&](std::shared_ptr<Conversation> row, std::optional<QString> highlight) {
                                            opened.append({row->remoteConversationId.value_or(QString()), highlight});
                                          });
    // The results are read right after this call without waiting, so the search has to be finished
    // when submit returns.
    binding.submit(u"周末"_s);
    const QList<HomeSearchResult> results = binding.results();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).title, u"项目群"_s);
    QCOMPARE(results.at(0).subtitle, u"老张: 周末开会"_s);
    QCOMPARE(results.at(1).subtitle, u"出发"_s);
    // A list needs distinct keys to tell two hits apart when the results change.
    QVERIFY(results.at(0).key != results.at(1).key);
    results.at(0).onTap();
    results.at(1).onTap();
    QCOMPARE(opened.size(), 2);
    // The highlight is the message id m-7, not the client message id c-7 that the same message
    // carries.
    QCOMPARE(opened.at(0), (std::pair<QString, std::optional<QString>>{u"g1"_s, u"m-7"_s}));
    QCOMPARE(opened.at(1), (std::pair<QString, std::optional<QString>>{u"g2"_s, std::nullopt}));
  }

  // The name before the colon is looked for in this order: remark, display name, then a general
  // word chosen by the sender type. A blank name counts as missing and the chosen one is trimmed.
  // A null string in a row means that the field is absent.
  void messageSubtitles_data() {
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("senderType");
    QTest::addColumn<QString>("expected");
    QTest::newRow("remark first") << u"张三"_s << u" 老张 "_s << u"user"_s << u"老张: 周末见"_s;
    QTest::newRow("display name") << u" 张三 "_s << QString() << u"user"_s << u"张三: 周末见"_s;
    // The sender type is compared after trimming and in any letter case, so " AGENT " still
    // selects the word for an agent.
    QTest::newRow("agent without names") << QString() << QString() << u" AGENT "_s << u"智能体: 周末见"_s;
    // The display name is present but blank, and the search for a name has to go on past it.
    QTest::newRow("user without names") << u"  "_s << QString() << u"user"_s << u"用户: 周末见"_s;
  }

  void messageSubtitles() {
    QFETCH(QString, displayName);
    QFETCH(QString, remark);
    QFETCH(QString, senderType);
    QFETCH(QString, expected);
    // isNull() separates QString() from blank text: the null rows become nullopt, while the two
    // spaces are passed on as a name that is there but unusable.
    const DmMessage message = messageOf(displayName.isNull() ? std::nullopt : std::optional(displayName),
                                        remark.isNull() ? std::nullopt : std::optional(remark), senderType);
    QCOMPARE(HomeConversationSearchBinding::messageSubtitle(message), expected);
  }

  // Follows the path of a user: click the entry on the tab, type, press Return, tap the hit and
  // arrive in the conversation.
  void conversationSearchFromTheTab() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {FakeChatConversations::conversation(u"c1"_s, u"group"_s, u"项目群"_s),
         FakeChatConversations::conversation(u"c2"_s, u"group"_s, u"周末徒步小分队"_s)});
    // The page opened from the tab is not handed a store by the test and uses the process-wide
    // one, so that has to be in place before the home exists. The inner block below makes sure the
    // home ends before the store does.
    PreferenceStore::setInstance(new PreferenceStore(fixture.directory.filePath(u"search.sqlite"_s)));
    {
      RoutedHome shown(fixture);
      QVERIFY(waitUntil([&] { return shown.state().conversations().size() == 2; }));
      auto* entry = shown.home->conversationsTab()->findChild<V4SearchBox*>(u"conversationSearchEntry"_s);
      QVERIFY(entry);
      QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
      QVERIFY(shown.searchPage());
      HomeSearchPage* page = shown.searchPage();
      QVERIFY(page->binding());
      // The page is the current route right after the click but may become visible only later, so
      // wait before working with its field.
      QVERIFY(waitUntil([&] { return page->isVisible(); }));
      QLineEdit* field = page->header()->field();
      // Only spaces: the recent section, not a result list.
      field->insert(u"   "_s);
      QVERIFY(page->currentResults().isEmpty());
      // findChild returns the first stacked widget it finds in the page. Adding another one to the
      // page could make this check look at the wrong stack.
      QCOMPARE(page->findChild<QStackedWidget*>()->currentIndex(), 0);
      field->clear();
      field->insert(u"周末"_s);
      // Of the two groups only c2 has the query in its title.
      QCOMPARE(page->currentResults().size(), 1);
      QCOMPARE(page->currentResults().first().title, u"周末徒步小分队"_s);
      // Typing alone keeps the recent list; the search action adds the query.
      QVERIFY(page->recentQueries().isEmpty());
      QTest::keyClick(field, Qt::Key_Return);
      QCOMPARE(page->recentQueries(), QStringList{u"周末"_s});
      // Tapping the hit closes the page and opens the conversation.
      LocalSearchResultList* list = page->resultList();
      // Item views receive mouse events on their viewport, and visualRect gives the row's place in
      // that viewport's coordinates.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
      // A depth of 1 means that just the home is left on the route stack.
      QCOMPARE(shown.navigator->depth(), 1);
      QString openedId;
      // The selection holds the row's own id and not the remote id, so "c2" has to be mapped to
      // its row before comparing.
      for (const auto& row : shown.state().conversations()) {
        if (row->remoteConversationId == u"c2"_s) openedId = row->id;
      }
      QCOMPARE(shown.state().selectedConversationId(), openedId);
      // The page saved its recent queries in the process-wide store.
      const QString key = HomeSearchRecentStore::keyFor(shown.state().user().id);
      QVERIFY(waitUntil([&] { return PreferenceStore::instance().containsKey(key); }));
      QCOMPARE(PreferenceStore::instance().getStringList(key), QStringList{u"周末"_s});
    }
    // The home is gone: the process-wide store can go too.
    PreferenceStore::setInstance(nullptr);
  }

  void contactsScope() {
    ScopedPreferences scopedPreferences;
    HomeFixture fixture;
    RoutedHome shown(fixture);
    QVERIFY(fixture.waitForRows(shown.state()));
    // The contacts are the user, the friends, the own agents and the agent friends, in this order.
    // For "bob" Robert matches through his remark and Bobcat through its name, while Scout does
    // not match at all.
    shown.state().projection().setContacts(HomeContacts(
        profileOf(u"me"_s),
        {friendContact(u"u1"_s, u"Robert"_s, u"bob 同学"_s), friendContact(u"u2"_s, u"Carol"_s, {})},
        {agent(u"a1"_s, u"Bobcat"_s, u"Codex"_s, false)}, {agent(u"a2"_s, u"Scout"_s, u"Hermes"_s, true)}));
    auto* page = new HomeSearchPage(shown.home, HomeSearchScope::contacts, fixture.preferences.get());
    shown.navigator->pushPage(page);
    // The binding belongs to the conversations scope; searching contacts works without one.
    QVERIFY(!page->binding());
    // The scope line stands under the empty field only; it gives way to a typed query and comes back when cleared.
    auto* scopeLine = page->findChild<QWidget*>(u"homeSearchScopeRow"_s);
    // isHidden() asks for the line's own setting, so the check does not depend on the page already
    // being on screen.
    QVERIFY(scopeLine && !scopeLine->isHidden());
    page->header()->field()->insert(u"BOB"_s);
    QVERIFY(scopeLine->isHidden());
    // Agents first, then friends; the remark matches in any letter case.
    QCOMPARE(page->currentResults().size(), 2);
    QCOMPARE(page->currentResults().at(0).title, u"Bobcat"_s);
    // The remark replaces the name "Robert" as the title, and the second line comes from the
    // account.
    QCOMPARE(page->currentResults().at(1).title, u"bob 同学"_s);
    QCOMPARE(page->currentResults().at(1).subtitle, u"Robert@example.com"_s);
    // Calling onTap directly needs no click position. The profile is pushed over the search page,
    // so the pop below returns to the same search.
    page->currentResults().at(1).onTap();
    QCOMPARE(shown.navigator->currentPage()->objectName(), u"friendProfilePage"_s);
    shown.navigator->pop();
    // Nothing in Scout's name matches here; the hit comes from its source "Hermes", again in any
    // letter case.
    page->header()->field()->setText(u"hermes"_s);
    QCOMPARE(page->currentResults().size(), 1);
    page->currentResults().at(0).onTap();
    // Scout is an agent friend and therefore opens the page for agent friends.
    QCOMPARE(shown.navigator->currentPage()->objectName(), u"agentFriendProfilePage"_s);
    shown.navigator->pop();
    page->header()->field()->clear();
    QVERIFY(!scopeLine->isHidden());
  }

  // The two widths lie on either side of the limit: below 900 px the profile is a route of its
  // own, from 900 px on it floats above the home.
  void senderProfileRoutes_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("floating");
    QTest::newRow("899 px: a page") << 899 << false;
    QTest::newRow("900 px: floating") << 900 << true;
  }

  // Takes adding a friend through to the end in both forms: open the stranger's profile, press the
  // button, see the toast and the request, and wait for the profile to close.
  void senderProfileRoutes() {
    ScopedPreferences scopedPreferences;
    QFETCH(int, width);
    QFETCH(bool, floating);
    HomeFixture fixture;
    FakeFriendsServer friends(&fixture.backend, u"me"_s);
    // Makes the stranger known to the fake server under the same id that the request will name.
    friends.addUser({u"u-x"_s, u"陌生人"_s, u"陌生人"_s, u"x@example.com"_s, {}, {}});
    RoutedHome shown(fixture, QSize(width, 700));
    QVERIFY(fixture.waitForRows(shown.state()));
    auto conversation = std::make_shared<Conversation>(u"friend-u-x"_s, ConversationKind::friend_);
    ChatSenderProfile stranger;
    stranger.kind = ChatSenderProfileKind::user;
    stranger.id = u"u-x"_s;
    stranger.name = u"陌生人"_s;
    // The action decides what the primary button offers; addFriend gives it the text checked
    // below.
    stranger.action = ChatSenderProfileAction::addFriend;
    runTask(ChatSenderProfileRoutes::openChatSenderProfile(shown.home, shown.home->state(), conversation, stranger,
                                                           QRectF(600, 300, 40, 40)));
    // Searching from the window finds the page in both forms, inside a dialog or as a route.
    ChatSenderProfilePage* page = shown.window.findChild<ChatSenderProfilePage*>();
    QVERIFY(page);
    QCOMPARE(chatProfileDialogOf(page) != nullptr, floating);
    // The floating form leaves the route stack alone, so the depth stays 1; as a page the profile
    // adds one.
    QCOMPARE(shown.navigator->depth(), floating ? 1 : 2);
    QVERIFY(page->primaryButton());
    QCOMPARE(page->primaryButton()->text(), u"添加好友"_s);
    QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
    // The toast comes after the server's answer, hence the wait. The recorder still has the text
    // if the toast has gone by then.
    QVERIFY(waitUntil([&] { return shown.toasts->messages.contains(u"好友申请已发送"_s); }));
    const QList<RecordedRequest> requests = fixture.backend.requestsTo(u"/api/v1/friend-requests"_s);
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests.first().plainText().contains("u-x"));
    // The profile closes after the request.
    QVERIFY(waitUntil([&] { return !shown.window.findChild<ChatSenderProfilePage*>(); }));
    QCOMPARE(shown.navigator->depth(), 1);
    // An unresolvable sender only toasts.
    runTask(ChatSenderProfileRoutes::openChatSenderProfile(shown.home, shown.home->state(), conversation, std::nullopt,
                                                           std::nullopt));
    // No wait here: the toast is up by the time the task has ended.
    QVERIFY(shown.toasts->messages.contains(u"资料信息不完整，请稍后重试"_s));
  }

  // An agent is recognised by its id and not by its name. A group member's agent that happens to
  // be called like the user's own must not get the actions of the own one.
  void groupAgentNamedLikeOwnAgentStaysAStranger() {
    ScopedPreferences scopedPreferences;
    HomeFixture fixture;
    RoutedHome shown(fixture, QSize(800, 700));
    QVERIFY(fixture.waitForRows(shown.state()));
    shown.state().projection().setContacts(
        HomeContacts(profileOf(u"me"_s), {}, {agent(u"a-own"_s, u"Helper"_s, u"Codex"_s, false)}, {}));
    ChatSenderProfileRequest request;
    request.senderType = u"agent"_s;
    request.senderName = u"Helper"_s;
    // Same display name as the user's agent but another id, "a-other" against "a-own"; the id is
    // what has to decide.
    JsonObject inner;
    inner.insert(u"id"_s, JsonValue(u"a-other"_s));
    inner.insert(u"display_name"_s, JsonValue(u"Helper"_s));
    JsonObject metadata;
    metadata.insert(u"agent"_s, JsonValue(inner));
    request.metadata = metadata;
    std::optional<ChatSenderProfile> profile = ChatSenderProfileRoutes::resolveForHome(shown.state(), request);
    // The sender still resolves to a profile that can be shown; it just offers nothing to do.
    QVERIFY(profile);
    QCOMPARE(int(profile->action), int(ChatSenderProfileAction::viewOnly));
    QVERIFY(!profile->agent);
    // In a direct conversation it opens the read-only sender page, without "发送私聊".
    auto conversation = std::make_shared<Conversation>(u"agent-x"_s, ConversationKind::agentPrivate);
    // targetFor only tells where a profile would open, so the choice can be checked before the
    // page is really opened.
    QCOMPARE(int(ChatSenderProfileRoutes::targetFor(*profile, conversation->kind, u"r1"_s, false)),
             int(ChatSenderProfileTarget::senderPage));
    runTask(ChatSenderProfileRoutes::openChatSenderProfile(shown.home, shown.home->state(), conversation, profile,
                                                           std::nullopt));
    ChatSenderProfilePage* page = shown.window.findChild<ChatSenderProfilePage*>();
    QVERIFY(page);
    // viewOnly leaves the page without a primary button, whereas addFriend in the case above puts
    // one there.
    QVERIFY(!page->primaryButton());
    // The same id as the user's agent is that agent.
    inner.insert(u"id"_s, JsonValue(u"a-own"_s));
    metadata.insert(u"agent"_s, JsonValue(inner));
    request.metadata = metadata;
    profile = ChatSenderProfileRoutes::resolveForHome(shown.state(), request);
    // With the matching id the same request now leads to the chat with the user's agent and to the
    // own agent's profile.
    QCOMPARE(int(profile->action), int(ChatSenderProfileAction::openAgentChat));
    QCOMPARE(int(ChatSenderProfileRoutes::targetFor(*profile, conversation->kind, u"r1"_s, true)),
             int(ChatSenderProfileTarget::ownAgentProfile));
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR to write them.
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    // QSKIP leaves the function at once, so a run without the variable writes no files and leaves
    // the theme alone.
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    for (const bool dark : {false, true}) {
      // Set before the home is built, so its widgets are created under the theme they are pictured
      // in.
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      ScopedPreferences scopedPreferences;
      HomeFixture fixture;
      fixture.conversations.setConversations(
          {FakeChatConversations::conversation(u"c1"_s, u"group"_s, u"周末徒步小分队"_s),
           FakeChatConversations::conversation(u"c2"_s, u"group"_s,
                                               u"周末读书会（一个名字很长很长的群聊用来看省略）"_s)});
      RoutedHome shown(fixture, QSize(1000, 700));
      QVERIFY(fixture.waitForRows(shown.state()));
      // Written before the page opens, because the page reads the stored list then. Four entries
      // are as many as a store keeps, and the wait below counts on all four.
      runTask(
          fixture.preferences->setStringList(HomeSearchRecentStore::keyFor(shown.state().user().id),
                                             {u"周末"_s, u"项目进度"_s, u"一个很长很长很长很长的搜索词"_s, u"bob"_s}));
      // Waits a moment so pending layout and painting can settle, then renders the window at two
      // densities. At ratio 2 the 1000 x 700 window becomes a picture of 2000 x 1400 pixels with
      // the same layout. A file is named like "home_search_recent_dark_dpr2.png".
      const auto save = [&](const QString& name) {
        QTest::qWait(80);
        for (const int dpr : {1, 2}) {
          QPixmap picture(shown.window.size() * dpr);
          picture.setDevicePixelRatio(dpr);
          shown.window.render(&picture);
          picture.save(u"%1/%2_%3_dpr%4.png"_s.arg(out, name, dark ? u"dark"_s : u"light"_s).arg(dpr));
        }
      };
      auto* page = new HomeSearchPage(shown.home, HomeSearchScope::conversations, fixture.preferences.get());
      shown.navigator->pushPage(page);
      QVERIFY(waitUntil([&] { return page->recentQueries().size() == 4; }));
      save(u"home_search_recent"_s);
      page->header()->field()->insert(u"周末"_s);
      save(u"home_search_results"_s);
      // Back to the home, so that the profile pictures show it behind the dialog and not the
      // search.
      shown.navigator->pop();
      ChatSenderProfile stranger;
      stranger.id = u"u-x"_s;
      stranger.name = u"陌生人"_s;
      stranger.subtitle = u"x@example.com"_s;
      stranger.action = ChatSenderProfileAction::addFriend;
      auto conversation = std::make_shared<Conversation>(u"friend-u-x"_s, ConversationKind::friend_);
      // The window is 1000 px wide, so this route gives the floating form.
      runTask(ChatSenderProfileRoutes::openChatSenderProfile(shown.home, shown.home->state(), conversation, stranger,
                                                             QRectF(700, 200, 42, 42)));
      save(u"sender_profile_dialog"_s);
      closeChatProfileSurface(shown.window.findChild<ChatSenderProfilePage*>());
      // Gives the closed dialog time to go before the next one is opened and pictured.
      QTest::qWait(20);
      ChatSenderProfile departedAgent;
      departedAgent.kind = ChatSenderProfileKind::agent;
      departedAgent.name = u"Scout"_s;
      departedAgent.source = u"Hermes"_s;
      showChatProfileDialog(shown.home, new ChatDepartedSenderProfilePage(departedAgent), QRectF(200, 200, 42, 42));
      save(u"sender_profile_departed"_s);
      ChatSenderProfile agentContact = departedAgent;
      agentContact.action = ChatSenderProfileAction::openAgentChat;
      // Pushes the page form directly; at this width the route used above would pick the floating
      // one.
      pushChatProfilePage(shown.home, new ChatSenderProfilePage(agentContact, {}));
      save(u"sender_profile_agent_page"_s);
    }
    // The theme is process-wide, so the light one is put back for whatever runs next.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

// QTEST_MAIN supplies the application object the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(HomeSearchPageTest)
#include "tst_home_search_page.moc"
