#pragma once

// Layout and painting of one chat timeline item (a message row, a GroupMemberSystemChip or a time divider), for a
// painted list: a QListView delegate or a custom view keeps one MessageBubbleLayout per row and calls
//
//   QSize size = item.layout(viewportWidth);          // height for the row; cached per width
//   item.paint(painter, rowRect, animationState);      // draws the row at rowRect (its size from layout)
//   MessageBubblePart part = item.hitTest(pointInRow); // which part a press reached
//
// layout() may be called freely: the Markdown of a message is parsed once per (text, style, theme, text
// scale) and only re-wrapped at a new width; nothing is re-parsed for an unchanged message. Call
// setInputs() with the same message after it changed in place (state, translations); the next layout()
// recomputes only what changed. Painting reads colours from the current theme's roles (V4ThemeColors).
// Cards that later work provides (tool traces, approvals, questions, forward bundles, attachments) are
// drawn as named placeholders of their final place and size.

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/playback/chat_agent_reply_playback_controller.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/timeline/chat_message_text_layout.h"
#include "features/chat/presentation/timeline/message_bubble_facts.h"
#include "shared/widgets/v4_theme_colors.h"

class QPainter;

namespace tovan {

class AttachmentMessageView;
class GroupMemberSystemChip;

// The parts of a row that a press can reach or a test can measure.
enum class MessageBubblePart {
  none,
  divider,
  systemChip,
  avatar,
  senderLine,
  toolTrace,
  content,
  meta,
  autoTranslation,
  translation,
  deliveryStatus,
  retryAction,
  selectionButton,
};

// The animation values the host hands to paint: the typing dots' active index and the blend of the last
// change (0 → 1 over 180 ms), and the pulse dot's position (0 → 1 → 0, eased).
struct ChatItemAnimationState {
  int typingActiveIndex = 0;
  double typingBlend = 1;
  double pulse = 0;
};

// The per-row inputs besides the message.
struct MessageBubbleOptions {
  bool isHighlighted = false;
  bool isSelectionMode = false;
  bool isSelected = false;
  // The agent reply playback has a mode for this row.
  bool hasPlaybackMode = false;
  // The reply playback a row with a mode feeds and draws (the chat page's controller and conversation key).
  QPointer<ChatAgentReplyPlaybackController> playback;
  QString playbackConversationKey;
  std::optional<ChatAgentReplyPlaybackRowMode> playbackMode;
  // The size of the interactive card (guided question, tool approval) the host places over the content at
  // this width; without it, or when it answers none, a placeholder of the card is painted.
  std::function<std::optional<QSize>(MessageBubbleFacts::Content content, int maxWidth)> cardSize;
};

class MessageBubbleLayout {
 public:
  // Row geometry.
  static constexpr int kTopMargin = 8;
  static constexpr int kBottomMargin = 10;
  static constexpr int kAvatarSideMargin = 2;
  static constexpr int kOtherSideMargin = 23;
  static constexpr int kAvatarSize = 42;
  static constexpr int kAvatarGap = 12;
  static constexpr int kSelectionButtonWidth = 32;
  static constexpr int kBubblePaddingH = 12;
  static constexpr int kBubblePaddingV = 9;
  static constexpr int kDeliveryStatusWidth = 28;
  static constexpr int kDeliveryStatusHeight = 36;
  static constexpr int kRetryHeight = 32;

  explicit MessageBubbleLayout(ChatTimelineItem item, MessageBubbleOptions options = {},
                               const MessageBubbleEnvironment* environment = nullptr);
  ~MessageBubbleLayout();
  MessageBubbleLayout(const MessageBubbleLayout&) = delete;
  MessageBubbleLayout& operator=(const MessageBubbleLayout&) = delete;

  // The item changed in place or the options changed: the next layout recomputes the decisions.
  void setInputs(ChatTimelineItem item, MessageBubbleOptions options);
  const ChatTimelineItem& item() const { return m_item; }
  const MessageBubbleFacts& facts() const { return m_facts; }

