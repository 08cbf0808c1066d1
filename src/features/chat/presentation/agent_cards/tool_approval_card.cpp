/*
 * Paints a tool approval request with its option buttons and sends the chosen decision through a
 * handler. One layout pass turns the snapshot and the current error into text blocks and button
 * rectangles, and painting, tooltips and clicks all work from that result. A click leads to
 * submit, which sets m_busy and starts a detached coroutine; finishSubmit clears the flag and,
 * after a failure, leaves an error line in the card. The snapshot alone decides whether the
 * request counts as answered, so a successful send changes nothing lasting until setSnapshot is
 * called.
 */
#include "features/chat/presentation/agent_cards/tool_approval_card.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <cmath>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

constexpr int kApprovalPadding = 10;
constexpr int kApprovalButtonGap = 8;

// Wrapped height at the given width, in a box tall enough never to limit it. paintEvent has to use
// the same font size and width, or lines would be cut off or overlap.
double approvalTextHeight(const QString& text, double px, double width) {
  const QFontMetricsF metrics(kitFont(px));
  return std::ceil(metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, text).height());
}

// All offsets are fractions of the box width, vertical ones included, so the box is expected to be
// square. With the 18 px box at the origin the tick runs from (5.94, 9) through (8.28, 11.34) to
// (12.24, 6.66), drawn 1.8 px thick.
void paintApprovalShield(QPainter& painter, const QRectF& box, const QColor& colour) {
  const double w = box.width();
  QPainterPath path;
  path.moveTo(box.center().x(), box.top() + w * 0.06);
  path.lineTo(box.right() - w * 0.14, box.top() + w * 0.22);
  path.cubicTo(box.right() - w * 0.14, box.top() + w * 0.6, box.center().x() + w * 0.2, box.bottom() - w * 0.12,
               box.center().x(), box.bottom() - w * 0.04);
  path.cubicTo(box.center().x() - w * 0.2, box.bottom() - w * 0.12, box.left() + w * 0.14, box.top() + w * 0.6,
               box.left() + w * 0.14, box.top() + w * 0.22);
  path.closeSubpath();
  // Paired with restore below, so the pen and brush set for the shield do not leak into the
  // caller's painting.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPath(path);
  QPen tick(V4ThemeColors::of().onAccent, w * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(tick);
  painter.setBrush(Qt::NoBrush);
  const QPointF c = box.center();
  painter.drawPolyline(
      QPolygonF{c + QPointF(-w * 0.17, 0), c + QPointF(-w * 0.04, w * 0.13), c + QPointF(w * 0.18, -w * 0.13)});
  painter.restore();
}

}  // namespace

ToolApprovalCard::ToolApprovalCard(ToolApprovalSnapshot snapshot, DecisionHandler onDecision, QWidget* parent)
    : QWidget(parent), m_snapshot(std::move(snapshot)), m_onDecision(std::move(onDecision)) {
  setObjectName(QStringLiteral("tool-approval-card"));
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth, and wrapped text needs a height that
  // follows the width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ToolApprovalCard::setSnapshot(ToolApprovalSnapshot snapshot) {
  // An equal snapshot causes no repaint and no contentChanged, so repeated updates with the same
  // data cost nothing further.
  if (snapshot == m_snapshot) return;
  m_snapshot = std::move(snapshot);
  updateGeometry();
  update();
  Q_EMIT contentChanged();
}

// Expiry is tested first, so a request that is both expired and resolved reads "已过期". An empty
// result means the request is still open, and the layout then leaves the pill out.
QString ToolApprovalCard::lockedLabel(const ToolApprovalSnapshot& snapshot) {
  if (snapshot.toolApprovalStatus.trimmed().toLower() == QLatin1String("expired")) return QStringLiteral("已过期");
  if (snapshot.isResolved()) return QStringLiteral("已审批");
  return QString();
}

// Compares trimmed and in lower case, so " High " counts as high. An unknown or blank level gets
// the neutral tertiary colour rather than a warning.
QColor ToolApprovalCard::riskColour(const QString& riskLevel) {
  const QString level = riskLevel.trimmed().toLower();
  const V4ThemeColors colors = V4ThemeColors::of();
  if (level == QLatin1String("high") || level == QLatin1String("danger")) return colors.danger;
  if (level == QLatin1String("medium")) return colors.warning;
  if (level == QLatin1String("low")) return colors.success;
  return colors.tertiaryText;
}

// Joins what is present: "mcp" and "high" give "mcp · high", one value stands without a separator,
// and two blanks give an empty line that layoutFor skips.
QString ToolApprovalCard::metaLine(const ToolApprovalSnapshot& snapshot) {
  QStringList parts;
  if (!snapshot.providerType.trimmed().isEmpty()) parts << snapshot.providerType.trimmed();
  if (!snapshot.riskLevel.trimmed().isEmpty()) parts << snapshot.riskLevel.trimmed();
  return parts.join(QStringLiteral(" · "));
}

QString ToolApprovalCard::titleText(const ToolApprovalSnapshot& snapshot) {
  return snapshot.title.trimmed().isEmpty() ? QStringLiteral("工具操作需要审批") : snapshot.title;
}

