/*
 * Checks the fonts, colours and text sizes that CorvaneAppTheme puts together, and the scale that
 * LinuxTextScaleService reads from desktop settings text. The font tests follow a chosen family
 * from the fallback list through the font style to the QFont and the glyphs Qt lays out with it.
 * Colours and scales are tables: a _data slot lists the rows, and the slot it is named after runs
 * once for each.
 */
#include <QFontDatabase>
#include <QGlyphRun>
#include <QTextLayout>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "desktop/linux_text_scale_service.h"

using namespace tovan;

class AppThemeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fallbackDropsOnlyTheChosenFamily() {
    // The name comes with blanks around it and in lower case, so matching has to trim and ignore
    // case. It must also compare whole names: the UI variant begins with the same words and stays.
    // Nine families less one leave 8.
    const auto list = CorvaneAppTheme::fontFamilyFallbackFor(QStringLiteral(" microsoft yahei "));
    QVERIFY(list.contains(QStringLiteral("Microsoft YaHei UI")));
    QVERIFY(!list.contains(QStringLiteral("Microsoft YaHei")));
    QCOMPARE(list.size(), 8);
    QCOMPARE(CorvaneAppTheme::fontFamilyFallbackFor(std::nullopt).size(), 9);
    const auto none = CorvaneAppTheme::appFontStyle(std::nullopt);
    // With nothing chosen there is no leading family, and the fallback list alone names the fonts.
    QVERIFY(!none.family.has_value());
    QCOMPARE(none.fallback.first(), QStringLiteral("Microsoft YaHei UI"));
    QCOMPARE(none.fallback.last(), QStringLiteral("sans-serif"));
  }

  // Emoji the text fonts lack come from a colour emoji font, placed after the text fonts so that digits and
  // spaces keep the text font.
  void textFontsFallBackToColourEmoji() {
    const QFont font = CorvaneAppTheme::appFontStyle(std::nullopt).font(1.0);
    const QStringList families = font.families();
    const qsizetype emoji = families.indexOf(QStringLiteral("Noto Color Emoji"));
    // A missing emoji font gives index -1, which cannot be greater than the other index, so it
    // fails here.
    QVERIFY(emoji > families.indexOf(QStringLiteral("Noto Sans CJK SC")));
    // The 12 families are the 9 of the fallback list and 3 more, which take the places from this
    // one up to the generic name.
    QCOMPARE(emoji + 3, families.indexOf(QStringLiteral("sans-serif")));
    QCOMPARE(families.size(), 12);
    // A chosen family goes first; the emoji fonts are not added twice.
    const QStringList chosen = CorvaneAppTheme::appFontStyle(QStringLiteral("Noto Color Emoji")).font(1.0).families();
    QCOMPARE(chosen.first(), QStringLiteral("Noto Color Emoji"));
    QCOMPARE(chosen.count(QStringLiteral("Noto Color Emoji")), 1);

    // The checks so far need only names. Those below need the real font, so they are skipped where
    // it is absent.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"))) {
      QSKIP("the colour emoji font is not installed");
    }
    QTextLayout layout(QStringLiteral("好 1 \U0001F600"), font);
    // Glyph runs exist only after a line has been created between beginLayout and endLayout.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList used;
    for (const QGlyphRun& run : layout.glyphRuns()) used.append(run.rawFont().familyName());
    QVERIFY2(used.contains(QStringLiteral("Noto Color Emoji")), qPrintable(used.join(u',')));
    // The range covers the first character alone, which a text font must draw even though the
    // emoji font is in the same list.
    QCOMPARE(layout.glyphRuns(0, 1).first().rawFont().familyName() == QStringLiteral("Noto Color Emoji"), false);
  }

  void colourTables_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("role");
    QTest::addColumn<quint32>("argb");
    // The role serves twice: in the row's name, such as "dark primary", and as the key that finds
    // the colour in the test.
    const auto add = [](bool dark, const char* role, quint32 argb) {
      QTest::addRow("%s %s", dark ? "dark" : "light", role) << dark << QString::fromLatin1(role) << argb;
    };
    add(false, "primary", 0xFF2F80ED);
    // Colours are written as alpha, red, green, blue. The alpha here is 0x1F, 31 of 255, so this
    // one is mostly transparent.
    add(false, "outline", 0x1F3E5D85);
    add(false, "error", 0xFFC45843);
    add(false, "secondaryContainer", 0xFFF7F9FD);
    add(true, "primary", 0xFF6AA8FF);
    add(true, "surface", 0xFF303030);
    add(true, "pageBackground", 0xFF242424);
    add(true, "divider", 0x2EF2F2F2);
    add(true, "bodyLarge", 0xFFD2D2D2);
    add(true, "headlineSmall", 0xFFF2F2F2);
    add(false, "bodySmall", 0xFF94A1B4);
    add(true, "textButton", 0xFF2F80ED);
    add(true, "focusedBorder", 0xFF2F80ED);
    add(true, "dialog", 0xFF292929);
    add(false, "snackBar", 0xFF10203A);
  }

  void colourTables() {
    QFETCH(bool, dark);
    QFETCH(QString, role);
    QFETCH(quint32, argb);
    const AppTheme theme = dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light();
    const QHash<QString, QColor> roles{
        {QStringLiteral("primary"), theme.colors.primary},
        {QStringLiteral("outline"), theme.colors.outline},
        {QStringLiteral("error"), theme.colors.error},
        {QStringLiteral("secondaryContainer"), theme.colors.secondaryContainer},
        {QStringLiteral("surface"), theme.colors.surface},
        {QStringLiteral("pageBackground"), theme.colors.pageBackground},
        {QStringLiteral("divider"), theme.colors.divider},
        {QStringLiteral("bodyLarge"), theme.text.bodyLarge.color},
        {QStringLiteral("headlineSmall"), theme.text.headlineSmall.color},
        {QStringLiteral("bodySmall"), theme.text.bodySmall.color},
        {QStringLiteral("textButton"), theme.components.textButton.foreground},
        {QStringLiteral("focusedBorder"), theme.components.textField.focusedBorder.color},
        {QStringLiteral("dialog"), theme.components.dialog.background},
        {QStringLiteral("snackBar"), theme.components.snackBar.background},
    };
    // An unknown role would give an invalid colour; this check reports it as a missing entry
    // instead of a wrong colour. A role added to the table needs an entry in the map.
    QVERIFY(roles.contains(role));
    QCOMPARE(roles.value(role).rgba(), argb);
    QCOMPARE(theme.isDark(), dark);
  }

  void textSizesAndHeights() {
    const auto theme = CorvaneAppTheme::dark(QStringLiteral("Noto Sans CJK SC"));
    QCOMPARE(theme.text.titleMedium.size, 16.0);
    QCOMPARE(theme.text.titleMedium.height, 1.2);
    QCOMPARE(theme.text.labelSmall.size, 11.0);
    QCOMPARE(theme.text.bodyLarge.family, std::optional<QString>(QStringLiteral("Noto Sans CJK SC")));
    // A chosen family is taken out of the fallback list, so it is not named twice.
    QVERIFY(!theme.text.bodyLarge.fallback.contains(QStringLiteral("Noto Sans CJK SC")));
    // 21 pixels at scale 1.5 fits a size of 14.
    QCOMPARE(theme.text.bodyLarge.font(1.5).pixelSize(), 21);
  }

  void desktopTextScaleParsing_data() {
    QTest::addColumn<QString>("gnome");
    QTest::addColumn<QString>("xrdb");
    QTest::addColumn<double>("expected");  // 0 = none
    QTest::newRow("gnome") << QStringLiteral("1.25\n") << QString() << 1.25;
    QTest::newRow("gnome garbage") << QStringLiteral("'abc'") << QString() << 0.0;
    // The scale is the dpi divided by 96: 144 / 96 = 1.5, and 120 / 96 = 1.25 further down.
    QTest::newRow("xft") << QString() << QStringLiteral("Xcursor.size: 24\nXft.dpi:\t144\n") << 1.5;
    // A scale of 40 and a dpi of 0 are both turned down as out of range, which leaves none.
    QTest::newRow("absurd") << QStringLiteral("40") << QStringLiteral("Xft.dpi: 0") << 0.0;
    QTest::newRow("xft after a malformed line, CRLF")
        << QString() << QStringLiteral("Xft.dpi: high\r\nXft.dpi: 120\r\n") << 1.25;
    // The setting counts only at the very start of a line.
    QTest::newRow("xft indented or in a comment")
        << QString() << QStringLiteral(" Xft.dpi: 144\n! Xft.dpi: 144") << 0.0;
    // Unlike the line with "high" above, this malformed number gives none although a well-formed
    // line follows.
    QTest::newRow("xft not a number") << QString() << QStringLiteral("Xft.dpi: 1.2.3\nXft.dpi: 96") << 0.0;
  }

  void desktopTextScaleParsing() {
    QFETCH(QString, gnome);
    QFETCH(QString, xrdb);
    QFETCH(double, expected);
    const auto a = LinuxTextScaleService::parseGnomeTextScale(gnome);
    const auto b = LinuxTextScaleService::parseXftDpi(xrdb);
    // The GNOME value wins; the dpi is used only when there is none. No row expects a real scale
    // of 0, so 0.0 can stand for none.
    const auto got = a ? a : b;
    QCOMPARE(got.value_or(0.0), expected);
  }
};

// Fonts and text layout need a GUI application object, so the guiless main would not do.
QTEST_MAIN(AppThemeTest)
#include "tst_app_theme.moc"
