/*
 * Shows an agent's tool calls in two forms: a compact row painted straight onto a caller's
 * painter, and a page with one expandable card per call. A card's header is a painted child that
 * reads the trace and the expanded state back from the card. The details exist just while the card
 * is open: rebuildDetails() creates them and records their labels and scroll areas,
 * restyleDetails() sets fonts and colours, and fitBlocks() then measures the result. An appearance
 * change repeats the last two steps on the existing widgets. Texts and status colours come from
 * the static AgentToolTraceText functions, so header and details derive them from the same trace.
 */
#include "features/chat/presentation/agent_cards/agent_tool_trace_views.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/theme/appearance.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

// Recurses through arrays and objects, so nested values take the same form: {"a": [1, "x"]}
// becomes {a: [1, x]}. A value of none of the tested kinds gives an empty text.
QString traceJsonText(const JsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isInteger()) return QString::number(value.toInteger());
  // QString::number keeps six significant digits by default, so 3.14159265 shows as 3.14159;
  // integers have their own branch above and print in full.
  if (value.isReal()) return QString::number(value.toReal());
  if (value.isNull()) return QStringLiteral("null");
  if (value.isArray()) {
    QStringList parts;
    for (const JsonValue& item : value.toArray()) parts << traceJsonText(item);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  if (value.isObject()) {
    QStringList parts;
    for (const auto& member : value.toObject())
      parts << member.first + QStringLiteral(": ") + traceJsonText(member.second);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
  }
  return QString();
}

// Falls back to the accent colour when the scheme has no valid primary colour.
QColor tracePrimary() {
  const AppColorScheme& scheme = Appearance::instance().theme().colors;
  return scheme.primary.isValid() ? scheme.primary : V4ThemeColors::of().accent;
}

// A wrench: the tool mark of the entry and of a call of unknown phase.
void paintWrench(QPainter& painter, const QRectF& box, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, box.width() * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Both offsets scale with the width, so the box is expected to be square.
  const double w = box.width();
  painter.drawLine(box.topLeft() + QPointF(w * 0.58, w * 0.42), box.topLeft() + QPointF(w * 0.18, w * 0.82));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc runs
  // from -45 to 225 degrees and leaves the quarter at the bottom open.
  painter.drawArc(QRectF(box.left() + w * 0.45, box.top() + w * 0.12, w * 0.42, w * 0.42), -45 * 16, 270 * 16);
  painter.restore();
}

// Input is a filled bolt, output a bent arrow pointing left, any other phase the wrench. All
// points are fractions of the width, so the mark scales with a square box.
void paintPhaseIcon(QPainter& painter, const QRectF& box, ToolCallPhase phase, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = box.width();
  if (phase == ToolCallPhase::input) {
    QPainterPath bolt;
    bolt.moveTo(box.left() + w * 0.58, box.top() + w * 0.05);
    bolt.lineTo(box.left() + w * 0.2, box.top() + w * 0.56);
    bolt.lineTo(box.left() + w * 0.48, box.top() + w * 0.56);
    bolt.lineTo(box.left() + w * 0.4, box.top() + w * 0.95);
    bolt.lineTo(box.left() + w * 0.8, box.top() + w * 0.42);
    bolt.lineTo(box.left() + w * 0.52, box.top() + w * 0.42);
    bolt.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(bolt);
  } else if (phase == ToolCallPhase::output) {
    QPen pen(colour, w * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(box.left() + w * 0.85, box.top() + w * 0.85);
    path.lineTo(box.left() + w * 0.85, box.top() + w * 0.55);
    path.quadTo(box.left() + w * 0.85, box.top() + w * 0.35, box.left() + w * 0.6, box.top() + w * 0.35);
    // Ends at (0.18, 0.35), the middle point of the arrow head drawn next, so shaft and tip meet.
    path.lineTo(box.left() + w * 0.18, box.top() + w * 0.35);
    painter.drawPath(path);
    painter.drawPolyline(QPolygonF{box.topLeft() + QPointF(w * 0.38, w * 0.15),
                                   box.topLeft() + QPointF(w * 0.18, w * 0.35),
                                   box.topLeft() + QPointF(w * 0.38, w * 0.55)});
  } else {
    // Balances the save() above before returning early; paintWrench() saves and restores for
    // itself.
    painter.restore();
    paintWrench(painter, box, colour);
    return;
  }
  painter.restore();
}

// The box supplies just the centre. The mark has a fixed size, so it looks the same in the entry's
// 18 px box and the header's 28 px box.
void paintChevron(QPainter& painter, const QRectF& box, bool down, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF c = box.center();
  if (down) {
    painter.drawPolyline(QPolygonF{c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)});
  } else {
    painter.drawPolyline(QPolygonF{c + QPointF(-2, -4), c + QPointF(2, 0), c + QPointF(-2, 4)});
  }
  painter.restore();
}

