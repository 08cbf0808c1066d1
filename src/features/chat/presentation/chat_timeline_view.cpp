/*
 * Shows a chat as one vertical list of variable-height rows, measuring rows only near the viewport
 * and using estimated or earlier heights for the rest. Row heights are summed into m_tops, from
 * which the content height, scroll range, row lookup and paint positions are derived, so a height
 * change must be followed by recomputeTops and then updateRange. Scrolling, resizing, new items
 * and painting lead into layoutVisibleRows, which replaces estimates with real heights and
 * corrects the offset so that what is on screen stays in place. While that correction runs,
 * m_adjusting stops the scroll bar's own change notifications from starting another layout.
 */
#include "features/chat/presentation/chat_timeline_view.h"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/theme/appearance.h"
#include "features/chat/presentation/chat_progress_indicators.h"
#include "features/chat/presentation/message_bubble_layout.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// Rows are held through unique_ptr, so their addresses survive growth and moves of the vector and
// the raw pointers in m_byKey stay usable.
struct ChatTimelineView::Row {
  QString key;
  std::unique_ptr<MessageBubbleLayout> layout;
  // An estimate at first, then the last measured height. It is kept when the measure is
  // invalidated, so positions change little until the row is measured again.
  int height = 0;
  // False means the height may be out of date; layoutVisibleRows skips rows where this is true.
  bool measured = false;
};

ChatTimelineView::ChatTimelineView(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_environment(std::make_unique<MessageBubbleEnvironment>()),
      m_clock(new ChatTimelineAnimationClock(this)) {
  setObjectName(QStringLiteral("chat-timeline"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(40);

  m_animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    setOffset(int(std::lround(value.toDouble())));
  });
  connect(&m_animation, &QVariantAnimation::finished, this, [this] {
    // The callback is taken out of the member before it runs, so it can start another animateTo
    // without its new callback being wiped afterwards.
    if (auto done = std::exchange(m_animationDone, {})) done();
  });
  connect(m_clock, &ChatTimelineAnimationClock::ticked, viewport(), qOverload<>(&QWidget::update));

  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QScrollBar::sliderPressed, this, [this] {
    m_animation.stop();
    Q_EMIT userScrollStarted();
  });
  connect(bar, &QScrollBar::sliderReleased, this, &ChatTimelineView::userScrollEnded);
  connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
    // While the handle is held, sliderPressed and sliderReleased report the gesture, so reporting
    // it here too would announce it twice.
    if (action == QAbstractSlider::SliderNoAction || bar->isSliderDown()) return;
    m_animation.stop();
    // The action's move is applied after this signal: report the gesture once it has been.
    QMetaObject::invokeMethod(
        this,
        [this] {
          Q_EMIT userScrollStarted();
          Q_EMIT userScrollEnded();
        },
        Qt::QueuedConnection);
  });
  restyleScrollBar();
  connect(&Appearance::instance(), &Appearance::changed, this, [this] {
    restyleScrollBar();
    // Cached heights are dropped along with the colours, so rows are measured again under the new
    // appearance.
    invalidateMeasures();
    layoutVisibleRows();
    viewport()->update();
  });
}

ChatTimelineView::~ChatTimelineView() = default;

void ChatTimelineView::restyleScrollBar() {
  // A slim bar in the theme's colours instead of the platform's boxed one.
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QColor handle = colors.tertiaryText;
  handle.setAlphaF(0.45f);
  QColor pressed = colors.secondaryText;
  pressed.setAlphaF(0.6f);
  verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 36px; }"
                     "QScrollBar::handle:vertical:pressed { background: %2; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
          .arg(handle.name(QColor::HexArgb), pressed.name(QColor::HexArgb)));
}

// The new value is assigned into the existing object because row layouts were given a raw pointer
// to it when created. Replacing the unique_ptr would leave them dangling.
void ChatTimelineView::setEnvironment(MessageBubbleEnvironment environment) {
  *m_environment = std::move(environment);
  invalidateMeasures();
  layoutVisibleRows();
  viewport()->update();
}

