/*
 * Holds no error state of its own: sync() reads the message and the loading flag from the home's
 * server state whenever it runs, and a click on the button just starts the load there. Box and
 * icon are painted by hand, while text and button are child widgets, so a change of appearance
 * needs both sync() and a repaint.
 */
#include "app/src/home/server_state_error_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "core/async/detached.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

ServerStateErrorBanner::ServerStateErrorBanner(HomeScreenState* home, QWidget* parent) : QWidget(parent), m_home(home) {
  setObjectName(QStringLiteral("serverStateErrorBanner"));
  auto* row = new QHBoxLayout(this);
  // The left margin keeps the text clear of the icon, which paintEvent() draws from x 14 to 34.
  row->setContentsMargins(44, 8, 8, 8);
  row->setSpacing(8);
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("serverStateErrorText"));
  m_text->setWordWrap(true);
  m_text->setFont(kitFont(13));
  row->addWidget(m_text, 1);
  m_retry = new QPushButton(QStringLiteral("重试"), this);
  m_retry->setObjectName(QStringLiteral("serverStateRetry"));
  m_retry->setFlat(true);
  m_retry->setCursor(Qt::PointingHandCursor);
  row->addWidget(m_retry);
  connect(m_retry, &QPushButton::clicked, this, [this] {
    runDetached(m_home->serverState().bootstrapServerState(), QStringLiteral("Loading the contacts failed"));
  });
  followAppearance(this, [this] {
    sync();
    update();
  });
  sync();
}

void ServerStateErrorBanner::sync() {
  const HomeServerState& state = m_home->serverState();
  const std::optional<QString>& error = state.serverStateErrorMessage();
  // Called at every change of the home: only what differs is set again (a style sheet polishes the button anew).
  const bool shown = error.has_value();
  // isHidden() asks for the banner's own flag. isVisible() is also false while a parent is hidden,
  // and returning on that would let an outdated banner appear together with its parent. Colours
  // skipped here are set when an error shows the banner again.
  if (!shown && isHidden()) return;
  setVisible(shown);
  const QString text = error.value_or(QString());
  if (m_text->text() != text) m_text->setText(text);
  m_retry->setEnabled(!state.isLoadingServerState());
  const V4ThemeColors colors = V4ThemeColors::of(this);
  setKeptPaletteColor(m_text, QPalette::WindowText, colors.primaryText);
  // HexArgb writes the alpha too, as in #80ffffff, so translucent theme colours survive in the
  // style sheet.
  const QString retryStyle = QStringLiteral(
                                 "QPushButton{color:%1;border:none;padding:4px 10px;font-weight:600;}"
                                 "QPushButton:disabled{color:%2;}")
                                 .arg(colors.warning.name(QColor::HexArgb), colors.tertiaryText.name(QColor::HexArgb));
  if (m_retry->styleSheet() != retryStyle) m_retry->setStyleSheet(retryStyle);
}

void ServerStateErrorBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  painter.setPen(QPen(colors.warningBorder, 1));
  painter.setBrush(colors.warningSoft);
  // The sides lie one pixel outside the widget, so just the top and bottom lines show. The half
  // pixels centre the pen on a pixel row: at height 40 the lines run at 0.5 and 39.5.
  painter.drawRect(QRectF(rect()).adjusted(-1, 0.5, 1, -0.5));
  paintIconGlyph(painter, QRectF(14, height() / 2.0 - 10, 20, 20), glyphs::wifiOff(), colors.warning);
}

}  // namespace tovan