QLabel* traceLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The frame of an input or output block: panel fill and hairline border, painted in the theme's colours of the
// moment, around a scroll area of its own.
class TraceBlockFrame : public QWidget {
 public:
  explicit TraceBlockFrame(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.hairline, 1));
    painter.setBrush(colors.panel);
    // The half-pixel inset puts the 1 px pen on whole pixels and keeps the border inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
};

// The header line of a card, painted.
class TraceCardHeader : public QWidget {
 public:
  // The header lets mouse events through, so a click on it reaches the card, whose release handler
  // toggles the details. The card is passed as the parent too and therefore outlives the pointer
  // kept here.
  TraceCardHeader(const AgentToolTraceCard* card, QWidget* parent) : QWidget(parent), m_card(card) {
    setFixedHeight(28);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  // Laid out from the right, the title taking what is left. At a width of 300 the chevron starts
  // at 272, a 50 px label covers 222 to 272, and the title runs from 23 to 214, 8 px short of the
  // label.
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    const ToolCallTrace& trace = m_card->trace();
    const QColor status = AgentToolTraceText::statusColour(trace);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPhaseIcon(painter, QRectF(0, 6, 16, 16), trace.phase, status);
    const QString label = AgentToolTraceText::statusLabel(trace);
    painter.setFont(kitFont(11));
    // Rounded up so that a fractional text width does not clip the label.
    const double labelWidth = std::ceil(QFontMetricsF(painter.font()).horizontalAdvance(label));
    const double chevronLeft = width() - 28;
    painter.setPen(status);
    painter.drawText(QRectF(chevronLeft - labelWidth, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                     label);
    painter.setFont(kitFont(13));
    painter.setPen(colors.primaryText);
    // The lower bound of 0 keeps the width from going negative in a very narrow card.
    const QRectF title(23, 0, std::max(0.0, chevronLeft - labelWidth - 8 - 23), height());
    const QString text = AgentToolTraceText::phaseLabel(trace.phase) + QStringLiteral(" · ") + trace.name;
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, title.width()));
    paintChevron(painter, QRectF(chevronLeft, 0, 28, 28), m_card->isExpanded(), colors.secondaryText);
  }

 private:
  const AgentToolTraceCard* m_card;
};

}  // namespace

QColor AgentToolTraceText::statusColour(const ToolCallTrace& trace) {
  const V4ThemeColors colors = V4ThemeColors::of();
  // Exit code 0 decides nothing, and the status is then used; code 2 with status completed gives
  // the danger colour.
  if (trace.exitCode && *trace.exitCode != 0) return colors.danger;
  switch (trace.status) {
    case ToolCallStatus::failed: return colors.danger;
    case ToolCallStatus::completed: return colors.success;
    case ToolCallStatus::start:
    case ToolCallStatus::running:
    case ToolCallStatus::update: return colors.warning;
    case ToolCallStatus::unknown: break;
  }
  return colors.tertiaryText;
}

QString AgentToolTraceText::statusLabel(const ToolCallTrace& trace) {
  // The same test as in statusColour(); the two must stay in step or the word and its colour would
  // disagree.
  if (trace.exitCode && *trace.exitCode != 0) return QStringLiteral("failed");
  switch (trace.status) {
    case ToolCallStatus::start: return QStringLiteral("start");
    case ToolCallStatus::running: return QStringLiteral("running");
    case ToolCallStatus::update: return QStringLiteral("update");
    case ToolCallStatus::completed: return QStringLiteral("completed");
    case ToolCallStatus::failed: return QStringLiteral("failed");
    case ToolCallStatus::unknown: break;
  }
  return QStringLiteral("unknown");
}