void ChatTimelineView::setHighlightedMessageId(std::optional<QString> messageId) {
  if (messageId == m_highlightedMessageId) return;
  m_highlightedMessageId = std::move(messageId);
  // m_items and m_rows run in parallel, so one index serves both. The measured flags are left
  // alone, so rows keep their heights and the scroll position does not move.
  for (int i = 0; i < m_items.size(); ++i) m_rows[size_t(i)]->layout->setInputs(m_items[i], optionsFor(m_items[i]));
  viewport()->update();
}

MessageBubbleOptions ChatTimelineView::optionsFor(const ChatTimelineItem& item) const {
  MessageBubbleOptions options;
  options.isHighlighted = item.message && m_highlightedMessageId && item.message->id == *m_highlightedMessageId;
  return options;
}

// Replaces the whole list while reusing the row object of each key that is still present, so its
// layout survives an update. If the anchor row's key is gone, the offset stays where it was,
// within the new range.
void ChatTimelineView::setItems(QList<ChatTimelineItem> items) {
  // The first visible row and its place on screen, to keep it there.
  std::optional<QString> anchorKey;
  int anchorViewportTop = 0;
  const int offset = scrollOffset();
  if (!m_rows.empty()) {
    const int index = rowIndexAt(offset - kPaddingTop);
    anchorKey = m_rows[size_t(index)]->key;
    // Negative when the row is partly scrolled off. With the offset at 500 and the row's top at
    // content position 480 this is -20; if 100 pixels are then inserted above, the top becomes 580
    // and the offset is set to 580 + 20 = 600.
    anchorViewportTop = kPaddingTop + m_tops[size_t(index)] - offset;
  }

  std::unordered_map<QString, std::unique_ptr<Row>> previous;
  previous.reserve(m_rows.size());
  for (std::unique_ptr<Row>& row : m_rows) {
    const QString key = row->key;
    // From here the entries of m_rows are moved from and must not be read until the new vector
    // replaces them. When a key occurs twice, the map keeps the first row and the other is
    // dropped.
    previous.emplace(key, std::move(row));
  }
  std::vector<std::unique_ptr<Row>> rows;
  rows.reserve(size_t(items.size()));
  m_byKey.clear();
  m_byKey.reserve(items.size());
  for (const ChatTimelineItem& item : items) {
    QString key = item.keyValue();
    std::unique_ptr<Row> row;
    if (auto it = previous.find(key); it != previous.end()) {
      row = std::move(it->second);
      previous.erase(it);
      row->layout->setInputs(item, optionsFor(item));
      // The content may have changed, so the old height now serves only as an estimate.
      row->measured = false;
    } else {
      row = std::make_unique<Row>();
      row->key = key;
      row->layout = std::make_unique<MessageBubbleLayout>(item, optionsFor(item), m_environment.get());
      row->height = item.isDivider() ? kEstimatedDividerHeight : kEstimatedMessageHeight;
    }
    // Two items with one key (a duplicated message) keep the first row object for the key.
    if (!m_byKey.contains(key)) m_byKey.insert(key, row.get());
    rows.push_back(std::move(row));
  }
  m_rows = std::move(rows);
  m_items = std::move(items);
  // Tops come first, since the range depends on the last one, and both must be current before the
  // anchor's new offset is computed.
  recomputeTops();
  updateRange();
  if (anchorKey) {
    if (Row* anchor = m_byKey.value(*anchorKey)) {
      const auto index = size_t(std::find_if(m_rows.begin(), m_rows.end(),
                                              [anchor](const auto& row) { return row.get() == anchor; }) -
                                 m_rows.begin());
      setOffset(kPaddingTop + m_tops[index] - anchorViewportTop);
    }
  }
  layoutVisibleRows();
  viewport()->update();
}

ChatScrollMetrics ChatTimelineView::metrics() const {
  return ChatScrollMetrics{double(scrollOffset()), 0, double(maxScrollOffset())};
}

int ChatTimelineView::scrollOffset() const { return verticalScrollBar()->value(); }

// Zero when the content fits in the viewport.
int ChatTimelineView::maxScrollOffset() const { return std::max(0, contentHeight() - viewport()->height()); }

