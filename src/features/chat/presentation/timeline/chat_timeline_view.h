#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/chat/domain/playback/chat_agent_reply_playback_controller.h"
#include "features/chat/domain/timeline/chat_render_stability_controller.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/timeline/chat_timeline_agent_cards.h"
#include "features/chat/presentation/timeline/chat_timeline_message_press.h"
#include "features/chat/presentation/timeline/chat_timeline_scroll_control.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"

namespace tovan {

class ChatTimelineAnimationClock;

// The chat page's message list: a painted, virtualised view over timeline items, oldest at the top. Every item
// keeps one MessageBubbleLayout row object by its key for the life of the view (an acknowledged message keeps
// its row). Rows are measured only when they come near the viewport; the others hold their last height or an
// estimate, and a measurement that changes a height above the first visible row moves the offset with it, so
// the visible rows never jump. Replacing the items keeps the first visible row where it was on screen.
class ChatTimelineView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kPaddingLeft = 14;
  static constexpr int kPaddingTop = 10;
  static constexpr int kPaddingRight = 14;
  static constexpr int kPaddingBottom = 12;
  static constexpr int kEstimatedMessageHeight = 92;
  static constexpr int kEstimatedDividerHeight = 40;
  // Rows this far outside the viewport are measured too.
  static constexpr int kMeasureMargin = 240;

  explicit ChatTimelineView(QWidget* parent = nullptr);
  ~ChatTimelineView() override;

  // What the rows read of the home (avatars); rows re-read it at their next layout.
  void setEnvironment(MessageBubbleEnvironment environment);
  // The message drawn highlighted (a search hit), by ChatMessage::id.
  void setHighlightedMessageId(std::optional<QString> messageId);
  // The agent reply playback of the next setItems: the controller, the conversation key and the mode of each
  // reply row by message key. A row with a mode applies it when it is next laid out near the viewport, and
  // rows with a mode are laid out again after every reveal step.
  void setAgentReplyPlayback(ChatAgentReplyPlaybackController* playback, QString conversationKey,
                             QHash<QString, ChatAgentReplyPlaybackRowMode> modes);
  ChatAgentReplyPlaybackController* agentReplyPlayback() const { return m_playback; }
  // What the agent cards of the list send: a tool approval decision (fails when not sent) and the answers to
  // a guided question. Cards are widgets over their rows, made when a row first comes near the viewport and
  // kept (with their state) while the row is in the list.
  using ToolApprovalAnswer = ChatTimelineAgentCards::ToolApprovalAnswer;
  using GuidedQuestionAnswer = ChatTimelineAgentCards::GuidedQuestionAnswer;
  void setAgentCardActions(ToolApprovalAnswer onDecision, GuidedQuestionAnswer onSubmit) {
    m_cards->setActions(std::move(onDecision), std::move(onSubmit));
  }
  // The card widget of an item key, null when the row has none (yet).
  QWidget* cardWidget(const QString& itemKey) const { return m_cards->card(itemKey); }
  // Forward selection: the mode and the selected messages' trimmed server ids; rows read them at the next
  // setItems (the tick circle and the narrower bubble).
  void setForwardSelection(bool selectionMode, QSet<QString> selectedServerIds);
  // The bubble (content) rect of a message row in viewport coordinates, none when not laid out.
  std::optional<QRect> messageContentRect(const QString& itemKey) const;
  // Replaces the items; rows are kept by key and the first visible row stays where it is on screen. The caller
  // vouches that the first unchanged items are the ones shown (they may have been taken out with takeItems()).
  void setItems(QList<ChatTimelineItem> items, qsizetype unchanged = 0);
  // Hands the items out to be extended in place and given back with setItems(); none are shown until then.
  QList<ChatTimelineItem> takeItems() { return std::exchange(m_items, {}); }
  // Grows with every setItems().
  quint64 itemsRevision() const { return m_itemsRevision; }
  const QList<ChatTimelineItem>& items() const { return m_items; }

  ChatScrollMetrics metrics() const;
  int scrollOffset() const;
  int maxScrollOffset() const;
  // Jumps to the offset (clamped), stopping a running scroll animation.
  void jumpTo(double offset);
  void jumpToBottom() { jumpTo(maxScrollOffset()); }
  // Moves to the offset over the duration with an ease-out-cubic curve; done runs when it arrives.
  void animateTo(double offset, int durationMs, std::function<void()> done = {});
  bool isAnimatingScroll() const { return m_scroll->isAnimating(); }

  // The row object of an item key ("chat-message-item:…"), null when the key is not in the list.
  const MessageBubbleLayout* rowObject(const QString& itemKey) const;
  // The row's top in viewport coordinates (measuring it first), none when the key is not in the list.
  std::optional<int> rowTop(const QString& itemKey);
  // The row's rect in viewport coordinates, none when not in the list.
  std::optional<QRect> rowRect(const QString& itemKey);
  // The message key of the first message row, oldest first, that is visible in the viewport and eligible.
  std::optional<QString> firstVisibleMessageKey(const std::function<bool(const ChatMessage&)>& eligible) const;
  // The offset that centres the row in the viewport (clamped), measuring the rows around it.
  std::optional<int> centredOffsetFor(const QString& itemKey);
  // Measured rows (for tests and benchmarks).
  int measuredRowCount() const;

