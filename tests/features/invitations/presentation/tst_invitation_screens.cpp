/*
 * Drives the invitation screens as real widgets in a shown window and checks what a user would
 * see. Repository answers come from a script, and gates hold an answer back so that the state in
 * between can be checked. Most page tests build a DetailsFixture, then a Window, and open the page
 * through the fixture; the window, declared later, is destroyed first, while the view model its
 * pages use still exists. The Me tab tests put an InvitationFeatureScope in the window instead and
 * let it supply the view model. The current toast and the theme are shared by the whole process,
 * so cleanup resets both between tests.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "../invitation_test_doubles.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/home/presentation/me_tab.h"
#include "features/invitations/presentation/pages/invitation_details_page.h"
#include "features/invitations/presentation/providers/invitation_feature_scope.h"
#include "features/invitations/presentation/widgets/invitation_widgets.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace invitation_test;
using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Gives an empty string when there is no toast, which lets a test compare with QString() to show
// that none came up.
QString toastText() { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

// A window with a route stack and the overlay the toasts are drawn in.
struct Window {
  // The layout, navigator and overlay are children of the window member, so they go with it and
  // need no delete. The overlay is created after the navigator because a later sibling starts on
  // top of earlier ones, and it stays out of the layout so that it takes no space from the routes.
  explicit Window(QWidget* firstRoute, QSize size = QSize(480, 720)) {
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(&window);
    layout->addWidget(navigator);
    navigator->setFirstRoute(firstRoute);
    overlay = new OverlayLayer(&window);
    window.show();
  }
  QWidget window;
  Navigator* navigator;
  OverlayLayer* overlay;
};

// Owns the view model and the doubles it runs on. The destructor body deletes the view model
// before the members are destroyed, so the clock it was given by address outlives it.
struct DetailsFixture {
  // With systemClipboard set, the view model gets a null clipboard in place of the recording one,
  // and the test then looks at the clipboard of QGuiApplication. The other members have
  // initializers that run before this body, so they can be used here although viewModel is
  // declared last.
  explicit DetailsFixture(bool systemClipboard = false) {
    repository->answers = {demoInvitation()};
    viewModel = new InvitationDetailsViewModel(repository, systemClipboard ? nullptr : clipboard, &clock);
  }
  ~DetailsFixture() { delete viewModel; }
  // Each call is a new visit: a fresh page on the same view model. State kept by the view model
  // carries over between visits, while the page of the earlier visit must not be used after it is
  // popped.
  InvitationDetailsPage* open(Window& window) {
    auto* page = new InvitationDetailsPage(viewModel);
    window.navigator->pushPage(page);
    return page;
  }
  SettableClock clock;
  std::shared_ptr<ScriptedInvitationRepository> repository = std::make_shared<ScriptedInvitationRepository>();
  std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
  InvitationDetailsViewModel* viewModel;
};

// Searches all descendants for both type and object name. A miss gives null after a warning, so
// the log tells which name was not found.
template <typename T>
T* child(QWidget* root, const QString& name) {
  auto* found = root->findChild<T*>(name);
  if (!found) qWarning() << "missing" << name;
  return found;
}

}  // namespace

class InvitationScreensTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() {
    // Toast lookup is global, so one left over from an earlier test would be read by toastText in
    // the next. Deleting null is harmless when no toast was shown.
    delete AppToast::current();
    // The grabs test ends on the dark theme, so light is put back here.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }

  // The bar value is used divided by total: 1 of 5 gives 0.2 and 3 of 3 gives 1.0. A total of 0
  // must not divide; it gives 0.0 and still counts as available, although used equals total there
  // too.
  void labels_data() {
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<double>("bar");
    QTest::newRow("some used") << 1 << 5 << u"已使用 1/5"_s << u"可邀请"_s << 0.2;
    QTest::newRow("used up") << 3 << 3 << u"已使用 3/3"_s << u"已用完"_s << 1.0;
    QTest::newRow("no limit") << 0 << 0 << u"已使用 0/0"_s << u"可邀请"_s << 0.0;
  }

  void labels() {
    QFETCH(int, used);
    QFETCH(int, total);
    QFETCH(QString, usage);
    QFETCH(QString, tag);
    QFETCH(double, bar);
    const UserInvitation invitation(u"ABC123"_s, used, total);
    QCOMPARE(invitation.usageLabel(), usage);
    QCOMPARE(invitation.availabilityLabel(), tag);
    QCOMPARE(InvitationUsageBar::valueOf(invitation), bar);
    InvitationSummaryCard card;
    card.setInvitation(invitation);
    // The cast gives both sides of QCOMPARE the type QString, even in a build where joining
    // strings with + yields a builder expression.
    QCOMPARE(card.line(), QString(u"ABC123 · "_s + usage));
    QCOMPARE(card.tag(), tag);
  }

  // First visit: progress, then the card; copying puts exactly the code on the clipboard and says so.
  void detailsPageLoadsAndCopies() {
    DetailsFixture fixture(true);
    // The gate has to be in place before the page opens, otherwise the answer could arrive before
    // the progress page is checked.
    fixture.repository->gate = std::make_shared<AsyncGate>();
    Window window(new QWidget());
    InvitationDetailsPage* page = fixture.open(window);
    QVERIFY(waitUntil([&] { return fixture.repository->requests == 1; }));
    // In the details content, 0 is progress, 1 is the load failure and 2 is the card.
    QCOMPARE(page->content()->shownPage(), 0);
    fixture.repository->gate->open();
    QVERIFY(waitUntil([&] { return page->content()->shownPage() == 2; }));
    QCOMPARE(child<QLabel>(page, u"invitationCode"_s)->text(), u"TOVAN1"_s);
    QCOMPARE(child<QLabel>(page, u"invitationUsage"_s)->text(), u"已使用 1/5"_s);
    // A known other text is put there first, so finding TOVAN1 later proves that this click wrote
    // it.
    QGuiApplication::clipboard()->setText(u"before"_s);
    QTest::mouseClick(child<QPushButton>(page, u"copyInvitationButton"_s), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return toastText() == u"邀请码已复制"_s; }));
    // Plain text must be the one format offered, with no rich text or link beside it.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{u"text/plain"_s});
    QCOMPARE(QGuiApplication::clipboard()->text(), u"TOVAN1"_s);
    auto* feedback = child<InvitationCopyFeedbackCard>(page, u"invitationCopyFeedbackCard"_s);
    QVERIFY(feedback->isVisible());
    QCOMPARE(feedback->accessibleName(), u"复制成功。复制内容仅包含邀请码本身。"_s);
    // Back within 5 s: no new request, and the feedback of the last visit is gone.
    QTest::keyClick(page, Qt::Key_Escape);
    // Escape alone took the stack from two routes back to the first.
    QCOMPARE(window.navigator->depth(), 1);
    page = fixture.open(window);
    // A request that should not happen cannot be waited for, so the test gives it a short time to
    // appear and then checks that the count is still 1. The fixture's clock is not moved in
    // between, so the second visit stays inside the 5 s.
    QTest::qWait(30);
    QCOMPARE(fixture.repository->requests, 1);
    QVERIFY(!child<InvitationCopyFeedbackCard>(page, u"invitationCopyFeedbackCard"_s)->isVisible());
  }

  void failedFirstLoadOffersRetry() {
    DetailsFixture fixture;
    // Answers are used in order, and nullopt makes a load fail: the first load fails and the retry
    // gets the invitation.
    fixture.repository->answers = {std::nullopt, demoInvitation()};
    Window window(new QWidget());
    InvitationDetailsPage* page = fixture.open(window);
    QVERIFY(waitUntil([&] { return page->content()->shownPage() == 1; }));
    QCOMPARE(child<QLabel>(page, u"invitationLoadFailureText"_s)->text(), u"邀请码暂不可用"_s);
    QTest::mouseClick(child<QPushButton>(page, u"retryInvitationLoadButton"_s), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return page->content()->shownPage() == 2; }));
  }

  // A failed refresh keeps the card and adds the notice; the notice hides while the next refresh runs.
  void failedRefreshKeepsTheCard() {
    DetailsFixture fixture;
    fixture.repository->answers = {demoInvitation(), std::nullopt, demoInvitation(2, 5)};
    Window window(new QWidget());
    InvitationDetailsPage* page = fixture.open(window);
    QVERIFY(waitUntil([&] { return page->content()->shownPage() == 2; }));
    // Running the refresh to its end here means the notice can be checked at once, without
    // waiting.
    runTask(fixture.viewModel->retry());
    InvitationRefreshNotice* notice = page->content()->refreshNotice();
    QVERIFY(notice->isVisible());
    QCOMPARE(page->content()->shownPage(), 2);
    // Holds the third answer back, so the click leaves a refresh under way and the hidden notice
    // can be seen before any result arrives.
    fixture.repository->gate = std::make_shared<AsyncGate>();
    QTest::mouseClick(child<QPushButton>(notice, u"retryInvitationRefreshButton"_s), Qt::LeftButton);
    QVERIFY(!notice->isVisible());
    fixture.repository->gate->open();
    // The change from 1/5 to 2/5 shows that the third answer replaced the card's content.
    QVERIFY(waitUntil([&] { return child<QLabel>(page, u"invitationUsage"_s)->text() == u"已使用 2/5"_s; }));
    QVERIFY(!notice->isVisible());
  }

  // Two quick taps copy once; leaving before the answer shows no toast, and the next visit no feedback.
  void copyingIgnoresTapsAndLateAnswers() {
    DetailsFixture fixture;
    // Keeps the first copy unfinished, so the second click falls while it is still running.
    fixture.clipboard->gate = std::make_shared<AsyncGate>();
    Window window(new QWidget());
    InvitationDetailsPage* page = fixture.open(window);
    QVERIFY(waitUntil([&] { return page->content()->shownPage() == 2; }));
    auto* copy = child<QPushButton>(page, u"copyInvitationButton"_s);
    QTest::mouseClick(copy, Qt::LeftButton);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The gate is still closed, so the one entry comes from the copy under way and the second tap
    // added none.
    QCOMPARE(fixture.clipboard->copied.size(), 1);
    QVERIFY(!copy->isEnabled());
    QCOMPARE(copy->accessibleName(), u"正在复制邀请码"_s);
    // The page is left while its copy is pending, and a new page opens on the same view model
    // before the gate opens. The late answer therefore arrives while a page is showing that did
    // not ask for it.
    window.navigator->pop();
    page = fixture.open(window);
    fixture.clipboard->gate->open();
    QTest::qWait(30);
    QCOMPARE(toastText(), QString());
    QVERIFY(!child<InvitationCopyFeedbackCard>(page, u"invitationCopyFeedbackCard"_s)->isVisible());
  }

  // The Me tab under a signed-in scope shows the summary and opens the details with the same view model.
  void meTabShowsTheSummary() {
    SettableClock clock;
    auto repository = std::make_shared<ScriptedInvitationRepository>();
    repository->answers = {demoInvitation(), demoInvitation()};
    auto* scope =
        new InvitationFeatureScope(u"u-1"_s, u"T1"_s, nullptr, [repository](const QString&) { return repository; });
    auto* meTab = new MeTab(MeTabActions{});
    scope->setChild(meTab);
    Window window(scope, QSize(480, 800));
    // The section can be null until the scope has provided it, so the pointer is tested before its
    // page is read.
    QVERIFY(waitUntil([&] { return meTab->invitationSection() && meTab->invitationSection()->shownPage() == 1; }));
    InvitationSummaryCard* card = meTab->invitationSection()->card();
    QCOMPARE(card->line(), u"TOVAN1 · 已使用 1/5"_s);
    QCOMPARE(card->tag(), u"可邀请"_s);
    QTest::mouseClick(card, Qt::LeftButton);
    auto* page = qobject_cast<InvitationDetailsPage*>(window.navigator->currentPage());
    QVERIFY(page);
    // Sharing one view model means the details page starts from what the summary has already
    // loaded.
    QCOMPARE(page->viewModel(), scope->detailsViewModel());
    // Signed out: the section goes.
    scope->setAccessToken(std::nullopt);
    // Checked with no wait in between: the section must be gone as soon as setAccessToken returns.
    QVERIFY(!meTab->invitationSection());
  }

  void summaryFailureOffersRetry() {
    SettableClock clock;
    auto repository = std::make_shared<ScriptedInvitationRepository>();
    repository->answers = {std::nullopt, demoInvitation()};
    InvitationDetailsViewModel viewModel(repository, nullptr, &clock);
    InvitationSummarySection section(&viewModel, {});
    section.show();
    // The summary section numbers its pages differently from the details content: here 1 is the
    // card and 2 is the failure.
    QVERIFY(waitUntil([&] { return section.shownPage() == 2; }));
    QTest::mouseClick(child<QPushButton>(&section, u"retryInvitationSummaryButton"_s), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return section.shownPage() == 1; }));
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR to write them.
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // Renders the window once per pixel ratio. A 420 by 720 window at ratio 2 fills an 840 by
      // 1440 pixmap with the same layout, only sharper. The first arg call fills %1 to %3 in one
      // pass and the second fills %4, giving names such as invitation_details_dark_dpr2.png.
      const auto save = [&](QWidget& window, const QString& name) {
        QTest::qWait(80);
        for (const int dpr : {1, 2}) {
          QPixmap picture(window.size() * dpr);
          picture.setDevicePixelRatio(dpr);
          window.render(&picture);
          picture.save(u"%1/%2_%3_dpr%4.png"_s.arg(out, name, dark ? u"dark"_s : u"light"_s).arg(dpr));
        }
      };
      {
        auto repository = std::make_shared<ScriptedInvitationRepository>();
        repository->answers = {demoInvitation(), demoInvitation()};
        auto* scope =
            new InvitationFeatureScope(u"u-1"_s, u"T1"_s, nullptr, [repository](const QString&) { return repository; });
        auto* meTab = new MeTab(MeTabActions{});
        UserProfile user;
        user.name = u"林小满"_s;
        user.account = u"xiaoman@tovan.test"_s;
        meTab->setUser(user);
        scope->setChild(meTab);
        Window window(scope, QSize(420, 720));
        QVERIFY(waitUntil([&] { return meTab->invitationSection() && meTab->invitationSection()->shownPage() == 1; }));
        save(window.window, u"invitation_me_tab"_s);
        QTest::mouseClick(meTab->invitationSection()->card(), Qt::LeftButton);
        auto* page = qobject_cast<InvitationDetailsPage*>(window.navigator->currentPage());
        QVERIFY(waitUntil([&] { return page->content()->shownPage() == 2; }));
        runTask(page->viewModel()->copyCode());
        QVERIFY(waitUntil([&] { return page->content()->feedbackCard()->isVisible(); }));
        save(window.window, u"invitation_details"_s);
        // The copy raised a toast; it is removed so that it does not reach the pictures taken
        // next.
        delete AppToast::current();
      }
      {
        DetailsFixture fixture;
        // A used-up invitation followed by a failed refresh puts the full bar and the refresh
        // notice in one picture.
        fixture.repository->answers = {demoInvitation(5, 5), std::nullopt};
        Window window(new QWidget(), QSize(420, 560));
        InvitationDetailsPage* page = fixture.open(window);
        QVERIFY(waitUntil([&] { return page->content()->shownPage() == 2; }));
        runTask(fixture.viewModel->retry());
        save(window.window, u"invitation_refresh_failed"_s);
      }
      {
        DetailsFixture fixture;
        fixture.repository->answers = {std::nullopt};
        Window window(new QWidget(), QSize(420, 400));
        InvitationDetailsPage* page = fixture.open(window);
        QVERIFY(waitUntil([&] { return page->content()->shownPage() == 1; }));
        save(window.window, u"invitation_load_failed"_s);
      }
    }
  }
};

// Widgets need a full application object, which this macro creates. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(InvitationScreensTest)
#include "tst_invitation_screens.moc"