int ChatTimelineView::contentHeight() const { return kPaddingTop + m_tops.back() + kPaddingBottom; }

int ChatTimelineView::rowWidth() const { return std::max(0, viewport()->width() - kPaddingLeft - kPaddingRight); }

// Builds running sums with one extra entry for the total. Heights 100, 150 and 50 give tops 0,
// 100, 250 and 300, measured from below the top padding.
void ChatTimelineView::recomputeTops() {
  m_tops.resize(m_rows.size() + 1);
  int y = 0;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    m_tops[i] = y;
    y += m_rows[i]->height;
  }
  m_tops[m_rows.size()] = y;
}

// Brings the scroll bar in line with the content height and viewport, and emits nothing when both
// already match.
void ChatTimelineView::updateRange() {
  QScrollBar* bar = verticalScrollBar();
  const int max = maxScrollOffset();
  if (bar->maximum() == max && bar->pageStep() == viewport()->height()) return;
  // Shrinking the range can clamp the bar's value, which calls scrollContentsBy. The flag stops
  // that from laying out rows midway, and restoring the earlier value keeps it set when a caller
  // had already set it.
  const bool wasAdjusting = std::exchange(m_adjusting, true);
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setRange(0, max);
  m_adjusting = wasAdjusting;
  Q_EMIT scrollMetricsChanged();
}

void ChatTimelineView::setOffset(int offset) {
  QScrollBar* bar = verticalScrollBar();
  offset = std::clamp(offset, 0, maxScrollOffset());
  // The bar clamps to its own maximum, which can lag behind the content height, so the range is
  // widened first or the move would fall short.
  if (bar->maximum() < offset) updateRange();
  bar->setValue(offset);
}

// Moves at once. A pending animation callback is discarded without being run.
void ChatTimelineView::jumpTo(double offset) {
  m_animation.stop();
  m_animationDone = {};
  setOffset(int(std::lround(offset)));
}

// Stopping a running animation midway does not emit finished, so the callback of an interrupted
// animation is not run. When the view is hidden or the duration is not positive, the offset is set
// directly and the callback runs before this returns.
void ChatTimelineView::animateTo(double offset, int durationMs, std::function<void()> done) {
  m_animation.stop();
  const double target = std::clamp(offset, 0.0, double(maxScrollOffset()));
  if (!isVisible() || durationMs <= 0) {
    setOffset(int(std::lround(target)));
    if (done) done();
    return;
  }
  m_animationDone = std::move(done);
  m_animation.setDuration(durationMs);
  m_animation.setStartValue(double(scrollOffset()));
  m_animation.setEndValue(target);
  m_animation.start();
}

// Takes a position below the top padding, which is why callers subtract kPaddingTop. With tops 0,
// 100, 250 and total 300, position 120 gives row 1. Positions before the first row or past the
// last are clamped to those rows, and -1 is returned only for an empty list.
int ChatTimelineView::rowIndexAt(int contentY) const {
  if (m_rows.empty()) return -1;
  // The last row whose top is at or above contentY.
  auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, contentY);
  const int index = int(it - m_tops.begin()) - 1;
  return std::clamp(index, 0, int(m_rows.size()) - 1);
}

// Returns how much the height changed. m_tops is not touched, so the caller has to rebuild it when
// the result is not zero.
int ChatTimelineView::measure(Row& row) {
  const int height = row.layout->layout(rowWidth()).height();
  row.measured = true;
  const int delta = height - row.height;
  row.height = height;
  return delta;
}

void ChatTimelineView::invalidateMeasures() {
  for (auto& row : m_rows) row->measured = false;
}

