#include "features/chat/presentation/timeline/chat_timeline_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/theme/appearance.h"
#include "features/attachments/presentation/attachment_image_cache.h"
#include "features/attachments/presentation/attachment_message_view.h"
#include "features/chat/presentation/timeline/chat_progress_indicators.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

const QString kMessageKeyPrefix = QStringLiteral("chat-message-item:");

// Both items stand for the same row: a divider or a message, of one key. Keys of a rebuilt list usually share
// their text with the last one's, which makes the common case a pointer comparison.
bool sameTimelineKey(const ChatTimelineItem& a, const ChatTimelineItem& b) {
  if (a.isDivider() != b.isDivider()) return false;
  if (a.keyId.size() != b.keyId.size()) return false;
  return a.keyId.constData() == b.keyId.constData() || a.keyId == b.keyId;
}

}  // namespace

struct ChatTimelineView::Row {
  QString key;
  std::unique_ptr<MessageBubbleLayout> layout;
  int height = 0;
  bool measured = false;
  // The row's playback instruction waits to be applied at its next measure.
  bool needsPlaybackSync = false;
  // The list the row last checked its message at (a message can change in place between two lists).
  quint64 itemsRevision = 0;
  // The row looks different from when it was last painted (new inputs or a new measure).
  bool paintDirty = true;
  // The reveal step of the reply playback the row was last measured at.
  quint64 playbackRevision = 0;
};

