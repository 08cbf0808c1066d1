/*
 * Builds the crop page's two rows of buttons and ties them to a replaceable set of actions.
 * setActions() is the single switch: it stores the callbacks and enables exactly those buttons
 * that have one, so a caller disables a button by leaving its action empty. The click handlers are
 * connected once and look up the stored action at the time of the click. Colours that depend on
 * the theme are set in restyle(), while the background and divider are painted from fixed colours.
 */
#include "features/profile/presentation/widgets/square_avatar_crop_toolbar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/fixed_colors.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The painted divider relies on this height too: the rows and the 1 px gap between them add up to
// 52 + 1 + 64 = 117 px.
constexpr int kCropEditRowHeight = 52;
constexpr int kCropRouteRowHeight = 64;

// The turn-left button: the glyph in white, 30 % white when disabled.
class CropRotateButton : public QPushButton {
 public:
  explicit CropRotateButton(QWidget* parent) : QPushButton(parent) {
    setFixedSize(44, 44);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The base class paint is not called, so hover, press and focus have to be shown here. They
  // share one faint circle, which a disabled button never gets.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor white = QColor::fromRgba(fixed_colors::kAvatarCropForeground);
    const QColor ink = isEnabled() ? white : withOpacity(white, 0.3);
    if (isEnabled() && (underMouse() || isDown() || hasFocus())) {
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(white, 0.12));
      // The inset of 2 px makes a circle 40 px across in the 44 px button.
      painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    // The 24 px glyph is centred, so it starts 10 px from the left and the top.
    paintIconGlyph(painter, QRectF((width() - 24) / 2.0, (height() - 24) / 2.0, 24, 24), glyphs::rotateLeft(), ink);
  }
};

}  // namespace

SquareAvatarCropToolbar::SquareAvatarCropToolbar(QWidget* parent)
    : QWidget(parent),
      m_rotate(new CropRotateButton(this)),
      m_restore(new QPushButton(QStringLiteral("还原"), this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this)),
      m_complete(new QPushButton(QStringLiteral("完成"), this)) {
  setObjectName(QStringLiteral("avatarCropToolbar"));
  // paintEvent() has to fill the whole area in return for this, as Qt no longer clears it first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  m_rotate->setObjectName(QStringLiteral("avatarCropRotate"));
  m_rotate->setToolTip(QStringLiteral("左转 90 度"));
  m_rotate->setAccessibleName(QStringLiteral("左转 90 度"));
  m_restore->setObjectName(QStringLiteral("avatarCropRestore"));
  m_cancel->setObjectName(QStringLiteral("avatarCropCancel"));
  m_complete->setObjectName(QStringLiteral("avatarCropComplete"));
  for (QPushButton* button : {m_restore, m_cancel, m_complete}) button->setCursor(Qt::PointingHandCursor);

  auto* edit = new QWidget(this);
  edit->setObjectName(QStringLiteral("avatarCropEditActions"));
  edit->setFixedHeight(kCropEditRowHeight);
  auto* editRow = new QHBoxLayout(edit);
  editRow->setContentsMargins(8, 0, 8, 0);
  editRow->addWidget(m_rotate);
  editRow->addStretch(1);
  editRow->addWidget(m_restore);

  auto* route = new QWidget(this);
  route->setObjectName(QStringLiteral("avatarCropRouteActions"));
  route->setFixedHeight(kCropRouteRowHeight);
  auto* routeRow = new QHBoxLayout(route);
  // The margins of 10 px above and below leave 44 px of the 64 px row for the buttons.
  routeRow->setContentsMargins(16, 10, 16, 10);
  routeRow->setSpacing(12);
  routeRow->addWidget(m_cancel, 1);
  routeRow->addWidget(m_complete, 1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(edit);
  // This leaves free the one pixel line, at y 52, where paintEvent() draws the divider; without it
  // the lower row would begin on top of that line.
  column->addSpacing(1);
  column->addWidget(route);

  // The handler reads m_actions when clicked rather than holding a copy, so setActions() can swap
  // the callbacks without connecting again.
  connect(m_rotate, &QPushButton::clicked, this, [this] {
    if (m_actions.rotate) m_actions.rotate();
  });
  connect(m_restore, &QPushButton::clicked, this, [this] {
    if (m_actions.restore) m_actions.restore();
  });
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    if (m_actions.cancel) m_actions.cancel();
  });
  connect(m_complete, &QPushButton::clicked, this, [this] {
    if (m_actions.complete) m_actions.complete();
  });
  followAppearance(this, [this] { restyle(); });
  restyle();
  // All four buttons start out disabled until a caller supplies actions.
  setActions({});
}

// The set is replaced as a whole, not merged: an action missing from the new set is dropped and
// its button goes grey, even if the previous set had it.
void SquareAvatarCropToolbar::setActions(Actions actions) {
  m_actions = std::move(actions);
  m_rotate->setEnabled(static_cast<bool>(m_actions.rotate));
  m_restore->setEnabled(static_cast<bool>(m_actions.restore));
  m_cancel->setEnabled(static_cast<bool>(m_actions.cancel));
  m_complete->setEnabled(static_cast<bool>(m_actions.complete));
  m_rotate->update();
}

void SquareAvatarCropToolbar::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QColor white = QColor::fromRgba(fixed_colors::kAvatarCropForeground);
  m_restore->setFont(kitFont(15));
  // The style sheet sets the colour itself, so the disabled look needs its own rule, at the same
  // 30 % white as the rotate glyph.
  m_restore->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 12px; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(styleSheetColor(white), styleSheetColor(withOpacity(white, 0.3))));
  AppButtonStyle cancel = AppDialogActions::buttonStyle(colors.secondaryText, colors);
  cancel.applyTo(m_cancel);
  // The button starts from the shared dialog style and then has its background, border and overlay
  // replaced, so it stands out as the filled one beside the cancel button.
  AppButtonStyle complete = AppDialogActions::buttonStyle(white, colors);
  complete.background = colors.accent;
  complete.border = colors.accent;
  complete.overlay = withOpacity(white, 0.12);
  complete.applyTo(m_complete);
}

void SquareAvatarCropToolbar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kAvatarCropBackground));
  // The divider comes after the background fill, which would otherwise cover it.
  painter.fillRect(QRect(0, kCropEditRowHeight, width(), 1), QColor::fromRgba(fixed_colors::kAvatarCropToolbarDivider));
}

}  // namespace tovan
