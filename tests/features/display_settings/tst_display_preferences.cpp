/*
 * Checks how display preferences are read, normalised, saved and announced, against real SQLite
 * files in a temporary directory and against a gated in-memory store. Values written under raw
 * keys must come back alike through the store and through a direct read of the file, with
 * fallbacks field by field. The controller tests follow a change from setter to save to published
 * preferences to signal, and use the gate to hold a save at a known point. One test starts this
 * same executable again with another locale in its environment. Each test function or data row
 * begins with an empty preference file.
 */
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include "core/async/event_loop.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"
#include "features/display_settings/data/preferences_display_preferences_store.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

using Store = PreferencesDisplayPreferencesStore;

// The preferences read from the store's file through a connection of the test's own, as the start reads them.
std::optional<DisplayPreferences> readFromFile(const QString& filePath) {
  // This name differs from the connection the open PreferenceStore uses, so the read goes to the
  // file on its own and shares no handle with the store.
  const QString connection = QStringLiteral("test-display-read");
  std::optional<DisplayPreferences> read = Store::readFromFile(filePath, connection);
  // Passing false fetches the handle without opening it. The handle is a temporary that dies with
  // the statement, so removeDatabase() finds no copy of it in use here, and the same name is free
  // for the next call.
  QSqlDatabase::database(connection, false).close();
  QSqlDatabase::removeDatabase(connection);
  return read;
}

// A store whose saves wait until the test opens them, one by one; it records what was saved.
class GatedStore final : public DisplayPreferencesStore {
 public:
  DisplayPreferences read() const override { return m_stored; }
  QCoro::Task<void> save(DisplayPreferences preferences) override {
    // Counted before the wait, so a test can tell that a save was entered while it is still held.
    // A change queued in the controller does not count yet.
    ++m_started;
    while (m_open == 0) co_await nextEventLoopTurn();
    // Each save uses up one opening. Calling openOne() before the save starts therefore lets that
    // save pass without waiting, while a second save still waits for its own.
    --m_open;
    // The failure comes after the gate and before m_stored is touched, so a failed save leaves the
    // old value. The flag clears itself, and the following save succeeds.
    if (m_failNext) {
      m_failNext = false;
      throw PreferenceWriteException(QStringLiteral("display.fontSize"));
    }
    m_stored = preferences;
    m_saved.append(preferences);
  }
  // A reset neither waits at the gate nor counts in m_started.
  QCoro::Task<void> reset() override {
    m_stored = DisplayPreferences::defaults();
    co_return;
  }
  void openOne() { ++m_open; }
  DisplayPreferences m_stored = DisplayPreferences::defaults();
  QList<DisplayPreferences> m_saved;
  int m_started = 0;
  int m_open = 0;
  bool m_failNext = false;
};

}  // namespace

class DisplayPreferencesTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;
  PreferenceStore* m_prefs = nullptr;

 private Q_SLOTS:
  // Qt Test calls this before each test function and again before each data row, so no row sees
  // keys written by an earlier one.
  void init() {
    // The directory lives as long as the test object, so the counter must give new names:
    // p1.sqlite, p2.sqlite and so on. A reused name would bring back old keys.
    static int n = 0;
    m_prefs = new PreferenceStore(m_dir.filePath(QStringLiteral("p%1.sqlite").arg(++n)));
    PreferenceStore::setInstance(m_prefs);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void cleanup() { PreferenceStore::setInstance(nullptr); }

  void normalizeFontSize_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("expected");
    QTest::newRow("12.4") << 12.4 << 12.0;
    // Together the rows fix the rule: round to a whole size, then stay within 12 to 18. 15.5 gives
    // 16, where truncation would give 15, and 19 comes down to 18.
    QTest::newRow("15.5 rounds half up") << 15.5 << 16.0;
    QTest::newRow("11 clamps") << 11.0 << 12.0;
    QTest::newRow("19 clamps") << 19.0 << 18.0;
    QTest::newRow("15.6") << 15.6 << 16.0;
    // NaN compares false with any bound, so range checks alone would not catch it; the expected
    // result is the default size, 14.
    QTest::newRow("not a number") << qQNaN() << 14.0;
  }
  void normalizeFontSize() {
    QFETCH(double, size);
    QFETCH(double, expected);
    QCOMPARE(DisplayPreferences::normalizeFontSize(size), expected);
  }

  // The scale is system × size / 14, held between 0.85 and 2.5. At 1.0 and size 12 it is about
  // 0.857, just above the lower bound, so it is not clamped.
  void effectiveTextScale_data() {
    QTest::addColumn<double>("system");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("expected");
    QTest::newRow("1.0 @12") << 1.0 << 12.0 << 12.0 / 14.0;
    QTest::newRow("1.0 @18") << 1.0 << 18.0 << 18.0 / 14.0;
    // 2.0 × 18 / 14 is about 2.57 and is cut to 2.5; in the next row 0.5 × 12 / 14 is about 0.43
    // and is raised to 0.85.
    QTest::newRow("2.0 @18 clamped") << 2.0 << 18.0 << 2.5;
    QTest::newRow("0.5 @12 clamped") << 0.5 << 12.0 << 0.85;
    QTest::newRow("1.0 @14") << 1.0 << 14.0 << 1.0;
  }
  void effectiveTextScale() {
    QFETCH(double, system);
    QFETCH(double, size);
    QFETCH(double, expected);
    // Only the font size differs from the defaults. The sizes used are whole and lie within 12 to
    // 18, so normalising them changes nothing.
    const auto prefs = DisplayPreferences::defaults().copyWith({.fontSize = size});
    QCOMPARE(prefs.effectiveTextScale(system), expected);
  }

  void readsFontSizeWithLegacyFallback_data() {
    QTest::addColumn<QVariant>("stored");  // invalid: absent
    QTest::addColumn<QString>("level");    // empty: absent
    QTest::addColumn<double>("expected");
    QTest::newRow("real 12.4") << QVariant(12.4) << QString() << 12.0;
    QTest::newRow("real 15.5") << QVariant(15.5) << QString() << 16.0;
    QTest::newRow("real 11") << QVariant(11.0) << QString() << 12.0;
    QTest::newRow("real 19") << QVariant(19.0) << QString() << 18.0;
    // A stored number wins over the legacy level: the result is 16, not the 13 that "small" would
    // give. An integer is accepted as well as a real.
    QTest::newRow("integer 16") << QVariant(qint64(16)) << QStringLiteral("small") << 16.0;
    QTest::newRow("legacy large") << QVariant() << QStringLiteral("large") << 16.0;
    QTest::newRow("legacy extraLarge") << QVariant() << QStringLiteral("extraLarge") << 18.0;
    QTest::newRow("legacy small") << QVariant() << QStringLiteral("small") << 13.0;
    QTest::newRow("legacy unknown") << QVariant() << QStringLiteral("huge") << 14.0;
    QTest::newRow("nothing") << QVariant() << QString() << 14.0;
    // Text under the size key is not parsed as a number, so the 16 here comes from the level
    // "large". The next row shows it: "18" as text with no level gives the default 14.
    QTest::newRow("number as text") << QVariant(QStringLiteral("16")) << QStringLiteral("large") << 16.0;
    QTest::newRow("number as text, no level") << QVariant(QStringLiteral("18")) << QString() << 14.0;
  }
  void readsFontSizeWithLegacyFallback() {
    QFETCH(QVariant, stored);
    QFETCH(QString, level);
    QFETCH(double, expected);
    // The type of the variant picks the write() overload, so the value reaches the file as a real,
    // an integer or a text. An invalid variant matches none of the three and leaves the key
    // absent.
    if (stored.typeId() == QMetaType::Double) m_prefs->write(Store::kFontSizeKey, stored.toDouble());
    if (stored.typeId() == QMetaType::LongLong) m_prefs->write(Store::kFontSizeKey, stored.toLongLong());
    if (stored.typeId() == QMetaType::QString) m_prefs->write(Store::kFontSizeKey, stored.toString());
    if (!level.isEmpty()) m_prefs->write(Store::kLegacyFontSizeLevelKey, level);
    QCOMPARE(Store(*m_prefs).read().fontSize(), expected);
    // Read from the file without the store, the same.
    QCOMPARE(readFromFile(m_prefs->filePath()), std::optional(Store(*m_prefs).read()));
  }

  void legacyLevelIsReadThenRemovedByTheNextSave() {
    m_prefs->write(Store::kLegacyFontSizeLevelKey, QStringLiteral("large"));
    // create() is given no store, unlike Store(*m_prefs) elsewhere. The checks on m_prefs below
    // hold because init() registered m_prefs as the instance.
    auto store = runTask(Store::create());
    DisplayPreferencesController controller(store);
    controller.load();
    QCOMPARE(controller.preferences().fontSize(), 16.0);
    QVERIFY(m_prefs->containsKey(Store::kLegacyFontSizeLevelKey));  // reading never writes
    // Changing only the theme is enough to migrate the size: the level "large" was read as 16, the
    // save writes 16.0 under the new key, and the old key goes.
    runTask(controller.setThemeMode(DisplayThemeMode::dark));
    QVERIFY(!m_prefs->containsKey(Store::kLegacyFontSizeLevelKey));
    QCOMPARE(m_prefs->getDouble(Store::kFontSizeKey), std::optional(16.0));
    QCOMPARE(m_prefs->getString(Store::kThemeModeKey), std::optional(QStringLiteral("dark")));
    // Every field is written, whichever changed.
    QCOMPARE(m_prefs->getBool(Store::kOnlineTranslationKey), std::optional(true));
    QCOMPARE(m_prefs->getString(Store::kSourceLanguageKey), std::optional(QStringLiteral("auto")));
    QCOMPARE(m_prefs->getString(Store::kTargetLanguageKey), std::optional(QStringLiteral("english")));
  }

  void readsNamesWithPerFieldFallbacks() {
    // A blank family counts as no family, and the summary label then starts with the text for
    // following the system.
    m_prefs->write(Store::kFontFamilyKey, QStringLiteral("   "));
    // Names match by exact case, so "Dark" is unknown and gives the system theme, while "bing"
    // below is accepted.
    m_prefs->write(Store::kThemeModeKey, QStringLiteral("Dark"));
    m_prefs->write(Store::kTranslationEngineKey, QStringLiteral("bing"));
    // "system" is a valid source language. "auto" is valid as a source but not as a target, so the
    // target falls back to its default.
    m_prefs->write(Store::kSourceLanguageKey, QStringLiteral("system"));
    m_prefs->write(Store::kTargetLanguageKey, QStringLiteral("auto"));
    m_prefs->write(Store::kOnlineTranslationKey, false);
    DisplayPreferencesController controller(std::make_shared<Store>(*m_prefs));
    controller.load();
    const auto& prefs = controller.preferences();
    QCOMPARE(prefs.fontFamily(), std::nullopt);
    QVERIFY(controller.summaryLabel().startsWith(QStringLiteral("跟随系统")));
    QCOMPARE(prefs.themeMode(), DisplayThemeMode::system);
    QCOMPARE(prefs.translationEngine(), TranslationEngine::bing);
    QCOMPARE(prefs.translationSourceLanguage(), TranslationLanguage::system);
    QCOMPARE(prefs.translationTargetLanguage(), TranslationLanguage::english);
    QVERIFY(!prefs.onlineTranslationEnabled());

    QCOMPARE(readFromFile(m_prefs->filePath()), std::optional(prefs));

    m_prefs->write(Store::kSourceLanguageKey, QStringLiteral("klingon"));
    QCOMPARE(Store(*m_prefs).read().translationSourceLanguage(), TranslationLanguage::autoDetect);
  }

  // What the start reads from the file is what the store reads once open, every field; a file that does not read
  // gives none rather than the defaults.
  void readFromTheFileAsTheStoreReads() {
    // The surrounding spaces are dropped on reading. The values here are mostly unlike the
    // defaults, so a direct read that returned defaults could not pass the comparison.
    m_prefs->write(Store::kFontFamilyKey, QStringLiteral(" Noto Sans CJK SC "));
    m_prefs->write(Store::kFontSizeKey, 17.0);
    m_prefs->write(Store::kThemeModeKey, QStringLiteral("dark"));
    m_prefs->write(Store::kOnlineTranslationKey, false);
    m_prefs->write(Store::kTargetLanguageKey, QStringLiteral("japanese"));
    const DisplayPreferences stored = Store(*m_prefs).read();
    QCOMPARE(stored.themeMode(), DisplayThemeMode::dark);
    QCOMPARE(stored.fontFamily(), std::optional(QStringLiteral("Noto Sans CJK SC")));
    QCOMPARE(stored.translationTargetLanguage(), TranslationLanguage::japanese);
    QCOMPARE(readFromFile(m_prefs->filePath()), std::optional(stored));

    // The folder "missing" does not exist, so the database cannot be opened, nor created on the
    // way.
    QCOMPARE(readFromFile(m_dir.filePath(QStringLiteral("missing/p.sqlite"))), std::nullopt);
    const QString garbage = m_dir.filePath(QStringLiteral("garbage.sqlite"));
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This file exists and opens, but its bytes carry no SQLite header, so the failure shows up at
    // the query rather than at the path.
    file.write(QByteArray(4096, 'x'));
    file.close();
    QCOMPARE(readFromFile(garbage), std::nullopt);
  }

  void platformDefaultTarget_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("storedTarget");  // "-": absent
    // The enum travels as an int because the expected value is handed to the child process as text
    // in an environment variable.
    QTest::addColumn<int>("expected");
    const int zh = static_cast<int>(TranslationLanguage::chineseSimplified);
    QTest::newRow("zh_CN, auto") << QStringLiteral("zh_CN") << QStringLiteral("auto") << zh;
    // Traditional Chinese locales also give the simplified target. A stored "system" or "auto"
    // acts like an absent value.
    QTest::newRow("zh_TW, system") << QStringLiteral("zh_TW") << QStringLiteral("system") << zh;
    QTest::newRow("zh_HK, absent") << QStringLiteral("zh_HK") << QStringLiteral("-") << zh;
    // Portuguese is not among the targets, so English is the fallback. In the last row a stored
    // target wins over the locale.
    QTest::newRow("pt_BR, absent") << QStringLiteral("pt_BR") << QStringLiteral("-")
                                   << static_cast<int>(TranslationLanguage::english);
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP") << QStringLiteral("-")
                           << static_cast<int>(TranslationLanguage::japanese);
    QTest::newRow("de_AT, stored korean")
        << QStringLiteral("de_AT") << QStringLiteral("korean") << static_cast<int>(TranslationLanguage::korean);
  }
  // The default target follows the system's language even though the entry point sets an English default
  // locale; each row runs in a child process whose environment names the system locale.
  void platformDefaultTarget() {
    QFETCH(QString, locale);
    QFETCH(QString, storedTarget);
    QFETCH(int, expected);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited LANGUAGE can outrank LC_ALL in the choice of language, so the developer's own
    // settings are removed before the row's locale is set, for example ja_JP.UTF-8.
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LC_ALL"), locale + QStringLiteral(".UTF-8"));
    environment.insert(QStringLiteral("LANG"), locale + QStringLiteral(".UTF-8"));
    environment.insert(QStringLiteral("TOVAN_PROBE_STORED_TARGET"), storedTarget);
    environment.insert(QStringLiteral("TOVAN_PROBE_EXPECTED_TARGET"), QString::number(expected));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The argument names one test function, so the child runs just the probe, with its own init()
    // and temporary directory.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("systemLocaleProbe")});
    QVERIFY(child.waitForFinished(30000));
    // The exit code means something only after a normal exit. Qt Test returns the number of
    // failures, and the child's merged output becomes the message here.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
  }
  void systemLocaleProbe() {
    // In an ordinary run the variable is absent and the probe is skipped; its checks need the
    // environment set up by the parent.
    if (!qEnvironmentVariableIsSet("TOVAN_PROBE_EXPECTED_TARGET")) QSKIP("runs in the child of platformDefaultTarget");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString storedTarget = qEnvironmentVariable("TOVAN_PROBE_STORED_TARGET");
    if (storedTarget != QLatin1String("-")) m_prefs->write(Store::kTargetLanguageKey, storedTarget);
    const int expected = qEnvironmentVariableIntValue("TOVAN_PROBE_EXPECTED_TARGET");
    QCOMPARE(static_cast<int>(Store(*m_prefs).read().translationTargetLanguage()), expected);
    // The defaults can be compared only when nothing is stored: under de_AT with a stored "korean"
    // they would still give English.
    if (storedTarget == QLatin1String("-")) {
      QCOMPARE(static_cast<int>(DisplayPreferences::defaults().translationTargetLanguage()), expected);
    }
  }

  void languageTable() {
    QCOMPARE(translationTargetValues().size(), 7);
    QCOMPARE(translationTargetValues().first(), TranslationLanguage::chineseSimplified);
    QCOMPARE(labelOf(TranslationLanguage::japanese), QStringLiteral("日本语"));
    QCOMPARE(codeOf(TranslationLanguage::chineseSimplified), QStringLiteral("zh-CN"));
    QCOMPARE(nameOf(TranslationLanguage::autoDetect), QStringLiteral("auto"));
    // Lookup by name is exact. A capital letter makes the name unknown, and each lookup has its
    // own fallback: autoDetect for languages, google for engines.
    QCOMPARE(translationLanguageFromName(QStringLiteral("English")), TranslationLanguage::autoDetect);
    QCOMPARE(translationEngineFromName(QStringLiteral("Bing")), TranslationEngine::google);
  }

  void settersSaveThenNotify() {
    DisplayPreferencesController controller(std::make_shared<Store>(*m_prefs));
    // Without load() the controller starts from the defaults, so the label shows the system font
    // and size 14.
    QCOMPARE(controller.summaryLabel(), QStringLiteral("跟随系统 · 14 号"));
    QSignalSpy changed(&controller, &DisplayPreferencesController::changed);
    runTask(controller.setFontSize(15.6));
    QCOMPARE(m_prefs->getDouble(Store::kFontSizeKey), std::optional(16.0));
    QVERIFY(controller.summaryLabel().endsWith(QStringLiteral("16 号")));
    runTask(controller.setFontFamily(QStringLiteral("  Noto Sans CJK SC ")));
    QCOMPARE(m_prefs->getString(Store::kFontFamilyKey), std::optional(QStringLiteral("Noto Sans CJK SC")));
    // Clearing the family removes its key instead of storing an empty text.
    runTask(controller.setFontFamily(std::nullopt));
    QVERIFY(!m_prefs->containsKey(Store::kFontFamilyKey));
    QCOMPARE(controller.preferences().fontFamily(), std::nullopt);
    QCOMPARE(changed.size(), 3);
    // Three setters gave three signals, yet saving does not mark the controller as loaded; that
    // takes load().
    QVERIFY(!controller.isLoaded());
  }

  void resetRemovesEveryKeyAndNotifiesOnce() {
    DisplayPreferencesController controller(std::make_shared<Store>(*m_prefs));
    controller.load();
    runTask(controller.setFontFamily(QStringLiteral("Serif")));
    // Written after the setter, because a save would have removed it. The eight keys are the seven
    // saved fields, with the family present since it was set, and this one.
    m_prefs->write(Store::kLegacyFontSizeLevelKey, QStringLiteral("small"));
    QCOMPARE(m_prefs->keys().size(), 8);
    QSignalSpy changed(&controller, &DisplayPreferencesController::changed);
    runTask(controller.reset());
    QVERIFY(m_prefs->keys().isEmpty());
    QCOMPARE(changed.size(), 1);
    QVERIFY(controller.isLoaded());
    QCOMPARE(controller.preferences(), DisplayPreferences::defaults());
  }

  void failedSaveKeepsPreferencesAndDoesNotNotify() {
    auto store = std::make_shared<GatedStore>();
    DisplayPreferencesController controller(store);
    QSignalSpy changed(&controller, &DisplayPreferencesController::changed);
    store->m_failNext = true;
    // Opened in advance: runTask() waits for the task to end, so nobody could open the gate once
    // it runs.
    store->openOne();
    QVERIFY_THROWS_EXCEPTION(PreferenceWriteException, runTask(controller.setFontSize(18)));
    QCOMPARE(controller.preferences().fontSize(), 14.0);
    QCOMPARE(changed.size(), 0);
    // The next change still runs.
    store->openOne();
    // This save succeeds and the size is still 14, so the rejected 18 did not slip into the next
    // set of preferences.
    runTask(controller.setThemeMode(DisplayThemeMode::light));
    QCOMPARE(controller.preferences().themeMode(), DisplayThemeMode::light);
    QCOMPARE(controller.preferences().fontSize(), 14.0);
  }

  void twoChangesInFlightAreBothStored() {
    auto store = std::make_shared<GatedStore>();
    DisplayPreferencesController controller(store);
    QSignalSpy changed(&controller, &DisplayPreferencesController::changed);
    auto first = controller.setFontSize(18);
    auto second = controller.setThemeMode(DisplayThemeMode::dark);
    QVERIFY(waitUntil([&] { return store->m_started == 1; }));
    // One more round of events gives the second change the chance to start its save, so the count
    // of 1 shows that it is really queued.
    QCoreApplication::processEvents();
    QCOMPARE(store->m_started, 1);                        // the second waits for the first save
    QCOMPARE(controller.preferences().fontSize(), 14.0);  // shown only after the write
    store->openOne();
    QVERIFY(waitUntil([&] { return store->m_started == 2; }));
    // The first change is published before the second save starts. The second therefore builds on
    // size 18; had it copied the preferences when called, it would have stored 14 again.
    QCOMPARE(controller.preferences().fontSize(), 18.0);
    store->openOne();
    runTask(std::move(second));
    runTask(std::move(first));
    QCOMPARE(store->m_saved.size(), 2);
    QCOMPARE(store->m_stored.fontSize(), 18.0);
    QCOMPARE(store->m_stored.themeMode(), DisplayThemeMode::dark);
    QCOMPARE(controller.preferences(), store->m_stored);
    QCOMPARE(changed.size(), 2);
  }

  void controllerDestroyedWhileChangesWaitEndsThem() {
    auto store = std::make_shared<GatedStore>();
    // A raw pointer lets the test choose the moment of destruction. The shared store stays alive
    // afterwards, so the held save can still finish.
    auto* controller = new DisplayPreferencesController(store);
    auto first = controller->setFontSize(18);
    auto second = controller->setFontSize(12);
    QVERIFY(waitUntil([&] { return store->m_started == 1; }));
    // At this point the first save is held at the gate and the second change is queued behind it.
    delete controller;
    store->openOne();
    runTask(std::move(first));
    runTask(std::move(second));
    // Both tasks end without an exception, and the queued change ends without ever reaching the
    // store.
    QCOMPARE(store->m_started, 1);
  }
};

// Runs with a QCoreApplication, so no display is needed, and passes the command line on to Qt
// Test, which the child process relies on to pick its one function.
QTEST_GUILESS_MAIN(DisplayPreferencesTest)
#include "tst_display_preferences.moc"