ChatTimelineView::ChatTimelineView(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_environment(std::make_unique<MessageBubbleEnvironment>()),
      m_clock(new ChatTimelineAnimationClock(this)),
      m_scroll(new ChatTimelineScrollControl(
          verticalScrollBar(), [this](int offset) { setOffset(offset); }, this)),
      m_cards(new ChatTimelineAgentCards(viewport())),
      m_press(new ChatTimelineMessagePress(
          viewport(), [this](const QPoint& at) { return rowAt(at); },
          [this](const std::shared_ptr<ChatMessage>& message) { return attachmentViewOf(message); }, this)) {
  setObjectName(QStringLiteral("chat-timeline"));
  connect(m_cards, &ChatTimelineAgentCards::cardChanged, this, &ChatTimelineView::cardChanged);
  using Press = ChatTimelineMessagePress;
  connect(m_press, &Press::toolTraceActivated, this, &ChatTimelineView::toolTraceActivated);
  connect(m_press, &Press::messageMenuRequested, this, &ChatTimelineView::messageMenuRequested);
  connect(m_press, &Press::messageLongPressed, this, &ChatTimelineView::messageLongPressed);
  connect(m_press, &Press::messageSelectTapped, this, &ChatTimelineView::messageSelectTapped);
  connect(m_press, &Press::forwardBundleActivated, this, &ChatTimelineView::forwardBundleActivated);
  connect(m_press, &Press::attachmentActivated, this, &ChatTimelineView::attachmentActivated);
  connect(m_press, &Press::senderAvatarActivated, this, &ChatTimelineView::senderAvatarActivated);
  // Attachment pictures arrive off the interface thread: repaint what shows (nothing while hidden).
  connect(&AttachmentImageCache::instance(), &AttachmentImageCache::changed, this, [this] {
    if (isVisible()) updateAll();
  });
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  // The viewport paints its own background, so a scroll can move the pixels it shows instead of repainting them.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(40);

  // A tick repaints the animated rows on screen (typing dots, pulse dots), not the others.
  connect(m_clock, &ChatTimelineAnimationClock::ticked, this, [this] {
    QRegion animated;
    for (const Placement& placement : placements()) {
      if (placement.row->layout->isAnimated())
        animated += QRect(0, placement.top, viewport()->width(), placement.height);
    }
    if (!animated.isEmpty()) viewport()->update(animated);
  });

  connect(m_scroll, &ChatTimelineScrollControl::userScrollStarted, this, &ChatTimelineView::userScrollStarted);
  connect(m_scroll, &ChatTimelineScrollControl::userScrollEnded, this, &ChatTimelineView::userScrollEnded);
  m_scroll->restyle(this);
  connect(&Appearance::instance(), &Appearance::changed, this, [this] {
    m_scroll->restyle(this);
    invalidateMeasures();
    layoutVisibleRows();
    updateAll();
  });
}

ChatTimelineView::~ChatTimelineView() = default;

void ChatTimelineView::setEnvironment(MessageBubbleEnvironment environment) {
  // The same contacts and avatar (lists shared with the last ones) change nothing the rows show.
  const MessageBubbleEnvironment& current = *m_environment;
  const bool same = environment.friends.constData() == current.friends.constData() &&
                    environment.friends.size() == current.friends.size() &&
                    environment.ownAgents.constData() == current.ownAgents.constData() &&
                    environment.ownAgents.size() == current.ownAgents.size() &&
                    environment.userAvatarIndex == current.userAvatarIndex &&
                    environment.userAvatarUrl == current.userAvatarUrl &&
                    environment.attachmentImageRevision == current.attachmentImageRevision &&
                    bool(environment.resolveAttachmentImagePath) == bool(current.resolveAttachmentImagePath);
  *m_environment = std::move(environment);
  if (same) return;
  invalidateMeasures();
  layoutVisibleRows();
  updateAll();
}

void ChatTimelineView::setHighlightedMessageId(std::optional<QString> messageId) {
  if (messageId == m_highlightedMessageId) return;
  m_highlightedMessageId = std::move(messageId);
  for (int i = 0; i < m_items.size(); ++i) m_rows[size_t(i)]->layout->setInputs(m_items[i], optionsFor(m_items[i]));
  updateAll();
}

MessageBubbleOptions ChatTimelineView::optionsFor(const ChatTimelineItem& item) const {
  MessageBubbleOptions options;
  options.isHighlighted = item.message && m_highlightedMessageId && item.message->id == *m_highlightedMessageId;
  options.isSelectionMode = m_selectionMode;
  options.isSelected = item.message && m_selectionMode &&
                       m_selectedIds.contains(item.message->serverMessageId.value_or(QString()).trimmed());
  if (item.message && m_playback) {
    const auto mode = m_playbackModes.constFind(item.keyId);
    if (mode != m_playbackModes.constEnd()) {
      options.hasPlaybackMode = true;
      options.playback = m_playback;
      options.playbackConversationKey = m_playbackConversationKey;
      options.playbackMode = *mode;
    }
  }
  if (item.message && (item.message->guidedQuestion || item.message->toolApproval)) {
    const QString key = item.keyValue();
    QPointer<ChatTimelineView> self(const_cast<ChatTimelineView*>(this));
    options.cardSize = [self, key](MessageBubbleFacts::Content content, int maxWidth) -> std::optional<QSize> {
      if (!self) return std::nullopt;
      return self->cardSizeFor(key, content, maxWidth);
    };
  }
  return options;
}

std::optional<QSize> ChatTimelineView::cardSizeFor(const QString& itemKey, MessageBubbleFacts::Content content,
                                                   int maxWidth) const {
  const Row* row = m_byKey.value(itemKey);
  if (!row || !row->layout->item().message) return std::nullopt;
  return m_cards->sizeFor(itemKey, *row->layout->item().message, content, maxWidth);
}

void ChatTimelineView::cardChanged(const QString& itemKey) {
  Row* row = m_byKey.value(itemKey);
  if (!row) return;
  row->layout->playbackChanged();
  row->measured = false;
  layoutVisibleRows();
  placeCards();
  updateAll();
}

void ChatTimelineView::placeCards() {
  if (m_cards->isEmpty()) return;
  // Cards show over their rows on screen; the others hide.
  QList<std::pair<QString, QRect>> shown;
  for (const Placement& placement : placements()) {
    const Row* row = placement.row;
    if (!m_cards->card(row->key) || m_byKey.value(row->key) != row) continue;
    const QRect content = row->layout->partRect(MessageBubblePart::content);
    if (!row->measured || !row->layout->hostsCard() || content.isEmpty()) continue;
    shown.append({row->key, content.translated(kPaddingLeft, placement.top)});
  }
  m_cards->place(shown, isVisible());
}

void ChatTimelineView::setAgentReplyPlayback(ChatAgentReplyPlaybackController* playback, QString conversationKey,
                                             QHash<QString, ChatAgentReplyPlaybackRowMode> modes) {
  if (playback != m_playback || conversationKey != m_playbackConversationKey || modes != m_playbackModes) {
    m_rowOptionsChanged = true;
  }
  if (playback != m_playback) {
    disconnect(m_playbackConnection);
    m_playback = playback;
    if (playback) {
      m_playbackConnection =
          connect(playback, &ChatReplyPlaybackNotifier::changed, this, &ChatTimelineView::handlePlaybackChanged);
    }
  }
  m_playbackConversationKey = std::move(conversationKey);
  m_playbackModes = std::move(modes);
}

void ChatTimelineView::handlePlaybackChanged() {
  // Only the replies near the viewport are laid out again now; the others when they come near it.
  ++m_playbackRevision;
  if (m_rows.empty()) return;
  const int offset = scrollOffset();
  const int first = rowIndexAt(offset - kPaddingTop - kMeasureMargin);
  const int last = rowIndexAt(offset - kPaddingTop + viewport()->height() + kMeasureMargin);
  bool any = false;
  for (int i = first; i <= last && !any; ++i) any = m_rows[size_t(i)]->layout->replyPhase().has_value();
  if (!any) return;
  const std::vector<Placement> before = placements();
  layoutVisibleRows();
  updateChangedRows(before);
}

bool ChatTimelineView::needsMeasure(Row& row) const {
  if (row.itemsRevision != m_itemsRevision) {
    // A list came since the row last looked: it reads its message again only if that changed in place.
    row.itemsRevision = m_itemsRevision;
    if (row.layout->messageChangedSinceRead()) {
      row.layout->messageMayHaveChanged();
      row.measured = false;
    }
  }
  if (row.measured && row.playbackRevision != m_playbackRevision && row.layout->replyPhase()) {
    row.layout->playbackChanged();
    row.measured = false;
  }
  return !row.measured;
}

void ChatTimelineView::setItems(QList<ChatTimelineItem> items, qsizetype unchanged) {
  const std::vector<Placement> before = placements();
  const int offsetBefore = scrollOffset();
  // The first visible row and its place on screen, to keep it there.
  std::optional<QString> anchorKey;
  size_t anchorIndex = 0;
  int anchorViewportTop = 0;
  if (!m_rows.empty()) {
    anchorIndex = size_t(rowIndexAt(offsetBefore - kPaddingTop));
    anchorKey = m_rows[anchorIndex]->key;
    anchorViewportTop = kPaddingTop + m_tops[anchorIndex] - offsetBefore;
  }
  const bool optionsChanged = std::exchange(m_rowOptionsChanged, false);
  // Rows check their messages for changes in place when they are next measured, near the viewport.
  ++m_itemsRevision;

  // The leading items with the keys they had keep their rows in place. A row whose item is the same (the same
  // message object, the same divider) and whose options did not change is left alone; the rows with a playback
  // mode take their inputs anew below.
  const size_t common = std::min(m_rows.size(), size_t(items.size()));
  const size_t vouched = std::min(common, size_t(std::max<qsizetype>(unchanged, 0)));
  size_t kept = optionsChanged ? 0 : vouched;
  for (; kept < common; ++kept) {
    const ChatTimelineItem& item = items.at(qsizetype(kept));
    if (kept >= vouched) {
      if (kept >= size_t(m_items.size())) break;
      const ChatTimelineItem& previousItem = m_items.at(qsizetype(kept));
      if (!sameTimelineKey(previousItem, item)) break;
      if (!optionsChanged && previousItem.message == item.message && previousItem.dividerLabel == item.dividerLabel) {
        continue;
      }
    }
    Row& row = *m_rows[kept];
    row.layout->setInputs(item, optionsFor(item));
    row.measured = false;
    row.paintDirty = true;
    row.needsPlaybackSync = item.message && m_playback && m_playbackModes.contains(item.keyId);
  }

  // The rest is matched by key.
  std::unordered_map<QString, std::unique_ptr<Row>> previous;
  previous.reserve(m_rows.size() - kept);
  for (size_t i = kept; i < m_rows.size(); ++i) {
    std::unique_ptr<Row>& row = m_rows[i];
    if (auto it = m_byKey.find(row->key); it != m_byKey.end() && it.value() == row.get()) m_byKey.erase(it);
    const QString key = row->key;
    previous.emplace(key, std::move(row));
  }
  m_rows.resize(kept);
  for (qsizetype i = qsizetype(kept); i < items.size(); ++i) {
    const ChatTimelineItem& item = items.at(i);
    QString key = item.keyValue();
    std::unique_ptr<Row> row;
    if (auto it = previous.find(key); it != previous.end()) {
      row = std::move(it->second);
      previous.erase(it);
      row->layout->setInputs(item, optionsFor(item));
      row->measured = false;
      row->paintDirty = true;
    } else {
      row = std::make_unique<Row>();
      row->key = key;
      row->layout = std::make_unique<MessageBubbleLayout>(item, optionsFor(item), m_environment.get());
      row->height = item.isDivider() ? kEstimatedDividerHeight : kEstimatedMessageHeight;
    }
    row->needsPlaybackSync = item.message && m_playback && m_playbackModes.contains(item.keyId);
    // Two items with one key (a duplicated message) keep the first row object for the key.
    if (!m_byKey.contains(key)) m_byKey.insert(key, row.get());
    m_rows.push_back(std::move(row));
  }
  m_items = std::move(items);
  // The kept rows of replies with a playback mode apply their instruction again (a few rows, found by key).
  if (!optionsChanged && m_playback) {
    for (auto it = m_playbackModes.cbegin(); it != m_playbackModes.cend(); ++it) {
      Row* row = m_byKey.value(kMessageKeyPrefix + it.key());
      if (!row || !row->layout->item().message) continue;
      const ChatTimelineItem item = row->layout->item();
      row->layout->setInputs(item, optionsFor(item));
      row->measured = false;
      row->paintDirty = true;
      row->needsPlaybackSync = true;
    }
  }
  m_cards->retain([this](const QString& key) { return m_byKey.contains(key); });
  // Heights of the kept rows hold until they are measured again: their tops too.
  recomputeTops(kept);
  updateRange();
  if (anchorKey) {
    if (Row* anchor = m_byKey.value(*anchorKey)) {
      const size_t index = anchorIndex < kept ? anchorIndex : indexOf(anchor);
      setOffset(kPaddingTop + m_tops[index] - anchorViewportTop);
    }
  }
  layoutVisibleRows();
  if (scrollOffset() != offsetBefore) {
    updateAll();
  } else {
    updateChangedRows(before);
  }
}

std::vector<ChatTimelineView::Placement> ChatTimelineView::placements() const {
  std::vector<Placement> out;
  if (m_rows.empty()) return out;
  const int offset = scrollOffset();
  const int height = viewport()->height();
  for (int i = rowIndexAt(offset - kPaddingTop); i < int(m_rows.size()); ++i) {
    const int top = kPaddingTop + m_tops[size_t(i)] - offset;
    if (top >= height) break;
    const Row* row = m_rows[size_t(i)].get();
    if (top + row->height <= 0) continue;
    out.push_back({row, top, row->height});
  }
  return out;
}

void ChatTimelineView::updateChangedRows(const std::vector<Placement>& before) {
  // A place on screen is repainted when another row (or none) is there now, or its row looks different.
  const std::vector<Placement> after = placements();
  const auto contains = [](const std::vector<Placement>& list, const Placement& placement) {
    return std::find(list.begin(), list.end(), placement) != list.end();
  };
  const int width = viewport()->width();
  QRegion dirty;
  for (const Placement& placement : before) {
    if (!contains(after, placement)) dirty += QRect(0, placement.top, width, placement.height);
  }
  // Below the last row: nothing, or the rows that were there.
  const int afterEnd = after.empty() ? 0 : after.back().top + after.back().height;
  const int beforeEnd = before.empty() ? 0 : before.back().top + before.back().height;
  if (afterEnd < beforeEnd) dirty += QRect(0, afterEnd, width, beforeEnd - afterEnd);
  for (const Placement& placement : after) {
    Row& row = *const_cast<Row*>(placement.row);
    if (std::exchange(row.paintDirty, false) || !contains(before, placement)) {
      dirty += QRect(0, placement.top, width, placement.height);
    }
  }
  if (!dirty.isEmpty()) viewport()->update(dirty);
  m_shown = after;
}

void ChatTimelineView::updateAll() {
  viewport()->update();
  m_shown = placements();
}

void ChatTimelineView::scrollShown() {
  const std::vector<Placement> after = placements();
  const QRect area = viewport()->rect();
  // Where each row that did not change since it was painted moved on screen; the pixels move by the shift that
  // keeps the most of them (a pending repaint moves with the pixels).
  std::vector<std::pair<int, QRect>> moved;
  for (const Placement& placement : after) {
    if (placement.row->paintDirty) continue;
    const auto shown =
        std::find_if(m_shown.begin(), m_shown.end(), [&](const Placement& was) { return was.row == placement.row; });
    if (shown == m_shown.end() || shown->height != placement.height) continue;
    const int shift = placement.top - shown->top;
    if (std::abs(shift) >= area.height()) continue;
    moved.emplace_back(shift, (QRect(0, shown->top, area.width(), shown->height) & area).translated(0, shift) & area);
  }
  int shift = 0;
  QRegion kept;
  for (const auto& [candidate, rect] : moved) {
    if (!kept.isEmpty() && candidate == shift) continue;
    QRegion region;
    for (const auto& [other, otherRect] : moved) {
      if (other == candidate) region += otherRect;
    }
    if (region.boundingRect().height() > kept.boundingRect().height()) {
      shift = candidate;
      kept = region;
    }
  }
  if (shift != 0 && !kept.isEmpty()) {
    // Moves the cards too: put them back where their rows are.
    viewport()->scroll(0, shift);
    placeCards();
  }
  const QRegion stale = QRegion(area) - kept;
  if (!stale.isEmpty()) viewport()->update(stale);
  m_shown = after;
}

size_t ChatTimelineView::indexOf(const Row* row) const {
  return size_t(std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; }) -
                m_rows.begin());
}

