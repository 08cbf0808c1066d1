/*
 * Draws a square icon button and opens a floating panel of entries through AnchoredPopup. m_popup
 * is the single record of whether the menu is open: showMenu() sets it, removeMenu() clears it,
 * and toggleMenu() chooses between the two. Panels are built anew at each opening from m_entries,
 * and a click on an entry closes the menu before selected() reports its index. Alongside, m_fill
 * moves m_openness between 0 and 1, which paintEvent turns into the button's background.
 */
#include "shared/widgets/v4_anchored_menu.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/theme/appearance.h"
#include "shared/widgets/anchored_popup.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kCaretRoom = 8;  // space above the panel for the caret's upper half
constexpr int kPanelPaddingV = 7;
constexpr int kEntryPaddingH = 15;
constexpr int kEntryGap = 12;
// Equals 15 + 22 + 12, the left offset of the label in MenuEntry, so the dividers start where the
// text starts. It has to change together with the entry padding, icon size or gap.
constexpr double kDividerIndent = 49;

QColor entryColor(const V4AnchoredMenuEntry& entry, const V4ThemeColors& colors) {
  return entry.isDestructive ? Appearance::instance().theme().colors.error : colors.primaryText;
}

// The button inside the box: no padding, 40 × 40, the icon at 22 px.
class AnchoredMenuButton : public QAbstractButton {
 public:
  AnchoredMenuButton(const IconGlyph& icon, QWidget* parent) : QAbstractButton(parent), m_icon(icon) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves; without it the tint that depends on
    // underMouse() could lag behind.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (isDown() || underMouse())) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()), 16, 16);
      painter.fillPath(shape, withOpacity(colors.primaryText, isDown() ? 0.10 : 0.04));
    }
    const QColor color = isEnabled() ? colors.primaryText : withOpacity(colors.primaryText, 0.38);
    // 9 + 22 + 9 = 40, so the icon sits centred in the button.
    paintIconGlyph(painter, QRectF(9, 9, 22, 22), m_icon, color);
  }

 private:
  IconGlyph m_icon;
};

// One entry: a 46 px tap target with the icon box, a 12 px gap and the label.
class MenuEntry : public QAbstractButton {
 public:
  MenuEntry(V4AnchoredMenuEntry entry, QWidget* parent) : QAbstractButton(parent), m_entry(std::move(entry)) {
    setObjectName(QStringLiteral("v4AnchoredMenuEntry"));
    setAccessibleName(m_entry.label);
    setFixedHeight(V4AnchoredMenuBase::kEntryHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  const V4AnchoredMenuEntry& entry() const { return m_entry; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) painter.fillRect(rect(), withOpacity(colors.primaryText, isDown() ? 0.08 : 0.04));
    const QColor color = entryColor(m_entry, colors);
    const double iconTop = (height() - V4AnchoredMenuBase::kIconSize) / 2.0;
    paintIconGlyph(painter,
                   QRectF(kEntryPaddingH, iconTop, V4AnchoredMenuBase::kIconSize, V4AnchoredMenuBase::kIconSize),
                   m_entry.icon, color);
    const int left = kEntryPaddingH + V4AnchoredMenuBase::kIconSize + kEntryGap;
    // With the default menu width of 176 the entry is 174 wide and the label gets 174 - 49 - 15 =
    // 110 px. The lower bound of 0 keeps the rectangle valid in a very narrow menu, where the
    // label is elided.
    const QRect text(left, 0, std::max(0, width() - left - kEntryPaddingH), height());
    const QFont font = kitFont(14);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(m_entry.label, Qt::ElideRight, text.width()));
  }

 private:
  V4AnchoredMenuEntry m_entry;
};

// The floating part: the caret behind the panel, and the panel with its entries.
class MenuPanel : public QWidget {
 public:
  explicit MenuPanel(int width) {
    setObjectName(QStringLiteral("v4AnchoredMenuPanel"));
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    // The 1 px on each side keeps the entries off the painted border. The top adds the caret room:
    // 8 + 1 + 7 = 16 px against 8 px at the bottom.
    column->setContentsMargins(1, kCaretRoom + 1 + kPanelPaddingV, 1, 1 + kPanelPaddingV);
    column->setSpacing(0);
    // The layout then holds the panel at its size hint, so the height follows the entries: two
    // entries and a divider give 16 + 46 + 1 + 46 + 8 = 117 px. The width stays as asked because
    // the entries are made 2 px narrower than the panel, which the side margins add back.
    column->setSizeConstraint(QLayout::SetFixedSize);
    applyBoxShadow(this, BoxShadow{V4ThemeColors::of(this).shadow, QPointF(0, 10), 18, 0});
  }

