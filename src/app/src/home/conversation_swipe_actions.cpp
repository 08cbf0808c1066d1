/*
 * Slides one conversation row sideways under a mouse drag or a wheel swipe, paints two buttons in
 * the gap, and carries out the pin and delete flows. Viewport events enter at eventFilter, which
 * drives beginDrag, updateDrag and endDrag; the release then settles the offset, usually by
 * animation. The active row is remembered by id, not index, so that it survives a reordering of
 * the model. While an action runs, m_running shuts out new drags and further actions.
 * SwipePaintScope shifts the row's drawing by the same offset, and ConversationSwipeActionTile
 * awaits the calls and toasts their outcome.
 */
#include "app/src/home/conversation_swipe_actions.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/src/home/conversation_list_model.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

// A button the track paints: it takes no mouse (the viewport's gesture does) and draws nothing itself.
class UnpaintedSwipeButton : public QPushButton {
 public:
  // Stays hidden until syncButtons finds a row standing open. Mouse clicks pass through to the
  // viewport, where eventFilter tests them against the button rects, so focus comes by Tab alone.
  explicit UnpaintedSwipeButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::TabFocus);
    setFlat(true);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

ConversationSwipeActions::ConversationSwipeActions(QListView* list, ConversationListModel* model, QObject* parent)
    : QObject(parent), m_list(list), m_model(model) {
  m_animation.setDuration(kSettleMs);
  m_animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setOffset(value.toDouble()); });
  // The last value arrives while the animation still counts as running. Setting the same offset
  // again once it has stopped lets setOffset forget a closed row, or syncButtons show the buttons
  // of an open one.
  connect(&m_animation, &QVariantAnimation::finished, this, [this] { setOffset(m_offset); });
  m_wheelIdle.setSingleShot(true);
  m_wheelIdle.setInterval(kWheelIdleMs);
  connect(&m_wheelIdle, &QTimer::timeout, this, [this] {
    // With no speed given, only the distance decides. m_dragging is also set while an action runs,
    // hence the second test.
    if (m_dragging && !m_running) endDrag(0);
  });
  m_clock.start();
  if (list) {
    m_viewport = list->viewport();
    list->viewport()->installEventFilter(this);
    // The viewport owns both buttons, and their geometry is in its coordinates. The QPointers turn
    // null when it deletes them, which syncButtons checks.
    m_pinButton = new UnpaintedSwipeButton(list->viewport());
    m_deleteButton = new UnpaintedSwipeButton(list->viewport());
    m_deleteButton->setText(QStringLiteral("删除"));
    connect(m_pinButton, &QAbstractButton::clicked, this, &ConversationSwipeActions::runPin);
    connect(m_deleteButton, &QAbstractButton::clicked, this, &ConversationSwipeActions::runDelete);
  }
}