 Q_SIGNALS:
  // The offset or the scroll range changed.
  void scrollMetricsChanged();
  // A gesture of the user on the scroll bar (drag, arrows, page clicks, keys): its start, moves and end.
  void userScrollStarted();
  void userScrollUpdated();
  void userScrollEnded();
  // A mouse wheel turn; positive towards the top.
  void wheelTurned(double deltaTowardsTop);
  // The tool-call entry under an agent reply was tapped.
  void toolTraceActivated(std::shared_ptr<tovan::ChatMessage> message);
  // A secondary click on a message, or a long press on one that cannot be selected: its menu, anchored at
  // the bubble (viewport coordinates); onAttachment when the press reached an attachment.
  void messageMenuRequested(std::shared_ptr<tovan::ChatMessage> message, QRect contentRect, bool onAttachment);
  // A long press on a forwardable message outside selection mode.
  void messageLongPressed(std::shared_ptr<tovan::ChatMessage> message);
  // A tap on a forwardable message in selection mode.
  void messageSelectTapped(std::shared_ptr<tovan::ChatMessage> message);
  // A tap on a forward bundle card outside selection mode.
  void forwardBundleActivated(std::shared_ptr<tovan::ChatMessage> message);
  // A tap on an attachment outside selection mode: hitKind is an AttachmentMessageHit::Kind (image with its
  // index, open, download).
  void attachmentActivated(std::shared_ptr<tovan::ChatMessage> message, int hitKind, int imageIndex);
  // A sender's avatar was clicked; the box around the click, in window coordinates.
  void senderAvatarActivated(std::shared_ptr<tovan::ChatMessage> message, QRectF anchorInWindow);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Row;
  // Where a row is on screen (viewport coordinates).
  struct Placement {
    const Row* row = nullptr;
    int top = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
  };
  int rowWidth() const;
  int contentHeight() const;
  // The tops of the rows from `from` on (those before it hold).
  void recomputeTops(size_t from = 0);
  size_t indexOf(const Row* row) const;
  // The rows on screen, top first.
  std::vector<Placement> placements() const;
  // Repaints the places on screen whose row changed since `before`, and the rows that look different.
  void updateChangedRows(const std::vector<Placement>& before);
  // Repaints the whole viewport.
  void updateAll();
  // After the offset moved: moves what the viewport shows with it and repaints only the places whose row did
  // not move along unchanged (the strip that came into view, rows that changed).
  void scrollShown();
  void updateRange();
  void setOffset(int offset);
  // Measures the rows near the viewport, keeping the first visible row (or the bottom) in place.
  void layoutVisibleRows();
  int measure(Row& row);
  // Whether the row is to be measured (again): never measured, or a reply measured before the last reveal step.
  bool needsMeasure(Row& row) const;
  int rowIndexAt(int contentY) const;
  MessageBubbleOptions optionsFor(const ChatTimelineItem& item) const;
  void invalidateMeasures();
  void updateAnimationClock(bool anyAnimatedVisible);
  void handlePlaybackChanged();
  std::optional<QSize> cardSizeFor(const QString& itemKey, MessageBubbleFacts::Content content, int maxWidth) const;
  void cardChanged(const QString& itemKey);
  void placeCards();

  QList<ChatTimelineItem> m_items;
  std::vector<std::unique_ptr<Row>> m_rows;
  QHash<QString, Row*> m_byKey;
  // m_tops[i]: top of row i below the top padding; m_tops[n]: the rows' total height.
  std::vector<int> m_tops{0};
  // What the rows' options read (selection, playback) changed since the last setItems: every row takes its
  // options anew there.
  bool m_rowOptionsChanged = false;
  // Counts the reply playback's reveal steps.
  quint64 m_playbackRevision = 0;
  // Counts the lists given to setItems.
  quint64 m_itemsRevision = 0;
  std::unique_ptr<MessageBubbleEnvironment> m_environment;
  std::optional<QString> m_highlightedMessageId;
  ChatTimelineAnimationClock* m_clock;
  ChatTimelineScrollControl* m_scroll;
  bool m_adjusting = false;
  int m_lastWidth = -1;
  QPointer<ChatAgentReplyPlaybackController> m_playback;
  QString m_playbackConversationKey;
  QHash<QString, ChatAgentReplyPlaybackRowMode> m_playbackModes;
  QMetaObject::Connection m_playbackConnection;
  ChatTimelineAgentCards* m_cards;
  // What the viewport shows once its pending repaints are done: the rows and their places.
  std::vector<Placement> m_shown;
  // A scroll lays out the rows it brings near the viewport.
  bool m_scrolling = false;
  // Forward selection and the press on a message row.
  std::optional<ChatTimelinePressedRow> rowAt(const QPoint& viewportPosition) const;
  AttachmentMessageView* attachmentViewOf(const std::shared_ptr<ChatMessage>& message) const;
  bool m_selectionMode = false;
  QSet<QString> m_selectedIds;
  ChatTimelineMessagePress* m_press;
};

}  // namespace tovan