ChatScrollMetrics ChatTimelineView::metrics() const {
  return ChatScrollMetrics{double(scrollOffset()), 0, double(maxScrollOffset())};
}

int ChatTimelineView::scrollOffset() const { return verticalScrollBar()->value(); }

int ChatTimelineView::maxScrollOffset() const { return std::max(0, contentHeight() - viewport()->height()); }

int ChatTimelineView::contentHeight() const { return kPaddingTop + m_tops.back() + kPaddingBottom; }

int ChatTimelineView::rowWidth() const { return std::max(0, viewport()->width() - kPaddingLeft - kPaddingRight); }

void ChatTimelineView::recomputeTops(size_t from) {
  from = std::min(from, m_rows.size());
  m_tops.resize(m_rows.size() + 1);
  int y = m_tops[from];
  for (size_t i = from; i < m_rows.size(); ++i) {
    m_tops[i] = y;
    y += m_rows[i]->height;
  }
  m_tops[m_rows.size()] = y;
}

void ChatTimelineView::updateRange() {
  QScrollBar* bar = verticalScrollBar();
  const int max = maxScrollOffset();
  if (bar->maximum() == max && bar->pageStep() == viewport()->height()) return;
  const bool wasAdjusting = std::exchange(m_adjusting, true);
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setRange(0, max);
  m_adjusting = wasAdjusting;
  Q_EMIT scrollMetricsChanged();
}

