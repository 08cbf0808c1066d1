/*
 * Supplies the parts that account pages are built from: a bordered panel, a scrolling page with a
 * header and back action, a painted list tile, style sheet builders and small widget helpers. The
 * painted widgets look up theme colours on each paint, so a repaint is enough after an appearance
 * change. The style sheet strings have their colours fixed when they are built, so callers must
 * build and set them again. A page keeps its content in a column inside a scroll area, and
 * fillWithAccountPage makes such a page cover another widget.
 */
#include "features/auth/presentation/account_page_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace account_icons {
namespace {
// The name becomes a path: "lock" gives "assets/images/account_security/lock.svg".
IconGlyph accountIcon(const char* name) {
  return IconGlyph{QStringLiteral("assets/images/account_security/") + QLatin1String(name) + QStringLiteral(".svg")};
}
}  // namespace
IconGlyph lock() { return accountIcon("lock"); }
// Spelled out in full because this image lies in the general icons folder, outside the one
// accountIcon uses.
IconGlyph alternateEmail() { return IconGlyph{QStringLiteral("assets/images/icons/alternate_email.svg")}; }
IconGlyph phone() { return accountIcon("phone"); }
IconGlyph personOff() { return accountIcon("person_off"); }
IconGlyph schedule() { return accountIcon("schedule"); }
IconGlyph login() { return accountIcon("login"); }
}  // namespace account_icons

// ---- panel ----

AccountPanel::AccountPanel(double radius, int margin, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_column(new QVBoxLayout(this)) {
  m_column->setContentsMargins(margin, margin, margin, margin);
  m_column->setSpacing(0);
  followAppearance(this, [this] { update(); });
}

// An invalid QColor stands for the theme's own colour, so passing QColor() for either one undoes
// an earlier override.
void AccountPanel::setColors(const QColor& fill, const QColor& border) {
  m_fill = fill;
  m_border = border;
  update();
}

void AccountPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainterPath path;
  // A 1 px pen is centred on its path, so the half-pixel inset keeps the border inside the widget
  // and on whole pixels. At width 100 the path runs from 0.5 to 99.5, and the line covers 0 to 1
  // and 99 to 100.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
  painter.fillPath(path, m_fill.isValid() ? m_fill : colors.panel);
  painter.setPen(QPen(m_border.isValid() ? m_border : colors.border, 1));
  painter.drawPath(path);
}

// ---- page ----

AccountPage::AccountPage(const QString& title, const QString& backKey, QWidget* parent)
    : QWidget(parent), m_header(new V4Header(title, this)), m_backKey(backKey) {
  m_header->setLevel(V4HeaderLevel::page);
  m_header->setCompact(true);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without the transparent backgrounds the scroll area's contents would cover the page background
  // painted in paintEvent.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // Created without a parent, since setWidget below takes ownership.
  auto* holder = new QWidget();
  auto* centring = new QHBoxLayout(holder);
  centring->setContentsMargins(0, 0, 0, 0);
  // Sits inside holder rather than being the scrolled widget itself, because holder is stretched
  // to the viewport while this one may be limited in width.
  m_content = new QWidget(holder);
  m_column = new QVBoxLayout(m_content);
  m_column->setSpacing(0);
  m_column->setContentsMargins(24, 10, 24, 24);
  centring->addWidget(m_content);
  scroll->setWidget(holder);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_header);
  layout->addWidget(scroll, 1);
  // Lets the page itself hold the keyboard focus, so that Escape can reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  followAppearance(this, [this] { update(); });
}

void AccountPage::setTitle(const QString& title) { m_header->setTitle(title); }

// The first non-empty action creates the button, later ones reuse it, and an empty one takes it
// out of the header.
void AccountPage::setBackAction(std::function<void()> action) {
  m_backAction = std::move(action);
  if (m_backAction && !m_back) {
    m_back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
    m_back->setObjectName(m_backKey);
    m_back->setAccessibleName(QStringLiteral("返回"));
    // Reads m_backAction at the time of the press, so replacing the action needs no new handler.
    m_back->setOnPressed([this] {
      if (m_backAction) m_backAction();
    });
    m_header->setLeading(m_back);
  } else if (!m_backAction && m_back) {
    m_header->setLeading(nullptr);
    // Cleared so that the old button is no longer used here and a later action builds a new one.
    m_back = nullptr;
  }
}

// Applies to the present button only and is not remembered, so call it after setBackAction.
void AccountPage::setBackEnabled(bool enabled) {
  if (m_back) m_back->setEnabled(enabled);
}

void AccountPage::setContentMargins(int horizontal, int top, int bottom) {
  m_column->setContentsMargins(horizontal, top, horizontal, bottom);
}

// The layout of holder centres the narrower content: with 1000 px available and a limit of 600,
// 200 px stay free on each side.
void AccountPage::setMaxContentWidth(int width) { m_content->setMaximumWidth(width); }

// Does nothing when the page is not inside a navigator.
void AccountPage::popPage(const QVariant& result) {
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop(result);
}

void AccountPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void AccountPage::keyPressEvent(QKeyEvent* event) {
  // Escape follows the back button: while that is missing or disabled, the key goes to the default
  // handling and no action runs.
  if (event->key() == Qt::Key_Escape && m_backAction && m_back && m_back->isEnabled()) {
    m_backAction();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- tile ----

AccountSecurityTile::AccountSecurityTile(const IconGlyph& icon, const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_title(title) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(title);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  followAppearance(this);
}

void AccountSecurityTile::setSubtitle(const std::optional<QString>& subtitle) {
  m_subtitle = subtitle;
  // The texts are painted rather than set as button text, so assistive tools get them through the
  // accessible name and description.
  setAccessibleDescription(subtitle.value_or(QString()));
  update();
}

void AccountSecurityTile::setTrailing(const std::optional<QString>& trailing) {
  m_trailing = trailing;
  update();
}

void AccountSecurityTile::setTitleColor(std::optional<QColor> color) {
  m_titleColor = std::move(color);
  update();
}

void AccountSecurityTile::setIconColor(std::optional<QColor> color) {
  m_iconColor = std::move(color);
  update();
}

// The 24 covers the 12 px inset above and below that paintEvent uses, and 76 is the minimum. Line
// heights of 20 and 18 give 20 + 18 + 2 + 24 = 64, so the tile stays at 76.
QSize AccountSecurityTile::sizeHint() const {
  const int text = QFontMetrics(kitFont(16)).height() + (m_subtitle ? QFontMetrics(kitFont(14)).height() + 2 : 0);
  return {320, std::max(76, text + 24)};
}

QSize AccountSecurityTile::minimumSizeHint() const { return {160, sizeHint().height()}; }

void AccountSecurityTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // Pressing tints the tile at 8% accent, while hover or keyboard focus gives 4%.
  if (isDown() || underMouse() || hasFocus()) {
    painter.fillRect(rect(), withOpacity(colors.accent, isDown() ? 0.08 : 0.04));
  }
  const QRect inner = rect().adjusted(24, 12, -24, -12);
  const QColor titleColor = m_titleColor.value_or(colors.primaryText);
  // For an even height, QRect::center() lies half a pixel above the true middle, hence the + 1. At
  // height 76 it gives 37, so the box runs from 20 to 56 with 20 px free on both sides.
  const QRectF iconBox(inner.left(), rect().center().y() - 18 + 1, 36, 36);
  paintIconGlyph(painter, iconBox.adjusted(6, 6, -6, -6), m_icon, m_iconColor.value_or(titleColor));

  const int chevron = 24;
  // The right edge moves inward as parts are placed, and the title gets what is left.
  // QRect::right() is the last pixel inside: at width 320 it is 295, so right becomes 271 and the
  // chevron covers 272 to 296.
  int right = inner.right() - chevron;
  paintIconGlyph(painter, QRectF(right + 1, rect().center().y() - chevron / 2.0, chevron, chevron),
                 glyphs::chevronRight(), colors.secondaryText);
  if (m_trailing) {
    const QFont font = kitFont(14);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(*m_trailing);
    // Leaves 4 px before the chevron, and the 8 taken off later separate the title. From 271, a 40
    // px text starts at 227 and the title area ends at 219.
    right -= width + 4;
    painter.setFont(font);
    painter.setPen(colors.accent);
    painter.drawText(QRect(right, inner.top(), width, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, *m_trailing);
    right -= 8;
  }
  const int left = inner.left() + 36 + 16;
  // On a very narrow tile the parts on the right can pass the left edge; zero avoids a negative
  // width.
  const int textWidth = std::max(0, right - left);
  const QFont titleFont = kitFont(16);
  const QFontMetrics titleMetrics(titleFont);
  const QFont subtitleFont = kitFont(14);
  const QFontMetrics subtitleMetrics(subtitleFont);
  // Title and subtitle are centred as one block with a 2 px gap; without a subtitle the title is
  // centred alone.
  const int block = titleMetrics.height() + (m_subtitle ? subtitleMetrics.height() + 2 : 0);
  int top = rect().center().y() - block / 2 + 1;
  painter.setFont(titleFont);
  painter.setPen(titleColor);
  painter.drawText(QRect(left, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth));
  if (m_subtitle) {
    top += titleMetrics.height() + 2;
    painter.setFont(subtitleFont);
    painter.setPen(colors.secondaryText);
    painter.drawText(QRect(left, top, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(*m_subtitle, Qt::ElideRight, textWidth));
  }
}

// ---- styles ----

namespace account_style {

QString label(const QColor& color) {
  return QStringLiteral("QLabel { color: %1; background: transparent; }").arg(styleSheetColor(color));
}

// An error gives a softened danger outline that turns to full danger on focus. The focus colour
// also serves as the selection background.
QString input(const V4ThemeColors& colors, double radius, bool error) {
  const QColor outline = error ? withOpacity(colors.danger, 0.55) : colors.border;
  const QColor focus = error ? colors.danger : colors.accent;
  // The chained arg calls fill the lowest-numbered places still open: the five strings take %1 to
  // %5, the radius %6 and the last colour %7. Adding a colour to the first call shifts the later
  // numbers.
  return QStringLiteral(
             "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %6px; padding: 0 12px;"
             " min-height: 46px; selection-background-color: %4; }"
             "QLineEdit:focus { border: 1.4px solid %4; }"
             "QLineEdit:disabled { color: %5; background: %7; }")
      .arg(styleSheetColor(colors.panel), styleSheetColor(colors.primaryText), styleSheetColor(outline),
           styleSheetColor(focus), styleSheetColor(colors.tertiaryText))
      .arg(radius)
      .arg(styleSheetColor(colors.alternatePanel));
}

QString filledButton(const QColor& fill, const V4ThemeColors& colors, double radius) {
  // Blends tertiary text at 45% over the panel, then accent at 18% over that. The fill plays no
  // part, so buttons with different fills look alike when disabled.
  const QColor disabled =
      alphaBlend(withOpacity(colors.accent, 0.18), alphaBlend(withOpacity(colors.tertiaryText, 0.45), colors.panel));
  return QStringLiteral(
             "QPushButton { background: %1; color: %5; border: none; border-radius: %4px; padding: 0 16px; }"
             "QPushButton:pressed { background: %2; }"
             "QPushButton:disabled { background: %3; color: %5; }")
      .arg(styleSheetColor(fill), styleSheetColor(fill.darker(115)), styleSheetColor(disabled))
      .arg(radius)
      .arg(styleSheetColor(colors.onAccent));
}

// Pressing raises the accent tint from 12% to 20%, while disabling swaps it for the alternate
// panel colour.
QString tonalButton(const V4ThemeColors& colors, double radius) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: none; border-radius: %4px; padding: 0 14px; }"
             "QPushButton:pressed { background: %5; }"
             "QPushButton:disabled { background: %6; color: %3; }")
      .arg(styleSheetColor(withOpacity(colors.accent, 0.12)), styleSheetColor(colors.accent),
           styleSheetColor(colors.tertiaryText))
      .arg(radius)
      .arg(styleSheetColor(withOpacity(colors.accent, 0.2)), styleSheetColor(colors.alternatePanel));
}

// The text colour is the caller's choice. Disabling replaces only that colour and keeps the fill
// and the outline.
QString outlinedButton(const V4ThemeColors& colors, const QColor& text, double radius) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %5px; padding: 0 14px; }"
             "QPushButton:pressed { background: %6; }"
             "QPushButton:disabled { color: %4; }")
      .arg(styleSheetColor(colors.panel), styleSheetColor(text), styleSheetColor(colors.border),
           styleSheetColor(colors.tertiaryText))
      .arg(radius)
      .arg(styleSheetColor(colors.alternatePanel));
}