QString AgentToolTraceText::phaseLabel(ToolCallPhase phase) {
  switch (phase) {
    case ToolCallPhase::input: return QStringLiteral("Tool call");
    case ToolCallPhase::output: return QStringLiteral("Tool output");
    case ToolCallPhase::unknown: break;
  }
  return QStringLiteral("Tool");
}

// Exit code 0 and 1250 ms give "exit_code 0 · 1250ms". With neither present the result is empty,
// which rebuildDetails() takes as a sign to leave the line out.
QString AgentToolTraceText::metaLine(const ToolCallTrace& trace) {
  QStringList parts;
  if (trace.exitCode) parts << QStringLiteral("exit_code ") + QString::number(*trace.exitCode);
  if (trace.durationMs) parts << QString::number(*trace.durationMs) + QStringLiteral("ms");
  return parts.join(QStringLiteral(" · "));
}

QString AgentToolTraceText::valueText(const std::optional<JsonValue>& value) {
  return value ? traceJsonText(*value) : QString();
}

QSize AgentToolTraceEntry::size(int maxWidth) {
  // The 20 px are the 10 px of padding that paint() takes off above and below. A 17 px text line
  // gives 37 and is raised to 46; a 30 px line gives 50, so large text makes the row taller.
  const int height = std::max(kMinHeight, int(std::ceil(QFontMetricsF(kitFont(14)).height())) + 20);
  // Capped at 340 and kept from going negative: 500 gives 340, -5 gives 0.
  return {std::max(0, std::min(maxWidth, kMaxWidth)), height};
}

// Placed from the right so that the title is what gets shortened. For a 340 px rect at x = 0 the
// content spans 12 to 328, the chevron 310 to 328, a 30 px count 276 to 306, and the title 37 to
// 268. The painter belongs to the caller, hence save() and restore() around it all.
void AgentToolTraceEntry::paint(QPainter& painter, const QRect& rect, int count, const V4ThemeColors& colors) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.panel);
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  const QRectF inner = QRectF(rect).adjusted(12, 10, -12, -10);
  paintWrench(painter, QRectF(inner.left(), inner.center().y() - 8.5, 17, 17), tracePrimary());
  const QString countText = QString::number(count) + QStringLiteral(" 次");
  painter.setFont(kitFont(12));
  const double countWidth = std::ceil(QFontMetricsF(painter.font()).horizontalAdvance(countText));
  const QRectF chevron(inner.right() - 18, inner.center().y() - 9, 18, 18);
  const QRectF countRect(chevron.left() - 4 - countWidth, inner.top(), countWidth, inner.height());
  painter.setPen(colors.tertiaryText);
  painter.drawText(countRect, Qt::AlignVCenter | Qt::AlignRight, countText);
  painter.setFont(kitFont(14));
  painter.setPen(colors.primaryText);
  // The 25 taken off the width is the 17 px icon plus its 8 px gap, matching the title's left
  // edge.
  const QRectF title(inner.left() + 17 + 8, inner.top(), std::max(0.0, countRect.left() - 8 - inner.left() - 25),
                     inner.height());
  painter.drawText(
      title, Qt::AlignVCenter | Qt::AlignLeft,
      QFontMetricsF(painter.font()).elidedText(QStringLiteral("智能体工具调用"), Qt::ElideRight, title.width()));
  paintChevron(painter, chevron, false, colors.secondaryText);
  painter.restore();
}

AgentToolTraceCard::AgentToolTraceCard(ToolCallTrace trace, QWidget* parent)
    : QWidget(parent), m_trace(std::move(trace)) {
  setObjectName(QStringLiteral("agent-tool-trace-card"));
  setCursor(Qt::PointingHandCursor);
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(10, 8, 10, 8);
  m_layout->setSpacing(0);
  m_header = new TraceCardHeader(this, this);
  m_header->setToolTip(QStringLiteral("展开详情"));
  m_layout->addWidget(m_header);
  // Colours are looked up again on each painting, so the header and the card need a repaint at
  // most. The blocks are measured again just when a font changed; while collapsed,
  // restyleDetails() returns false.
  followAppearance(this, [this] {
    if (restyleDetails()) fitBlocks();
    m_header->update();
    update();
  });
}