// Measures the rows in and around the viewport and shifts the offset to absorb the height changes.
void ChatTimelineView::layoutVisibleRows() {
  if (m_rows.empty() || viewport()->width() <= 0) {
    updateRange();
    return;
  }
  // New heights can bring other unmeasured rows into reach, so the pass repeats until one changes
  // nothing. The limit bounds the work done in one call.
  for (int pass = 0; pass < 8; ++pass) {
    const int offset = scrollOffset();
    // A view resting at the end follows the end as rows grow. The offset > 0 test leaves out
    // content that has not been scrolled, which keeps its top row instead.
    const bool atBottom = offset >= maxScrollOffset() && offset > 0;
    const int anchor = rowIndexAt(offset - kPaddingTop);
    // How far the viewport's top edge lies inside the anchor row. With a row top of 480 and an
    // offset of 500 it is 20; if rows above grow by 60, the top becomes 540 and the offset 560, so
    // the same text stays at the edge.
    const int anchorShift = offset - (kPaddingTop + m_tops[size_t(anchor)]);
    const int first = rowIndexAt(offset - kPaddingTop - kMeasureMargin);
    const int last = rowIndexAt(offset - kPaddingTop + viewport()->height() + kMeasureMargin);
    bool changed = false;
    for (int i = first; i <= last; ++i) {
      Row& row = *m_rows[size_t(i)];
      if (row.measured) continue;
      if (measure(row) != 0) changed = true;
    }
    if (!changed) break;
    recomputeTops();
    // Both the range update and the offset change below call scrollContentsBy, which would
    // otherwise re-enter this method.
    const bool wasAdjusting = std::exchange(m_adjusting, true);
    updateRange();
    if (atBottom) {
      setOffset(maxScrollOffset());
    } else {
      setOffset(kPaddingTop + m_tops[size_t(anchor)] + anchorShift);
    }
    m_adjusting = wasAdjusting;
  }
  updateRange();
}

const MessageBubbleLayout* ChatTimelineView::rowObject(const QString& itemKey) const {
  const Row* row = m_byKey.value(itemKey);
  return row ? row->layout.get() : nullptr;
}

// Returns the row's place in viewport coordinates, or nullopt for an unknown key. An unmeasured
// row is measured first, so the call can change the scroll range and offset.
std::optional<QRect> ChatTimelineView::rowRect(const QString& itemKey) {
  Row* row = m_byKey.value(itemKey);
  if (!row) return std::nullopt;
  if (!row->measured) {
    // Measuring a row above the viewport moves the offset with it, so the visible rows stay put.
    const auto index = size_t(std::find_if(m_rows.begin(), m_rows.end(),
                                           [row](const auto& r) { return r.get() == row; }) - m_rows.begin());
    const int offset = scrollOffset();
    // True only when the whole row ends at or before the viewport's top edge, judged by its old
    // height.
    const bool above = kPaddingTop + m_tops[index] + row->height <= offset;
    const int delta = measure(*row);
    if (delta != 0) {
      recomputeTops();
      updateRange();
      if (above) setOffset(offset + delta);
    }
  }
  // Tops and offset are read after any measuring, so the rectangle reflects the corrected
  // positions.
  const auto index = size_t(std::find_if(m_rows.begin(), m_rows.end(),
                                         [row](const auto& r) { return r.get() == row; }) - m_rows.begin());
  return QRect(kPaddingLeft, kPaddingTop + m_tops[index] - scrollOffset(), rowWidth(), row->height);
}

std::optional<int> ChatTimelineView::rowTop(const QString& itemKey) {
  const std::optional<QRect> rect = rowRect(itemKey);
  if (!rect) return std::nullopt;
  return rect->top();
}

// Walks down from the row at the top edge and returns the first message at least partly visible
// that passes the filter. Dividers are skipped, and an empty filter accepts any message.
std::optional<QString> ChatTimelineView::firstVisibleMessageKey(
    const std::function<bool(const ChatMessage&)>& eligible) const {
  if (m_rows.empty()) return std::nullopt;
  const int offset = scrollOffset();
  const int height = viewport()->height();
  for (int i = rowIndexAt(offset - kPaddingTop); i < int(m_rows.size()); ++i) {
    const int top = kPaddingTop + m_tops[size_t(i)] - offset;
    if (top >= height) break;
    const int bottom = top + m_rows[size_t(i)]->height;
    if (bottom <= 0) continue;
    const ChatTimelineItem& item = m_items[i];
    if (!item.message || item.isDivider()) continue;
    if (eligible && !eligible(*item.message)) continue;
    return item.keyId;
  }
  return std::nullopt;
}

