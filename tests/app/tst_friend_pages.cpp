/*
 * Tests the pages for adding a friend and for a friend's profile, and the dialog that asks for a
 * note with an access request, against a fake server. FriendsHome fills the server, starts the
 * home state and has to be ready() before a page is built on it. The page's coroutines are then
 * run to their end with runTask, or left running with runDetached while a gate holds the answer
 * back, so that the state in between can be checked. Results are read from the page, its toasts,
 * the home's friends and conversations, and the requests the server recorded.
 */
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/src/home/add_friend_page.h"
#include "app/src/home/friend_profile_page.h"
#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "async_gate.h"
#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/agents/presentation/widgets/agent_access_request_dialog.h"
#include "home_test_fixture.h"
#include "shared/widgets/inline_notice.h"
#include "shared/widgets/overlay_layer.h"

// Test tables keep their cells in QVariant, so the types used as columns have to be declared as
// meta types, outside any namespace.
Q_DECLARE_METATYPE(tovan::SearchResultDto)
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace tovan;
using namespace tovan::testing;
using namespace home_test;

namespace {

// A signed-in "me" (me@t.test) with one friend (周以安, by contact ya@t.test) and two strangers.
struct FriendsHome {
  // The fake server is filled before start(), because the home loads its friends and conversations
  // from it.
  FriendsHome() {
    fixture.friends.addUser({QStringLiteral("me"), QStringLiteral("爱丽丝"), {}, QStringLiteral("me@t.test"), {}, {}});
    fixture.friends.addUser(
        {QStringLiteral("u2"), QStringLiteral("周以安"), QStringLiteral("以安"), QStringLiteral("ya@t.test"), {}, {}});
    fixture.friends.addUser(
        {QStringLiteral("u3"), QStringLiteral("陈一舟"), {}, {}, QStringLiteral("13800000003"), {}});
    fixture.friends.addUser({QStringLiteral("u4"), QStringLiteral("宋以雨"), {}, QStringLiteral("ty@t.test"), {}, {}});
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    fixture.conversations.setConversations(
        {FakeChatConversations::conversation(QStringLiteral("c1"), QStringLiteral("group"), QStringLiteral("项目群")),
         FakeChatConversations::conversation(QStringLiteral("conv-u2"), QStringLiteral("dm"),
                                             QStringLiteral("周以安"))});
    HomeScreenInputs inputs = fixture.inputs(QStringLiteral("T1"));
    // The contact by which the user is recognised in a search result that carries another id.
    inputs.profile.account = QStringLiteral("me@t.test");
    home = std::make_unique<HomeScreenState>(inputs, fixture.services());
    home->start();
  }
  HomeServerState& state() { return home->serverState(); }
  // Loading goes on after the constructor, so a test calls this first. Both conditions count: the
  // friend may already be known while the rest is still loading.
  bool ready() {
    return waitUntil([&] { return state().friendByUserId(QStringLiteral("u2")) && !state().isLoadingServerState(); });
  }
  HomeFixture fixture;
  // Declared after the fixture and so destroyed before it, as the state was given the fixture's
  // services.
  std::unique_ptr<HomeScreenState> home;
};

SearchResultDto resultOf(const QString& id, std::optional<QString> email, bool isFriend = false) {
  SearchResultDto result;
  result.id = id;
  result.displayName = id;
  result.email = std::move(email);
  result.isFriend = isFriend;
  return result;
}

}  // namespace

