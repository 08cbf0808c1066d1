#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/session/chat_destructive_actions_view_model.h"
#include "shared/utils/models/conversation.h"

class QListView;
class QPainter;
class QWidget;

namespace tovan {

class ConversationListModel;
struct V4ThemeColors;

// Horizontal swipe on the conversation rows: a mouse drag or a trackpad swipe to the left slides the row and
// reveals "置顶"/"取消置顶" and "删除" behind it (72 px each). On release the row opens when dragged beyond half
// of the revealed width or flung left faster than 250 px/s, else it closes, animated over 180 ms. A button
// snaps the row shut and runs its action; nothing else runs while one does. One row is open at a time; a
// change of the row's pinned flag starts it closed. The buttons of an open row are also real (unpainted) buttons
// over the painted ones, for the keyboard and assistive technology: "conversation-swipe-pin-action-" and
// "conversation-swipe-delete-action-" + the row's id, named by their labels.
class ConversationSwipeActions : public QObject {
  Q_OBJECT
 public:
  static constexpr double kButtonWidth = 72;
  static constexpr double kFlingVelocity = 250;
  static constexpr int kSettleMs = 180;
  static constexpr double kDragSlop = 6;
  // A trackpad swipe without an end phase ends after this pause.
  static constexpr int kWheelIdleMs = 120;

  using Action = std::function<QCoro::Task<void>(std::shared_ptr<Conversation>)>;

  ConversationSwipeActions(QListView* list, ConversationListModel* model, QObject* parent = nullptr);
  void setActions(Action onPin, Action onDelete);

  // The release rule: open when flung left (velocity below −250 px/s) or dragged beyond half the width.
  static bool shouldOpen(double offset, double velocityX, double maxWidth);
  double maxWidth() const { return 2 * kButtonWidth; }

  // The revealed width of the row, 0 when closed.
  double offsetFor(const Conversation& row) const;
  QString activeRowId() const { return m_rowId; }
  bool isDragging() const { return m_dragging; }
  bool isRunning() const { return m_running; }
  bool isSettling() const { return m_animation.state() == QAbstractAnimation::Running; }

  // The gesture in steps (the event filter drives them; tests may too). dx: the pointer's horizontal movement.
  void beginDrag(const QString& rowId);
  void updateDrag(double dx);
  void endDrag(double velocityX);
  void close(bool animated = true);
  // The buttons; ignored while an action runs.
  void runPin();
  void runDelete();

  // Where the buttons of an open row are (viewport coordinates), empty when closed.
  QRect pinButtonRect() const;
  QRect deleteButtonRect() const;
  // The buttons for the keyboard and assistive technology; shown while a row stands open.
  QAbstractButton* pinButton() const { return m_pinButton; }
  QAbstractButton* deleteButton() const { return m_deleteButton; }
  // Paints the action track under a row that is open or moving.
  void paintTrack(QPainter& painter, const QRect& row, const Conversation& conversation,
                  const V4ThemeColors& colors) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> run(Action action);
  void setOffset(double offset);
  void settle(double target);
  std::shared_ptr<Conversation> activeRow() const;
  QRect activeRowRect() const;
  void trackVelocity(double x);
  void syncButtons();

  QPointer<QListView> m_list;
  QPointer<QObject> m_viewport;
  ConversationListModel* m_model;
  Action m_onPin;
  Action m_onDelete;
  QString m_rowId;
  bool m_rowPinned = false;
  double m_offset = 0;
  bool m_dragging = false;
  bool m_running = false;
  QVariantAnimation m_animation;
  // Mouse gesture.
  std::optional<QPointF> m_pressAt;
  QString m_pressRowId;
  double m_lastX = 0;
  QElapsedTimer m_clock;
  double m_velocity = 0;
  qint64 m_lastSampleMs = 0;
  QTimer m_wheelIdle;
  QPointer<QAbstractButton> m_pinButton;
  QPointer<QAbstractButton> m_deleteButton;
};

// The pin and delete flows of a conversation row, behind its swipe buttons and its context menu alike: the
// confirmation "删除会话？", the call into the home and the toasts, shown over the context widget.
class ConversationSwipeActionTile : public QObject {
  Q_OBJECT
 public:
  struct Actions {
    // Pins (true) or unpins the row; a failure reaches the tile.
    std::function<QCoro::Task<void>(std::shared_ptr<Conversation>, bool)> onTogglePinned;
    std::function<QCoro::Task<ChatDestructiveActionOutcome>(std::shared_ptr<Conversation>)> onDelete;
    // Removes the row locally after an applied delete.
    std::function<void(const Conversation&)> onDeleted;
  };

  ConversationSwipeActionTile(QWidget* context, Actions actions);

  // Pins or unpins and toasts the outcome.
  QCoro::Task<void> togglePinned(std::shared_ptr<Conversation> conversation);
  // "删除会话？", then deleteConfirmed when confirmed.
  QCoro::Task<void> confirmAndDelete(std::shared_ptr<Conversation> conversation);
  // The confirmed delete: removes the row when applied, keeps it when pending, and toasts.
  QCoro::Task<void> deleteConfirmed(std::shared_ptr<Conversation> conversation);

 private:
  void toast(const QString& message);

  QPointer<QWidget> m_context;
  Actions m_actions;
};

// Paints a row through the swipe: the track first, then the row's content shifted left and clipped.
class SwipePaintScope {
 public:
  SwipePaintScope(const ConversationSwipeActions* swipe, QPainter* painter, const QRect& row,
                  const Conversation& conversation, const V4ThemeColors& colors);
  ~SwipePaintScope();
  SwipePaintScope(const SwipePaintScope&) = delete;
  SwipePaintScope& operator=(const SwipePaintScope&) = delete;

 private:
  QPainter* m_painter = nullptr;
};

}  // namespace tovan
