/*
 * Draws and lays out a search bar: a back button at the left and a frameless text field over a
 * rounded box with a search icon. The box and icon are painted by the header itself, and the field
 * is a transparent child placed inside them, so painting and resizing must both take their
 * geometry from fieldBox(). Clicks, edits, Return and Escape are passed on to callbacks that the
 * owner may set, and an unset one is skipped. Colours are reapplied by restyle() at construction
 * and on appearance changes.
 */
#include "features/chat/presentation/search/local_search_page_header.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kHeaderBackWidth = 42;
constexpr int kHeaderHeight = 44;
constexpr int kHeaderGap = 4;
constexpr int kHeaderPaddingX = 14;
constexpr int kHeaderIcon = 20;

// Paints itself completely: a faint rounded background when pressed, hovered or focused, stronger
// while pressed, and the arrow on top. Tab focus only means a click does not take the focus from
// the text field.
class SearchBackButton : public QAbstractButton {
 public:
  explicit SearchBackButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("searchBackButton"));
    setToolTip(QStringLiteral("返回"));
    setAccessibleName(QStringLiteral("返回"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  QSize sizeHint() const override { return {kHeaderBackWidth, kHeaderHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse() || hasFocus()) {
      QPainterPath ink;
      ink.addRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), 12, 12);
      painter.fillPath(ink, withOpacity(colors.primaryText, isDown() ? 0.08 : 0.05));
    }
    constexpr double kGlyph = 24;
    // Centres the glyph; at 42 × 44 it starts at x = 9, y = 10.
    paintIconGlyph(painter, QRectF((width() - kGlyph) / 2, (height() - kGlyph) / 2, kGlyph, kGlyph),
                   glyphs::arrowBack(), colors.primaryText);
  }
};

}  // namespace

LocalSearchPageHeader::LocalSearchPageHeader(const QString& hint, QWidget* parent)
    : QWidget(parent), m_back(new SearchBackButton(this)), m_field(new QLineEdit(this)) {
  setFixedHeight(kHeaderHeight);
  m_field->setObjectName(QStringLiteral("searchField"));
  m_field->setPlaceholderText(hint);
  m_field->setAccessibleName(hint);
  m_field->setFrame(false);
  m_field->setClearButtonEnabled(false);
  // Escape is caught here, before the line edit handles the key itself.
  m_field->installEventFilter(this);
  connect(m_back, &QAbstractButton::clicked, this, [this] {
    if (m_onBack) m_onBack();
  });
  // textChanged also fires when the text is set from code, so the owner's callback runs for those
  // changes too.
  connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (m_onChanged) m_onChanged(text);
  });
  connect(m_field, &QLineEdit::returnPressed, this, [this] {
    if (m_onSubmitted) m_onSubmitted(m_field->text());
  });
  // Focusing the header puts the cursor in the field, which lets a page use the header as its own
  // focus proxy.
  setFocusProxy(m_field);
  followAppearance(this, [this] { restyle(); });
  restyle();
}

// The box takes all the width after the button and gap. At 300 px wide it starts at 46 and is 254
// wide; below 46 px the width stays at 0 instead of going negative.
QRectF LocalSearchPageHeader::fieldBox() const {
  return QRectF(kHeaderBackWidth + kHeaderGap, 0, std::max(0, width() - kHeaderBackWidth - kHeaderGap), kHeaderHeight);
}

void LocalSearchPageHeader::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_field->setFont(kitFont(15));
  m_field->setStyleSheet(
      QStringLiteral("QLineEdit{background:transparent;border:none;padding:0px;margin:0px;color:%1;"
                     "selection-background-color:%2;}")
          .arg(styleSheetColor(colors.primaryText), styleSheetColor(withOpacity(colors.accent, 0.35))));
  // The placeholder colour goes through the palette, since the style sheet above sets only the
  // text and selection colours.
  setKeptPaletteColor(m_field, QPalette::PlaceholderText, colors.tertiaryText);
  update();
}

void LocalSearchPageHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_back->setGeometry(0, 0, kHeaderBackWidth, kHeaderHeight);
  const QRectF box = fieldBox();
  // The text starts after the padding, the icon and a gap of 8. For a 300 px header, left is 46 +
  // 14 + 20 + 8 = 88 and the width is 300 − 88 − 14 = 198; a header too narrow for this gives the
  // field width 0.
  const int left = static_cast<int>(box.left()) + kHeaderPaddingX + kHeaderIcon + 8;
  m_field->setGeometry(left, 0, std::max(0, static_cast<int>(box.right()) - left - kHeaderPaddingX), kHeaderHeight);
}

void LocalSearchPageHeader::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = fieldBox();
  QPainterPath shape;
  shape.addRoundedRect(box, 12, 12);
  painter.fillPath(shape, colors.alternatePanel);
  paintIconGlyph(painter,
                 QRectF(box.left() + kHeaderPaddingX, (kHeaderHeight - kHeaderIcon) / 2.0, kHeaderIcon, kHeaderIcon),
                 glyphs::search(), colors.tertiaryText);
}

// Escape acts like the back button and is consumed even with no back callback set, so it does not
// reach the field. Other events go on to the default handling.
bool LocalSearchPageHeader::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      if (m_onBack) m_onBack();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tovan