  QRectF panelRect() const { return QRectF(0, kCaretRoom, width(), height() - kCaretRoom); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelRect();
    // The caret: its top edge 5 px above the panel, its right edge 16 px from the panel's right edge.
    const QRectF caret(panel.right() - 16 - 12, panel.top() - 5, 12, 12);
    // Turning the square about its centre makes it a diamond. The centre lies at y = 8 - 5 + 6 = 9
    // and half the diagonal is about 8.5, so the tip stays inside the widget. The panel is painted
    // afterwards and covers the lower half, leaving only the upward point.
    painter.save();
    painter.translate(caret.center());
    painter.rotate(45);
    QPainterPath caretShape;
    caretShape.addRoundedRect(QRectF(-6, -6, 12, 12), 2, 2);
    painter.fillPath(caretShape, colors.panel);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(caretShape);
    painter.restore();

    QPainterPath shape;
    // The half pixel inset puts the 1 px pen on pixel centres, so the straight edges stay sharp
    // and the border is not cut off at the widget's edge.
    shape.addRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(shape, withOpacity(colors.panel, 0.98));
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(shape);
  }
};

}  // namespace

V4AnchoredMenuDivider::V4AnchoredMenuDivider(double indent, QWidget* parent) : QWidget(parent), m_indent(indent) {
  setObjectName(QStringLiteral("v4AnchoredMenuDivider"));
  setFixedHeight(1);
}

void V4AnchoredMenuDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRectF(m_indent, 0, std::max(0.0, width() - m_indent - 10), 1), V4ThemeColors::of(this).hairline);
}

V4AnchoredMenuBase::V4AnchoredMenuBase(const IconGlyph& icon, const QString& tooltip, QWidget* parent)
    : QWidget(parent), m_button(new AnchoredMenuButton(icon, this)) {
  setFixedSize(40, 40);
  m_button->setToolTip(tooltip);
  m_button->setAccessibleName(tooltip);
  connect(m_button, &QAbstractButton::clicked, this, &V4AnchoredMenuBase::toggleMenu);
  m_fill.setDuration(180);
  // This curve does not overshoot, so m_openness stays within 0 and 1 and the colour mix in
  // paintEvent stays within the valid channel range.
  m_fill.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_openness = value.toDouble();
    update();
  });
  // The shadow gets its colour when it is applied, so it has to be applied again after a change of
  // theme. The fill reads its colours at each paint and needs only the update.
  followAppearance(this, [this] {
    applyBoxShadow(this, BoxShadow{V4ThemeColors::of(this).shadow, QPointF(0, 10), 18, 0});
    update();
  });
  applyBoxShadow(this, BoxShadow{V4ThemeColors::of(this).shadow, QPointF(0, 10), 18, 0});
  // There are no entries yet, so the button starts disabled until setEntries() supplies some.
  refreshButton();
}

// Closes the popup along with its button; false avoids starting the fill animation on a widget
// that is being destroyed.
V4AnchoredMenuBase::~V4AnchoredMenuBase() { removeMenu(false); }

// An open panel keeps the entries and indices it was built with, so new entries mean a new panel,
// or a closed menu if the list is now empty.
void V4AnchoredMenuBase::setEntries(const QList<V4AnchoredMenuEntry>& entries) {
  m_entries = entries;
  refreshButton();
  if (!isOpen()) return;
  if (!canOpen()) {
    removeMenu();
    return;
  }
  // false leaves the fill alone, so the button does not start fading back while its menu is merely
  // being replaced.
  removeMenu(false);
  showMenu();
}

// Disabling closes an open menu; enabling only makes the button usable again and opens nothing.
void V4AnchoredMenuBase::setMenuEnabled(bool enabled) {
  m_enabled = enabled;
  refreshButton();
  if (isOpen() && !canOpen()) removeMenu();
}

