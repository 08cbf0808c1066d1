/*
 * Follows display preferences on their way to the visible theme: shellDisplayInputsFor() reduces
 * them to what the shell needs, DisplayShell builds its theme and text scale from that, and
 * Appearance shows the theme, at once or animated. The first tests pass inputs by hand; the last
 * one binds a controller that reads a preference store on disk. The window frame handler and the
 * preference store are set process-wide, so the tests that replace them put them back at their
 * end.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "app/display_shell.h"
#include "app/display_shell_inputs.h"
#include "core/storage/preference_store.h"
#include "core/theme/appearance.h"
#include "desktop/linux_text_scale_service.h"
#include "desktop/window_frame_theme_controller.h"
#include "features/display_settings/data/preferences_display_preferences_store.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

class DisplayShellInputsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void inputsFollowThePreferences() {
    const auto prefs = DisplayPreferences::defaults().copyWith(
        {.fontFamily = QStringLiteral("Noto Sans CJK SC"), .fontSize = 12, .themeMode = DisplayThemeMode::light});
    const ShellDisplayInputs inputs = shellDisplayInputsFor(prefs);
    QCOMPARE(inputs.fontFamily, std::optional(QStringLiteral("Noto Sans CJK SC")));
    QCOMPARE(inputs.themeMode, ShellThemeMode::light);
    // The chosen size counts against 14: 12 / 14 is about 0.857, just above the lower limit of
    // 0.85.
    QCOMPARE(inputs.effectiveTextScale(1.0), 12.0 / 14.0);
    // Half of 12 / 14 is about 0.43, which is raised to the lower limit.
    QCOMPARE(inputs.effectiveTextScale(0.5), 0.85);
  }

  // The first preferences replace the start's defaults at once (the first screen is built right after); later
  // ones animate. Preferences the shell shows already schedule no build: the store's controller agreeing with what
  // the start read ahead changes nothing.
  void firstPreferencesSwitchAtOnceAndShownOnesBuildNothing() {
    WindowFrameThemeController::setHandler([](bool) -> QCoro::Task<void> { co_return; });
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    QWidget window;
    // The window owns the service. The shell is declared after the window and so is destroyed
    // before it, while the service still exists.
    auto* scale = new LinuxTextScaleService(
        []() -> QCoro::Task<std::optional<double>> { co_return std::optional<double>(1.0); }, &window);
    DisplayShell shell(scale, &window);
    // The shell schedules a build when it is created; that one has to be over before
    // isBuildScheduled() can tell anything about the inputs set below.
    QVERIFY(waitUntil([&] { return !shell.isBuildScheduled(); }));
    QVERIFY(!Appearance::instance().theme().isDark());

    const auto dark = DisplayPreferences::defaults().copyWith({.fontSize = 16, .themeMode = DisplayThemeMode::dark});
    shell.setDisplayInputs(shellDisplayInputsFor(dark));
    // Building directly, with no event loop in between, shows that the theme is dark at once and
    // not after an animation.
    shell.build();
    QVERIFY(Appearance::instance().theme().isDark());

    const QSignalSpy appearance(&Appearance::instance(), &Appearance::changed);
    shell.setDisplayInputs(shellDisplayInputsFor(dark));
    // The translation switch has no part in what the shell shows, so changing it counts as no
    // change.
    shell.setDisplayInputs(shellDisplayInputsFor(dark.copyWith({.onlineTranslationEnabled = false})));
    QVERIFY(!shell.isBuildScheduled());
    shell.setDisplayInputs(shellDisplayInputsFor(dark.copyWith({.fontSize = 17})));
    QVERIFY(shell.isBuildScheduled());
    shell.setDisplayInputs(shellDisplayInputsFor(dark.copyWith({.themeMode = DisplayThemeMode::light})));
    shell.build();
    // Animating from dark towards light.
    QVERIFY(Appearance::instance().theme().isDark());
    QVERIFY(waitUntil([] { return !Appearance::instance().theme().isDark(); }));
    QVERIFY(!appearance.isEmpty());
    WindowFrameThemeController::setHandler({});
  }

  void shellAppliesTheControllersPreferencesOnEveryChange() {
    WindowFrameThemeController::setHandler([](bool) -> QCoro::Task<void> { co_return; });
    QTemporaryDir dir;
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("p.sqlite"))));
    // Written before the controller exists, as if left by an earlier run.
    PreferenceStore::instance().write(PreferencesDisplayPreferencesStore::kThemeModeKey, QStringLiteral("dark"));
    PreferenceStore::instance().write(PreferencesDisplayPreferencesStore::kFontSizeKey, 18.0);

    QWidget window;
    auto* scale = new LinuxTextScaleService(
        []() -> QCoro::Task<std::optional<double>> { co_return std::optional<double>(1.0); }, &window);
    DisplayShell shell(scale, &window);
    DisplayPreferencesController controller(runTask(PreferencesDisplayPreferencesStore::create()));
    controller.load();
    // Bound after load(), so that the build below already has the stored values.
    bindDisplayPreferences(&shell, &controller);
    shell.build();
    QCOMPARE(shell.currentTheme().brightness, ThemeBrightness::dark);
    QCOMPARE(shell.currentTextScale(), 18.0 / 14.0);

    // No build() is called from here on: a change has to reach the shell through the binding and
    // bring about its own build.
    runTask(controller.setThemeMode(DisplayThemeMode::light));
    runTask(controller.setFontFamily(QStringLiteral("Noto Sans CJK SC")));
    QVERIFY(waitUntil([&] { return shell.currentTheme().brightness == ThemeBrightness::light; }));
    QVERIFY(waitUntil([&] { return shell.currentTheme().fontFamily == QStringLiteral("Noto Sans CJK SC"); }));
    // The shell's own theme changes first; the visible one follows by animation and needs a wait
    // of its own.
    QVERIFY(waitUntil([] { return !Appearance::instance().theme().isDark(); }));

    PreferenceStore::setInstance(nullptr);
    WindowFrameThemeController::setHandler({});
  }
};

QTEST_MAIN(DisplayShellInputsTest)
#include "tst_display_shell_inputs.moc"