void ChatTimelineView::setOffset(int offset) {
  QScrollBar* bar = verticalScrollBar();
  offset = std::clamp(offset, 0, maxScrollOffset());
  if (bar->maximum() < offset) updateRange();
  bar->setValue(offset);
}

void ChatTimelineView::jumpTo(double offset) {
  m_scroll->cancel();
  setOffset(int(std::lround(offset)));
}

void ChatTimelineView::animateTo(double offset, int durationMs, std::function<void()> done) {
  m_scroll->stop();
  const double target = std::clamp(offset, 0.0, double(maxScrollOffset()));
  if (!isVisible() || durationMs <= 0) {
    setOffset(int(std::lround(target)));
    if (done) done();
    return;
  }
  m_scroll->animate(double(scrollOffset()), target, durationMs, std::move(done));
}

int ChatTimelineView::rowIndexAt(int contentY) const {
  if (m_rows.empty()) return -1;
  // The last row whose top is at or above contentY.
  auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, contentY);
  const int index = int(it - m_tops.begin()) - 1;
  return std::clamp(index, 0, int(m_rows.size()) - 1);
}

int ChatTimelineView::measure(Row& row) {
  row.paintDirty = true;
  row.playbackRevision = m_playbackRevision;
  if (row.needsPlaybackSync) {
    row.needsPlaybackSync = false;
    row.layout->syncPlayback();
  }
  const int height = row.layout->layout(rowWidth()).height();
  row.measured = true;
  const int delta = height - row.height;
  row.height = height;
  return delta;
}