std::optional<int> ChatTimelineView::centredOffsetFor(const QString& itemKey) {
  const std::optional<QRect> rect = rowRect(itemKey);
  if (!rect) return std::nullopt;
  // rowRect may have moved the offset, so the current one is added back to get a content position.
  // A row at 1000 that is 80 high in a viewport of 600 gives 1000 + 40 - 300 = 740.
  const int contentTop = rect->top() + scrollOffset();
  const int target = contentTop + rect->height() / 2 - viewport()->height() / 2;
  return std::clamp(target, 0, maxScrollOffset());
}

int ChatTimelineView::measuredRowCount() const {
  return int(std::count_if(m_rows.begin(), m_rows.end(), [](const auto& row) { return row->measured; }));
}

void ChatTimelineView::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  if (m_rows.empty()) {
    updateAnimationClock(false);
    return;
  }
  // This can move the offset, so it has to run before the offset is read for painting.
  layoutVisibleRows();
  QPainter painter(viewport());
  const int offset = scrollOffset();
  const int height = viewport()->height();
  const int width = rowWidth();
  const ChatItemAnimationState animation = m_clock->state();
  bool animated = false;
  for (int i = rowIndexAt(offset - kPaddingTop); i < int(m_rows.size()); ++i) {
    Row& row = *m_rows[size_t(i)];
    const int top = kPaddingTop + m_tops[size_t(i)] - offset;
    if (top >= height) break;
    if (top + row.height <= 0) continue;
    if (!row.measured) measure(row);
    // Highlight changes set new inputs without clearing the measured flag, so the layout is run
    // again here before it is painted.
    row.layout->layout(width);
    row.layout->paint(painter, QRect(kPaddingLeft, top, width, row.height), animation);
    animated = animated || row.layout->isAnimated();
  }
  updateAnimationClock(animated);
}

// Each tick repaints the viewport, and each paint decides again whether the clock should run. It
// therefore stops once no painted row is animated, and a later paint restarts it.
void ChatTimelineView::updateAnimationClock(bool anyAnimatedVisible) {
  m_clock->setRunning(anyAnimatedVisible && isVisible());
}

void ChatTimelineView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const int width = rowWidth();
  const bool atBottom = scrollOffset() >= maxScrollOffset();
  // A change of height alone leaves text wrapping as it was, so measured heights are kept.
  if (width != m_lastWidth) {
    m_lastWidth = width;
    invalidateMeasures();
  }
  updateRange();
  if (atBottom) setOffset(maxScrollOffset());
  layoutVisibleRows();
}

// The base version is not called, so no pixels are shifted; the viewport is repainted at the new
// offset instead.
void ChatTimelineView::scrollContentsBy(int dx, int dy) {
  Q_UNUSED(dx);
  Q_UNUSED(dy);
  if (!m_adjusting) layoutVisibleRows();
  viewport()->update();
  Q_EMIT scrollMetricsChanged();
  if (verticalScrollBar()->isSliderDown()) Q_EMIT userScrollUpdated();
}

void ChatTimelineView::wheelEvent(QWheelEvent* event) {
  m_animation.stop();
  const QPoint pixels = event->pixelDelta();
  const double delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y();
  QAbstractScrollArea::wheelEvent(event);
  // Emitted after the base class has handled the event, so listeners read the offset that results
  // from it.
  if (delta != 0) Q_EMIT wheelTurned(delta);
}

void ChatTimelineView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  viewport()->update();
}

void ChatTimelineView::hideEvent(QHideEvent* event) {
  QAbstractScrollArea::hideEvent(event);
  if (isAnimatingScroll()) {
    // A hidden list runs no animation: land where it was going.
    const double target = m_animation.endValue().toDouble();
    // Stopped before the offset is set, so that no later animation step can overwrite the final
    // position.
    m_animation.stop();
    setOffset(int(std::lround(target)));
    // The callback still runs, so code waiting for the scroll to end is not left waiting when the
    // view is hidden.
    if (auto done = std::exchange(m_animationDone, {})) done();
  }
  m_clock->setRunning(false);
}

}  // namespace tovan