void ConversationSwipeActions::syncButtons() {
  if (!m_pinButton || !m_deleteButton) return;
  const QRect pin = pinButtonRect();
  // The real buttons appear only at rest: a drag, a running action or the settling animation hides
  // them, as does an offset of 0.
  const bool open = !pin.isEmpty() && !m_dragging && !m_running && !isSettling();
  if (open) {
    m_pinButton->setText(m_rowPinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
    m_pinButton->setObjectName(QStringLiteral("conversation-swipe-pin-action-") + m_rowId);
    m_deleteButton->setObjectName(QStringLiteral("conversation-swipe-delete-action-") + m_rowId);
    m_pinButton->setGeometry(pin);
    m_deleteButton->setGeometry(deleteButtonRect());
  }
  m_pinButton->setVisible(open);
  m_deleteButton->setVisible(open);
}

void ConversationSwipeActions::setActions(Action onPin, Action onDelete) {
  m_onPin = std::move(onPin);
  m_onDelete = std::move(onDelete);
}

// For a width of 144, an offset of 73 opens and 72 does not, unless the velocity is below -250: an
// offset of 10 at -300 opens. Velocity is negative to the left.
bool ConversationSwipeActions::shouldOpen(double offset, double velocityX, double maxWidth) {
  return velocityX < -kFlingVelocity || offset > maxWidth / 2;
}

// The pinned flag is the one read at beginDrag. Once the row's flag differs from it, the row
// paints closed whatever m_offset holds.
double ConversationSwipeActions::offsetFor(const Conversation& row) const {
  if (row.id != m_rowId || row.isPinned != m_rowPinned) return 0;
  return m_offset;
}

// Searched anew at each call, since the model may have moved or dropped the row; null when it is
// gone, and then run does nothing.
std::shared_ptr<Conversation> ConversationSwipeActions::activeRow() const {
  if (m_rowId.isEmpty() || !m_model) return nullptr;
  for (int i = 0; i < m_model->rowCount(); ++i) {
    auto row = m_model->conversationAt(i);
    if (row && row->id == m_rowId) return row;
  }
  return nullptr;
}

// This is the row's place in the list's layout, which a swipe does not change: the shift exists
// only in painting.
QRect ConversationSwipeActions::activeRowRect() const {
  if (!m_list || m_rowId.isEmpty()) return {};
  for (int i = 0; i < m_model->rowCount(); ++i) {
    auto row = m_model->conversationAt(i);
    if (row && row->id == m_rowId) return m_list->visualRect(m_model->index(i));
  }
  return {};
}

void ConversationSwipeActions::setOffset(double offset) {
  m_offset = std::clamp(offset, 0.0, maxWidth());
  // The row is forgotten only at rest. A drag may pass through 0 and come back, and the closing
  // animation still needs its row.
  if (m_offset <= 0 && !m_dragging && !m_running && !isSettling()) m_rowId.clear();
  if (m_list) m_list->viewport()->update();
  syncButtons();
}

void ConversationSwipeActions::beginDrag(const QString& rowId) {
  if (m_running) return;
  // A drag takes over from a settling animation where it stands: the same row goes on from its
  // current offset, another one starts at 0.
  m_animation.stop();
  if (rowId != m_rowId) {
    m_rowId = rowId;
    m_offset = 0;
  }
  // Looked up after m_rowId is set, because activeRow searches by that id.
  const auto row = activeRow();
  m_rowPinned = row && row->isPinned;
  m_dragging = true;
  m_velocity = 0;
  m_lastSampleMs = m_clock.elapsed();
}

void ConversationSwipeActions::updateDrag(double dx) {
  if (!m_dragging || m_running) return;
  // Movement to the left is negative and widens the gap: from 20, a dx of -15 gives 35.
  setOffset(m_offset - dx);
}

void ConversationSwipeActions::endDrag(double velocityX) {
  if (!m_dragging || m_running) return;
  // Cleared before settling, which may set the final offset at once; setOffset neither forgets the
  // row nor shows the buttons during a drag.
  m_dragging = false;
  m_wheelIdle.stop();
  settle(shouldOpen(m_offset, velocityX, maxWidth()) ? maxWidth() : 0);
}

void ConversationSwipeActions::close(bool animated) {
  if (m_running) return;
  m_dragging = false;
  if (animated) {
    settle(0);
  } else {
    m_animation.stop();
    setOffset(0);
  }
}

void ConversationSwipeActions::settle(double target) {
  m_animation.stop();
  const bool visible = m_list && m_list->isVisible();
  // A hidden list, or a way of less than half a pixel, goes to the target without animation.
  if (!visible || std::abs(m_offset - target) < 0.5) {
    setOffset(target);
    return;
  }
  m_animation.setStartValue(m_offset);
  m_animation.setEndValue(target);
  m_animation.start();
}

void ConversationSwipeActions::runPin() { runDetached(run(m_onPin), QStringLiteral("Pinning from the swipe failed")); }

void ConversationSwipeActions::runDelete() {
  runDetached(run(m_onDelete), QStringLiteral("Deleting from the swipe failed"));
}

// The action is taken by value and the row held by a shared pointer, so both outlive a change of
// the callbacks or of the model during the await.
QCoro::Task<void> ConversationSwipeActions::run(Action action) {
  const std::shared_ptr<Conversation> row = activeRow();
  if (m_running || !action || !row) co_return;
  // The row snaps shut at once and stays put while the action runs.
  m_running = true;
  // updateDrag and endDrag test m_running as well, so this flag does not let the pointer move the
  // row meanwhile.
  m_dragging = true;
  m_animation.stop();
  m_offset = 0;
  if (m_list) m_list->viewport()->update();
  syncButtons();
  const AwaitGuard guard(this);
  // Kept until the flags are reset below, so a failed action does not leave the swipe locked; then
  // it goes on to runDetached.
  std::exception_ptr failure;
  try {
    co_await action(row);
  } catch (...) {
    failure = std::current_exception();
  }
  // This object may be destroyed during the await, so members are reached only through the guard.
  // Both flags fall before setOffset, which otherwise would not forget the row.
  if (guard) {
    guard->m_running = false;
    guard->m_dragging = false;
    guard->setOffset(0);
  }
  if (failure) std::rethrow_exception(failure);
}

// For a row 400 wide starting at 0 and fully open, right() is 399, so pin starts at 400 - 144 =
// 256 and delete at 328.
QRect ConversationSwipeActions::pinButtonRect() const {
  const QRect row = activeRowRect();
  if (row.isEmpty() || m_offset <= 0) return {};
  return QRect(int(row.right() + 1 - m_offset), row.top(), int(kButtonWidth), row.height());
}

QRect ConversationSwipeActions::deleteButtonRect() const {
  const QRect row = activeRowRect();
  if (row.isEmpty() || m_offset <= 0) return {};
  return QRect(int(row.right() + 1 - m_offset + kButtonWidth), row.top(), int(kButtonWidth), row.height());
}

void ConversationSwipeActions::paintTrack(QPainter& painter, const QRect& row, const Conversation& conversation,
                                          const V4ThemeColors& colors) const {
  const double offset = offsetFor(conversation);
  if (offset <= 0) return;
  painter.save();
  // With the same 400 wide row and an offset of 50, the clip covers 350 to 400 while the strip
  // starts at 256, so only the right part of the delete button shows.
  const QRectF track(row.right() + 1 - offset, row.top(), offset, row.height());
  painter.setClipRect(track);
  // The buttons stand right-aligned in a strip of the full width; the track shows its visible part.
  const QRectF strip(row.right() + 1 - maxWidth(), row.top(), maxWidth(), row.height());
  const QRectF pin(strip.left(), strip.top(), kButtonWidth, strip.height());
  const QRectF remove(strip.left() + kButtonWidth, strip.top(), kButtonWidth, strip.height());
  painter.fillRect(pin, colors.accent);
  painter.fillRect(remove, colors.danger);
  painter.setFont(kitFont(15));
  painter.setPen(colors.onAccent);
  painter.drawText(pin, Qt::AlignCenter, conversation.isPinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
  painter.drawText(remove, Qt::AlignCenter, QStringLiteral("删除"));
  painter.restore();
}

// Moving 12 px left in 16 ms is -750 px/s; after an earlier -500 the result is 0.6 * -750 + 0.4 *
// -500 = -650. A gap over 100 ms drops the earlier value, and dt is at least 1 so that two events
// in one millisecond do not divide by zero.
void ConversationSwipeActions::trackVelocity(double x) {
  const qint64 now = m_clock.elapsed();
  const qint64 dt = std::max<qint64>(1, now - m_lastSampleMs);
  const double instant = (x - m_lastX) * 1000.0 / double(dt);
  // A light smoothing so one jittery sample does not decide a fling.
  m_velocity = dt > 100 ? instant : 0.6 * instant + 0.4 * m_velocity;
  m_lastSampleMs = now;
  m_lastX = x;
}

// Returning true keeps an event from the list; false lets the list handle it as usual.
bool ConversationSwipeActions::eventFilter(QObject* watched, QEvent* event) {
  // The viewport is compared as a plain object and the list is touched only for input events: while the list
  // is being destroyed its viewport still reports events here, and the list is no longer a QListView.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel: break;
    default: return QObject::eventFilter(watched, event);
  }
  if (!m_list || watched != m_viewport.data()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      const QPoint at = mouse->position().toPoint();
      if (m_offset > 0 && !m_dragging) {
        if (pinButtonRect().contains(at)) {
          runPin();
        } else if (deleteButtonRect().contains(at)) {
          runDelete();
        } else {
          close();
        }
        return true;  // the press belongs to the open row, not to the list
      }
      if (m_running) return false;
      const QModelIndex index = m_list->indexAt(at);
      const auto row = index.isValid() ? m_model->conversationAt(index.row()) : nullptr;
      // The press is only noted and still reaches the list. An empty row id, from a press beside
      // the rows, prevents a drag.
      m_pressAt = mouse->position();
      m_pressRowId = row ? row->id : QString();
      m_lastX = mouse->position().x();
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!m_pressAt || !(mouse->buttons() & Qt::LeftButton) || m_pressRowId.isEmpty()) return false;
      const QPointF delta = mouse->position() - *m_pressAt;
      if (!m_dragging) {
        // A drag needs 6 px sideways and more sideways than vertical movement: (-8, 3) starts one,
        // (-5, 0) and (-8, 10) do not.
        if (std::abs(delta.x()) < kDragSlop || std::abs(delta.x()) <= std::abs(delta.y())) return false;
        beginDrag(m_pressRowId);
        // The first step counts from the press, so a drag recognised after 8 px opens the gap by 8
        // at once.
        m_lastX = m_pressAt->x();
      }
      const double dx = mouse->position().x() - m_lastX;
      trackVelocity(mouse->position().x());
      updateDrag(dx);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      m_pressAt.reset();
      if (!m_dragging || m_running) return false;
      // A pointer held still for over 100 ms before the release has lost its fling: an offset of
      // 40 then closes, however fast the earlier movement was.
      const qint64 idle = m_clock.elapsed() - m_lastSampleMs;
      endDrag(idle > 100 ? 0 : m_velocity);
      return true;  // no click after a drag
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // Without pixel deltas, a wheel notch of 120 angle units counts as 30 px.
      const QPointF delta =
          !wheel->pixelDelta().isNull() ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta()) / 4.0;
      const bool horizontal = std::abs(delta.x()) > std::abs(delta.y());
      // Tested before the direction, because an end event may carry no movement and would fail the
      // horizontal test.
      if (wheel->phase() == Qt::ScrollEnd && m_dragging) {
        endDrag(m_velocity);
        return true;
      }
      if (!horizontal || m_running) return false;
      if (!m_dragging) {
        const QModelIndex index = m_list->indexAt(wheel->position().toPoint());
        const auto row = index.isValid() ? m_model->conversationAt(index.row()) : nullptr;
        if (!row) return false;
        beginDrag(row->id);
        // A wheel event has no path of positions, so m_lastX becomes a running sum of deltas for
        // trackVelocity.
        m_lastX = 0;
      }
      trackVelocity(m_lastX + delta.x());
      updateDrag(delta.x());
      // Each of these events restarts the pause; an end phase that does arrive stops the timer
      // through endDrag.
      if (wheel->phase() == Qt::NoScrollPhase || wheel->phase() == Qt::ScrollUpdate ||
          wheel->phase() == Qt::ScrollMomentum) {
        m_wheelIdle.start();
      }
      return true;
    }
    default: return false;
  }
}