// Changes the button's colours, not what is sent: a deny option goes through submit like the
// others.
bool ToolApprovalCard::isDenyOption(const ToolApprovalOption& option) {
  return option.decision.trimmed().toLower() == QLatin1String("deny");
}

// Builds the card from top to bottom with y as the running edge. It reads m_error besides the
// snapshot, so the height can change after a send although the snapshot did not.
ToolApprovalCard::Geometry ToolApprovalCard::layoutFor(int width) const {
  Geometry g;
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const double inner = std::max(1, width - 2 * kApprovalPadding);
  double y = kApprovalPadding;
  const QString locked = lockedLabel(m_snapshot);
  double pillWidth = 0;
  if (!locked.isEmpty()) {
    pillWidth = std::ceil(QFontMetricsF(kitFont(11)).horizontalAdvance(locked)) + 16 + 2;
    const double pillHeight = std::ceil(QFontMetricsF(kitFont(11)).height()) + 8 + 2;
    g.pill = QRectF(width - kApprovalPadding - pillWidth, y, pillWidth, pillHeight);
  }
  // The header gives up 26 px to the shield and its gap, and 6 px plus the pill's width when there
  // is one. On a 360 px card inner is 340: the header gets 314 px, or 248 beside a 60 px pill.
  const double headerWidth = inner - 26 - (pillWidth > 0 ? pillWidth + 6 : 0);
  const double headerHeight = std::max(18.0, approvalTextHeight(QStringLiteral("需要审批工具操作"), 14, headerWidth));
  g.header = QRectF(kApprovalPadding + 26, y, headerWidth, headerHeight);
  // The taller of header and pill sets the row height; without a pill its default rectangle has
  // height 0.
  y += std::max(headerHeight, g.pill.height());

  // Appends one block below the previous one. A boxed block wraps its text 20 px narrower and is
  // 14 px taller, matching the 10 and 7 px insets in paintEvent: text 30 px high gives a box of
  // 44. Changing one side means changing the other.
  auto add = [&](double gap, const QString& text, double size, const QColor& colour, bool boxed = false) {
    y += gap;
    const double textWidth = boxed ? inner - 18 - 2 : inner;
    const double h = approvalTextHeight(text, size, textWidth) + (boxed ? 12 + 2 : 0);
    g.blocks.append(Block{QRectF(kApprovalPadding, y, inner, h), text, size, colour, boxed});
    y += h;
  };
  // The order of these calls is the order on screen. The title is always added because titleText
  // supplies a default; the others are left out when empty.
  add(8, titleText(m_snapshot), 14, colors.primaryText);
  if (!m_snapshot.body.trimmed().isEmpty()) add(6, m_snapshot.body, 13, colors.secondaryText);
  if (!m_snapshot.toolName.trimmed().isEmpty()) add(6, m_snapshot.toolName, 12, colors.tertiaryText);
  const QString meta = metaLine(m_snapshot);
  if (!meta.isEmpty()) add(3, meta, 11, colors.tertiaryText);
  if (!m_snapshot.commandPreview.trimmed().isEmpty()) add(6, m_snapshot.commandPreview, 12, colors.primaryText, true);
  if (!m_snapshot.reason.trimmed().isEmpty()) add(6, m_snapshot.reason, 12, colors.tertiaryText);
  if (!m_error.isEmpty()) add(6, m_error, 12, colors.danger);

  if (!m_snapshot.options.isEmpty()) {
    y += 8;
    // Same size and weight as the button labels in paintEvent, or the measured widths would not
    // fit the text.
    const QFontMetricsF metrics(kitFont(13, QFont::Medium));
    double x = kApprovalPadding;
    double rowTop = y;
    for (const ToolApprovalOption& option : m_snapshot.options) {
      // Text width plus 26 px for insets and border, at least 44 and at most one full row: 13 px
      // of text gives 44, 50 px gives 76. A longer label is elided when painted.
      const int w = int(std::min(inner, std::max(44.0, std::ceil(metrics.horizontalAdvance(option.label)) + 26)));
      // On a 360 px card the right edge is 10 + 340 = 350. Buttons of 150, 150 and 100 start at
      // 10, 168 and 326; 326 + 100 = 426 is too far, so the third goes to x = 10, 44 px lower.
      if (x > kApprovalPadding && x + w > kApprovalPadding + inner) {
        x = kApprovalPadding;
        rowTop += 36 + kApprovalButtonGap;
      }
      g.buttons.append(QRect(int(x), int(rowTop), w, 36));
      x += w + kApprovalButtonGap;
    }
    y = rowTop + 36;
  }
  g.height = int(std::ceil(y + kApprovalPadding));
  return g;
}

// The width is capped at kMaxWidth before measuring, so a wider offer does not change the height.
int ToolApprovalCard::heightForWidth(int width) const { return layoutFor(std::min(width, kMaxWidth)).height; }

QSize ToolApprovalCard::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

QList<QRect> ToolApprovalCard::buttonRects() const { return layoutFor(width()).buttons; }

