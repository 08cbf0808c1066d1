/*
 * Checks the display and translation settings pages against a real controller and a key-value
 * store in a temporary folder. A control's change goes to the controller, which saves it through
 * the store and reports the change, and the page then shows the stored value; SwitchableStore can
 * make that save fail. Fixture wires these together for cases that need a page alone. The later
 * cases add a DisplayShell bound to the same controller, because the shell is what turns
 * preferences into the process-wide theme and text scale. They replace the window frame handler
 * first and reset it at the end.
 */
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include "app/display_shell.h"
#include "app/display_shell_inputs.h"
#include "core/storage/preference_store.h"
#include "core/theme/appearance.h"
#include "desktop/linux_text_scale_service.h"
#include "desktop/window_frame_theme_controller.h"
#include "features/display_settings/data/preferences_display_preferences_store.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "features/display_settings/presentation/display_settings_pages.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace display_pages_test {

// The key-value store's preferences; saves and resets fail while `failing` is set.
class SwitchableStore final : public DisplayPreferencesStore {
 public:
  explicit SwitchableStore(PreferenceStore& prefs) : inner(prefs) {}
  // Reading ignores the failing flag, so after a failed save the stored value can still be shown
  // again.
  DisplayPreferences read() const override { return inner.read(); }
  QCoro::Task<void> save(DisplayPreferences preferences) override {
    // The co_await below makes this a coroutine, so the exception is carried by the task and
    // reaches whoever awaits it. It is thrown before the inner store is touched, so the old values
    // stay.
    if (failing) throw std::runtime_error("disk full");
    co_await inner.save(preferences);
  }
  QCoro::Task<void> reset() override {
    if (failing) throw std::runtime_error("disk full");
    co_await inner.reset();
  }
  PreferencesDisplayPreferencesStore inner;
  bool failing = false;
};

// A window with a route stack and an overlay for the toasts.
struct Fixture {
  // Builds from the bottom up: file, store, controller, then window. The preferences are loaded
  // before any page is opened, so a page never starts on unloaded values.
  Fixture() {
    prefs = std::make_unique<PreferenceStore>(dir.filePath(u"p.sqlite"_s));
    store = std::make_shared<SwitchableStore>(*prefs);
    controller = std::make_unique<DisplayPreferencesController>(store);
    controller->load();
    window.resize(390, 844);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(&window);
    layout->addWidget(navigator);
    // Toasts need an overlay in the window; the window owns it.
    new OverlayLayer(&window);
  }
  // Creates a page on the shared controller, makes it the bottom of the route stack and shows the
  // window. The returned pointer is for looking at the page; the caller does not delete it.
  template <typename Page>
  Page* open(DisplaySettingsPageOptions options = {}) {
    auto* page = new Page(controller.get(), std::move(options));
    navigator->setFirstRoute(page);
    window.show();
    return page;
  }
  // The toast's text is read from its accessible name. With no toast on screen the result is
  // empty.
  QString toast() const { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

  // Members are destroyed in reverse order, so the window and its pages go before the controller
  // they point to, then the stores, and the folder with the database file last.
  QTemporaryDir dir;
  std::unique_ptr<PreferenceStore> prefs;
  std::shared_ptr<SwitchableStore> store;
  std::unique_ptr<DisplayPreferencesController> controller;
  QWidget window;
  Navigator* navigator = nullptr;
};

// Gives one flag per row in list order, so a single comparison shows both that the right row is
// selected and that no other one is.
QList<bool> selection(const QList<DisplaySettingRow*>& rows) {
  QList<bool> selected;
  for (const DisplaySettingRow* row : rows) selected.append(row->isSelected());
  return selected;
}

}  // namespace display_pages_test

using namespace display_pages_test;

class DisplaySettingsPagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void defaultsAreShown() {
    Fixture fixture;
    auto* page = fixture.open<DisplayFontSettingsPage>();
    QCOMPARE(page->summaryText(), u"跟随系统 · 14 号 · 100%"_s);
    // The theme rows start with the one that follows the system, and the last of the three is
    // dark.
    QCOMPARE(selection(page->themeRows()), (QList<bool>{true, false, false}));
    QCOMPARE(selection(page->fontRows()), (QList<bool>{true, false, false, false, false, false}));
    QCOMPARE(page->sizeSlider()->value(), 14);
    QCOMPARE(page->currentSizeText(), u"14 号"_s);
    QCOMPARE(page->translationPanel()->onlineSwitch()->isChecked(), true);
    QCOMPARE(page->translationPanel()->engineDropdown()->value(), TranslationEngine::google);
    QCOMPARE(page->translationPanel()->sourceDropdown()->value(), TranslationLanguage::autoDetect);
    // The default target depends on the system's language, so the expected value is computed and
    // not written out.
    QCOMPARE(page->translationPanel()->targetDropdown()->value(), platformDefaultTranslationTarget());
    // The target dropdown offers only the translation targets, the source one everything but "跟随系统".
    QCOMPARE(page->translationPanel()->targetDropdown()->labels().size(), 7);
    QCOMPARE(page->translationPanel()->sourceDropdown()->labels().first(), u"自动检测"_s);
  }

  void summaryFollowsSizeFamilyAndPlatformScale_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("platform");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("selectedFont");
    // The percentage is the chosen size over the default 14, times the platform scale, rounded: 18
    // / 14 is 1.286, shown as 129%, and 12 / 14 is 0.857, shown as 86%.
    QTest::newRow("18 at 1") << 18.0 << QString() << 1.0 << u"跟随系统 · 18 号 · 129%"_s << 0;
    QTest::newRow("12 at 1") << 12.0 << QString() << 1.0 << u"跟随系统 · 12 号 · 86%"_s << 0;
    // 18 / 14 times 2 would be 257%, but the scale stops at 250%.
    QTest::newRow("18 at 2, clamped") << 18.0 << QString() << 2.0 << u"跟随系统 · 18 号 · 250%"_s << 0;
    QTest::newRow("a preset") << 14.0 << u"Inter"_s << 1.0 << u"Inter · 14 号 · 100%"_s << 4;
    // A stored family that is not among the rows is still named in the summary, while no row is
    // selected; -1 stands for that.
    QTest::newRow("not a preset") << 14.0 << u"Comic Neue"_s << 1.0 << u"Comic Neue · 14 号 · 100%"_s << -1;
  }
  void summaryFollowsSizeFamilyAndPlatformScale() {
    QFETCH(double, size);
    QFETCH(QString, family);
    QFETCH(double, platform);
    QFETCH(QString, summary);
    QFETCH(int, selectedFont);
    Fixture fixture;
    // The values are stored before the page is opened, so this checks how the page starts and not
    // how it follows a change.
    runTask(fixture.controller->setFontSize(size));
    // An empty family means that the row leaves the setting at its default, which follows the
    // system.
    if (!family.isEmpty()) runTask(fixture.controller->setFontFamily(family));
    // The page gets the scale through a function, so a case can supply any value without a shell
    // or a desktop service.
    auto* page = fixture.open<DisplayFontSettingsPage>({.platformTextScale = [platform] { return platform; }});
    QCOMPARE(page->summaryText(), summary);
    QCOMPARE(page->sizeSlider()->value(), int(size));
    QList<bool> expected(6, false);
    // With -1 the list stays all false, so the comparison demands that none of the six rows is
    // selected.
    if (selectedFont >= 0) expected[selectedFont] = true;
    QCOMPARE(selection(page->fontRows()), expected);
  }

  // Every control saves at once and the page shows the stored value after the save.
  void controlsSaveThroughTheController() {
    Fixture fixture;
    auto* page = fixture.open<DisplayFontSettingsPage>();
    // Saving is asynchronous, so each step waits for its own result before the next control is
    // used.
    page->themeRows()[2]->click();
    QVERIFY(waitUntil([&] { return page->themeRows()[2]->isSelected(); }));
    // Read straight from the key-value store, which proves that the choice was written and not
    // just shown.
    QCOMPARE(fixture.prefs->getString(PreferencesDisplayPreferencesStore::kThemeModeKey), u"dark"_s);

    page->fontRows()[1]->click();
    QVERIFY(waitUntil([&] { return page->summaryText().startsWith(u"Noto Sans CJK SC · "_s); }));
    // Setting the value emits the same change signal as moving the handle, so it takes the page's
    // normal saving path.
    page->sizeSlider()->setValue(16);
    QVERIFY(waitUntil([&] { return page->currentSizeText() == u"16 号"_s; }));
    QCOMPARE(fixture.controller->preferences().fontSize(), 16.0);

    DisplayTranslationPanel* panel = page->translationPanel();
    panel->onlineSwitch()->click();
    QVERIFY(waitUntil([&] { return !fixture.controller->preferences().onlineTranslationEnabled(); }));
    QVERIFY(!panel->onlineSwitch()->isChecked());
    // Changing a combo box from code does not emit activated(), which belongs to a user's choice,
    // so the signal is sent by hand with the index of the entry.
    Q_EMIT panel->engineDropdown()->activated(1);
    QVERIFY(
        waitUntil([&] { return fixture.controller->preferences().translationEngine() == TranslationEngine::bing; }));
    Q_EMIT panel->targetDropdown()->activated(3);
    QVERIFY(waitUntil(
        [&] { return fixture.controller->preferences().translationTargetLanguage() == TranslationLanguage::korean; }));

    // "恢复默认" brings every section back in one change, the target to the system's language.
    QSignalSpy changes(fixture.controller.get(), &DisplayPreferencesController::changed);
    // The spy was set up after the earlier edits, so it counts the reset alone. Had each section
    // been saved on its own, several changes would be reported.
    page->resetRow()->click();
    QVERIFY(waitUntil([&] { return changes.size() == 1; }));
    QCOMPARE(page->summaryText(), u"跟随系统 · 14 号 · 100%"_s);
    QCOMPARE(selection(page->themeRows()), (QList<bool>{true, false, false}));
    QVERIFY(panel->onlineSwitch()->isChecked());
    QCOMPARE(panel->targetDropdown()->value(), platformDefaultTranslationTarget());
  }

  // The wheel over the size slider scrolls the page while the slider has no focus; a focused slider takes it.
  void wheelOverTheSliderScrollsThePageUntilFocused() {
    Fixture fixture;
    // The window is made low enough that the list does not fit. Without a scroll range there would
    // be nothing for the wheel to move.
    fixture.window.resize(390, 420);
    auto* page = fixture.open<DisplayFontSettingsPage>();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    auto* list = page->findChild<QScrollArea*>(u"displaySettingsList"_s);
    QVERIFY(list);
    // The range is known once the layout has run, so it is awaited.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
    QSlider* slider = page->sizeSlider();
    const int size = slider->value();
    // Sends a wheel event to the middle of the slider. One notch is 120 units, so -1 gives -120,
    // which scrolls down, and 1 gives 120, which raises the slider.
    const auto wheel = [slider](int steps) {
      const QPointF at = QRectF(slider->rect()).center();
      QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, steps * 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(slider, &event);
    };
    wheel(-1);
    // The slider must keep its value while the list below has moved away from the top.
    QCOMPARE(slider->value(), size);
    QVERIFY(list->verticalScrollBar()->value() > 0);
    slider->setFocus();
    // Focus depends on the window being active, which may take a moment, so it is awaited before
    // the next wheel event.
    QTRY_VERIFY(slider->hasFocus());
    wheel(1);
    // One notch changes the size by one step, from 14 to 15.
    QCOMPARE(slider->value(), size + 1);
  }

  // A failing save: the toast, and the control shows the stored value again.
  void failedSaveToastsAndSnapsBack() {
    Fixture fixture;
    auto* page = fixture.open<DisplayFontSettingsPage>();
    // Switched on after the page is open, so the page has loaded the defaults and every later save
    // fails.
    fixture.store->failing = true;
    page->themeRows()[2]->click();
    QVERIFY(waitUntil([&] { return fixture.toast() == u"设置保存失败，请稍后重试"_s; }));
    QCOMPARE(selection(page->themeRows()), (QList<bool>{true, false, false}));

    page->sizeSlider()->setValue(17);
    // The slider itself moves to 17 at once; the failed save has to bring it back to the stored
    // 14.
    QVERIFY(waitUntil([&] { return page->sizeSlider()->value() == 14; }));
    page->translationPanel()->onlineSwitch()->click();
    QVERIFY(waitUntil([&] { return page->translationPanel()->onlineSwitch()->isChecked(); }));
    // After three failed saves the controller must still hold the defaults, so a failure leaves no
    // half-applied value in memory.
    QCOMPARE(fixture.controller->preferences(), DisplayPreferences::defaults());

    auto* translation = new TranslationSettingsPage(fixture.controller.get());
    fixture.navigator->pushPage(translation);
    // The next toast has the same text as the last one, so a new one is told apart by its widget.
    // QPointer turns null if the old toast is deleted meanwhile, and the comparison still works
    // then.
    const QPointer<QWidget> earlier = AppToast::current();
    Q_EMIT translation->translationPanel()->sourceDropdown()->activated(2);
    QVERIFY(waitUntil([&] { return AppToast::current() && AppToast::current() != earlier.data(); }));
    QCOMPARE(fixture.toast(), u"设置保存失败，请稍后重试"_s);
    QCOMPARE(translation->translationPanel()->sourceDropdown()->value(), TranslationLanguage::autoDetect);
  }

  void backRunsTheActionOrClosesThePage() {
    Fixture fixture;
    int backs = 0;
    // With an onBack action the back button runs that action, and the page stays where it is.
    auto* page = fixture.open<TranslationSettingsPage>({.onBack = [&] { ++backs; }});
    page->findChild<QAbstractButton*>(u"displaySettingsBack"_s)->click();
    QCOMPARE(backs, 1);
    // This page gets no action, so going back, here with Escape, has to close it and uncover the
    // first page.
    auto* pushed = new DisplayFontSettingsPage(fixture.controller.get());
    fixture.navigator->pushPage(pushed);
    QCOMPARE(fixture.navigator->currentWidget(), pushed);
    QTest::keyClick(pushed, Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return fixture.navigator->currentWidget() == page; }));
  }

  // The shell keeps the platform scale it started from; the page inside it shows its percentage from that.
  void summaryFollowsTheShellsPlatformScale() {
    // Replaces the call that recolours the window frame with one that does nothing. The handler is
    // process-wide, so it is reset at the end of the case.
    WindowFrameThemeController::setHandler([](bool) -> QCoro::Task<void> { co_return; });
    Fixture fixture;
    // The reader stands in for the desktop's setting and answers asynchronously. The service
    // belongs to the fixture's window, which is declared before the shell and so outlives it.
    auto* scale = new LinuxTextScaleService(
        []() -> QCoro::Task<std::optional<double>> { co_return std::optional<double>(1.5); }, &fixture.window);
    DisplayShell shell(scale);
    bindDisplayPreferences(&shell, fixture.controller.get());
    // The factor is 1.0 until the reader has answered. Building the shell earlier would let it
    // start from that placeholder.
    QVERIFY(waitUntil([&] { return scale->factor() != 1.0; }));
    shell.build();
    // Later checks compare with what the service reports, not with the 1.5 given to it, so they
    // test the passing on of the value and not the service's own handling.
    const double platform = scale->factor();
    QCOMPARE(shell.platformTextScale(), platform);
    auto* page = new DisplayFontSettingsPage(fixture.controller.get(), {.platformTextScale = [&shell] {
                                               return DisplayShell::platformTextScaleFor(&shell);
                                             }});
    shell.navigator()->setFirstRoute(page);
    // The lookup works from a widget inside the shell. The fixture's window lies outside it and so
    // gets the neutral 1.0.
    QCOMPARE(DisplayShell::platformTextScaleFor(page), platform);
    QCOMPARE(DisplayShell::platformTextScaleFor(&fixture.window), 1.0);
    // The size is the default 14, so the percentage is the platform scale alone; a factor of 1.5
    // would read 150%.
    QCOMPARE(page->summaryText(), u"跟随系统 · 14 号 · "_s + QString::number(std::lround(platform * 100)) + u"%"_s);
    WindowFrameThemeController::setHandler({});
  }

  // Choosing "深色" recolours the open page at once: the shell applies the theme on the controller's change.
  void darkRecoloursTheOpenPage() {
    WindowFrameThemeController::setHandler([](bool) -> QCoro::Task<void> { co_return; });
    Fixture fixture;
    auto* scale = new LinuxTextScaleService(
        []() -> QCoro::Task<std::optional<double>> { co_return std::optional<double>(1.0); }, &fixture.window);
    DisplayShell shell(scale);
    bindDisplayPreferences(&shell, fixture.controller.get());
    // Sets light explicitly, because the default follows the system and could already be dark,
    // which would leave no change to see.
    runTask(fixture.controller->setThemeMode(DisplayThemeMode::light));
    shell.build();
    auto* page = new DisplayFontSettingsPage(fixture.controller.get());
    shell.navigator()->setFirstRoute(page);
    shell.resize(390, 844);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    // Kept by value from before the switch, to compare with the colour after it.
    const QColor light = V4ThemeColors::of(page).primaryText;

    page->themeRows()[2]->click();
    QVERIFY(waitUntil([] { return Appearance::instance().theme().isDark(); }));
    // A theme change is animated, so the colour may still be on its way here. It is therefore
    // compared with the old one and not with the final dark value.
    QVERIFY(V4ThemeColors::of(page).primaryText != light);
    QVERIFY(page->themeRows()[2]->isSelected());

    // Pictures are saved for viewing by eye if the variable names a folder. Otherwise the block is
    // skipped and the case takes no extra time.
    if (const QString dir = qEnvironmentVariable("TOVAN_SETTINGS_GRAB_DIR"); !dir.isEmpty()) {
      QDir().mkpath(dir);
      // The pixel ratio becomes part of the file name, so runs at different ratios don't overwrite
      // each other; at ratio 1 the first file is display_dark_1.png.
      const QString ratio = QString::number(page->devicePixelRatioF());
      // Leaves time for the colour animation to end before the picture is taken.
      QTest::qWait(600);
      shell.grab().save(dir + u"/display_dark_"_s + ratio + u".png"_s);
      auto* list = page->findChild<QScrollArea*>(u"displaySettingsList"_s);
      list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
      QTest::qWait(50);
      shell.grab().save(dir + u"/display_dark_bottom_"_s + ratio + u".png"_s);
      runTask(fixture.controller->setThemeMode(DisplayThemeMode::light));
      QTest::qWait(600);
      shell.grab().save(dir + u"/display_light_bottom_"_s + ratio + u".png"_s);
      auto* translation = new TranslationSettingsPage(fixture.controller.get());
      shell.navigator()->pushPage(translation);
      QTest::qWait(600);
      shell.grab().save(dir + u"/translation_light_"_s + ratio + u".png"_s);
      runTask(fixture.controller->setThemeMode(DisplayThemeMode::dark));
      QTest::qWait(600);
      shell.grab().save(dir + u"/translation_dark_"_s + ratio + u".png"_s);
    }
    WindowFrameThemeController::setHandler({});
  }

  // The page's labels carry their theme role in their palette: every theme and text size change in any order,
  // each of which gives the shell a new style sheet, leaves them in the current theme's role.
  void labelsKeepTheCurrentThemesRoles_data() {
    QTest::addColumn<bool>("translationPage");
    QTest::addColumn<bool>("builtDark");
    QTest::addColumn<QStringList>("changes");
    // Keeps the table short: each row gives the page, the theme it is built in and the changes in
    // order. A number is a text size and a word is a theme.
    const auto row = [](const char* name, bool translation, bool builtDark, const QStringList& changes) {
      QTest::newRow(name) << translation << builtDark << changes;
    };
    row("dark: size", false, true, {u"16"_s});
    row("dark: light, size", false, true, {u"light"_s, u"16"_s});
    row("dark: size, light, size", false, true, {u"17"_s, u"light"_s, u"12"_s});
    row("light: dark, size", false, false, {u"dark"_s, u"18"_s});
    row("light: size, dark", false, false, {u"18"_s, u"dark"_s});
    // Returns to a theme already used, with sizes in between, so a colour kept from an earlier
    // theme would show up.
    row("light: dark, size, light, dark, size", false, false, {u"dark"_s, u"13"_s, u"light"_s, u"dark"_s, u"15"_s});
    row("translation page, light: dark, size", true, false, {u"dark"_s, u"16"_s});
  }
  void labelsKeepTheCurrentThemesRoles() {
    QFETCH(bool, translationPage);
    QFETCH(bool, builtDark);
    QFETCH(QStringList, changes);
    WindowFrameThemeController::setHandler([](bool) -> QCoro::Task<void> { co_return; });
    Fixture fixture;
    auto* scale = new LinuxTextScaleService(
        []() -> QCoro::Task<std::optional<double>> { co_return std::optional<double>(1.0); }, &fixture.window);
    // Stored before the shell exists, so the shell's first inputs already carry the theme the row
    // asks for.
    runTask(fixture.controller->setThemeMode(builtDark ? DisplayThemeMode::dark : DisplayThemeMode::light));
    // The first inputs switch the theme at once: the page is built in it.
    DisplayShell shell(scale);
    bindDisplayPreferences(&shell, fixture.controller.get());
    shell.build();
    QCOMPARE(Appearance::instance().theme().isDark(), builtDark);
    // The two pages have different types, so the cast gives both branches the common type
    // QWidget*.
    QWidget* page = translationPage ? static_cast<QWidget*>(new TranslationSettingsPage(fixture.controller.get()))
                                    : new DisplayFontSettingsPage(fixture.controller.get());
    shell.navigator()->setFirstRoute(page);
    shell.resize(390, 844);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));

    // Waits for the shell's build and the end of a theme change's animation.
    const auto settle = [&] {
      // The target colours are worked out from the stored mode on each call, so the same function
      // serves every step. Colours between two themes during the animation do not equal it, so the
      // wait ends with the final ones.
      const V4ThemeColors target = V4ThemeColors::forTheme(
          fixture.controller->preferences().themeMode() == DisplayThemeMode::dark ? CorvaneAppTheme::dark()
                                                                                  : CorvaneAppTheme::light());
      return waitUntil([&] { return !shell.isBuildScheduled() && V4ThemeColors::of() == target; });
    };
    // The starting theme has to be fully in place before the first change, so that the changes are
    // what is tested.
    QVERIFY(settle());
    for (const QString& change : changes) {
      bool isSize = false;
      const double size = change.toDouble(&isSize);
      if (isSize) {
        const double before = Appearance::instance().textScale();
        runTask(fixture.controller->setFontSize(size));
        // A size change leaves the colours alone, so settle() could succeed before the new size
        // has arrived. Waiting for the scale to differ closes that gap. It also means that a row
        // must not repeat the size already in force, or this would run into its time limit.
        QVERIFY(waitUntil([&] { return Appearance::instance().textScale() != before; }));
      } else {
        // Any word other than "dark" selects the light theme.
        runTask(
            fixture.controller->setThemeMode(change == u"dark"_s ? DisplayThemeMode::dark : DisplayThemeMode::light));
      }
      QVERIFY(settle());
    }

    const bool dark = fixture.controller->preferences().themeMode() == DisplayThemeMode::dark;
    // The expected roles come from the theme's own definition and not from the page, so a label
    // left in the previous theme cannot pass.
    const V4ThemeColors roles = V4ThemeColors::forTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light());
    QCOMPARE(Appearance::instance().theme().isDark(), dark);
    // Each label by its text or key, with the role it is drawn in.
    const QList<std::pair<QString, QColor>> expected =
        translationPage ? QList<std::pair<QString, QColor>>{{u"翻译"_s, roles.primaryText}}
                        : QList<std::pair<QString, QColor>>{
                              {u"当前显示"_s, roles.primaryText},
                              {u"displaySettingsSummaryLine"_s, roles.secondaryText},
                              {u"主题"_s, roles.primaryText},
                              {u"当前字号"_s, roles.primaryText},
                              {u"displaySettingsSizeValue"_s, roles.accent},
                              {u"12"_s, roles.tertiaryText},
                              {u"翻译"_s, roles.primaryText},
                              {u"预览"_s, roles.primaryText},
                              {u"displaySettingsPreviewLetter"_s, roles.accent},
                              {u"Tovan 消息预览"_s, roles.primaryText},
                              {u"displaySettingsPreviewBody"_s, roles.secondaryText},
                          };
    const QList<QLabel*> labels = page->findChildren<QLabel*>();
    for (const auto& [key, colour] : expected) {
      // An entry matches by object name or by text, because labels with changing text carry a name
      // and fixed headings are known by their words. The first match is the one checked.
      const auto found = std::find_if(labels.begin(), labels.end(), [&key](const QLabel* label) {
        return label->objectName() == key || label->text() == key;
      });
      QVERIFY2(found != labels.end(), qPrintable(key));
      // The key is part of both sides, so a failure names the label. The colours are compared with
      // their alpha, since two roles may differ in opacity alone.
      QCOMPARE((std::pair{key, (*found)->palette().color(QPalette::WindowText).name(QColor::HexArgb)}),
               (std::pair{key, colour.name(QColor::HexArgb)}));
    }
    WindowFrameThemeController::setHandler({});
  }
};

// The generated code for the class above is included after this line, as the class has no header
// of its own for moc to work from.
QTEST_MAIN(DisplaySettingsPagesTest)
#include "tst_display_settings_pages.moc"
