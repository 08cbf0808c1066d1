/*
 * Shows the tab, the settings page and the current user's page as real widgets in a Host window
 * and checks their texts, their dialog and the callbacks their buttons reach. Host supplies the
 * window, the route stack, the overlay and the actions, whose openers write into a list that the
 * tests compare. A test that needs endSession sets it on the host before building the page from
 * host.actions. Theme and text scale are shared by the whole process through Appearance, so they
 * are set before the widgets are built and put back after the test.
 */
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <stdexcept>

#include "core/network/api_exception.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "features/display_settings/domain/display_preferences_store.h"
#include "features/home/presentation/current_user_profile_page.h"
#include "features/home/presentation/me_tab.h"
#include "features/home/presentation/profile_settings_page.h"
#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"
#include "features/profile/presentation/widgets/profile_metrics_row.h"
#include "home_projection_fixtures.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_icon_button.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Stores nothing: a read gives the defaults, and save and reset finish at once without effect, so
// a new controller starts from the same preferences whatever an earlier test changed.
class MemoryDisplayStore final : public DisplayPreferencesStore {
 public:
  DisplayPreferences read() const override { return DisplayPreferences::defaults(); }
  QCoro::Task<void> save(DisplayPreferences) override { co_return; }
  QCoro::Task<void> reset() override { co_return; }
};

// A window with a route stack and an overlay; counts what the home's openers were asked.
struct Host {
  // The three callbacks capture this, so a Host has to stay at the address where it was built. The
  // widgets made here are children of the window and go when the window goes.
  Host() {
    window = std::make_unique<QWidget>();
    window->resize(390, 844);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(window.get());
    layout->addWidget(navigator);
    new OverlayLayer(window.get());
    actions.openProfileEdit = [this] { opened << QStringLiteral("edit"); };
    actions.openSettings = [this] { opened << QStringLiteral("settings"); };
    actions.openAbout = [this] { opened << QStringLiteral("about"); };
  }
  // A child widget counts as visible only once its window is shown, so the isVisible checks in the
  // logout tests depend on this call and not just on the route being set.
  void show(QWidget* page) {
    navigator->setFirstRoute(page);
    window->show();
  }
  // Searches anew on each call and gives null when there is no dialog, where find() would end the
  // run. The logout test waits for that null to know that the dialog has closed.
  QWidget* dialog() const { return window->findChild<QWidget*>(QStringLiteral("profileLogoutDialog")); }
  template <typename T = QWidget>
  T* find(const char* name) const {
    // findChild also matches the type, so find<QPushButton> misses a widget of that name but
    // another class. A miss ends the whole run through qFatal, which is why callers use the result
    // without a null check.
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no widget %s", name);
    return found;
  }

  std::unique_ptr<QWidget> window;
  Navigator* navigator = nullptr;
  MeTabActions actions;
  // Holds one entry per callback, in the order of the taps, so a comparison covers both the
  // targets and their order.
  QStringList opened;
};

// Goes through fromStoredLogin instead of filling a UserProfile by hand, so the account text under
// test is derived from the e-mail and phone given here.
UserProfile userWith(std::optional<QString> email, std::optional<QString> phone) {
  StoredLoginProfileSource source;
  source.userId = QStringLiteral("me");
  source.displayName = QStringLiteral("小满");
  source.email = std::move(email);
  source.phone = std::move(phone);
  return UserProfile::fromStoredLogin(source);
}

// Numbers the conversations from g0, so groups(2) holds g0 and g1, and a test can name one of them
// to make it unavailable. All are of type "group", available and have "me" as a member.
FriendDmSnapshot groups(int active) {
  FriendDmSnapshot::Fields fields;
  for (int i = 0; i < active; ++i) {
    DmConversationSummary::Fields f;
    f.conversationId = QStringLiteral("g%1").arg(i);
    f.type = QStringLiteral("group");
    f.members = {userMember(QStringLiteral("me"))};
    f.isAvailable = true;
    fields.conversations.append(summary(f));
  }
  return FriendDmSnapshot(std::move(fields));
}

}  // namespace

class MeTabTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest calls this after each test function and each data row. Without it the enlarged text of
  // the dialog test or the dark theme of the pictures would carry over into whatever runs next.
  void cleanup() {
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    Appearance::instance().setTextScale(1.0);
  }

  void accountLine_data() {
    // An empty column is an absent value.
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("line");
    // Both values are present, and the e-mail wins. It is given with blanks around it and expected
    // without them.
    QTest::newRow("e-mail first") << QStringLiteral(" a@tovan.test ") << QStringLiteral("13800000000")
                                  << QStringLiteral("Tovan号 a@tovan.test");
    QTest::newRow("phone without e-mail")
        << QString() << QStringLiteral("13800000000") << QStringLiteral("Tovan号 13800000000");
    // With no value at all the prefix stays, including the blank after it.
    QTest::newRow("neither") << QString() << QString() << QStringLiteral("Tovan号 ");
  }
  void accountLine() {
    QFETCH(QString, email);
    QFETCH(QString, phone);
    QFETCH(QString, line);
    Host host;
    auto* tab = new MeTab(host.actions);
    host.show(tab);
    // Turns a row's empty column into nullopt, so the profile is built from a missing value and
    // not from an empty string.
    const auto given = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional(text); };
    // The user arrives after the page is on screen, so the labels have to take the new texts in
    // place.
    tab->setUser(userWith(given(email), given(phone)));
    QCOMPARE(host.find<ElidedLabel>("meProfileAccount")->text(), line);
    QCOMPARE(host.find<ElidedLabel>("meProfileName")->text(), QStringLiteral("小满"));
  }

  // Failed agents are not counted; the group count follows the metrics view model without a rebuild.
  void countsFollowTheHome() {
    Host host;
    auto* tab = new MeTab(host.actions);
    host.show(tab);
    // One of the two agents passed below has failed, so countActiveAgents gives 1 while the friend
    // count 3 is shown as passed.
    AgentConfig failed = homeAgent(QStringLiteral("a2"), QStringLiteral("坏"));
    failed.status = AgentStatus::failed;
    tab->setCounts(3, MeTab::countActiveAgents({homeAgent(QStringLiteral("a1"), QStringLiteral("好")), failed}));
    QCOMPARE(tab->metrics()->friendValue(), QStringLiteral("3"));
    QCOMPARE(tab->metrics()->agentValue(), QStringLiteral("1"));
    // Without a group view model the value reads 0 instead of staying blank; detaching at the end
    // of the test must lead back to it.
    QCOMPARE(tab->metrics()->groupValue(), QStringLiteral("0"));

    ProfileGroupMetricsViewModel metrics(QStringLiteral("me"), groups(2));
    tab->setGroupMetrics(&metrics);
    QCOMPARE(tab->metrics()->groupValue(), QStringLiteral("2"));
    // g0 is one of the two groups made above, so 2 becomes 1. The tab gets no call here; it has to
    // react to the view model itself.
    metrics.markGroupUnavailable(QStringLiteral("g0"));
    QCOMPARE(tab->metrics()->groupValue(), QStringLiteral("1"));
    // metrics is declared after host and is therefore destroyed before the tab, so it is detached
    // while both are alive.
    tab->setGroupMetrics(nullptr);
    QCOMPARE(tab->metrics()->groupValue(), QStringLiteral("0"));
  }

  void tapsReachTheHomesOpeners() {
    Host host;
    host.show(new MeTab(host.actions));
    QTest::mouseClick(host.find("meProfileAvatar"), Qt::LeftButton);
    QTest::mouseClick(host.find("meProfileEditButton"), Qt::LeftButton);
    QTest::mouseClick(host.find("meSettingsTile"), Qt::LeftButton);
    // "edit" appears twice because the avatar and the edit button lead to the same opener. No user
    // has been set on the tab, so the taps must work without one.
    QCOMPARE(host.opened, (QStringList{QStringLiteral("edit"), QStringLiteral("edit"), QStringLiteral("settings")}));
  }

  void settingsPageBackButtonAndSummaries() {
    Host host;
    // The last argument decides whether the page has a back button. The null controller is a legal
    // state: the display tile then has no subtitle, and the translation tile says that it is not
    // ready.
    auto* wide = new ProfileSettingsPage(host.actions, nullptr, false);
    host.show(wide);
    QVERIFY(!wide->findChild<QWidget*>(QStringLiteral("profileSettingsBack")));
    QCOMPARE(wide->displayTile()->subtitle(), std::nullopt);
    QCOMPARE(wide->translationTile()->subtitle(), std::optional(QStringLiteral("未就绪")));

    DisplayPreferencesController controller(std::make_shared<MemoryDisplayStore>());
    controller.load();
    auto* pushed = new ProfileSettingsPage(host.actions, &controller, true);
    // Goes on top of the wide page, so the depth is 2 until the back button is clicked at the end.
    host.navigator->pushPage(pushed);
    QCOMPARE(pushed->displayTile()->subtitle(), std::optional(controller.summaryLabel()));
    const DisplayPreferences& prefs = controller.preferences();
    // The expected text is put together from the preferences, in the order on or off, engine,
    // source → target, so other default values would not break this check.
    QCOMPARE(pushed->translationTile()->subtitle(),
             std::optional((prefs.onlineTranslationEnabled() ? QStringLiteral("在线") : QStringLiteral("已关闭")) +
                           QStringLiteral(" · ") + labelOf(prefs.translationEngine()) + QStringLiteral(" · ") +
                           labelOf(prefs.translationSourceLanguage()) + QStringLiteral(" → ") +
                           labelOf(prefs.translationTargetLanguage())));
    // Flips whatever the default is, so the subtitle must change its first word in either case.
    // The page is not rebuilt; the tile has to follow the controller.
    runTask(controller.setOnlineTranslationEnabled(!prefs.onlineTranslationEnabled()));
    // Asks the controller again, so the expected word belongs to the flipped value. startsWith
    // leaves the engine and the languages to the full comparison above.
    QVERIFY(pushed->translationTile()->subtitle()->startsWith(
        controller.preferences().onlineTranslationEnabled() ? QStringLiteral("在线") : QStringLiteral("已关闭")));
    QTest::mouseClick(host.find("profileSettingsAbout"), Qt::LeftButton);
    QCOMPARE(host.opened, QStringList{QStringLiteral("about")});
    QTest::mouseClick(pushed->findChild<QWidget*>(QStringLiteral("profileSettingsBack")), Qt::LeftButton);
    QCOMPARE(host.navigator->depth(), 1);
  }

  // "取消" changes nothing; "退出" closes the dialog before the session ends; a refusal is a toast with its
  // message, and a failure that kept the user signed in (the chat cache could not be kept) says so.
  void logoutAsksFirstAndClosesBeforeEnding_data() {
    QTest::addColumn<bool>("refusal");
    QTest::addColumn<QString>("toast");
    QTest::newRow("refused by the server") << true << QStringLiteral("服务器繁忙");
    // The row throws a runtime_error with the text "disk full". That text is not what the user
    // sees: a failure that is not an ApiException gets this general sentence.
    QTest::newRow("chat cache not kept") << false << QStringLiteral("退出登录失败，请稍后重试");
  }
  void logoutAsksFirstAndClosesBeforeEnding() {
    QFETCH(bool, refusal);
    QFETCH(QString, toast);
    Host host;
    // Gets one entry per endSession call, saying whether the dialog was still visible then. As a
    // list it also shows that the call did not happen, or happened twice, which a single flag
    // would hide.
    QList<bool> dialogOpenAtEnd;
    host.actions.endSession = [&]() -> QCoro::Task<void> {
      dialogOpenAtEnd << (host.dialog() && host.dialog()->isVisible());
      if (refusal) throw ApiException(QStringLiteral("服务器繁忙"), QStringLiteral("5000"));
      throw std::runtime_error("disk full");
      // Not reached, since both paths above throw. It makes the lambda a coroutine, so the
      // exceptions travel in the returned task instead of leaving the call itself.
      co_return;
    };
    host.show(new ProfileSettingsPage(host.actions, nullptr, true));
    QTest::mouseClick(host.find("profileSettingsLogout"), Qt::LeftButton);
    QVERIFY(host.dialog());
    QTest::mouseClick(host.find<QPushButton>("profileLogoutCancel"), Qt::LeftButton);
    // The dialog need not be gone as soon as the click returns. Waiting for it keeps the second
    // round from finding the cancelled dialog's buttons.
    QVERIFY(waitUntil([&] { return !host.dialog(); }));
    QVERIFY(dialogOpenAtEnd.isEmpty());

    QTest::mouseClick(host.find("profileSettingsLogout"), Qt::LeftButton);
    QTest::mouseClick(host.find<QPushButton>("profileLogoutConfirm"), Qt::LeftButton);
    // The toast comes after endSession has failed, so once it is there the list is complete and
    // can be compared.
    QVERIFY(waitUntil([&] { return AppToast::current() != nullptr; }));
    // A single false means that the session end was asked for once, by the second round, with the
    // dialog already closed or hidden.
    QCOMPARE(dialogOpenAtEnd, QList<bool>{false});
    QCOMPARE(AppToast::current()->accessibleName(), toast);
  }

  // At every text size the logout card holds its whole wrapped text and its buttons.
  void logoutDialogFitsItsText_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("windowWidth");
    QTest::newRow("size 14") << 1.0 << 390;
    // The scale is relative to size 14, so size 18 is 18 / 14, about 1.29.
    QTest::newRow("size 18") << 18.0 / 14.0 << 390;
    // The same enlarged text in 300 instead of 390 pixels has less room per line, which puts the
    // wrapping and the card's height under more strain.
    QTest::newRow("size 18, narrow") << 18.0 / 14.0 << 300;
  }
  void logoutDialogFitsItsText() {
    QFETCH(double, scale);
    QFETCH(int, windowWidth);
    // Set before the Host exists, so the page and the dialog are built at this scale.
    Appearance::instance().setTextScale(scale);
    Host host;
    // Replaces the 390 x 844 of the Host constructor before the window is first shown.
    host.window->resize(windowWidth, 700);
    host.actions.endSession = []() -> QCoro::Task<void> { co_return; };
    host.show(new ProfileSettingsPage(host.actions, nullptr, true));
    QTest::mouseClick(host.find("profileSettingsLogout"), Qt::LeftButton);
    QWidget* card = host.find("profileLogoutDialogCard");
    // Lets pending layout and resize events run, so the geometry read below is the final one.
    QCoreApplication::processEvents();
    const QList<QWidget*> parts = card->findChildren<QWidget*>();
    QVERIFY(!parts.isEmpty());
    for (QWidget* part : parts) {
      // Hidden parts need not have been laid out, so their geometry says nothing about the fit.
      if (!part->isVisible()) continue;
      // A widget's own position is relative to its direct parent, and parts may be nested. mapTo
      // converts it: a label at (10, 5) in a box at (20, 30) of the card gives (30, 35).
      const QRect inCard(part->mapTo(card, QPoint(0, 0)), part->size());
      QVERIFY2(card->rect().contains(inCard),
               qPrintable(part->objectName() + QString::fromLatin1(part->metaObject()->className())));
      if (auto* label = qobject_cast<QLabel*>(part); label && label->wordWrap()) {
        // heightForWidth is the height that the wrapped text needs at the width the label really
        // got. A lower label would cut off its last lines.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
      }
      if (auto* button = qobject_cast<QPushButton*>(part)) QVERIFY(button->height() >= button->sizeHint().height());
    }
  }

  void currentUserProfileRows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("filled") << QStringLiteral(" 小满 ") << QStringLiteral(" a@b.test ") << QStringLiteral(" 你好 ")
                            << QStringList{QStringLiteral("a@b.test"), QStringLiteral("小满"), QStringLiteral("你好")};
    // A blank name falls back to the display name, while a missing account and a blank signature
    // both read as not set. The values come in row order: account, name, signature.
    QTest::newRow("empty name and signature")
        << QStringLiteral("  ") << QString() << QStringLiteral("  ")
        << QStringList{QStringLiteral("未设置"), QStringLiteral("显示名"), QStringLiteral("未设置")};
  }

  void currentUserProfileRows() {
    QFETCH(QString, name);
    QFETCH(QString, account);
    QFETCH(QString, signature);
    QFETCH(QStringList, values);
    UserProfile user;
    user.name = name;
    user.displayName = QStringLiteral("显示名");
    user.account = account;
    user.signature = signature;
    QStringList shown;
    // rowsFor needs no page, so the texts are checked on a plain UserProfile; a page is built only
    // for the back button below.
    for (const auto& row : CurrentUserProfilePage::rowsFor(user)) shown << row.value;
    QCOMPARE(shown, values);
    QCOMPARE(CurrentUserProfilePage::rowsFor(user).constFirst().label, QStringLiteral("账号"));

    // Back pops the page it was pushed as.
    Host host;
    // An empty first route gives the profile page something to return to; the depth goes from 1 to
    // 2 and back to 1.
    host.show(new QWidget());
    host.navigator->pushPage(new CurrentUserProfilePage(user));
    QCOMPARE(host.navigator->depth(), 2);
    QTest::mouseClick(host.find("contactProfileBackButton"), Qt::LeftButton);
    QCOMPARE(host.navigator->depth(), 1);
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR to write them.
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    // The controller and the metrics are made outside the loops, so they outlive every Host whose
    // pages use them.
    DisplayPreferencesController controller(std::make_shared<MemoryDisplayStore>());
    controller.load();
    ProfileGroupMetricsViewModel metrics(QStringLiteral("me"), groups(4));
    // Two themes, five pages and two pixel ratios give 20 pictures per run.
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // The number is also the index into names below: 0 the tab, 1 settings, 2 the logout dialog,
      // 3 the user's page, 4 the logout dialog at size 18. The branches and the list have to be
      // changed together.
      for (const int page : {0, 1, 2, 3, 4}) {
        Appearance::instance().setTextScale(page == 4 ? 18.0 / 14.0 : 1.0);
        Host host;
        if (page == 3) {
          UserProfile user = userWith(QStringLiteral("xiaoman@tovan.test"), std::nullopt);
          user.signature = QStringLiteral("今天也想把聊天、朋友和智能体都整理得刚刚好。");
          host.show(new CurrentUserProfilePage(user));
        } else if (page == 0) {
          auto* tab = new MeTab(host.actions);
          tab->setUser(userWith(QStringLiteral("xiaoman.a.very.long.address@tovan-example.test"), std::nullopt));
          tab->setCounts(12, 3);
          tab->setGroupMetrics(&metrics);
          host.show(tab);
        } else {
          host.actions.endSession = []() -> QCoro::Task<void> { co_return; };
          host.show(new ProfileSettingsPage(host.actions, &controller, true));
          // The dialog lies over the settings page, so both logout pictures start from the same
          // page as picture 1 and add one click.
          if (page == 2 || page == 4) QTest::mouseClick(host.find("profileSettingsLogout"), Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        for (const int dpr : {1, 2}) {
          // The pixmap gets more pixels while the ratio set on it keeps the logical size, so the
          // layout is the same in both pictures: 390 x 844 becomes 780 x 1688 pixels at ratio 2.
          QPixmap picture(host.window->size() * dpr);
          picture.setDevicePixelRatio(dpr);
          host.window->render(&picture);
          const QStringList names{QStringLiteral("me_tab"), QStringLiteral("settings"), QStringLiteral("logout"),
                                  QStringLiteral("current_user_profile"), QStringLiteral("logout_size18")};
          // Gives names such as me_tab_dark_dpr2.png. save creates no directories, so the one in
          // TOVAN_GRAB_DIR has to exist.
          picture.save(QStringLiteral("%1/%2_%3_dpr%4.png")
                           .arg(out, names[page], dark ? QStringLiteral("dark") : QStringLiteral("light"))
                           .arg(dpr));
        }
      }
    }
  }
};

QTEST_MAIN(MeTabTest)
#include "tst_me_tab.moc"