void ToolApprovalCard::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const Geometry g = layoutFor(width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.panel);
  painter.drawRoundedRect(box, 8, 8);

  paintApprovalShield(painter, QRectF(kApprovalPadding, kApprovalPadding, 18, 18), riskColour(m_snapshot.riskLevel));
  painter.setFont(kitFont(14));
  painter.setPen(colors.primaryText);
  painter.drawText(g.header, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QStringLiteral("需要审批工具操作"));
  if (!g.pill.isNull()) {
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(colors.alternatePanel);
    painter.drawRoundedRect(g.pill.adjusted(0.5, 0.5, -0.5, -0.5), g.pill.height() / 2, g.pill.height() / 2);
    painter.setFont(kitFont(11));
    painter.setPen(colors.tertiaryText);
    painter.drawText(g.pill, Qt::AlignCenter, lockedLabel(m_snapshot));
  }
  // Blocks carry their own text, size and colour, so a new kind of line needs a change in
  // layoutFor alone.
  for (const Block& block : g.blocks) {
    QRectF textRect = block.rect;
    if (block.boxed) {
      painter.setPen(QPen(colors.hairline, 1));
      painter.setBrush(colors.alternatePanel);
      painter.drawRoundedRect(block.rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
      textRect = block.rect.adjusted(10, 7, -10, -7);
    }
    painter.setFont(kitFont(block.size));
    painter.setPen(block.colour);
    painter.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, block.text);
  }
  const bool enabled = buttonsEnabled();
  painter.setFont(kitFont(13, QFont::Medium));
  for (int i = 0; i < g.buttons.size() && i < m_snapshot.options.size(); ++i) {
    const ToolApprovalOption& option = m_snapshot.options[i];
    const bool deny = isDenyOption(option);
    QColor background = colors.alternatePanel;
    QColor text = colors.tertiaryText;
    // A deny button keeps its red border while disabled; background and text go neutral for both
    // kinds.
    QColor border = deny ? colors.danger : colors.border;
    if (enabled) {
      background = deny ? colors.panel : colors.accent;
      text = deny ? colors.danger : colors.onAccent;
    }
    const QRectF button = QRectF(g.buttons[i]).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    painter.drawRoundedRect(button, 8, 8);
    painter.setPen(text);
    const QFontMetricsF metrics(painter.font());
    painter.drawText(button.adjusted(12, 0, -12, 0), Qt::AlignCenter,
                     metrics.elidedText(option.label, Qt::ElideRight, button.width() - 24));
  }
}

bool ToolApprovalCard::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QList<QRect> buttons = buttonRects();
    for (int i = 0; i < buttons.size() && i < m_snapshot.options.size(); ++i) {
      // The enabled state is not consulted, so a locked button still explains itself. Without a
      // description the tooltip shows the full label, which helps when the painted one is elided.
      if (!buttons[i].contains(help->pos())) continue;
      const ToolApprovalOption& option = m_snapshot.options[i];
      QToolTip::showText(help->globalPos(), option.description.isEmpty() ? option.label : option.description, this,
                         buttons[i]);
      return true;
    }
    // Away from the buttons an earlier tooltip is removed, and the ignored event shows that
    // nothing was displayed here.
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QWidget::event(event);
}

void ToolApprovalCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QList<QRect> buttons = buttonRects();
  for (int i = 0; i < buttons.size() && i < m_snapshot.options.size(); ++i) {
    if (buttons[i].contains(event->position().toPoint())) {
      // A disabled button ignores presses.
      if (buttonsEnabled()) submit(m_snapshot.options[i].decision);
      // Reached for a disabled button too: the click counts as handled and no further button is
      // tried.
      return;
    }
  }
}

void ToolApprovalCard::submit(const QString& decision) {
  // Checked here as well, so the rule holds for a call that does not come from a click. m_busy
  // lets one send run at a time.
  if (!m_snapshot.canAnswer() || m_busy) return;
  m_busy = true;
  // The error of an earlier attempt disappears as the retry starts. That removes a block and
  // lowers the card, which contentChanged announces.
  m_error.clear();
  update();
  Q_EMIT contentChanged();
  runDetached(runSubmit(decision), QStringLiteral("tool approval answer"));
}

// The decision is taken by value because a click passes a reference into m_snapshot, and
// setSnapshot may replace that while the send is pending.
QCoro::Task<void> ToolApprovalCard::runSubmit(QString decision) {
  AwaitGuard guard(this);
  // A local copy, so the callable outlives the await even if the card is destroyed with its
  // m_onDecision.
  const DecisionHandler handler = m_onDecision;
  bool failed = false;
  try {
    if (handler) co_await handler(decision);
  } catch (...) {
    failed = true;
  }
  // The card may have been deleted during the await; nothing of it may be touched then.
  if (!guard) co_return;
  guard->finishSubmit(failed);
}

// After a success m_error is already empty, since submit cleared it. Clearing m_busy permits
// another send as long as the snapshot can still be answered.
void ToolApprovalCard::finishSubmit(bool failed) {
  if (failed) m_error = QStringLiteral("发送失败，请重试");
  m_busy = false;
  update();
  Q_EMIT contentChanged();
}

}  // namespace tovan