QString textButton(const V4ThemeColors& colors) {
  return QStringLiteral(
             "QPushButton { color: %1; background: transparent; border: none; padding: 4px 8px; }"
             "QPushButton:disabled { color: %2; }")
      .arg(styleSheetColor(colors.accent), styleSheetColor(colors.tertiaryText));
}

}  // namespace account_style

// The returned box has no parent, so the caller must place it in a layout or own it. The field
// moves into the box and is deleted with it; labelOut may be null.
QWidget* accountLabeledField(const QString& text, QLineEdit* field, QLabel** labelOut) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* label = new QLabel(text, box);
  // Mouse events pass through the label to the box beneath it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  field->setAccessibleName(text);
  column->addWidget(label);
  column->addWidget(field);
  if (labelOut) *labelOut = label;
  return box;
}

// The owner must not have a layout yet, since Qt does not replace an existing one. Adding the page
// also makes the owner its parent.
void fillWithAccountPage(QWidget* owner, AccountPage* page) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
}

QWidget* accountProgressIndicator(const QMargins& margins, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(margins);
  auto* bar = new QProgressBar(box);
  // Equal limits of zero put QProgressBar into its busy mode, which shows activity without a
  // percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(120, 4);
  layout->addWidget(bar, 0, Qt::AlignCenter);
  return box;
}

// Both size and box are in logical pixels. On a screen with ratio 2, a 24 by 24 size gives a
// pixmap of 48 by 48 device pixels, which keeps the glyph sharp.
QPixmap accountGlyphPixmap(const QWidget* widget, QSize size, const QRectF& box, const IconGlyph& glyph,
                           const QColor& color) {
  const qreal dpr = widget->devicePixelRatioF();
  QPixmap pixmap(size * dpr);
  // Set before the painter is created, so that the painter works in the logical coordinates of
  // box.
  pixmap.setDevicePixelRatio(dpr);
  // A new pixmap starts with undefined contents, so it is cleared before the glyph is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintIconGlyph(painter, box, glyph, color);
  return pixmap;
}

}  // namespace tovan