SwipePaintScope::SwipePaintScope(const ConversationSwipeActions* swipe, QPainter* painter, const QRect& row,
                                 const Conversation& conversation, const V4ThemeColors& colors) {
  const double offset = swipe ? swipe->offsetFor(conversation) : 0;
  if (offset <= 0) return;
  swipe->paintTrack(*painter, row, conversation, colors);
  // Set only when a save follows, so the destructor restores exactly what was saved and leaves a
  // closed row's painter alone.
  m_painter = painter;
  painter->save();
  // Clipped before the shift, in the row's own coordinates; set after it, the clip would move left
  // with the content.
  painter->setClipRect(QRectF(row.left(), row.top(), row.width() - offset, row.height()));
  painter->translate(-offset, 0);
}

SwipePaintScope::~SwipePaintScope() {
  if (m_painter) m_painter->restore();
}

ConversationSwipeActionTile::ConversationSwipeActionTile(QWidget* context, Actions actions)
    : QObject(context), m_context(context), m_actions(std::move(actions)) {}

void ConversationSwipeActionTile::toast(const QString& message) {
  if (m_context) AppToast::showWithContext(m_context, message);
}

QCoro::Task<void> ConversationSwipeActionTile::togglePinned(std::shared_ptr<Conversation> conversation) {
  // Target and title are read before the await, as the shared conversation may change during it. A
  // failure ends here as a toast, so the awaiting caller sees a normal finish.
  const bool target = !conversation->isPinned;
  const QString title = conversation->title;
  const AwaitGuard guard(this);
  try {
    co_await m_actions.onTogglePinned(conversation, target);
  } catch (...) {
    if (guard) {
      guard->toast(target ? QStringLiteral("置顶会话失败，请稍后重试") : QStringLiteral("取消置顶失败，请稍后重试"));
    }
    co_return;
  }
  if (!guard) co_return;
  guard->toast((target ? QStringLiteral("已置顶「") : QStringLiteral("已取消置顶「")) + title + QStringLiteral("」"));
}

