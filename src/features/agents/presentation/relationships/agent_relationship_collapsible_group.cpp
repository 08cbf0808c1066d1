/*
 * Shows one foldable group of relationships and asks for more rows as the user nears the end of
 * its list. The group keeps its own copy of the inputs and hands the list a pointer to it; the
 * list builds row widgets only around its visible range and reuses them by relationship id. Scroll
 * bar use and wheel steps arrive as signals and meet in handleUserScroll, where a guard holding
 * the row count stops repeated requests. The scroll offset is saved before the row count changes
 * or the group folds, and applied a frame later.
 */
#include "features/agents/presentation/relationships/agent_relationship_collapsible_group.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "features/agents/presentation/relationships/agent_connection_management_tile.h"
#include "features/agents/presentation/relationships/agent_relationship_notices.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_section_heading.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kRelationshipScrollStep = 20;

// The 40 × 40 toggle: a downward arrow while expanded, a rightward one while collapsed.
class RelationshipGroupToggle final : public QToolButton {
 public:
  explicit RelationshipGroupToggle(QWidget* parent) : QToolButton(parent) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    followAppearance(this);
  }
  // The label names what a click will do, not the present state: an expanded group reads "收起" plus
  // the title.
  void setExpanded(bool expanded, const QString& title) {
    m_expanded = expanded;
    const QString label = (expanded ? QStringLiteral("收起") : QStringLiteral("展开")) + title;
    setToolTip(label);
    setAccessibleName(label);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    if (underMouse()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(colors.primaryText, 0.06));
      painter.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
    }
    const QRectF box(10, 10, 20, 20);
    paintIconGlyph(painter, box, m_expanded ? agent_relationship_icons::expandMore() : glyphs::chevronRight(),
                   colors.secondaryText);
  }

 private:
  bool m_expanded = true;
};

}  // namespace

AgentRelationshipListView::AgentRelationshipListView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(kRelationshipScrollStep);
  QScrollBar* bar = verticalScrollBar();
  // Tracks a drag so that the valueChanged handler can tell it from a value set by code, such as a
  // restored offset, which must not ask for more rows.
  connect(bar, &QScrollBar::sliderPressed, this, [this] { m_sliderHeld = true; });
  connect(bar, &QScrollBar::sliderReleased, this, [this] { m_sliderHeld = false; });
  // actionTriggered comes before value() changes, so the extent is taken from sliderPosition().
  connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
    if (action == QAbstractSlider::SliderNoAction) return;
    Q_EMIT userScrolled(std::max(0, bar->maximum() - bar->sliderPosition()));
  });
  connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
    if (m_sliderHeld) Q_EMIT userScrolled(std::max(0, bar->maximum() - bar->value()));
  });
}

// The pointer is kept for later layouts and row callbacks, so inputs must not be null and must
// outlive the list.
void AgentRelationshipListView::setInputs(const AgentRelationshipGroupInputs* inputs, AgentRelationshipType type) {
  m_inputs = inputs;
  m_type = type;
  m_relationships = inputs->relationships;
  // May already lay out rows through a resize or a moved bar. The explicit layoutRows below covers
  // updates where neither happens, such as changed rows in the same number.
  updateRange();
  updateGeometry();
  layoutRows();
}

double AgentRelationshipListView::extentAfter() const {
  const QScrollBar* bar = verticalScrollBar();
  return std::max(0, bar->maximum() - bar->value());
}

QSize AgentRelationshipListView::sizeHint() const { return {200, std::min(count(), kMaxVisibleRows) * kRowHeight}; }

// 13 rows give 806 px of content in a height of 620 px, so the bar runs from 0 to 186. Up to ten
// rows the range is empty.
void AgentRelationshipListView::updateRange() {
  const int contentHeight = count() * kRowHeight;
  const int visible = std::min(count(), kMaxVisibleRows) * kRowHeight;
  setFixedHeight(visible);
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(visible);
  bar->setRange(0, std::max(0, contentHeight - visible));
}

void AgentRelationshipListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  layoutRows();
}

void AgentRelationshipListView::scrollContentsBy(int, int) { layoutRows(); }

void AgentRelationshipListView::wheelEvent(QWheelEvent* event) {
  const QPoint pixels = event->pixelDelta();
  // Qt reports a turn towards the start as positive, hence the negation. Without a pixel delta,
  // one notch of 120 at three lines per notch gives 3 × 20 = 60 px.
  const double dy = !pixels.isNull()
                        ? -pixels.y()
                        : -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * kRelationshipScrollStep;
  // Sent before the bar moves, so the receiver has to subtract dy itself. A list too short to
  // scroll reports too, with extent 0, which lets the wheel ask for more rows there.
  if (dy != 0) Q_EMIT wheelStep(dy, extentAfter());
  if (!isScrollable()) {
    event->ignore();
    return;
  }
  // At an end the scroll bar leaves the event to the page.
  QAbstractScrollArea::wheelEvent(event);
}

void AgentRelationshipListView::layoutRows() {
  if (!m_inputs) return;
  const int offset = verticalScrollBar()->value();
  // One spare row is built on either side. At offset 200 and height 620 this gives rows 2 to 14,
  // with row 2 placed at 124 - 200 = -76. An empty list gives last = -1, so the loop is skipped
  // and the old rows are dropped.
  const int first = std::max(0, offset / kRowHeight - 1);
  const int last = std::min(count() - 1, (offset + viewport()->height()) / kRowHeight + 1);
  QSet<QString> wanted;
  const int indent = m_type == AgentRelationshipType::friend_ ? 80 : 70;
  for (int i = first; i <= last; ++i) {
    const AgentRelationship& relationship = m_relationships.at(i);
    const QString& id = relationship.relationshipId;
    wanted.insert(id);
    const bool deleting = m_inputs->deletingIds.contains(id.trimmed());
    // Widgets are keyed by id, so ids have to be unique within a list; a repeated one would move
    // the same widget to the later place.
    AgentRelationshipSwipeDelete* row = m_rows.value(id);
    if (!row) {
      auto* tile = new AgentConnectionManagementTile(relationship, deleting);
      row = new AgentRelationshipSwipeDelete(
          QStringLiteral("agent-relationship-") + id, m_inputs->agentName,
          relationship.isGroup() ? AgentRelationshipDeleteKind::group : AgentRelationshipDeleteKind::friend_, tile,
          viewport());
      m_rows.insert(id, row);
      row->show();
    } else {
      row->tile()->setRelationship(relationship, deleting);
    }
    // The callbacks hold a copy, since m_relationships can be replaced while a row lives. The
    // inputs are reached through the pointer, so a tap finds the callbacks of the latest update.
    const AgentRelationship current = relationship;
    const AgentRelationshipGroupInputs* inputs = m_inputs;
    row->tile()->setOnTap([inputs, current] {
      if (inputs->onOpenHistory) inputs->onOpenHistory(current);
    });
    row->setOnDelete([inputs, current]() -> QCoro::Task<void> {
      return inputs->onDelete ? inputs->onDelete(current) : []() -> QCoro::Task<void> { co_return; }();
    });
    row->setState(m_inputs->agentName, relationship.isActive(), deleting);
    row->tile()->setObjectName(QStringLiteral("agent-relationship-tile-padding-") + id);
    row->tile()->setDividerIndent(i == count() - 1 ? std::nullopt : std::optional<int>(indent));
    row->setGeometry(0, i * kRowHeight - offset, viewport()->width(), kRowHeight);
  }
  for (auto it = m_rows.begin(); it != m_rows.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    // Deletion waits for the event loop, as the row may still be handling an event; hiding it
    // takes it off the screen at once.
    it.value()->deleteLater();
    it.value()->hide();
    it = m_rows.erase(it);
  }
}