void ChatTimelineView::invalidateMeasures() {
  for (auto& row : m_rows) row->measured = false;
}

void ChatTimelineView::layoutVisibleRows() {
  if (m_rows.empty() || viewport()->width() <= 0) {
    updateRange();
    return;
  }
  for (int pass = 0; pass < 8; ++pass) {
    const int offset = scrollOffset();
    const bool atBottom = offset >= maxScrollOffset() && offset > 0;
    const int anchor = rowIndexAt(offset - kPaddingTop);
    const int anchorShift = offset - (kPaddingTop + m_tops[size_t(anchor)]);
    const int first = rowIndexAt(offset - kPaddingTop - kMeasureMargin);
    const int last = rowIndexAt(offset - kPaddingTop + viewport()->height() + kMeasureMargin);
    // The tops above the first row whose height changed hold.
    std::optional<size_t> firstChanged;
    for (int i = first; i <= last; ++i) {
      Row& row = *m_rows[size_t(i)];
      if (!needsMeasure(row)) continue;
      if (measure(row) != 0 && !firstChanged) firstChanged = size_t(i);
    }
    if (!firstChanged) break;
    recomputeTops(*firstChanged);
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
  placeCards();
}

const MessageBubbleLayout* ChatTimelineView::rowObject(const QString& itemKey) const {
  const Row* row = m_byKey.value(itemKey);
  return row ? row->layout.get() : nullptr;
}

std::optional<QRect> ChatTimelineView::rowRect(const QString& itemKey) {
  Row* row = m_byKey.value(itemKey);
  if (!row) return std::nullopt;
  if (needsMeasure(*row)) {
    // Measuring a row above the viewport moves the offset with it, so the visible rows stay put.
    const auto index = size_t(
        std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; }) - m_rows.begin());
    const int offset = scrollOffset();
    const bool above = kPaddingTop + m_tops[index] + row->height <= offset;
    const int delta = measure(*row);
    if (delta != 0) {
      recomputeTops(index);
      updateRange();
      if (above) setOffset(offset + delta);
    }
  }
  const auto index = size_t(
      std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; }) - m_rows.begin());
  return QRect(kPaddingLeft, kPaddingTop + m_tops[index] - scrollOffset(), rowWidth(), row->height);
}