class TestFriendPages : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The rows vary one thing at a time, id, mark or contact, to show that each is enough by itself.
  // The user is not a friend of their own, so the two self rows expect false for the friend.
  void searchResultTests_data() {
    QTest::addColumn<SearchResultDto>("result");
    QTest::addColumn<bool>("isFriend");
    QTest::addColumn<bool>("isSelf");
    QTest::newRow("stranger") << resultOf(QStringLiteral("u4"), QStringLiteral("ty@t.test")) << false << false;
    // u9 is not among the loaded friends, so the mark in the result is what decides.
    QTest::newRow("marked friend") << resultOf(QStringLiteral("u9"), {}, true) << true << false;
    // The id is unknown and the result is not marked, which leaves the contact. The blanks around
    // it must not prevent the match.
    QTest::newRow("friend by contact, not marked")
        << resultOf(QStringLiteral("x"), QStringLiteral(" ya@t.test ")) << true << false;
    QTest::newRow("self by id") << resultOf(QStringLiteral("me"), {}) << false << true;
    QTest::newRow("self by contact") << resultOf(QStringLiteral("other"), QStringLiteral("me@t.test")) << false << true;
  }
  void searchResultTests() {
    QFETCH(SearchResultDto, result);
    QFETCH(bool, isFriend);
    QFETCH(bool, isSelf);
    FriendsHome shown;
    QVERIFY(shown.ready());
    const HomeContactsActions& actions = shown.state().contactsActions();
    QCOMPARE(actions.isExistingFriendSearchResult(result), isFriend);
    QCOMPARE(actions.isCurrentUserSearchResult(result), isSelf);
  }

  // Blanks cannot be searched; a search lists the results, the user without a button and "不能添加自己"; typing
  // again hides them until the next search.
  void searchShowsTilesByRelation() {
    FriendsHome shown;
    QVERIFY(shown.ready());
    AddFriendPage page(shown.home.get());
    page.searchField()->setText(QStringLiteral("   "));
    QVERIFY(!page.canSearch());
    // Called past the disabled state, search() itself has to refuse a blank text too.
    runTask(page.search());
    QVERIFY(!page.hasSearched());

    // Found in the names of u2, a friend, and u4, a stranger, but not in that of u3, so one search
    // gives both kinds of tile.
    page.searchField()->setText(QStringLiteral("以"));
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("addFriendSearchLine")));
    runTask(page.search());
    QCOMPARE(page.results().size(), 2);  // the server leaves out the user itself
    QCOMPARE(page.buttonFor(QStringLiteral("u2"))->text(), QStringLiteral("已是好友"));
    QVERIFY(!page.buttonFor(QStringLiteral("u2"))->isEnabled());
    QCOMPARE(page.buttonFor(QStringLiteral("u4"))->text(), QStringLiteral("发送申请"));

    page.searchField()->setText(QStringLiteral("13800000003"));
    // buttonFor() answers null for a user without a tile, which is how the hidden results are
    // noticed here.
    QVERIFY(!page.hasSearched() && !page.buttonFor(QStringLiteral("u4")));
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("addFriendSearchLine")));

    // The server answers the user too (another account of the same contact): no button and the notice.
    QJsonObject self{{QStringLiteral("id"), QStringLiteral("me2")},
                     {QStringLiteral("display_name"), QStringLiteral("我")},
                     {QStringLiteral("email"), QStringLiteral("me@t.test")},
                     {QStringLiteral("is_friend"), false}};
    // Takes the place of the fake's own search for one request. The id me2 is not the user's, so
    // it has to be the contact that marks this result as the user.
    shown.fixture.backend.scriptOnce(
        "GET", QStringLiteral("/api/v1/users/search"),
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray{self}}}));
    runTask(page.search());
    QCOMPARE(page.results().size(), 1);
    QVERIFY(!page.buttonFor(QStringLiteral("me2")));
    QVERIFY(page.findChild<InlineNotice*>(QStringLiteral("addFriendSelfNotice")));
  }

  // While a request is sent every button is disabled and only its tile says "发送中..."; success closes the page and
  // the home toasts; a refusal is toasted and the page stays with its buttons enabled.
  void sendingARequest() {
    FriendsHome shown;
    QVERIFY(shown.ready());
    int closed = 0;
    AddFriendPage page(shown.home.get(), [&closed] { ++closed; });
    // Two spies, because the toast's place depends on the outcome: a refusal shows on the page,
    // which stays, and a success on the home, as the page closes.
    QSignalSpy pageToasts(&page, &AddFriendPage::toastShown);
    QSignalSpy homeToasts(shown.home.get(), &HomeScreenState::toastRequested);
    page.searchField()->setText(QStringLiteral("一"));
    // Together with u3 this gives two strangers for the same search, which is needed to see that
    // sending to one disables the button of the other as well.
    shown.fixture.friends.addUser({QStringLiteral("u5"), QStringLiteral("一号"), {}, {}, {}, {}});
    runTask(page.search());
    QVERIFY(page.buttonFor(QStringLiteral("u5")) && page.buttonFor(QStringLiteral("u3")));

    // A refusal with code 2002 in the envelope; the message that comes with it is toasted as it
    // is.
    shown.fixture.backend.scriptOnce(
        "POST", QStringLiteral("/api/v1/friend-requests"),
        ScriptedResponse::envelope(QJsonValue::Null, 2002, QStringLiteral("对方已是你的好友")));
    runTask(page.sendRequest(QStringLiteral("u3")));
    QCOMPARE(pageToasts.takeFirst().first().toString(), QStringLiteral("对方已是你的好友"));
    QCOMPARE(closed, 0);
    QVERIFY(page.buttonFor(QStringLiteral("u3"))->isEnabled());

    // Holds the server's answer until open(), so that the page can be looked at while the request
    // is under way.
    auto gate = std::make_shared<AsyncGate>();
    QJsonObject created{{QStringLiteral("id"), QStringLiteral("fr-new")},
                        {QStringLiteral("from_user_id"), QStringLiteral("me")},
                        {QStringLiteral("to_user_id"), QStringLiteral("u3")},
                        {QStringLiteral("status"), QStringLiteral("pending")},
                        {QStringLiteral("message"), QStringLiteral("你好")},
                        {QStringLiteral("created_at"), QStringLiteral("2026-01-01T08:00:00Z")}};
    shown.fixture.backend.scriptOnce("POST", QStringLiteral("/api/v1/friend-requests"),
                                     ScriptedResponse::envelope(created).heldBy(gate));
    page.noteField()->setText(QStringLiteral("  你好  "));
    // runTask would wait for the held answer and never get to gate->open(), so the request is left
    // running. No event loop runs before the checks below: the page has to show the sending state
    // before sendRequest() first suspends.
    runDetached(page.sendRequest(QStringLiteral("u3")));
    QCOMPARE(page.buttonFor(QStringLiteral("u3"))->text(), QStringLiteral("发送中..."));
    QCOMPARE(page.buttonFor(QStringLiteral("u5"))->text(), QStringLiteral("发送申请"));
    QVERIFY(!page.buttonFor(QStringLiteral("u3"))->isEnabled() && !page.buttonFor(QStringLiteral("u5"))->isEnabled());
    gate->open();
    // Exactly one closing in all: the refused request before it must not have counted.
    QVERIFY(waitUntil([&] { return closed == 1; }));
    QCOMPARE(homeToasts.takeFirst().first().toString(), QStringLiteral("申请已发送"));
    // The refused request is in this list too, so the note is read from the last one. It was typed
    // with blanks around it and is sent without them.
    const QList<RecordedRequest> sent = shown.fixture.backend.requestsTo(QStringLiteral("/api/v1/friend-requests"));
    QCOMPARE(sent.last().json().toObject().value(QStringLiteral("message")).toString(), QStringLiteral("你好"));
  }

  // A saved remark is the name in the contacts and the conversation; a blank one falls back to the nickname.
  void savingARemark_data() {
    // The remark is kept without the blanks around it. With nothing left of it the name shown is
    // the nickname 以安, not the display name 周以安.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("remark") << QStringLiteral("  老周 ") << QStringLiteral("老周");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("以安");
  }
  void savingARemark() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    FriendsHome home;
    QVERIFY(home.ready());
    QVERIFY(home.fixture.waitForRows(*home.home));
    // Set on the server after the home has loaded its friends, so the old remark comes to the page
    // with the detail it loads itself.
    home.fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"), QStringLiteral("旧备注"));
    // A copy, which keeps the values from before the save; the friend is looked up again
    // afterwards to see the new name.
    const Friend contact = *home.state().friendByUserId(QStringLiteral("u2"));
    // Makes sure that there is a conversation with u2, whose title is checked at the end.
    home.state().contactsActions().ensureFriendConversation(contact);
    FriendProfilePage page(home.home.get(), contact, true);
    QSignalSpy toasts(&page, &FriendProfilePage::toastShown);
    QVERIFY(waitUntil([&] { return !page.isLoadingDetail(); }));
    QCOMPARE(page.displayRemark(), QStringLiteral("旧备注"));

    runTask(page.applyEditedRemark(typed));
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("备注已保存"));
    QVERIFY(!page.isRemarkEdited());
    QCOMPARE(page.displayRemark(), shown);
    // The saved name has to reach three places: the page, the friend in the home state and the
    // title of the conversation.
    QCOMPARE(home.state().friendByUserId(QStringLiteral("u2"))->displayName(), shown);
    // Looked up by the friend and not by the title, which is the very thing that changes.
    const auto current = std::find_if(home.home->conversations().cbegin(), home.home->conversations().cend(),
                                      [](const std::shared_ptr<Conversation>& r) { return r->peerId == u"u2"; });
    QVERIFY(current != home.home->conversations().cend());
    QCOMPARE((*current)->title, shown);
  }

  // A failed save keeps the unsaved remark shown; the send button stays enabled while saving.
  void aFailedSaveKeepsTheEditedRemark() {
    FriendsHome home;
    QVERIFY(home.ready());
    FriendProfilePage page(home.home.get(), *home.state().friendByUserId(QStringLiteral("u2")), true);
    QVERIFY(waitUntil([&] { return !page.isLoadingDetail(); }));
    QSignalSpy toasts(&page, &FriendProfilePage::toastShown);
    auto gate = std::make_shared<AsyncGate>();
    home.fixture.backend.scriptOnce(
        "PATCH", QStringLiteral("/api/v1/friends/u2/remark"),
        ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500).heldBy(gate));
    runDetached(page.applyEditedRemark(QStringLiteral("新名字")));
    // No event loop has run since the call, so the page has to be marked as saving before the
    // request first suspends.
    QVERIFY(page.isSaving());
    QVERIFY(page.findChild<QPushButton*>(QStringLiteral("friendProfileSendMessage"))->isEnabled());
    gate->open();
    QVERIFY(waitUntil([&] { return !page.isSaving(); }));
    // The server's own message, boom, is not shown: unlike a refused friend request, a failed save
    // has a fixed text.
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("保存备注失败，请稍后重试"));
    QVERIFY(page.isRemarkEdited());
    QCOMPARE(page.displayRemark(), QStringLiteral("新名字"));
  }

  // Deleting closes the page (the wide pane returns to the notifications) and the conversation shows as
  // unavailable.
  void deletingClosesThePage() {
    FriendsHome home;
    QVERIFY(home.ready());
    QVERIFY(home.fixture.waitForRows(*home.home));
    const Friend contact = *home.state().friendByUserId(QStringLiteral("u2"));
    // Keeps the row itself and not its id, so that the change made by the deletion can be read
    // from the same object below.
    const std::shared_ptr<Conversation> row = home.state().contactsActions().ensureFriendConversation(contact);
    int returned = 0;
    FriendProfilePage page(home.home.get(), contact, false, [&returned] { ++returned; });
    QVERIFY(waitUntil([&] { return !page.isLoadingDetail(); }));
    runTask(page.deleteFriend());
    QCOMPARE(returned, 1);
    // Still set after success: the flag is not taken back on a page that has closed.
    QVERIFY(page.isDeleting());
    QVERIFY(!home.state().friendByUserId(QStringLiteral("u2")));
    // The conversation is not removed with the friendship; it gets a reason that tells why it
    // cannot be used.
    QCOMPARE(row->unavailableReason, std::optional<QString>(QStringLiteral("FRIENDSHIP_REQUIRED")));
  }
  // The access-request note: "发送申请" answers the typed note (input stops at 20 characters, empty is a note);
  // "取消", Escape and a tap outside answer none.
  void theAccessRequestDialogAnswersTheNote_data() {
    // An answer without a value means that the dialog was left, while one that holds an empty
    // string is a confirmed empty note. The rows keep the two apart.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("note") << QStringLiteral("想聊聊") << QStringLiteral("confirm")
                          << std::optional<QString>(QStringLiteral("想聊聊"));
    QTest::newRow("empty note") << QString() << QStringLiteral("confirm") << std::optional<QString>(QString());
    // 25 characters go in and the first 20 are answered; the rest is cut off without an error.
    QTest::newRow("too long") << QString(25, QChar(u'字')) << QStringLiteral("confirm")
                              << std::optional<QString>(QString(20, QChar(u'字')));
    QTest::newRow("cancel") << QStringLiteral("想聊聊") << QStringLiteral("cancel") << std::optional<QString>();
    QTest::newRow("escape") << QStringLiteral("想聊聊") << QStringLiteral("escape") << std::optional<QString>();
    QTest::newRow("outside") << QStringLiteral("想聊聊") << QStringLiteral("outside") << std::optional<QString>();
  }
  void theAccessRequestDialogAnswersTheNote() {
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(std::optional<QString>, answer);
    QWidget window;
    window.resize(480, 640);
    auto* overlay = new OverlayLayer(&window);
    window.show();
    // The outer optional is empty until the dialog has answered, and the inner one is that answer.
    // With a single optional, a cancelled dialog would look the same as one still open.
    std::optional<std::optional<QString>> result;
    // The pointers are passed as arguments and not captured. Arguments are copied into the
    // coroutine and live as long as it does, while captures would belong to the lambda, a
    // temporary that is gone once this statement ends and the dialog is still open.
    runDetached([](QWidget* context, std::optional<std::optional<QString>>* out) -> QCoro::Task<void> {
      *out = co_await showAgentAccessRequestDialog(context);
    }(&window, &result));
    auto* field = overlay->findChild<QLineEdit*>(QStringLiteral("agentAccessRequestDialog-field"));
    QVERIFY(field);
    // The focus arrives with the event loop, so it is awaited and not checked at once.
    QTRY_VERIFY(field->hasFocus());
    field->insert(typed);  // typed text, as the field takes it (non-ASCII keys cannot be simulated)
    if (how == u"confirm") {
      QTest::mouseClick(overlay->findChild<QWidget*>(QStringLiteral("agentAccessRequestDialog-confirm")),
                        Qt::LeftButton);
    } else if (how == u"cancel") {
      QTest::mouseClick(overlay->findChild<QWidget*>(QStringLiteral("agentAccessRequestDialog-cancel")),
                        Qt::LeftButton);
    } else if (how == u"escape") {
      QTest::keyClick(overlay->findChild<QWidget*>(QStringLiteral("agentAccessRequestDialog")), Qt::Key_Escape);
    } else {
      // The widget of this name also covers the area around the visible panel, so a click close to
      // its corner counts as outside.
      QTest::mouseClick(overlay->findChild<QWidget*>(QStringLiteral("agentAccessRequestDialog")), Qt::LeftButton, {},
                        QPoint(4, 4));
    }
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, answer);
    // The answer may come before the dialog is gone, so its removal is awaited separately.
    QTRY_VERIFY(!overlay->findChild<QWidget*>(QStringLiteral("agentAccessRequestDialog")));
  }
  // Pictures for review: set TOVAN_FRIEND_PAGES_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString dir = qEnvironmentVariable("TOVAN_FRIEND_PAGES_GRAB_DIR");
    // Without the directory this counts as skipped, and nothing below it runs.
    if (dir.isEmpty()) QSKIP("TOVAN_FRIEND_PAGES_GRAB_DIR is not set");
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // Gives names such as _dark_dpr2.png. Any whole factor above 1 is called 2; an unset one, or
      // one such as 1.5 that is no whole number, reads as 0 and is called 1.
      const QString suffix = QStringLiteral("_%1_dpr%2.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? 2 : 1);
      // Built anew for each theme, after the theme is set, so that nothing of the other round is
      // left in the picture.
      FriendsHome shown;
      QVERIFY(shown.ready());
      {
        // The braces end the page's life before the next page is made on the same home state.
        AddFriendPage page(shown.home.get());
        page.resize(480, 720);
        page.show();
        page.searchField()->setText(QStringLiteral("以"));
        runTask(page.search());
        QTest::qWait(100);
        page.grab().save(dir + QStringLiteral("/add_friend") + suffix);
      }
      {
        FriendProfilePage page(shown.home.get(), *shown.state().friendByUserId(QStringLiteral("u2")), true);
        page.resize(480, 720);
        page.show();
        QVERIFY(waitUntil([&] { return !page.isLoadingDetail(); }));
        QTest::qWait(100);
        page.grab().save(dir + QStringLiteral("/friend_profile") + suffix);
      }
    }
    // The loop ends with the dark theme, and the appearance outlives this test.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(TestFriendPages)
#include "tst_friend_pages.moc"