// emptyNotice must not be null: it is moved into the content and then belongs to it. The order of
// the addWidget calls is the order on screen, and rebuildContent only switches visibility.
AgentRelationshipCollapsibleGroup::AgentRelationshipCollapsibleGroup(QString groupId, QString title,
                                                                     QWidget* emptyNotice, AgentRelationshipType type,
                                                                     QWidget* parent)
    : QWidget(parent), m_groupId(std::move(groupId)), m_title(std::move(title)), m_type(type) {
  setObjectName(QStringLiteral("agent-relationship-group-") + m_groupId);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* heading = new QWidget(this);
  heading->setObjectName(QStringLiteral("agent-relationship-heading-padding-") + m_groupId);
  auto* headingRow = new QHBoxLayout(heading);
  headingRow->setContentsMargins(4, 0, 0, 0);
  headingRow->addWidget(new V4SectionHeading(m_title, std::nullopt, heading), 1);
  auto* toggle = new RelationshipGroupToggle(heading);
  toggle->setObjectName(QStringLiteral("agent-relationship-toggle-") + m_groupId);
  toggle->setExpanded(true, m_title);
  m_toggle = toggle;
  connect(m_toggle, &QToolButton::clicked, this, [this] { toggleExpanded(); });
  headingRow->addWidget(m_toggle);
  column->addWidget(heading);

  auto* content = new QWidget;
  m_content = new QVBoxLayout(content);
  m_content->setContentsMargins(0, 0, 0, 0);
  m_content->setSpacing(0);
  m_list = new AgentRelationshipListView(content);
  m_list->setObjectName(QStringLiteral("agent-relationship-list-") + m_groupId);
  m_content->addWidget(m_list);
  m_loadingMoreDivider = new V4Divider(0, content);
  m_content->addWidget(m_loadingMoreDivider);
  m_loadingMore = new AgentRelationshipSpinner(20, 44, content);
  m_loadingMore->setObjectName(QStringLiteral("agent-relationship-loading-more-") + m_groupId);
  m_content->addWidget(m_loadingMore);
  m_errorDivider = new V4Divider(0, content);
  m_content->addWidget(m_errorDivider);
  m_error = createAgentRelationshipGroupErrorNotice(
      [this] {
        if (m_inputs.onRetry) m_inputs.onRetry();
      },
      content);
  m_error->setObjectName(QStringLiteral("agent-relationship-error-") + m_groupId);
  m_content->addWidget(m_error);
  m_loading = new AgentRelationshipSpinner(24, 72, content);
  m_loading->setObjectName(QStringLiteral("agent-relationship-loading-") + m_groupId);
  m_content->addWidget(m_loading);
  m_emptyNotice = emptyNotice;
  m_emptyNotice->setParent(content);
  m_content->addWidget(m_emptyNotice);
  m_panel = new V4ContinuousPanel(content, 0, this);
  column->addWidget(m_panel);

  connect(m_list, &AgentRelationshipListView::userScrolled, this, [this](double extent) { handleUserScroll(extent); });
  connect(m_list, &AgentRelationshipListView::wheelStep, this, [this](double dy, double extent) {
    const PointerDecision decision = pointerScrollDecision(dy, extent);
    if (decision.kind == PointerDecision::Kind::clear) m_guard.reset();
    if (decision.kind == PointerDecision::Kind::check) handleUserScroll(decision.extent);
  });
  rebuildContent();
}

// Works out where the step would end. With 180 px left, a step of 60 gives a check at 120, within
// the limit of 124; a step of -60 gives 240 and clears the guard. A step back that stays within
// the limit does nothing, so the guard holds.
AgentRelationshipCollapsibleGroup::PointerDecision AgentRelationshipCollapsibleGroup::pointerScrollDecision(
    double dy, double extentAfter) {
  if (dy == 0) return {};
  const double extent = extentAfter - dy;
  if (dy > 0) return {PointerDecision::Kind::check, extent};
  if (extent > kLoadMoreExtent) return {PointerDecision::Kind::clear, extent};
  return {};
}

