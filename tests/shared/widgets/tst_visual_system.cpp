/*
 * Checks the shared look of the kit widgets with Qt Test: the colour roles worked out from a
 * theme, the font helper, and the sizes, colours and input handling of the badge, divider, header,
 * search box and dropdown. Qt Test runs the private slots one after another, and a slot whose name
 * ends in _data supplies the rows for its namesake. Theme and text scale live in the Appearance
 * singleton, so a change made by one test would leak into the next; cleanup() puts the light theme
 * back, and the font test restores the scale itself.
 */
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <cmath>
#include <memory>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "shared/widgets/app_visual.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_dropdown_button.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_search_box.h"
#include "shared/widgets/v4_theme_colors.h"
#include "shared/widgets/v4_unread_badge.h"

using namespace tovan;

namespace {
// rgba() packs the colour into 8 bits per channel, alpha first, so a comparison is not disturbed
// by QColor's finer 16-bit channels or by its colour spec.
quint32 argb(const QColor& color) { return color.rgba(); }
}  // namespace

class VisualSystemTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this after each test function and data row, also after a failed one, so the next
  // one starts from the light theme.
  void cleanup() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void unreadTextAndBadgeSize_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("diameter");
    QTest::addColumn<int>("textSize");
    // The rows sit on both sides of two steps. From 9 to 10 the circle grows from 26 to 31 px and
    // its text shrinks from 12 to 11; from 99 to 100 the text is capped at "99+" while the size
    // stays.
    QTest::newRow("9") << 9 << QStringLiteral("9") << 26 << 12;
    QTest::newRow("10") << 10 << QStringLiteral("10") << 31 << 11;
    QTest::newRow("99") << 99 << QStringLiteral("99") << 31 << 11;
    QTest::newRow("100") << 100 << QStringLiteral("99+") << 31 << 11;
  }
  void unreadTextAndBadgeSize() {
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(int, diameter);
    QFETCH(int, textSize);
    QCOMPARE(AppVisual::unreadText(count), text);
    V4UnreadBadge badge(count);
    QCOMPARE(badge.size(), QSize(diameter, diameter));
    QCOMPARE(badge.textSize(), textSize);
  }

  void lightPaletteIsConstantWhateverTheScheme() {
    const auto& light = V4ThemeColors::light();
    // The two lists are matched by position, so a role added or moved in one needs the same place
    // in the other. The values are ARGB: the ninth, 0x143E5D85, is the hairline, with alpha 0x14,
    // which is 20 of 255 or about 8 %.
    const QList<quint32> expected{0xFFFFFFFF, 0xFFFCFDFF, 0xFFFFFFFF, 0xFFF7F9FD, 0xE6FFFFFF, 0xFF10203A,
                                  0xFF53627A, 0xFF94A1B4, 0x143E5D85, 0x1F3E5D85, 0xFF2F80ED, 0xFFEAF3FF,
                                  0xFF2FA56B, 0xFFEB9D2F, 0xFFFFF7EA, 0x52EB9D2F, 0xFFC45843, 0x0B34537D,
                                  0xFFFFFFFF, 0xFF000000, 0xC2000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const QList<QColor> actual{light.pageBackground, light.surface,     light.panel,         light.alternatePanel,
                               light.glass,          light.primaryText, light.secondaryText, light.tertiaryText,
                               light.hairline,       light.border,      light.accent,        light.accentSoft,
                               light.success,        light.warning,     light.warningSoft,   light.warningBorder,
                               light.danger,         light.shadow,      light.onAccent,      light.scrim,
                               light.toast,          light.onToast,     light.avatarRing,    light.switchKnob};
    // The loop below indexes both lists by the length of one, so the lengths must agree first;
    // QCOMPARE leaves the function when they do not.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) QCOMPARE(argb(actual[i]), expected[i]);

    // A light theme with a changed, and even an invalid, scheme colour must still give the fixed
    // palette, so the light roles may not be derived from the scheme.
    AppTheme odd = CorvaneAppTheme::light();
    odd.colors.surface = Qt::red;
    odd.colors.primary = Qt::green;
    odd.colors.outline = QColor();
    QCOMPARE(V4ThemeColors::forTheme(odd), light);
  }

  // Body and secondary text stay readable (WCAG AA, 4.5:1) on every surface role of both themes. Translucent
  // text roles are composed over the surface first.
  void textRolesContrastWithEverySurface_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  // Each row checks one theme: two text roles on four surfaces, eight pairs. The pair that fails
  // is named in the message together with its measured ratio.
  void textRolesContrastWithEverySurface() {
    QFETCH(bool, dark);
    const V4ThemeColors roles = V4ThemeColors::forTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light());
    // Relative luminance as WCAG defines it: the sRGB channels are made linear, then weighted by
    // how bright they look. Black gives 0 and white gives 1. Alpha is ignored, so a translucent
    // colour has to go through over() first.
    const auto luminance = [](const QColor& color) {
      const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
      return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    // Source-over blending, which returns an opaque colour and takes the bottom one as opaque. A
    // channel of F2 (242) at alpha C2 (194/255, about 0.76) over 24 (36) becomes about 193.
    const auto over = [](const QColor& top, const QColor& bottom) {
      const double a = top.alphaF();
      return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                              top.blueF() * a + bottom.blueF() * (1 - a));
    };
    const QList<QPair<const char*, QColor>> surfaces{{"pageBackground", roles.pageBackground},
                                                     {"surface", roles.surface},
                                                     {"panel", roles.panel},
                                                     {"alternatePanel", roles.alternatePanel}};
    const QList<QPair<const char*, QColor>> texts{{"primaryText", roles.primaryText},
                                                  {"secondaryText", roles.secondaryText}};
    for (const auto& [surfaceName, surface] : surfaces) {
      // The page lies under the surface, so a translucent surface would be measured as it appears
      // on the page; an opaque one comes out unchanged.
      const QColor ground = over(surface, roles.pageBackground);
      for (const auto& [textName, text] : texts) {
        const double a = luminance(over(text, ground));
        const double b = luminance(ground);
        // The lighter of the two goes on top of the fraction, so the same formula serves dark text
        // on light and light text on dark. Black on white gives 1.05 / 0.05 = 21, the highest
        // possible value.
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                              .arg(QLatin1String(textName), QLatin1String(surfaceName))
                                              .arg(ratio, 0, 'f', 2)));
      }
    }
  }

  // Labels and marks on the coloured fills (accent, danger, success buttons and checks) stay readable as large or
  // bold text (3:1), and the toast's text as body text (4.5:1 over the page), in both themes.
  void markRolesContrastWithTheirFills_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void markRolesContrastWithTheirFills() {
    QFETCH(bool, dark);
    const V4ThemeColors roles = V4ThemeColors::forTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light());
    const auto luminance = [](const QColor& color) {
      const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
      return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const auto over = [](const QColor& top, const QColor& bottom) {
      const double a = top.alphaF();
      return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                              top.blueF() * a + bottom.blueF() * (1 - a));
    };
    // The fill is laid over the page before the text is laid over the fill. This matters for the
    // light toast, black at alpha C2: over the white page it becomes a grey of 61, and its white
    // text reaches about 10.9:1.
    const auto ratio = [&](const QColor& text, const QColor& fill) {
      const QColor ground = over(fill, roles.pageBackground);
      const double a = luminance(over(text, ground));
      const double b = luminance(ground);
      return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    };
    // Each pair carries its own minimum. White on the light accent 2F80ED reaches about 3.9:1,
    // which meets the 3.0 for large or bold text but would miss the 4.5 for body text.
    const struct {
      const char* name;
      QColor text, fill;
      double minimum;
    } pairs[] = {{"onAccent on accent", roles.onAccent, roles.accent, 3.0},
                 {"onAccent on danger", roles.onAccent, roles.danger, 3.0},
                 {"onAccent on success", roles.onAccent, roles.success, 3.0},
                 {"onToast on toast", roles.onToast, roles.toast, 4.5}};
    for (const auto& pair : pairs) {
      const double measured = ratio(pair.text, pair.fill);
      QVERIFY2(measured >= pair.minimum,
               qPrintable(QStringLiteral("%1: %2:1").arg(QLatin1String(pair.name)).arg(measured, 0, 'f', 2)));
    }
    // The dimming barrier darkens whatever is below it.
    QCOMPARE(roles.scrim.lightness(), 0);
  }

  // The roles read during a theme change are the new theme's, also for a view that restyles on the change signal
  // before anything else asked for them.
  void currentRolesFollowTheChangeAtOnce() {
    // Asking for the light roles before the change means that an answer kept from here would show
    // up as a wrong colour in the slot below.
    QCOMPARE(V4ThemeColors::of(), V4ThemeColors::light());
    QList<QColor> seen;
    // The lambda holds a reference to the local list, while the context object, the test itself,
    // outlives this function. Without the disconnect, the setTheme() call in cleanup() would
    // append to a list that no longer exists.
    const QMetaObject::Connection restyle = connect(&Appearance::instance(), &Appearance::changed, this,
                                                    [&seen] { seen.append(V4ThemeColors::of().pageBackground); });
    Appearance::instance().setTheme(CorvaneAppTheme::dark(), 0);
    disconnect(restyle);
    // The list must hold exactly one colour, so the signal has to arrive during setTheme() and
    // just once, and the roles read in the slot must already be the dark ones.
    QCOMPARE(seen, QList<QColor>{V4ThemeColors::forTheme(CorvaneAppTheme::dark()).pageBackground});
    QCOMPARE(V4ThemeColors::of(), V4ThemeColors::forTheme(CorvaneAppTheme::dark()));
  }

  void darkRolesDeriveFromTheScheme() {
    const auto dark = V4ThemeColors::forTheme(CorvaneAppTheme::dark());
    // The translucent roles share the colour F2F2F2 and differ in alpha: C2 is about 76 % for
    // secondary text, 8F about 56 % for tertiary text, 1A about 10 % for the hairline and 2E about
    // 18 % for the border.
    QCOMPARE(argb(dark.pageBackground), 0xFF242424u);
    QCOMPARE(argb(dark.panel), 0xFF303030u);
    QCOMPARE(argb(dark.alternatePanel), 0xFF393939u);  // 5 % of F2 over 30
    QCOMPARE(argb(dark.glass), 0xF0363636u);
    QCOMPARE(argb(dark.secondaryText), 0xC2F2F2F2u);
    QCOMPARE(argb(dark.tertiaryText), 0x8FF2F2F2u);
    QCOMPARE(argb(dark.hairline), 0x1AF2F2F2u);
    QCOMPARE(argb(dark.border), 0x2EF2F2F2u);
    QCOMPARE(argb(dark.accent), 0xFF6AA8FFu);
    QCOMPARE(argb(dark.accentSoft), 0xFF1E3555u);
    QCOMPARE(argb(dark.success), 0xFF38AD73u);
    QCOMPARE(argb(dark.warningSoft), 0xFF4B4234u);
    QCOMPARE(argb(dark.warningBorder), 0x6BF2B24Du);
    QCOMPARE(argb(dark.danger), 0xFFFF8978u);
    QCOMPARE(argb(dark.shadow), 0x2E000000u);

    // Missing roles fall back: outline to on-background, tertiary to secondary, primary container to primary.
    AppTheme sparse = CorvaneAppTheme::dark();
    // An invalid QColor stands for a role that the scheme does not give.
    sparse.colors.outline = QColor();
    sparse.colors.tertiary = QColor();
    sparse.colors.primaryContainer = QColor();
    const auto fallback = V4ThemeColors::forTheme(sparse);
    // Hairline and border keep the values they had with the outline set, alpha included, whereas
    // success and soft accent change: the latter becomes the full accent colour.
    QCOMPARE(argb(fallback.hairline), 0x1AF2F2F2u);
    QCOMPARE(argb(fallback.border), 0x2EF2F2F2u);
    QCOMPARE(argb(fallback.success), 0xFFD2D2D2u);
    QCOMPARE(argb(fallback.accentSoft), 0xFF6AA8FFu);

    // V4ThemeColors::of follows the current appearance.
    Appearance::instance().setTheme(CorvaneAppTheme::dark(), 0);
    QCOMPARE(V4ThemeColors::of(), dark);
  }

  // A font asked for again after the text scale or the family changed is the font for the new ones.
  void kitFontFollowsScaleAndFamily() {
    // Taken at scale 1.0 in the light theme, as the reference for the comparisons further down.
    const QFont before = kitFont(14, QFont::Medium);
    QCOMPARE(before.pixelSize(), 14);
    QCOMPARE(kitFont(14, QFont::Medium), before);
    QCOMPARE(kitFont(14).weight(), QFont::Normal);
    QCOMPARE(kitFont(16, QFont::Medium).pixelSize(), 16);

    Appearance::instance().setTextScale(1.5);
    // cleanup() resets the theme but not the scale. The guard also runs when a failing QCOMPARE
    // returns early, so later tests do not measure enlarged fonts.
    const auto restoreScale = qScopeGuard([] { Appearance::instance().setTextScale(1.0); });
    // The size asked for is multiplied by the text scale: 14 × 1.5 = 21 px. The weight is not
    // affected.
    QCOMPARE(kitFont(14, QFont::Medium).pixelSize(), 21);
    QCOMPARE(kitFont(14, QFont::Medium).weight(), QFont::Medium);

    Appearance::instance().setTheme(CorvaneAppTheme::light(QStringLiteral("Noto Serif")), 0);
    QCOMPARE(kitFont(14, QFont::Medium).families().constFirst(), QStringLiteral("Noto Serif"));
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    // The families are compared instead of whole fonts because the scale is still 1.5 here, so the
    // pixel size differs from that of the first font.
    QCOMPARE(kitFont(14, QFont::Medium).families(), before.families());

    // Another thread keeps no fonts of its own but gets the same font.
    QFont onWorker;
    // QThread::create() leaves ownership with the caller, hence the unique_ptr. The font is read
    // after wait() has returned true, when the worker has finished writing it.
    std::unique_ptr<QThread> worker(QThread::create([&onWorker] { onWorker = kitFont(14, QFont::Medium); }));
    worker->start();
    QVERIFY(worker->wait(10000));
    QCOMPARE(onWorker, kitFont(14, QFont::Medium));
  }

  // Setting a style sheet again, on an ancestor (the shell at every theme or text size change) or on the widget,
  // polishes the widget anew, which puts back the palette of an earlier polish; a kept colour stays, also one set
  // after the first polish, in every colour group.
  void keptPaletteColourOutlastsARepolish_data() {
    // The sheet in a row with its own sheet is written for QLabel, so those rows use the label;
    // the placeholder role needs a line edit and is tried with the ancestor's sheet.
    QTest::addColumn<bool>("ownSheet");
    QTest::addColumn<int>("role");
    QTest::newRow("ancestor's sheet, label text") << false << int(QPalette::WindowText);
    QTest::newRow("ancestor's sheet, placeholder") << false << int(QPalette::PlaceholderText);
    QTest::newRow("own sheet, label text") << true << int(QPalette::WindowText);
  }
  void keptPaletteColourOutlastsARepolish() {
    QFETCH(bool, ownSheet);
    QFETCH(int, role);
    const auto colorRole = QPalette::ColorRole(role);
    QWidget window;
    // The rule matches neither the label nor the line edit and sets no colour, so the colour under
    // test comes from the palette alone.
    window.setStyleSheet(QStringLiteral("QPushButton { padding: 2px; }"));
    QWidget* widget = colorRole == QPalette::PlaceholderText ? static_cast<QWidget*>(new QLineEdit(&window))
                                                             : new QLabel(QStringLiteral("文字"), &window);
    if (ownSheet) widget->setStyleSheet(QStringLiteral("QLabel { padding: 1px; }"));
    const V4ThemeColors light = V4ThemeColors::light();
    setKeptPaletteColor(widget, colorRole, light.primaryText);
    window.show();
    // Showing the window gives the widget its first polish, so the colour set further down is one
    // set after it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(widget->palette().color(colorRole), light.primaryText);

    setKeptPaletteColor(widget, colorRole, light.accent);
    QWidget* sheetOwner = ownSheet ? widget : &window;
    for (int polish = 0; polish < 2; ++polish) {
      // The text of the sheet stays the same; setting it is enough to polish again. Two rounds
      // show that the colour also survives being restored more than once.
      sheetOwner->setStyleSheet(sheetOwner->styleSheet());
      // Reading a role without a group gives the colour of the current group alone, so the three
      // groups are asked for by name.
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(widget->palette().color(group, colorRole), light.accent);
      }
    }
  }

  void dividerMultipliesTheColoursAlpha() {
    V4Divider divider(16);
    // An untouched divider shows the theme's hairline with its alpha unchanged.
    QCOMPARE(divider.effectiveColor(), V4ThemeColors::light().hairline);
    QColor half = Qt::red;
    half.setAlphaF(0.5F);
    divider.setColor(half);
    divider.setOpacity(0.5);
    // The two factors multiply: 0.5 × 0.5 = 0.25, and 0.25 × 255 = 63.75, which is 64 as a whole
    // number.
    QCOMPARE(divider.effectiveColor().alpha(), 64);
  }

  void headerTitleWeightAndHeights_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("weight");
    QTest::newRow("regular") << 0 << 400;
    QTest::newRow("page") << 1 << 500;
    QTest::newRow("primary") << 2 << 600;
  }
  void headerTitleWeightAndHeights() {
    QFETCH(int, level);
    QFETCH(int, weight);
    V4Header header(QStringLiteral("标题"));
    // The rows pass plain ints, so the numbers 0, 1 and 2 have to stay in step with the
    // enumerators of V4HeaderLevel.
    header.setLevel(static_cast<V4HeaderLevel>(level));
    QCOMPARE(static_cast<int>(header.titleFont().weight()), weight);
    header.setCentered(true);
    // The sums read as space above, row and space below: 68 px normally and 48 px when compact.
    // The header is still centred when the compact height is measured.
    QCOMPARE(header.sizeHint().height(), 12 + 48 + 8);
    header.setCompact(true);
    QCOMPARE(header.sizeHint().height(), 4 + 40 + 4);
  }

  void headerRowLeavesGapsAroundTheTitle() {
    V4Header header(QStringLiteral("一个很长很长的标题，一个很长很长的标题，一个很长很长的标题"));
    auto* leading = new QWidget();
    leading->setFixedSize(40, 40);
    auto* trailing = new QWidget();
    trailing->setFixedSize(40, 40);
    header.setLeading(leading);
    header.setTrailing(trailing);
    header.resize(390, header.sizeHint().height());
    header.show();
    // QRect::right() is left + width - 1, hence the ones in these sums. At a width of 390 the
    // leading widget covers 24 to 63 and the trailing one 326 to 365; with gaps of 12 the title
    // runs from 76 to 313.
    QCOMPARE(leading->geometry().left(), 24);
    QCOMPARE(trailing->geometry().right(), 390 - 24 - 1);
    const QRect title = header.titleRect();
    QCOMPARE(title.left(), leading->geometry().right() + 1 + 12);
    QCOMPARE(title.right() + 1 + 12, trailing->geometry().left());
  }

  void searchBoxModes() {
    // The handlers decide the mode: with none, or with a tap handler alone, there is no line edit;
    // setting a change handler brings one that takes over the placeholder.
    V4SearchBox inert(QStringLiteral("搜索"));
    inert.resize(300, 42);
    QVERIFY(!inert.lineEdit());
    QTest::mouseClick(&inert, Qt::LeftButton);  // nothing to call, nothing happens

    int taps = 0;
    V4SearchBox tappable(QStringLiteral("搜索"));
    tappable.resize(300, 42);
    tappable.setOnTap([&taps] { ++taps; });
    QTest::mouseClick(&tappable, Qt::LeftButton);
    QCOMPARE(taps, 1);
    QVERIFY(!tappable.lineEdit());

    QStringList edits;
    V4SearchBox editable(QStringLiteral("输入"));
    editable.resize(300, 42);
    editable.setOnChanged([&edits](const QString& text) { edits << text; });
    QVERIFY(editable.lineEdit());
    QCOMPARE(editable.lineEdit()->placeholderText(), QStringLiteral("输入"));
    // keyClicks() types one character at a time, so the handler is called with the whole text
    // after each key.
    QTest::keyClicks(editable.lineEdit(), QStringLiteral("ab"));
    QCOMPARE(edits, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
  }

  void dropdownReportsTheChosenValue() {
    QWidget window;
    window.resize(400, 400);
    // The layer is put on the window before the dropdown is opened, and the menu is later looked
    // up from the window by its object name.
    new OverlayLayer(&window);
    auto* dropdown = new V4DropdownButton<int>(
        {12, 14, 16}, [](int v) -> QString { return QString::number(v) + QStringLiteral(" 号"); }, &window);
    dropdown->setGeometry(10, 10, 120, 48);
    // The value is set before the handler, so the list records just what the click on the menu
    // reports.
    dropdown->setValue(14);
    QList<int> chosen;
    dropdown->setOnChanged([&chosen](int v) { chosen << v; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(dropdown, Qt::LeftButton);
    QVERIFY(dropdown->isOpen());
    auto* menu = window.findChild<QWidget*>(QStringLiteral("v4DropdownMenu"));
    QVERIFY(menu);
    // The third entry: below the 8 px padding, two 44 px rows.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(20, 8 + 2 * 44 + 10));
    QCOMPARE(chosen, QList<int>{16});
    QCOMPARE(dropdown->value(), std::optional(16));
    QVERIFY(!dropdown->isOpen());
  }
};

// Supplies main() with the application object that widgets need. The .moc include after it brings
// in the meta-object code of the Q_OBJECT class defined in this .cpp, through which Qt Test finds
// the slots.
QTEST_MAIN(VisualSystemTest)
#include "tst_visual_system.moc"