// Read when a panel is built, so a menu that is already open keeps its width until it is next
// opened or rebuilt.
void V4AnchoredMenuBase::setMenuWidth(double width) { m_menuWidth = width; }

void V4AnchoredMenuBase::setButtonKey(const QString& key) { m_button->setObjectName(key); }

QWidget* V4AnchoredMenuBase::panel() const { return m_popup ? m_popup->panel() : nullptr; }

void V4AnchoredMenuBase::refreshButton() { m_button->setEnabled(canOpen()); }

void V4AnchoredMenuBase::toggleMenu() {
  if (!m_popup) {
    showMenu();
  } else {
    removeMenu();
  }
}

QWidget* V4AnchoredMenuBase::buildPanel() {
  auto* panel = new MenuPanel(static_cast<int>(std::lround(m_menuWidth)));
  auto* column = static_cast<QVBoxLayout*>(panel->layout());
  for (int i = 0; i < m_entries.size(); ++i) {
    auto* entry = new MenuEntry(m_entries[i], panel);
    entry->setFixedWidth(panel->width() - 2);
    connect(entry, &QAbstractButton::clicked, this, [this, i] {
      // Closing comes first, so a handler of selected() sees isOpen() as false and can call
      // setEntries() without a panel being rebuilt under it.
      removeMenu();
      Q_EMIT selected(i);
    });
    column->addWidget(entry);
    // Dividers go between entries only: three entries get two, and the last has none below it.
    if (i + 1 < m_entries.size()) {
      auto* divider = new V4AnchoredMenuDivider(kDividerIndent, panel);
      divider->setFixedWidth(panel->width() - 2);
      column->addWidget(divider);
    }
  }
  return panel;
}

// Does nothing when the menu is disabled, empty or already open. The position allows for the caret
// room at the top of the widget: for a button covering x 300 to 339 and y 100 to 139 and a panel
// 176 wide, the widget goes to x = 340 - 176 = 164 and y = 140 + 10 - 8 = 142, which puts the
// visible panel at 150, 10 px below the button.
void V4AnchoredMenuBase::showMenu() {
  if (!canOpen() || m_popup) return;
  // A press outside closes the menu and still reaches what it lands on.
  m_popup = AnchoredPopup::open(
      m_button, buildPanel(),
      [](const QRect& anchor, const QSize& panel, const QRect&) {
        // The panel's top-right corner at the button's bottom-right corner, 10 px lower.
        return QPoint(anchor.right() + 1 - panel.width(), anchor.bottom() + 1 + kPanelOffset - kCaretRoom);
      },
      AnchoredPopup::OutsidePress::passThrough);
  // If no popup was opened, the fill stays as it is and the menu still counts as closed.
  if (!m_popup) return;
  connect(m_popup, &AnchoredPopup::dismissRequested, this, [this] { removeMenu(); });
  animateFill(true);
}

// May be called with no menu open. m_popup is cleared at once, so isOpen() is false on return
// however the popup finishes closing.
void V4AnchoredMenuBase::removeMenu(bool updateState) {
  if (m_popup) m_popup->close();
  m_popup = nullptr;
  if (updateState) animateFill(false);
}

void V4AnchoredMenuBase::animateFill(bool open) {
  m_fill.stop();
  // Starting from the current value avoids a jump when the direction changes midway: closing at
  // 0.6 runs from 0.6 to 0, again over the full 180 ms.
  m_fill.setStartValue(m_openness);
  m_fill.setEndValue(open ? 1.0 : 0.0);
  m_fill.start();
}

void V4AnchoredMenuBase::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor& a = colors.glass;
  const QColor& b = colors.panel;
  const double t = m_openness;
  // A linear mix per channel, alpha included: 0 gives the glass colour, 1 the panel colour. Alphas
  // of 0.6 and 1.0 at t = 0.5 would give 0.8.
  const QColor fill =
      QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                       a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 16, 16);
  painter.fillPath(shape, fill);
}

// m_popup is a QPointer, so this also turns false when the popup is destroyed from elsewhere.
bool V4AnchoredMenuBase::isOpen() const { return !m_popup.isNull(); }

}  // namespace tovan