void AgentRelationshipCollapsibleGroup::handleUserScroll(std::optional<double> extentAfter) {
  const double extent = extentAfter ? *extentAfter : m_list->extentAfter();
  // NaN compares false with any limit and would otherwise pass as being near the end.
  if (std::isnan(extent) || extent > kLoadMoreExtent) {
    m_guard.reset();
    return;
  }
  if (!m_inputs.hasMore || m_inputs.isLoadingMore) return;
  const int count = int(m_inputs.relationships.size());
  if (m_guard == count) return;
  // Set before the callback: if that calls setInputs with a new count, the reset made there must
  // not be overwritten.
  m_guard = count;
  if (m_inputs.onLoadMore) m_inputs.onLoadMore();
}

void AgentRelationshipCollapsibleGroup::setInputs(AgentRelationshipGroupInputs inputs) {
  const bool countChanged = inputs.relationships.size() != m_inputs.relationships.size();
  const bool pageChanged = inputs.page != m_inputs.page;
  if (countChanged) {
    m_guard.reset();
    // Read before rebuildContent, where a shorter range can pull the bar's value down. A collapsed
    // group keeps the offset saved when it was folded.
    if (m_expanded) m_savedOffset = m_list->verticalScrollBar()->value();
  }
  if (pageChanged) m_guard.reset();
  m_inputs = std::move(inputs);
  rebuildContent();
  if (countChanged) scheduleScrollPositionUpdate(false);
}

// Without rows, the panel stays visible even when collapsed and shows one of three states: the
// spinner while loading, else the error, else the empty notice. With rows, the extra spinner and
// the error appear below the list.
void AgentRelationshipCollapsibleGroup::rebuildContent() {
  const bool hasRows = !m_inputs.relationships.isEmpty();
  const bool hasError = m_inputs.errorMessage.has_value();
  m_toggle->setVisible(hasRows);
  m_panel->setVisible(!hasRows || m_expanded);
  m_list->setInputs(&m_inputs, m_type);
  m_list->setVisible(hasRows);
  m_loadingMoreDivider->setVisible(hasRows && m_inputs.isLoadingMore);
  m_loadingMore->setVisible(hasRows && m_inputs.isLoadingMore);
  m_errorDivider->setVisible(hasRows && hasError);
  m_loading->setVisible(!hasRows && m_inputs.isLoading);
  m_emptyNotice->setVisible(!hasRows && !m_inputs.isLoading && !hasError);
  m_error->setVisible(hasError && (hasRows || !m_inputs.isLoading));
  // The cast holds because the constructor assigns a RelationshipGroupToggle to m_toggle.
  static_cast<RelationshipGroupToggle*>(m_toggle)->setExpanded(m_expanded, m_title);
  m_panel->updateGeometry();
  updateGeometry();
}

void AgentRelationshipCollapsibleGroup::toggleExpanded() {
  if (m_inputs.relationships.isEmpty()) return;
  if (m_expanded) m_savedOffset = m_list->verticalScrollBar()->value();
  m_expanded = !m_expanded;
  rebuildContent();
  if (m_expanded) scheduleScrollPositionUpdate(true);
}

void AgentRelationshipCollapsibleGroup::scheduleScrollPositionUpdate(bool restoreSavedOffset) {
  FrameScheduler::instance().afterNextFrame(this, [this, restoreSavedOffset] {
    // Checked again because the group may have been folded or hidden during the frame.
    if (!isVisible() || !m_expanded || !m_list->isVisible()) return;
    QScrollBar* bar = m_list->verticalScrollBar();
    // After a count change the bar is touched only if the saved offset no longer fits: going from
    // 15 rows to 12 lowers the maximum from 310 to 124, so 310 becomes 124.
    if (restoreSavedOffset || m_savedOffset > bar->maximum()) {
      bar->setValue(int(std::clamp<double>(m_savedOffset, 0, bar->maximum())));
    }
  });
}

}  // namespace tovan