  // The row's size at this width (the width itself, and the height).
  QSize layout(int width);
  // Paints the row into rect (as laid out at rect's width).
  void paint(QPainter& painter, const QRect& rect, const ChatItemAnimationState& animation = {}) const;
  MessageBubblePart hitTest(const QPoint& pointInRow) const;
  // The rect of a part in row coordinates, empty when the row has none.
  QRect partRect(MessageBubblePart part) const;
  // The text layout of the content, or null (cards, attachments, typing dots).
  const ChatMessageTextLayout* contentText() const { return m_text.get(); }
  // The text of a translation block (MessageBubblePart::autoTranslation or ::translation), or null without one;
  // and whether that block is an information block (amber, information icon) rather than a translation.
  const ChatMessageTextLayout* translationText(MessageBubblePart part) const {
    return part == MessageBubblePart::autoTranslation ? m_autoTranslation.get()
           : part == MessageBubblePart::translation   ? m_translation.get()
                                                      : nullptr;
  }
  bool isTranslationInformation(MessageBubblePart part) const {
    return part == MessageBubblePart::autoTranslation ? m_autoTranslationInfo : m_translationInfo;
  }
  // Whether the row animates (typing dots or a pulse dot): the host runs its timers only while such rows show.
  bool isAnimated() const { return m_showTyping || m_showPulse; }

  // An agent reply row: applies the row's playback instruction to the controller (once per new inputs).
  void syncPlayback();
  // The playback revealed more: the next layout reads the reply's snapshot again.
  void playbackChanged() { m_width = -1; }
  // The message may have changed in place (its translation, its delivery state): read it again at the next
  // layout.
  void messageMayHaveChanged() {
    m_factsDirty = true;
    m_width = -1;
  }
  // Whether the message differs from what the row last read of it (always true before the first layout).
  bool messageChangedSinceRead() const;
  // The content is a card widget the host places over the row.
  bool hostsCard() const { return m_hostedCard; }
  // The reply's phase as last laid out, none for a row without playback.
  std::optional<ChatAgentReplyPlaybackPhase> replyPhase() const { return m_replyPhase; }

  // The attachment view of an attachment row (after layout), else null.
  AttachmentMessageView* attachmentView() const { return m_attachment.get(); }

  // Placeholder sizes of the cards later work provides.
  static QSize placeholderSize(MessageBubbleFacts::Content content, int maxWidth);

 private:
  struct Geometry;
  void recomputeFacts();
  void layoutMessage(int width);
  ChatMessageTextStyle textStyle(const V4ThemeColors& colors) const;

  ChatTimelineItem m_item;
  MessageBubbleOptions m_options;
  const MessageBubbleEnvironment* m_environment;
  MessageBubbleFacts m_facts;
  // The message as the facts were last read from it.
  std::optional<ChatMessage> m_read;
  bool m_factsDirty = true;
  int m_width = -1;
  QSize m_size;
  std::unique_ptr<ChatMessageTextLayout> m_text;
  std::unique_ptr<GroupMemberSystemChip> m_chip;
  std::unique_ptr<ChatMessageTextLayout> m_autoTranslation;
  std::unique_ptr<ChatMessageTextLayout> m_translation;
  // Each translation block is an information block (a failure or an unavailable service), not a translation.
  bool m_autoTranslationInfo = false;
  bool m_translationInfo = false;
  std::unique_ptr<Geometry> m_geometry;
  std::unique_ptr<AttachmentMessageView> m_attachment;
  V4ThemeColors m_colors;
  quint64 m_appearanceRevision = 0;
  // The text scale and font family the layout was made in.
  double m_textScale = -1;
  std::optional<QString> m_fontFamily;
  // Width-independent measures of the row's one-line texts, kept until the message, theme or text scale changes.
  struct LineMeasures {
    double scale = -1;
    int senderHeight = 0;
    int senderWidth = 0;
    QSize meta;
    int retryWidth = 0;
  };
  LineMeasures m_lines;
  bool m_hostedCard = false;
  bool m_showTyping = false;
  bool m_showPulse = false;
  std::optional<ChatAgentReplyPlaybackPhase> m_replyPhase;
};

}  // namespace tovan