std::optional<int> ChatTimelineView::rowTop(const QString& itemKey) {
  const std::optional<QRect> rect = rowRect(itemKey);
  if (!rect) return std::nullopt;
  return rect->top();
}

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
  const int contentTop = rect->top() + scrollOffset();
  const int target = contentTop + rect->height() / 2 - viewport()->height() / 2;
  return std::clamp(target, 0, maxScrollOffset());
}

int ChatTimelineView::measuredRowCount() const {
  return int(std::count_if(m_rows.begin(), m_rows.end(), [](const auto& row) { return row->measured; }));
}

void ChatTimelineView::paintEvent(QPaintEvent* event) {
  if (!m_rows.empty()) layoutVisibleRows();
  const QRegion exposed = event->region();
  QPainter painter(viewport());
  // Rows draw only what reaches the exposed area (a long reply's text outside it is skipped); rows outside it are
  // not painted at all.
  painter.setClipRegion(exposed);
  const QColor background = V4ThemeColors::of(this).pageBackground;
  for (const QRect& rect : exposed) painter.fillRect(rect, background);
  if (QRegion(viewport()->rect()).subtracted(exposed).isEmpty()) {
    // A paint of the whole viewport (shown, resized, exposed) shows the rows where they are now.
    m_shown = placements();
  }
  if (m_rows.empty()) {
    updateAnimationClock(false);
    return;
  }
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
    if (needsMeasure(row)) measure(row);
    row.layout->layout(width);
    animated = animated || row.layout->isAnimated();
    const QRect shown = QRect(0, top, viewport()->width(), row.height).intersected(viewport()->rect());
    if (!exposed.intersects(shown)) continue;
    row.layout->paint(painter, QRect(kPaddingLeft, top, width, row.height), animation);
    // Painted all of what shows of it.
    if (QRegion(shown).subtracted(exposed).isEmpty()) row.paintDirty = false;
  }
  updateAnimationClock(animated);
}

void ChatTimelineView::updateAnimationClock(bool anyAnimatedVisible) {
  m_clock->setRunning(anyAnimatedVisible && isVisible());
}

void ChatTimelineView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const int width = rowWidth();
  // Measured against the range before this resize: the viewport already has its new height, so a view that
  // shrinks (the composer coming back after multi-select) would otherwise no longer count as at the bottom.
  const bool atBottom = scrollOffset() >= verticalScrollBar()->maximum();
  if (width != m_lastWidth) {
    m_lastWidth = width;
    invalidateMeasures();
  }
  updateRange();
  if (atBottom) setOffset(maxScrollOffset());
  layoutVisibleRows();
  updateAll();
}