void AgentToolTraceCard::setExpanded(bool expanded) {
  // A repeated call with the same state must not rebuild the details, which would lose scroll
  // positions and text selections.
  if (expanded == m_expanded) return;
  m_expanded = expanded;
  m_header->setToolTip(expanded ? QStringLiteral("收起详情") : QStringLiteral("展开详情"));
  rebuildDetails();
  // Repaints the header child along with the card, which turns its chevron.
  update();
}

void AgentToolTraceCard::rebuildDetails() {
  // Deleting the container also deletes its labels and scroll areas and takes it out of the
  // layout. The two lists cleared below refer to those widgets.
  delete m_details;
  m_details = nullptr;
  m_detailTexts.clear();
  m_blocks.clear();
  // Collapsing ends here, so a closed card holds no detail widgets.
  if (!m_expanded) return;
  m_details = new QWidget(this);
  m_details->setObjectName(QStringLiteral("agent-tool-trace-details"));
  auto* column = new QVBoxLayout(m_details);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The role is a pointer to a colour member, not a colour, so restyleDetails() can read it from
  // whichever theme is current.
  const auto addText = [&](const QString& text, double px, QColor V4ThemeColors::*role) {
    QLabel* label = traceLabel(text, m_details);
    m_detailTexts.append({label, px, role, false});
    column->addWidget(label);
  };
  if (!m_trace.displayText.trimmed().isEmpty()) {
    column->addSpacing(6);
    addText(m_trace.displayText, 13, &V4ThemeColors::secondaryText);
  }
  column->addSpacing(10);
  // Builds a titled, framed scroll area for one JSON value. Its text is registered as monospace
  // and its scroll area in m_blocks; both get their final look in the calls at the end of
  // rebuildDetails().
  auto block = [&](const QString& title, const std::optional<JsonValue>& value) {
    addText(title, 12, &V4ThemeColors::tertiaryText);
    column->addSpacing(5);
    auto* frame = new TraceBlockFrame(m_details);
    auto* framed = new QVBoxLayout(frame);
    // One pixel on each side, so that the scroll area does not cover the border the frame paints.
    framed->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(QStringLiteral("agent-tool-trace-block"));
    scroll->setFrameShape(QFrame::NoFrame);
    // No vertical bar is needed, since fitBlocks() makes the block as tall as its text.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* text = new QLabel(AgentToolTraceText::valueText(value));
    text->setContentsMargins(10, 10, 10, 10);
    // Tool data may contain markup; plain text shows it literally, where a label would otherwise
    // guess the format.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(false);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detailTexts.append({text, 12, &V4ThemeColors::primaryText, true});
    scroll->setWidget(text);
    // Over the frame's fill: the scroll area turns its widget's own fill on.
    text->setAutoFillBackground(false);
    // The label keeps its own width and may exceed the viewport, which is what makes long lines
    // scroll sideways.
    scroll->setWidgetResizable(false);
    framed->addWidget(scroll);
    m_blocks.append(scroll);
    column->addWidget(frame);
    column->addSpacing(8);
  };
  // Tests for presence, not content: a JSON null that is present still gets a block, reading
  // "null".
  if (m_trace.input) block(QStringLiteral("TOOL INPUT"), m_trace.input);
  if (m_trace.output) block(QStringLiteral("TOOL OUTPUT"), m_trace.output);
  const QString meta = AgentToolTraceText::metaLine(m_trace);
  if (!meta.isEmpty()) {
    addText(meta, 12, &V4ThemeColors::tertiaryText);
    column->addSpacing(8);
  }
  if (m_trace.cwd && !m_trace.cwd->trimmed().isEmpty()) {
    addText(*m_trace.cwd, 12, &V4ThemeColors::tertiaryText);
    column->addSpacing(8);
  }
  // Fonts come first, because fitBlocks() measures the text in the font just set.
  restyleDetails();
  fitBlocks();
  m_layout->addWidget(m_details);
}