// Without a confirmation it ends silently, with no toast.
QCoro::Task<void> ConversationSwipeActionTile::confirmAndDelete(std::shared_ptr<Conversation> conversation) {
  const AwaitGuard guard(this);
  const bool confirmed = co_await showDeleteConversationConfirmationDialog(m_context, conversation->title);
  // A confirmed delete runs while the list exists, shown or not (the user may have switched tabs meanwhile).
  if (!confirmed || !guard) co_return;
  co_await guard->deleteConfirmed(conversation);
}

QCoro::Task<void> ConversationSwipeActionTile::deleteConfirmed(std::shared_ptr<Conversation> conversation) {
  const QString title = conversation->title;
  const AwaitGuard guard(this);
  ChatDestructiveActionOutcome result = ChatDestructiveActionOutcome::applied;
  try {
    result = co_await m_actions.onDelete(conversation);
  } catch (...) {
    if (guard) guard->toast(QStringLiteral("删除会话失败，请稍后重试"));
    co_return;
  }
  if (!guard) co_return;
  // A failure or a pending result returns before onDeleted, so the row stays; any other result
  // counts as applied.
  if (result == ChatDestructiveActionOutcome::pending) {
    guard->toast(QStringLiteral("操作已提交，将自动同步"));
    co_return;
  }
  if (guard->m_actions.onDeleted) guard->m_actions.onDeleted(*conversation);
  guard->toast(QStringLiteral("已删除「") + title + QStringLiteral("」会话"));
}

}  // namespace tovan
