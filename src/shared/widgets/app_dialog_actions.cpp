/*
 * Styles dialog buttons and lays out the row that holds cancel and confirm. Colours go from the
 * theme roles through buttonStyle() into an AppButtonStyle, which styleSheet() turns into text and
 * applyTo() puts on a button. The row calls restyle() once while it is built and hands the same
 * call to followAppearance() for later changes of appearance.
 */
#include "shared/widgets/app_dialog_actions.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <cmath>

#include "core/theme/appearance.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"

namespace tovan {
QString AppButtonStyle::styleSheet() const {
  // Blended in advance, because the hover and pressed rule sets a single background colour.
  const QColor active = alphaBlend(overlay, background);
  const QColor disabled = withOpacity(foreground, 0.38);
  const int fontPx = static_cast<int>(std::lround(kitTextPx(Appearance::instance().theme().text.labelLarge.size)));
  // A default-constructed QColor is invalid, so a style without a ring colour falls back to its
  // text colour.
  const QColor ring = focusRing.isValid() ? focusRing : foreground;
  // arg() fills the lowest-numbered marker left, so the calls must stay in the order of the
  // numbers. The minimum sizes cover the content only: 92 - 2 * 16 - 2 = 58 wide and 44 - 2 * 12 -
  // 2 = 18 high, the last 2 being both borders. With the focus the border grows to 2 px and the
  // padding shrinks by 1, so 1 + 12 and 2 + 11 both make 13 and the button keeps its size.
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
             " padding: %5px %6px; min-width: %7px; min-height: %8px; font-size: %9px; font-weight: 400;"
             " outline: none; }\n"
             "QPushButton:hover, QPushButton:pressed { background: %10; }\n"
             "QPushButton:disabled { color: %11; }\n"
             "QPushButton:focus { border: 2px solid %12; padding: %13px %14px; }\n")
      .arg(styleSheetColor(background), styleSheetColor(foreground), styleSheetColor(border))
      .arg(radius)
      .arg(paddingV)
      .arg(paddingH)
      .arg(minimumSize.width() - 2 * paddingH - 2)
      .arg(minimumSize.height() - 2 * paddingV - 2)
      .arg(fontPx)
      .arg(styleSheetColor(active), styleSheetColor(disabled), styleSheetColor(ring))
      .arg(paddingV - 1)
      .arg(paddingH - 1);
}

void AppButtonStyle::applyTo(QPushButton* button) const {
  button->setStyleSheet(styleSheet());
  // This is the whole button, padding and border included, unlike the content sizes in the sheet.
  button->setMinimumSize(minimumSize);
}

// Sets colours only; radius, padding and minimum size keep the defaults of the struct.
AppButtonStyle AppDialogActions::buttonStyle(const QColor& foreground, const std::optional<V4ThemeColors>& colors) {
  const V4ThemeColors& roles = colors ? *colors : V4ThemeColors::light();
  AppButtonStyle style;
  style.background = roles.panel;
  style.foreground = foreground;
  style.overlay = withAlpha(foreground, 0.08);
  style.border = roles.border;
  style.focusRing = roles.accent;
  return style;
}

AppDialogActions::AppDialogActions(const QString& cancelLabel, const QString& confirmLabel,
                                   std::function<void()> onCancel, std::function<void()> onConfirm,
                                   AppDialogActionTone tone, QWidget* parent)
    : QWidget(parent),
      m_cancel(new QPushButton(cancelLabel, this)),
      m_confirm(new QPushButton(confirmLabel, this)),
      m_onCancel(std::move(onCancel)),
      m_onConfirm(std::move(onConfirm)),
      m_tone(tone) {
  setObjectName(QStringLiteral("appDialogActions"));
  m_cancel->setObjectName(QStringLiteral("appDialogCancelButton"));
  m_confirm->setObjectName(QStringLiteral("appDialogConfirmButton"));
  // Reads the members, as the parameters have been moved from by now. An empty function converts
  // to false, and this is decided once, here.
  m_cancel->setEnabled(static_cast<bool>(m_onCancel));
  m_confirm->setEnabled(static_cast<bool>(m_onConfirm));
  for (auto* button : {m_cancel, m_confirm}) {
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
  }
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    if (m_onCancel) m_onCancel();
  });
  connect(m_confirm, &QPushButton::clicked, this, [this] {
    if (m_onConfirm) m_onConfirm();
  });
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Added before the buttons, the stretch takes all spare width and pushes them to the end of the
  // row.
  row->addStretch(1);
  row->addWidget(m_cancel);
  row->addWidget(m_confirm);
  followAppearance(this, [this] { restyle(); });
  restyle();
}

// Looks the colour up in the current theme on each call, so restyle() gets the new one after a
// theme change.
QColor AppDialogActions::confirmForeground() const {
  const auto& scheme = Appearance::instance().theme().colors;
  return m_tone == AppDialogActionTone::danger ? scheme.error : scheme.primary;
}

void AppDialogActions::restyle() {
  // Read once and passed to both buttons, so they share one set of roles.
  const auto colors = V4ThemeColors::of(this);
  buttonStyle(colors.secondaryText, colors).applyTo(m_cancel);
  buttonStyle(confirmForeground(), colors).applyTo(m_confirm);
}

}  // namespace tovan