// Does nothing while the card is collapsed. Otherwise the result tells the appearance callback
// whether the blocks need measuring again.
bool AgentToolTraceCard::restyleDetails() {
  if (!m_details) return false;
  const V4ThemeColors colors = V4ThemeColors::of(this);
  bool fontsChanged = false;
  for (const DetailText& text : std::as_const(m_detailTexts)) {
    if (!text.label) continue;
    QFont font = kitFont(text.px);
    if (text.monospace) font.setFamilies({QStringLiteral("monospace")});
    // Unchanged during a theme's fade: only a text-size change lays the texts out again.
    if (text.label->font() != font) {
      text.label->setFont(font);
      fontsChanged = true;
    }
    // Set on every pass, since a theme change alters colours while the fonts stay equal.
    setKeptPaletteColor(text.label, QPalette::WindowText, colors.*text.role);
  }
  return fontsChanged;
}

void AgentToolTraceCard::fitBlocks() {
  for (const QPointer<QScrollArea>& scroll : std::as_const(m_blocks)) {
    if (!scroll || !scroll->widget()) continue;
    QWidget* text = scroll->widget();
    // The scroll area does not resize its widget, so the label has to be brought to its new size
    // here.
    text->adjustSize();
    // One line of a long value scrolls sideways: room for the scroll bar under it.
    const QSize hint = text->sizeHint();
    // The hint includes the label's 10 px margins. A 16 px line gives a height of 36 when 200 px
    // wide, and 46 when 500 px wide, because anything wider than 300 gets the extra 10.
    scroll->setFixedHeight(hint.height() + (hint.width() > 300 ? 10 : 0));
  }
}

void AgentToolTraceCard::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the card, so pressing and then dragging out leaves it as it was.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    setExpanded(!m_expanded);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void AgentToolTraceCard::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.alternatePanel);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// A null snapshot is treated like one without calls. Each card receives its own copy of its trace,
// so the page does not keep the snapshot.
AgentToolTraceDetailPage::AgentToolTraceDetailPage(std::shared_ptr<const ToolCallTraceSnapshot> snapshot,
                                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("agent-tool-trace-page"));
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* header = new V4Header(QStringLiteral("智能体工具调用"), this);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), false, header);
  back->setObjectName(QStringLiteral("agent-tool-trace-back"));
  connect(back, &V4IconButton::clicked, this, &AgentToolTraceDetailPage::backRequested);
  header->setLeading(back);
  outer->addWidget(header);
  const QList<ToolCallTrace> traces = snapshot ? snapshot->traces : QList<ToolCallTrace>();
  if (traces.isEmpty()) {
    auto* empty = traceLabel(QStringLiteral("暂无工具调用"), this);
    empty->setObjectName(QStringLiteral("agent-tool-trace-empty"));
    empty->setAlignment(Qt::AlignCenter);
    // Run once by hand for the first look and again on appearance changes. The label is also what
    // the subscription is tied to, and the lambda captures nothing else.
    const auto style = [empty] {
      empty->setFont(kitFont(14));
      setKeptPaletteColor(empty, QPalette::WindowText, V4ThemeColors::of(empty).tertiaryText);
    };
    style();
    followAppearance(empty, style);
    outer->addWidget(empty, 1);
    // The empty page ends here without a scroll area, so cards() returns an empty list for it.
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The column follows the page's width, so cards wrap their texts instead of needing a horizontal
  // bar.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("agent-tool-trace-list"));
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(20, 12, 20, 28);
  list->setSpacing(10);
  for (const ToolCallTrace& trace : traces) list->addWidget(new AgentToolTraceCard(trace, content));
  // Takes up the spare height, so a few cards stay at the top instead of spreading out.
  list->addStretch(1);
  scroll->setWidget(content);
  // Both fills are turned off so that the background painted by the page shows through. For the
  // content this has to come after setWidget(), which turns the fill on.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);
}

// The search is recursive, which it has to be: the cards sit inside the scroll area's content, not
// directly under the page.
QList<AgentToolTraceCard*> AgentToolTraceDetailPage::cards() const { return findChildren<AgentToolTraceCard*>(); }

void AgentToolTraceDetailPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is needed for Escape to arrive in keyPressEvent(). If a widget inside the page already
  // has it, it stays there, since Qt passes on to the parent the keys a child ignores.
  if (!isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

void AgentToolTraceDetailPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    Q_EMIT backRequested();
    return;
  }
  // Other keys go to the base class, which ignores them so that they can travel on to the parent.
  QWidget::keyPressEvent(event);
}

void AgentToolTraceDetailPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

}  // namespace tovan