void ChatTimelineView::scrollContentsBy(int dx, int dy) {
  Q_UNUSED(dx);
  Q_UNUSED(dy);
  if (!m_adjusting) {
    // Rows measured now keep the rows on screen in place: the shown pixels move once, for both.
    m_scrolling = true;
    layoutVisibleRows();
    m_scrolling = false;
    scrollShown();
  } else if (m_scrolling) {
    placeCards();
  } else {
    // Rows changed height while being laid out.
    placeCards();
    updateAll();
  }
  Q_EMIT scrollMetricsChanged();
  if (verticalScrollBar()->isSliderDown()) Q_EMIT userScrollUpdated();
}

void ChatTimelineView::wheelEvent(QWheelEvent* event) {
  m_scroll->stop();
  const QPoint pixels = event->pixelDelta();
  const double delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y();
  QAbstractScrollArea::wheelEvent(event);
  if (delta != 0) Q_EMIT wheelTurned(delta);
}

void ChatTimelineView::setForwardSelection(bool selectionMode, QSet<QString> selectedServerIds) {
  if (selectionMode != m_selectionMode || selectedServerIds != m_selectedIds) m_rowOptionsChanged = true;
  m_selectionMode = selectionMode;
  m_selectedIds = std::move(selectedServerIds);
  m_press->setSelectionMode(selectionMode);
}

std::optional<QRect> ChatTimelineView::messageContentRect(const QString& itemKey) const {
  const Row* row = m_byKey.value(itemKey);
  if (!row || !row->measured) return std::nullopt;
  const auto index = size_t(
      std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; }) - m_rows.begin());
  QRect content = row->layout->partRect(MessageBubblePart::content);
  if (content.isEmpty()) return std::nullopt;
  return content.translated(kPaddingLeft, kPaddingTop + m_tops[index] - scrollOffset());
}

std::optional<ChatTimelinePressedRow> ChatTimelineView::rowAt(const QPoint& viewportPosition) const {
  if (m_rows.empty()) return std::nullopt;
  const int contentY = viewportPosition.y() + scrollOffset() - kPaddingTop;
  const int index = rowIndexAt(contentY);
  if (index < 0 || index >= m_items.size() || !m_items[index].message) return std::nullopt;
  const Row& row = *m_rows[size_t(index)];
  if (!row.measured) return std::nullopt;
  const QPoint inRow(viewportPosition.x() - kPaddingLeft, contentY - m_tops[size_t(index)]);
  ChatTimelinePressedRow pressed;
  pressed.message = m_items[index].message;
  pressed.part = row.layout->hitTest(inRow);
  pressed.forwardable = row.layout->facts().forwardable;
  pressed.onAttachment = row.layout->facts().content == MessageBubbleFacts::Content::attachment;
  const QRect content = row.layout->partRect(MessageBubblePart::content);
  pressed.contentRect = content.translated(kPaddingLeft, kPaddingTop + m_tops[size_t(index)] - scrollOffset());
  return pressed;
}

AttachmentMessageView* ChatTimelineView::attachmentViewOf(const std::shared_ptr<ChatMessage>& message) const {
  const Row* row = nullptr;
  for (const auto& candidate : m_rows) {
    if (candidate->layout && candidate->layout->item().message == message) row = candidate.get();
  }
  return row ? row->layout->attachmentView() : nullptr;
}

void ChatTimelineView::mousePressEvent(QMouseEvent* event) {
  if (!m_press->press(*event)) QAbstractScrollArea::mousePressEvent(event);
}

void ChatTimelineView::mouseMoveEvent(QMouseEvent* event) {
  m_press->move(*event);
  QAbstractScrollArea::mouseMoveEvent(event);
}

void ChatTimelineView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_rows.empty()) return QAbstractScrollArea::mouseReleaseEvent(event);
  m_press->release(*event);
}

void ChatTimelineView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  placeCards();
  updateAll();
}

void ChatTimelineView::hideEvent(QHideEvent* event) {
  QAbstractScrollArea::hideEvent(event);
  // A hidden list runs no animation: land where it was going.
  m_scroll->finishNow();
  m_clock->setRunning(false);
}

}  // namespace tovan
