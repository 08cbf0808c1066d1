/*
 * Shows one of four states of loading older messages: nothing, a spinner, a retry button or a load
 * button. refresh is the single place that picks the state, from the view model and the near-top
 * flag, and applies it to visibility, buttons, spinner and mouse handling. Changes of either input
 * and the show event lead to it, and the paint event only draws the spinner from its result.
 */
#include "features/chat/presentation/timeline/chat_history_load_status.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "features/chat/domain/history/chat_history_pagination_view_model.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

constexpr int kBoxSize = 40;

// A 40 × 40 round icon button drawn in the page's colours: a refresh arrow or a clock with a back arrow.
class HistoryIconButton : public QAbstractButton {
 public:
  enum class Icon { refresh, history };

  HistoryIconButton(Icon icon, const QString& key, const QString& tooltip, QWidget* parent)
      : QAbstractButton(parent), m_icon(icon) {
    setObjectName(key);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(kBoxSize, kBoxSize);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab alone, so a click does not take it away from where the user is typing.
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves a circle of 32 px inside the 40 px button, which stays fully clickable.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.setPen(QPen(colors.hairline, 1));
    painter.setBrush(isDown() ? colors.alternatePanel : colors.panel);
    painter.drawEllipse(box);
    QPen pen(hasFocus() ? colors.accent : colors.secondaryText, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const double r = 7;
    const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
    if (m_icon == Icon::refresh) {
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. This
      // arc runs from 40 to 330 degrees and leaves a gap of 70 in front of the arrowhead.
      painter.drawArc(ring, 40 * 16, 290 * 16);
      // The arrowhead sits at the arc's start, 40 degrees; the sine is subtracted because y grows
      // downwards on screen.
      const QPointF tip(c.x() + r * std::cos(M_PI * 40 / 180), c.y() - r * std::sin(M_PI * 40 / 180));
      painter.drawLine(tip, tip + QPointF(-4.2, 0.2));
      painter.drawLine(tip, tip + QPointF(0.6, 4.2));
    } else {
      // A negative span runs clockwise, from 200 degrees down to -90, with the arrowhead at the
      // 200 degree end. The two lines before it are the clock's hands.
      painter.drawArc(ring, 200 * 16, -290 * 16);
      painter.drawLine(c, c + QPointF(0, -4));
      painter.drawLine(c, c + QPointF(3, 2));
      const QPointF tail(c.x() - r * std::cos(M_PI * 20 / 180), c.y() + r * std::sin(M_PI * 20 / 180));
      painter.drawLine(tail, tail + QPointF(-2.6, -3.2));
      painter.drawLine(tail, tail + QPointF(2.4, -2.6));
    }
  }

 private:
  Icon m_icon;
};

}  // namespace

ChatHistoryLoadStatus::ChatHistoryLoadStatus(QWidget* parent)
    : QWidget(parent),
      m_retry(new HistoryIconButton(HistoryIconButton::Icon::refresh, QStringLiteral("chat-history-load-retry"),
                                    QStringLiteral("重新加载较早消息"), this)),
      m_older(new HistoryIconButton(HistoryIconButton::Icon::history, QStringLiteral("chat-history-load-older"),
                                    QStringLiteral("加载较早消息"), this)) {
  setObjectName(QStringLiteral("chat-history-load-status"));
  setFixedSize(kBoxSize, kBoxSize);
  m_retry->hide();
  m_older->hide();
  connect(m_retry, &QAbstractButton::clicked, this, [this] {
    if (m_onRetry) m_onRetry();
  });
  connect(m_older, &QAbstractButton::clicked, this, [this] {
    if (m_onLoadOlder) m_onLoadOlder();
  });
  m_spin.setStartValue(0.0);
  m_spin.setEndValue(360.0);
  m_spin.setDuration(900);
  // Repeats until stopped, one turn in 900 ms.
  m_spin.setLoopCount(-1);
  connect(&m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  // Without a view model this hides the widget explicitly, so showing the parent does not reveal
  // it.
  refresh();
}

void ChatHistoryLoadStatus::setViewModel(ChatHistoryPaginationViewModel* viewModel) {
  if (viewModel == m_viewModel) return;
  // The old view model may live on, and its changes must no longer refresh this widget.
  disconnect(m_connection);
  // The guarded pointer turns null when the view model is destroyed, and refresh then treats it as
  // absent.
  m_viewModel = viewModel;
  if (viewModel)
    m_connection = connect(viewModel, &ChatHistoryPaginationViewModel::changed, this, [this] { refresh(); });
  refresh();
}

void ChatHistoryLoadStatus::setNearTop(bool nearTop) {
  if (nearTop == m_nearTop) return;
  m_nearTop = nearTop;
  refresh();
}

void ChatHistoryLoadStatus::refresh() {
  Shown shown = Shown::nothing;
  if (m_viewModel && !m_viewModel->isDisposed()) {
    const ChatHistoryPaginationState& state = m_viewModel->state();
    // The order sets the priority: loading hides an older error, and an error hides the load
    // button. Only the load button depends on being near the top.
    if (state.isLoadingOlder()) {
      shown = Shown::loading;
    } else if (state.errorMessage()) {
      shown = Shown::retry;
    } else if (state.hasMore() && m_nearTop) {
      shown = Shown::loadOlder;
    }
  }
  // Stored before setVisible, which can send a show event at once and so enter refresh again.
  m_shown = shown;
  // Hidden while it shows nothing: over the list, it would keep a scroll of the list from moving its pixels.
  setVisible(shown != Shown::nothing);
  m_retry->setVisible(shown == Shown::retry);
  m_older->setVisible(shown == Shown::loadOlder);
  // isVisible is still false while a parent is hidden; the show event calls refresh again and
  // starts the spinner then. A running spinner is left alone so that it does not jump back to 0.
  if (shown == Shown::loading && isVisible()) {
    if (m_spin.state() != QAbstractAnimation::Running) m_spin.start();
  } else {
    m_spin.stop();
  }
  // Nothing to show: let presses reach the list below.
  setAttribute(Qt::WA_TransparentForMouseEvents, shown == Shown::nothing || shown == Shown::loading);
  update();
}

void ChatHistoryLoadStatus::paintEvent(QPaintEvent*) {
  if (m_shown != Shown::loading) return;
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // An 18 × 18 circular indicator with a 2 px stroke.
  const QRectF ring(QRectF(rect()).center() - QPointF(8, 8), QSizeF(16, 16));
  QPen pen(colors.accent, 2);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // The minus sign makes it turn clockwise: at 90 degrees the arc starts at -1440 sixteenths.
  const int start = int(-m_spin.currentValue().toDouble() * 16);
  painter.drawArc(ring, start, 270 * 16);
}

void ChatHistoryLoadStatus::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void ChatHistoryLoadStatus::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden spinner would go on ticking and asking for repaints; showEvent starts it again if it
  // is still needed.
  m_spin.stop();
}

}  // namespace tovan
