/*
 * Turns the display inputs, the desktop's text scale and the platform palette into one applied
 * look: theme, window frame, font, palette and style sheet. A change does not apply directly but
 * starts a zero-interval timer, so several changes in one event-loop turn end in a single build().
 * That build records what it showed as an Outcome, and setDisplayInputs compares new inputs with
 * this record to skip a build that would change nothing.
 */
#include "app/display_shell.h"

#include <QApplication>
#include <QPalette>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <utility>

#include "app/app_keyboard_dismiss_on_tap.h"
#include "core/async/detached.h"
#include "core/theme/appearance.h"
#include "desktop/linux_text_scale_service.h"
#include "desktop/window_frame_theme_controller.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"

namespace tovan {
namespace {

// Writes alpha as 0 to 255 like the other channels, which Qt style sheets accept, unlike the 0 to
// 1 of web CSS.
QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

DisplayShell::DisplayShell(LinuxTextScaleService* textScale, QWidget* parent)
    : QWidget(parent), m_navigator(new Navigator(this)), m_overlay(nullptr), m_theme(CorvaneAppTheme::light()) {
  setObjectName(QStringLiteral("displayShell"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_navigator);
  // Stays outside the layout, so resizeEvent has to size it and keep it on top. The member is null
  // until here because resizeEvent tests it.
  m_overlay = new OverlayLayer(this);
  new AppKeyboardDismissOnTap(this);
  m_buildTimer.setSingleShot(true);
  m_buildTimer.setInterval(0);
  connect(&m_buildTimer, &QTimer::timeout, this, &DisplayShell::build);
  setTextScaleService(textScale);
  // Needed when the service is null: setTextScaleService then returns early, as the stored pointer
  // is null too, and schedules nothing.
  scheduleBuild();
}

void DisplayShell::setDisplayInputs(std::optional<ShellDisplayInputs> inputs) {
  // While a build is waiting, m_built no longer tells what will be on screen, so the comparison
  // counts only without one. For example, with light shown, a switch to dark and back to light
  // within one turn still builds. This must run before the inputs are moved from.
  const bool shown = !isBuildScheduled() && m_built == outcomeOf(inputs, m_platformTextScale);
  const bool first = !m_inputs && inputs;
  // Stored even when no build follows, because the scale function may give another result once the
  // platform scale changes.
  m_inputs = std::move(inputs);
  if (shown) return;
  // Reached only when the first inputs differ from what is shown. If they match, the flag stays as
  // it was and a later change can animate.
  if (first) m_switchAtOnce = true;
  scheduleBuild();
}

DisplayShell::Outcome DisplayShell::outcomeOf(const std::optional<ShellDisplayInputs>& inputs,
                                              double platformTextScale) {
  if (!inputs) return {std::nullopt, ShellThemeMode::system, platformTextScale};
  return {inputs->fontFamily, inputs->themeMode,
          inputs->effectiveTextScale ? inputs->effectiveTextScale(platformTextScale) : platformTextScale};
}

void DisplayShell::setTextScaleService(LinuxTextScaleService* service) {
  if (m_textScaleService == service) return;
  // Drops all connections from the old service to the shell, so its changes no longer cause
  // builds.
  if (m_textScaleService) disconnect(m_textScaleService, nullptr, this, nullptr);
  m_textScaleService = service;
  if (service) {
    connect(service, &LinuxTextScaleService::changed, this, &DisplayShell::scheduleBuild);
    // Runs detached, so a build may happen before the initialisation ends and then uses whatever
    // factor() returns at that moment.
    runDetached(service->initialize(), QStringLiteral("Text scale initialisation failed"));
  }
  scheduleBuild();
}

double DisplayShell::platformTextScaleFor(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (const auto* shell = qobject_cast<const DisplayShell*>(w)) return shell->platformTextScale();
  }
  return 1.0;
}

void DisplayShell::scheduleBuild() {
  // A running timer is left alone, so repeated requests share one build.
  if (!m_buildTimer.isActive()) m_buildTimer.start();
}

// Lightness runs from 0 to 255: a window colour of #202020 gives 32 and counts as dark, #f0f0f0
// gives 240 and counts as light. It reads the application palette, while build() sets its colours
// on the shell alone, so the shell's own dark theme does not feed back into this test.
bool DisplayShell::systemPrefersDark() {
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  return window.lightness() < 128;
}

void DisplayShell::build() {
  // A direct call also uses up a scheduled build, which would otherwise repeat the same work.
  m_buildTimer.stop();
  // The platform already applies its own font DPI, so the ambient scale is 1.0.
  const double ambient = 1.0;
  // The desktop factor can enlarge text but not shrink it: 1.25 stays 1.25, while 0.8 becomes 1.0.
  // No service counts as 1.0.
  m_platformTextScale = std::max(ambient, m_textScaleService ? m_textScaleService->factor() : 1.0);
  const Outcome outcome = outcomeOf(m_inputs, m_platformTextScale);
  const std::optional<QString>& family = outcome.fontFamily;
  const bool dark =
      outcome.themeMode == ShellThemeMode::dark || (outcome.themeMode == ShellThemeMode::system && systemPrefersDark());
  m_theme = dark ? CorvaneAppTheme::dark(family) : CorvaneAppTheme::light(family);

  runDetached(WindowFrameThemeController::setDarkFrame(dark), QStringLiteral("Window frame theme failed"));

  m_textScale = outcome.textScale;
  m_built = outcome;

  auto& appearance = Appearance::instance();
  // Reading the flag also clears it, so one build switches with 0 and the following ones use 200
  // until the flag is set again.
  appearance.setTheme(m_theme, std::exchange(m_switchAtOnce, false) ? 0 : 200);
  appearance.setTextScale(m_textScale);

  AppTextStyle fontStyle = CorvaneAppTheme::appFontStyle(family);
  fontStyle.size = m_theme.text.bodyLarge.size;
  QApplication::setFont(fontStyle.font(m_textScale));

  // Starts from the application palette so that the roles not set below keep the platform's
  // colours.
  QPalette palette = QApplication::palette();
  const auto& colors = m_theme.colors;
  palette.setColor(QPalette::Window, colors.pageBackground);
  palette.setColor(QPalette::WindowText, colors.onSurface);
  palette.setColor(QPalette::Base, colors.surface);
  palette.setColor(QPalette::Text, colors.onSurface);
  palette.setColor(QPalette::Button, colors.surface);
  palette.setColor(QPalette::ButtonText, colors.onSurface);
  palette.setColor(QPalette::Highlight, colors.primary);
  palette.setColor(QPalette::HighlightedText, colors.onPrimary);
  palette.setColor(QPalette::PlaceholderText, m_theme.components.textField.hint);
  setPalette(palette);
  setAutoFillBackground(true);
  // Setting a style sheet repolishes every widget below, even when it is the same text.
  const QString sheet = styleSheetFor(m_theme, m_textScale);
  if (sheet != styleSheet()) setStyleSheet(sheet);
  // Comes last, so a listener reads the theme and scales of this build.
  Q_EMIT built();
}

QString DisplayShell::styleSheetFor(const AppTheme& theme, double textScale) {
  const auto& k = theme.components;
  // Only the font size follows the text scale; paddings and radii stay fixed. At a scale of 1.25,
  // 14 becomes 17.5 and rounds to 18 pixels.
  const int fontPx = qRound(14 * textScale);
  QString sheet;
  sheet += QStringLiteral(
               "QPushButton[tone=\"filled\"] { background: %1; color: %2; border: none; border-radius: %3px;"
               " padding: %4px %5px; font-size: %6px; }\n")
               .arg(rgba(k.filledButton.background), rgba(k.filledButton.foreground))
               .arg(k.filledButton.radius)
               .arg(k.filledButton.paddingV)
               .arg(k.filledButton.paddingH)
               .arg(fontPx);
  // Keeps the button's red, green and blue but sets alpha to 97 of 255, about 38 percent.
  sheet += QStringLiteral("QPushButton[tone=\"filled\"]:disabled { background: %1; }\n")
               .arg(rgba(QColor(k.filledButton.background.red(), k.filledButton.background.green(),
                                k.filledButton.background.blue(), 97)));
  sheet += QStringLiteral(
               "QPushButton[tone=\"outlined\"] { background: %1; color: %2; border: %3px solid %4;"
               " border-radius: %5px; padding: %6px %7px; font-size: %8px; }\n")
               .arg(rgba(k.outlinedButton.background), rgba(k.outlinedButton.foreground))
               .arg(k.outlinedButton.border.width)
               .arg(rgba(k.outlinedButton.border.color))
               .arg(k.outlinedButton.radius)
               .arg(k.outlinedButton.paddingV)
               .arg(k.outlinedButton.paddingH)
               .arg(fontPx);
  sheet += QStringLiteral(
               "QPushButton[tone=\"text\"] { background: transparent; color: %1; border: none;"
               " padding: 6px 10px; font-size: %2px; }\n")
               .arg(rgba(k.textButton.foreground))
               .arg(fontPx);
  sheet += QStringLiteral(
               "QLineEdit, QPlainTextEdit, QTextEdit { background: %1; color: %2; border: %3px solid %4;"
               " border-radius: %5px; padding: 10px 14px; font-size: %6px; }\n")
               .arg(rgba(k.textField.fill), rgba(theme.colors.onSurface))
               .arg(k.textField.enabledBorder.width)
               .arg(rgba(k.textField.enabledBorder.color))
               .arg(k.textField.radius)
               .arg(fontPx);
  sheet += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: %1px solid %2; }\n")
               .arg(k.textField.focusedBorder.width)
               .arg(rgba(k.textField.focusedBorder.color));
  // The platform's scroll bars are light: the dark theme draws its own slim ones from the theme's ink.
  if (theme.isDark()) {
    const QColor ink = theme.colors.onSurface;
    sheet += QStringLiteral(
                 "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
                 "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
                 "QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }\n"
                 "QScrollBar::handle:vertical { min-height: 32px; }\n"
                 "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                 "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }\n"
                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
                 "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
                 .arg(rgba(withAlpha(ink, 0.28)), rgba(withAlpha(ink, 0.46)));
  }
  return sheet;
}

// A fixed light or dark mode ignores desktop palette switches. The setPalette call in build()
// raises PaletteChange, a different event, so it does not start another build here.
void DisplayShell::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Following the system: a desktop palette switch may flip light and dark.
  if (event->type() == QEvent::ApplicationPaletteChange &&
      (!m_inputs || m_inputs->themeMode == ShellThemeMode::system)) {
    scheduleBuild();
  }
}

void DisplayShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_overlay) {
    m_overlay->setGeometry(rect());
    // Sizing does not change the stacking order; raising puts the overlay back above siblings
    // added since.
    m_overlay->raise();
  }
}

}  // namespace tovan
