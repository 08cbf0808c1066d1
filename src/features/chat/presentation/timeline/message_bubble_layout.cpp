/*
 * Measures and paints one row of the chat timeline: a divider, a system chip or a message with its
 * avatar, bubble, translations and status marks. The layout step refreshes the facts if the inputs
 * changed, stacks the parts and stores their rects in a shared Geometry. Hit testing and painting
 * read those rects, so they need a layout made after the last change of inputs. New inputs and a
 * playback sync reset the stored width, which makes the next layout run in full. Text layouts
 * survive between runs and are reused while their text and style still match.
 */
#include "features/chat/presentation/timeline/message_bubble_layout.h"

#include "features/chat/presentation/forward/forward_bundle_views.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "features/chat/presentation/timeline/message_attachment_inputs.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include <qcoro/qcorotask.h>
#include "core/theme/appearance.h"
#include "features/chat/domain/playback/chat_agent_reply_playback_controller.h"
#include "features/chat/presentation/agent_cards/agent_tool_trace_views.h"
#include "features/chat/presentation/timeline/chat_agent_reply_body.h"
#include "features/chat/presentation/timeline/group_member_system_chip.h"
#include "shared/widgets/app_visual.h"

#include "core/theme/fixed_colors.h"
#include "shared/widgets/avatar_image_load.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/network_image_cache.h"
#include "shared/widgets/norvi_avatar.h"

namespace tovan {

namespace {

// A field that a row starts to read has to be added here as well, or messageChangedSinceRead
// reports no change when it differs.
bool sameAttachment(const ChatAttachment& a, const ChatAttachment& b) {
  return a.fileName == b.fileName && a.kind == b.kind && a.sizeBytes == b.sizeBytes && a.localPath == b.localPath &&
         a.attachmentId == b.attachmentId && a.mimeType == b.mimeType && a.attachmentType == b.attachmentType &&
         a.accessUrl == b.accessUrl && a.caption == b.caption;
}

bool sameSenderProfile(const std::optional<ChatSenderProfile>& a, const std::optional<ChatSenderProfile>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // The nested friend and agent are compared by presence alone, so a change inside one of them
  // does not count as a change of the row.
  return a->kind == b->kind && a->id == b->id && a->name == b->name && a->action == b->action &&
         a->subtitle == b->subtitle && a->avatarUrl == b->avatarUrl && a->source == b->source &&
         a->ownerUserId == b->ownerUserId && a->friendContact.has_value() == b->friendContact.has_value() &&
         a->agent.has_value() == b->agent.has_value();
}

// Everything of a message that a row reads, field by field (snapshots by object: a new one is a change).
bool sameMessageReading(const ChatMessage& a, const ChatMessage& b) {
  // The sizes are compared first because std::equal reads as many elements from b as a has and
  // would run past a shorter list.
  const bool attachmentsSame =
      a.attachments.size() == b.attachments.size() &&
      std::equal(a.attachments.cbegin(), a.attachments.cend(), b.attachments.cbegin(), sameAttachment);
  // Presence of the attachment is compared before its contents, so both optionals hold a value
  // when they are dereferenced.
  return a.id == b.id && a.senderName == b.senderName && a.text == b.text && a.kind == b.kind && a.time == b.time &&
         a.state == b.state && a.clientMessageId == b.clientMessageId && a.serverMessageId == b.serverMessageId &&
         a.meta == b.meta && a.attachment.has_value() == b.attachment.has_value() &&
         (!a.attachment || sameAttachment(*a.attachment, *b.attachment)) && attachmentsSame &&
         a.forwardBundle == b.forwardBundle && a.senderAvatarUrl == b.senderAvatarUrl &&
         a.toolTraceSnapshot == b.toolTraceSnapshot && a.agentTaskStatus == b.agentTaskStatus &&
         a.agentTaskActivityRevision == b.agentTaskActivityRevision && a.agentTaskId == b.agentTaskId &&
         a.agentResultMessageId == b.agentResultMessageId && a.guidedQuestion == b.guidedQuestion &&
         a.toolApproval == b.toolApproval && sameSenderProfile(a.senderProfile, b.senderProfile) &&
         a.translatedText == b.translatedText && a.isTranslating == b.isTranslating &&
         a.translationError == b.translationError && a.autoTranslatedText == b.autoTranslatedText &&
         a.autoTranslationSourceText == b.autoTranslationSourceText &&
         a.autoTranslationTargetLanguage == b.autoTranslationTargetLanguage &&
         a.isAutoTranslating == b.isAutoTranslating && a.autoTranslationError == b.autoTranslationError;
}

constexpr int kContentGap = 6;
// The translation box: its widest, its icon, the icon's left and right padding, and the text's left edge.
constexpr int kTranslationMaxWidth = 420;
constexpr int kTranslationIcon = 14;
constexpr int kBubbleTranslationPadding = 20;
// 20 / 2 + 14 + 6 = 30 px: the icon starts 10 px in, is 14 px wide and leaves 6 px before the
// text.
constexpr int kTranslationTextInset = kBubbleTranslationPadding / 2 + kTranslationIcon + 6;
constexpr int kMetaGap = 3;
constexpr int kSenderInset = 3;
constexpr int kDividerMargin = 10;
constexpr double kBubbleRadius = 18;
constexpr double kBubbleTailRadius = 8;
constexpr double kAvatarBorder = 1.4;
const QColor kTypingActive = QColor::fromRgba(fixed_colors::kTypingDotActive);
const QColor kTypingIdle = QColor::fromRgba(fixed_colors::kTypingDotIdle);
const QColor kBubblePulseFrom = QColor::fromRgba(fixed_colors::kSendingPulseFrom);
const QColor kBubblePulseTo = QColor::fromRgba(fixed_colors::kSendingPulseTo);

// Blends each channel, alpha included, in a straight line from a at 0 to b at 1; t is clamped
// first, so a value outside that range cannot push a channel out of range.
QColor mixColors(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QPainterPath bubblePath(const QRectF& rect, bool mine) {
  // 18 px corners, the lower corner on the avatar side 8 px.
  const double r = std::min(kBubbleRadius, std::min(rect.width(), rect.height()) / 2);
  // Both radii shrink with a small box so that the arcs do not overlap: a box 24 px high has 12 px
  // corners and an 8 px tail corner, one 10 px high has 5 px for all four.
  const double tail = std::min(kBubbleTailRadius, r);
  const double bl = mine ? r : tail;
  const double br = mine ? tail : r;
  QPainterPath path;
  path.moveTo(rect.left() + r, rect.top());
  path.lineTo(rect.right() - r, rect.top());
  // Qt measures arc angles counterclockwise from three o'clock, so the negative sweep runs
  // clockwise, here from the top to the right side. The path goes round the box in that direction
  // and each line ends where the next arc begins.
  path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
  path.lineTo(rect.right(), rect.bottom() - br);
  path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(rect.left() + bl, rect.bottom());
  path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(rect.left(), rect.top() + r);
  path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
  path.closeSubpath();
  return path;
}

QString placeholderLabel(MessageBubbleFacts::Content content) {
  using Content = MessageBubbleFacts::Content;
  switch (content) {
    case Content::forwardBundle: return QStringLiteral("聊天记录卡片");
    case Content::guidedQuestion: return QStringLiteral("引导问题卡片");
    case Content::toolApproval: return QStringLiteral("工具审批卡片");
    case Content::attachment: return QStringLiteral("附件");
    default: return QString();
  }
}

bool isCard(MessageBubbleFacts::Content content) {
  using Content = MessageBubbleFacts::Content;
  return content == Content::forwardBundle || content == Content::guidedQuestion || content == Content::toolApproval ||
         content == Content::attachment;
}

// Draws a dashed card with one line for the label and, if there is a detail, a second one below
// it. Both are elided to the inner width, so a long file name cannot run out of the card.
void paintPlaceholderCard(QPainter& painter, const QRectF& rect, const QString& label, const QString& detail,
                          const V4ThemeColors& colors, const QColor& border, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colors.panel);
  QPen pen(border, 1.2, Qt::DashLine);
  painter.setPen(pen);
  // Half of the 1.2 px pen, so the dashes stay inside the given rect.
  painter.drawRoundedRect(rect.adjusted(0.6, 0.6, -0.6, -0.6), radius, radius);
  painter.setPen(colors.secondaryText);
  painter.setFont(kitFont(13, QFont::Medium));
  const QRectF inner = rect.adjusted(12, 8, -12, -8);
  const QFontMetricsF metrics(painter.font());
  painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(label, Qt::ElideRight, inner.width()));
  if (!detail.isEmpty()) {
    painter.setPen(colors.tertiaryText);
    painter.setFont(kitFont(12));
    const QFontMetricsF small(painter.font());
    // The offset uses the label's metrics, because the painter already has the smaller font here.
    // Eliding in the middle keeps the end of the detail in view.
    painter.drawText(inner.adjusted(0, metrics.height() + 4, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     small.elidedText(detail, Qt::ElideMiddle, inner.width()));
  }
  painter.restore();
}

}  // namespace

// The rects of one layout pass, in row coordinates with the row's top-left at (0, 0). A null rect
// means that the row lacks this part; hitTest relies on it, since a null rect contains no point.
struct MessageBubbleLayout::Geometry {
  QRect divider;
  QRect chip;
  QRect avatar;
  QRect senderLine;
  QRect trace;
  QRect content;
  QRect meta;
  QRect autoTranslation;
  QRect translation;
  QRect deliveryStatus;
  QRect retry;
  QRect selectionButton;
  QPoint textOrigin;
  double senderHeight = 0;
};

// The environment is borrowed, not copied: it has to outlive this object. Null is allowed and
// stands for an empty environment.
MessageBubbleLayout::MessageBubbleLayout(ChatTimelineItem item, MessageBubbleOptions options,
                                         const MessageBubbleEnvironment* environment)
    : m_item(std::move(item)),
      m_options(options),
      m_environment(environment),
      m_geometry(std::make_unique<Geometry>()) {}

// Defined here, after Geometry, because unique_ptr needs the complete type to delete it.
MessageBubbleLayout::~MessageBubbleLayout() = default;

// Marks the facts as stale and forgets the width. Layout clamps its width to 0 or more, so -1
// cannot match and the next call does the full work. The text layouts are kept, to be reused if
// their text turns out the same.
void MessageBubbleLayout::setInputs(ChatTimelineItem item, MessageBubbleOptions options) {
  m_item = std::move(item);
  m_options = options;
  m_factsDirty = true;
  m_width = -1;
}

QSize MessageBubbleLayout::placeholderSize(MessageBubbleFacts::Content content, int maxWidth) {
  using Content = MessageBubbleFacts::Content;
  // A 500 px column gives a 300 px card and a 200 px column a 200 px one; attachments stop at 260
  // px. The heights are fixed and do not follow the text scale.
  const int width = std::max(0, std::min(maxWidth, 300));
  switch (content) {
    case Content::forwardBundle: return {width, 96};
    case Content::guidedQuestion: return {width, 150};
    case Content::toolApproval: return {width, 170};
    case Content::attachment: return {std::max(0, std::min(maxWidth, 260)), 72};
    default: return {0, 0};
  }
}

bool MessageBubbleLayout::messageChangedSinceRead() const {
  if (!m_item.message) return false;
  // Compares with the copy that recomputeFacts took. A message that has not been read yet counts
  // as changed; a row without a message does not.
  return !m_read || !sameMessageReading(*m_item.message, *m_read);
}

void MessageBubbleLayout::recomputeFacts() {
  static const MessageBubbleEnvironment kEmpty;
  // The copy is taken together with the facts, so messageChangedSinceRead compares against the
  // message the current facts were made from.
  m_read.reset();
  if (m_item.message) m_read.emplace(*m_item.message);
  if (m_item.message) {
    m_facts = MessageBubbleFacts::of(*m_item.message, m_environment ? *m_environment : kEmpty,
                                     m_options.isSelectionMode, m_options.hasPlaybackMode);
  } else {
    m_facts = MessageBubbleFacts();
  }
  m_factsDirty = false;
}

ChatMessageTextStyle MessageBubbleLayout::textStyle(const V4ThemeColors& colors) const {
  const AppColorScheme& scheme = Appearance::instance().theme().colors;
  ChatMessageTextStyle style;
  if (m_facts.mine) {
    // Falls back when the theme has no valid container text colour, as the bubble's fill in paint
    // does for the container colour.
    style.color = scheme.onPrimaryContainer.isValid() ? scheme.onPrimaryContainer : scheme.onPrimary;
  } else {
    style.color = colors.primaryText;
  }
  style.divider = scheme.divider;
  return style;
}

// Hands the message to the reply playback, which layoutMessage later asks for the text to show.
// Does nothing unless the row has a message, a playback and a mode, and the message yields a reply
// body.
void MessageBubbleLayout::syncPlayback() {
  if (!m_item.message || !m_options.playback || !m_options.playbackMode) return;
  const std::optional<ChatAgentReplyBody> body =
      ChatAgentReplyBody::forMessage(*m_item.message, m_options.playbackConversationKey);
  if (!body) return;
  body->syncPlayback(*m_options.playback, *m_options.playbackMode, *m_item.message);
  // The facts are unchanged by a sync, so without this reset layout would return the old size and
  // the new snapshot would not be read.
  m_width = -1;
}

// Returns the stored size when the inputs, width, theme and font are all as in the last call.
// Otherwise it first drops what the change made stale, then refreshes the facts, and then lays the
// row out as a divider, an empty row, a system chip or a message.
QSize MessageBubbleLayout::layout(int width) {
  width = std::max(0, width);
  const V4ThemeColors colors = V4ThemeColors::of();
  // The theme's scheme gives colours too (an own message's text) that the roles may not follow through a fade.
  const quint64 appearance = Appearance::instance().revision();
  const bool themeChanged = !(colors == m_colors) || appearance != m_appearanceRevision;
  m_appearanceRevision = appearance;
  const double textScale = kitTextPx(1.0);
  const std::optional<QString>& fontFamily = Appearance::instance().theme().fontFamily;
  const bool textChanged = textScale != m_textScale || fontFamily != m_fontFamily;
  if (!m_factsDirty && width == m_width && !themeChanged && !textChanged) return m_size;
  // The cached line widths belong to one sender name and meta line, so new facts make them stale.
  // No real text scale is -1, which makes layoutMessage measure again.
  if (m_factsDirty || themeChanged) m_lines.scale = -1;
  if (textChanged) {
    // Every text is laid out again in the new font.
    m_lines.scale = -1;
    // The reuse tests in layoutMessage get the text, mode, style and pulse but not the font
    // family, so these objects are dropped here and not left to those tests.
    m_text.reset();
    m_chip.reset();
    m_autoTranslation.reset();
    m_translation.reset();
    m_textScale = textScale;
    m_fontFamily = fontFamily;
  }
  if (m_factsDirty) recomputeFacts();
  // Stored before the parts are laid out because textStyle and the attachment inputs use these
  // colours, and paint draws with the same set.
  m_colors = colors;
  m_width = width;
  *m_geometry = Geometry();
  // The rects have just been cleared, so a part from the previous pass that this one does not
  // place cannot be hit any more.
  Geometry& g = *m_geometry;

  if (m_item.isDivider()) {
    m_text.reset();
    m_chip.reset();
    const QFont font = kitFont(12);
    const QFontMetricsF metrics(font);
    const int textWidth = int(std::ceil(metrics.horizontalAdvance(*m_item.dividerLabel)));
    const int lineHeight = int(std::ceil(kitTextPx(12) * 1.2));
    // The 20 px are the 10 px that paint leaves on either side of the label: a 100 px label gets a
    // 120 px pill. A narrower row limits the pill, and paint then elides the label.
    const int pillWidth = std::min(width, textWidth + 20);
    const int pillHeight = lineHeight + 8;
    g.divider = QRect((width - pillWidth) / 2, kDividerMargin, pillWidth, pillHeight);
    m_size = QSize(width, pillHeight + 2 * kDividerMargin);
    return m_size;
  }
  if (!m_item.message) {
    // A row that is neither a divider nor a message takes no height.
    m_size = QSize(width, 0);
    return m_size;
  }
  if (m_facts.isSystem) {
    m_text.reset();
    // The chip is made again only for another text; for a new width or text scale it lays itself
    // out again.
    if (!m_chip || m_chip->text() != m_facts.bodyText)
      m_chip = std::make_unique<GroupMemberSystemChip>(m_facts.bodyText);
    m_size = m_chip->layout(width);
    g.chip = m_chip->chipRect();
    return m_size;
  }
  m_chip.reset();
  layoutMessage(width);
  return m_size;
}

// Works in two passes. The first walks down the column: each part adds its gap and height to y,
// notes where it starts and widens columnWidth if needed. The second turns these offsets into
// rects once the column's side and width are known. The parts are measured first because the
// sender line, the sending indicator and the selection button depend on the final column width.
void MessageBubbleLayout::layoutMessage(int width) {
  Geometry& g = *m_geometry;
  const MessageBubbleFacts& f = m_facts;
  const ChatMessage& message = *m_item.message;
  using Content = MessageBubbleFacts::Content;

  // What is left beside the avatar, its gap and both side margins is the limit for the parts of
  // the column.
  int maxWidth = width - (kOtherSideMargin + kAvatarSideMargin + kAvatarSize + kAvatarGap);
  if (f.showsSelectionButton) maxWidth -= kSelectionButtonWidth;
  // The sending indicator stands beside the column: keep both inside the row.
  if (f.showsDeliveryStatus) maxWidth -= kDeliveryStatusWidth + 4;
  maxWidth = std::max(0, maxWidth);

  // Column contents, measured first (x relative to the column's start edge, resolved below).
  const double scale = kitTextPx(1.0);
  // These lines are measured at their natural width and limited to maxWidth further down, so a
  // change of the row's width alone needs no new font measuring.
  if (m_lines.scale != scale) {
    m_lines.scale = scale;
    const QFontMetricsF sender(kitFont(13));
    m_lines.senderHeight = int(std::ceil(sender.height()));
    m_lines.senderWidth = int(std::ceil(sender.horizontalAdvance(message.senderName)));
    if (f.metaLine) {
      const QFontMetricsF meta(kitFont(12));
      m_lines.meta = QSize(int(std::ceil(meta.horizontalAdvance(*f.metaLine))), int(std::ceil(meta.height())));
    }
    if (f.showsRetry) {
      // A 14 px icon and a 4 px gap before the label, matching the 18 px at which paint starts the
      // text.
      m_lines.retryWidth =
          14 + 4 + int(std::ceil(QFontMetricsF(kitFont(11)).horizontalAdvance(QStringLiteral("发送失败，重试"))));
    }
  }
  g.senderHeight = m_lines.senderHeight;
  int y = 0;
  const int senderY = y;
  y += int(g.senderHeight);
  int columnWidth = 0;

  QSize traceSize;
  int traceY = 0;
  if (f.hasTrace) {
    y += kContentGap;
    traceY = y;
    traceSize = AgentToolTraceEntry::size(maxWidth);
    y += traceSize.height();
    columnWidth = std::max(columnWidth, traceSize.width());
  }

  const ChatMessageTextStyle style = textStyle(m_colors);
  QSize contentSize;
  int contentY = 0;
  QPoint textOffset;
  const bool textContent =
      f.content == Content::markdownText || f.content == Content::streamingText || f.content == Content::agentReply;
  // What the text shows: the message's own text, or for an agent reply the playback's snapshot.
  m_showTyping = f.typing;
  // The typing and pulse flags start from the facts; for an agent reply with a playback, the
  // snapshot below replaces both. Paint reads these members and not the facts, so it draws the
  // same state that was measured here.
  m_showPulse = f.pulse;
  m_hostedCard = false;
  m_replyPhase.reset();
  ChatMessageTextMode textMode =
      f.content == Content::markdownText ? ChatMessageTextMode::markdown : ChatMessageTextMode::streaming;
  // Markdown shows the body text, which may be the automatic translation of an own message; the
  // other kinds start from the message's own text.
  QString shownText = f.content == Content::markdownText ? f.bodyText : message.text;
  // Without a playback an agent reply keeps the message's text in streaming mode and the typing
  // flag from the facts.
  if (f.content == Content::agentReply && m_options.playback) {
    const ChatAgentReplyBody body(m_options.playbackConversationKey, message.agentTaskId.value_or(QString()).trimmed());
    ChatAgentReplyBody::Shown shown = body.buildSnapshot(*m_options.playback, message.text);
    m_replyPhase = shown.phase;
    m_showTyping = shown.typing;
    m_showPulse = shown.pulse;
    textMode = shown.mode;
    shownText = std::move(shown.text);
  }
  if (f.content != Content::none) {
    y += kContentGap;
    contentY = y;
    if (textContent && !m_showTyping) {
      const ChatMessageTextMode mode = textMode;
      const QString& text = shownText;
      // An exact match keeps the layout as it is. Otherwise the layout is asked to take the text
      // as a continuation of a stream, and a new one is built if it refuses. This order spares a
      // growing reply a full rebuild each time text arrives.
      if (!m_text || (!m_text->matches(text, mode, style, m_showPulse) &&
                      !m_text->extendStreaming(text, mode, style, m_showPulse))) {
        m_text = mode == ChatMessageTextMode::markdown
                     ? std::make_unique<ChatMarkdownMessageText>(text, style, m_showPulse)
                     : std::make_unique<ChatMessageTextLayout>(text, mode, style, m_showPulse);
      }
      const QSizeF size = m_text->layout(std::max(0, maxWidth - 2 * kBubblePaddingH));
      // The bubble is as wide as its text plus the padding on both sides, up to maxWidth: short
      // texts get narrow bubbles.
      contentSize = QSize(std::min(maxWidth, int(std::ceil(size.width())) + 2 * kBubblePaddingH),
                          int(std::ceil(size.height())) + 2 * kBubblePaddingV);
      textOffset = QPoint(kBubblePaddingH, kBubblePaddingV);
    } else if (m_showTyping) {
      m_text.reset();
      const int lineHeight = int(std::ceil(kitTextPx(15) * 1.42));
      // The 40 px hold three 8 px dots set 16 px apart (2 * 16 + 8). The height is that of one
      // text line, not of the dots.
      contentSize = QSize(std::min(maxWidth, 40 + 2 * kBubblePaddingH), lineHeight + 2 * kBubblePaddingV);
    } else {
      m_text.reset();
      m_hostedCard = false;
      if ((f.content == Content::guidedQuestion || f.content == Content::toolApproval) && m_options.cardSize) {
        // The host may decline by returning no size; the card then gets the placeholder's size
        // below and paint draws the placeholder.
        if (const std::optional<QSize> card = m_options.cardSize(f.content, maxWidth)) {
          contentSize = *card;
          // Tells paint to leave this rect empty.
          m_hostedCard = true;
        }
      }
      if (f.content == Content::attachment && message.attachment) {
        if (!m_attachment) m_attachment = std::make_unique<AttachmentMessageView>();
        static const MessageBubbleEnvironment kNoEnvironment;
        // The view is kept between layouts, but its inputs are set each time because the caption,
        // colours and width all go into them.
        m_attachment->setInputs(messageAttachmentInputs(message, f.mine, f.caption, maxWidth,
                                                        m_environment ? *m_environment : kNoEnvironment, m_colors));
        contentSize = m_attachment->layout(maxWidth);
      } else if (!m_hostedCard) {
        m_attachment.reset();
        // A forward bundle is measured by its own card; a question or approval without a hosted
        // card takes the fixed placeholder size.
        contentSize = f.content == Content::forwardBundle ? ForwardBundleCard::sizeFor(*m_item.message, maxWidth)
                                                          : placeholderSize(f.content, maxWidth);
      }
    }
    y += contentSize.height();
    columnWidth = std::max(columnWidth, contentSize.width());
  } else {
    m_text.reset();
  }

  int retryY = 0;
  QSize retrySize;
  if (f.showsRetry) {
    y += 4;
    retryY = y;
    // The natural width from the cached lines, cut to the column on a narrow row.
    retrySize = QSize(std::min(maxWidth, m_lines.retryWidth), kRetryHeight);
    y += retrySize.height();
    columnWidth = std::max(columnWidth, retrySize.width());
  }

  int metaY = 0;
  QSize metaSize;
  if (f.metaLine && f.caption.isEmpty()) {
    y += kMetaGap;
    metaY = y;
    metaSize = QSize(std::min(maxWidth, m_lines.meta.width()), m_lines.meta.height());
    y += metaSize.height();
    columnWidth = std::max(columnWidth, metaSize.width());
  }

  // A translation under the message: "正在翻译..." while busy, else the translation, else the information text
  // (amber, with an information icon); at most 420 px wide and no wider than its text, a 14 px icon before it.
  auto translationBlock = [&](std::unique_ptr<ChatMessageTextLayout>& holder, const QString& text,
                              const std::optional<QString>& error, bool busy, bool& info, int& blockY,
                              QSize& blockSize) {
    QString shown = busy ? QStringLiteral("正在翻译...") : text.trimmed();
    // True when the error text stands in for a missing translation; a block that is still busy is
    // not marked so, even if an old error remains.
    info = !busy && shown.isEmpty();
    if (info) shown = error.value_or(QString()).trimmed();
    if (shown.isEmpty()) {
      // With nothing to show, the empty holder tells the placement below to skip the block; y,
      // blockY and blockSize stay untouched.
      holder.reset();
      return;
    }
    ChatMessageTextStyle blockStyle;
    blockStyle.size = 13;
    blockStyle.height = 1.35;
    blockStyle.color = info ? m_colors.warning : m_colors.secondaryText;
    if (!holder || !holder->matches(shown, ChatMessageTextMode::streaming, blockStyle, false)) {
      holder = std::make_unique<ChatMessageTextLayout>(shown, ChatMessageTextMode::streaming, blockStyle, false);
    }
    y += kContentGap;
    blockY = y;
    const int boxWidth = std::min(maxWidth, kTranslationMaxWidth);
    // At the full 420 px the text gets 420 - 30 - 20 = 370 px; a very narrow column gives 0 and
    // not a negative width.
    const QSizeF size = holder->layout(std::max(0, boxWidth - kTranslationTextInset - kBubbleTranslationPadding));
    // The box shrinks to the text's real width. Its height is at least that of the icon, plus 6 px
    // above and below: a minimum of 14 + 12 = 26 px.
    blockSize = QSize(int(std::ceil(size.width())) + kTranslationTextInset + kBubbleTranslationPadding,
                      std::max(int(std::ceil(size.height())), kTranslationIcon) + 12);
    y += blockSize.height();
    columnWidth = std::max(columnWidth, blockSize.width());
  };
  int autoY = 0;
  QSize autoSize;
  const bool autoBlock = message.isAutoTranslating ||
                         !message.autoTranslatedText.value_or(QString()).trimmed().isEmpty() ||
                         !message.autoTranslationError.value_or(QString()).trimmed().isEmpty();
  if (autoBlock) {
    // The bubble of an own message already shows the translation as its body, so this block shows
    // the source text; for others the bubble has the original and the block the translation.
    const bool swapped = f.mine && !message.autoTranslatedText.value_or(QString()).trimmed().isEmpty();
    translationBlock(m_autoTranslation,
                     swapped ? message.autoTranslationSourceText.value_or(QString())
                             : message.autoTranslatedText.value_or(QString()),
                     message.autoTranslationError, message.isAutoTranslating, m_autoTranslationInfo, autoY, autoSize);
  } else {
    m_autoTranslation.reset();
  }
  int requestedY = 0;
  QSize requestedSize;
  const bool requestedBlock = message.isTranslating ||
                              !message.translatedText.value_or(QString()).trimmed().isEmpty() ||
                              !message.translationError.value_or(QString()).trimmed().isEmpty();
  if (requestedBlock) {
    translationBlock(m_translation, message.translatedText.value_or(QString()), message.translationError,
                     message.isTranslating, m_translationInfo, requestedY, requestedSize);
  } else {
    m_translation.reset();
  }

  const int senderWidth = std::min(maxWidth, m_lines.senderWidth + kSenderInset);
  columnWidth = std::max(columnWidth, senderWidth);
  // Keeps the column within its limit even if a part reported a greater width.
  columnWidth = std::min(columnWidth, maxWidth);
  const int columnHeight = y;

  // Horizontal placement: the avatar at the row's edge, then 12 px, then the column, aligned to its side.
  const bool mine = f.mine;
  const int top = kTopMargin;
  const int avatarX = mine ? width - kAvatarSideMargin - kAvatarSize : kAvatarSideMargin;
  g.avatar = QRect(avatarX, top, kAvatarSize, kAvatarSize);
  // The column's edge next to the avatar: its right edge for own messages, its left edge for
  // others.
  const int columnEnd = mine ? avatarX - kAvatarGap : avatarX + kAvatarSize + kAvatarGap;
  // For mine, x positions grow leftwards from columnEnd; place each box against that edge.
  auto place = [&](const QSize& size, int atY) {
    // With columnEnd at 300, an own box 120 px wide starts at 180, while someone else's starts at
    // 300 whatever its width.
    const int x = mine ? columnEnd - size.width() : columnEnd;
    return QRect(x, top + atY, size.width(), size.height());
  };
  // The line spans the whole column less the 3 px inset at the avatar's side. Paint aligns the
  // name inside it, to the right for own messages and to the left for others.
  g.senderLine = mine ? QRect(columnEnd - columnWidth, top + senderY, columnWidth - kSenderInset, int(g.senderHeight))
                      : QRect(columnEnd + kSenderInset, top + senderY, columnWidth - kSenderInset, int(g.senderHeight));
  if (f.hasTrace) g.trace = place(traceSize, traceY);
  if (f.content != Content::none) {
    g.content = place(contentSize, contentY);
    g.textOrigin = g.content.topLeft() + textOffset;
  }
  if (f.showsRetry) g.retry = place(retrySize, retryY);
  if (metaSize.isValid() && !metaSize.isEmpty()) g.meta = place(metaSize, metaY);
  // The holder is tested as well because a block can be wanted and still have nothing to show: an
  // own translated message with a blank source text and no error.
  if (autoBlock && m_autoTranslation) g.autoTranslation = place(autoSize, autoY);
  if (requestedBlock && m_translation) g.translation = place(requestedSize, requestedY);
  if (f.showsDeliveryStatus) {
    // The sender line serves as the anchor when the message has no content to stand beside.
    const QRect anchor = g.content.isNull() ? g.senderLine : g.content;
    const int statusY = anchor.center().y() - kDeliveryStatusHeight / 2;
    // The 4 px gap and the width are those taken off maxWidth above. The lower bound keeps the
    // indicator from rising above the row's top margin beside a low anchor.
    g.deliveryStatus = QRect(columnEnd - columnWidth - 4 - kDeliveryStatusWidth, std::max(top, statusY),
                             kDeliveryStatusWidth, kDeliveryStatusHeight);
    // A short bubble: the indicator sits just beside it, not beside the widest line of the column.
    if (!g.content.isNull()) g.deliveryStatus.moveRight(g.content.left() - 5);
  }
  if (f.showsSelectionButton) {
    const QRect anchor = g.content.isNull() ? g.senderLine : g.content;
    // The button stands on the side away from the avatar and follows the column's width, not the
    // bubble's.
    const int x = mine ? columnEnd - columnWidth - kSelectionButtonWidth : columnEnd + columnWidth;
    g.selectionButton =
        QRect(x, anchor.center().y() - kSelectionButtonWidth / 2, kSelectionButtonWidth, kSelectionButtonWidth);
  }
  // A short message still gets a row that holds the whole avatar.
  const int height = top + std::max(kAvatarSize, columnHeight) + kBottomMargin;
  m_size = QSize(width, height);
}

// Gives the part's rect from the last layout, in row coordinates; a part that the row does not
// have gives a null rect.
QRect MessageBubbleLayout::partRect(MessageBubblePart part) const {
  const Geometry& g = *m_geometry;
  switch (part) {
    case MessageBubblePart::divider: return g.divider;
    case MessageBubblePart::systemChip: return g.chip;
    case MessageBubblePart::avatar: return g.avatar;
    case MessageBubblePart::senderLine: return g.senderLine;
    case MessageBubblePart::toolTrace: return g.trace;
    case MessageBubblePart::content: return g.content;
    case MessageBubblePart::meta: return g.meta;
    case MessageBubblePart::autoTranslation: return g.autoTranslation;
    case MessageBubblePart::translation: return g.translation;
    case MessageBubblePart::deliveryStatus: return g.deliveryStatus;
    case MessageBubblePart::retryAction: return g.retry;
    case MessageBubblePart::selectionButton: return g.selectionButton;
    case MessageBubblePart::none: break;
  }
  return {};
}

// Takes a point in row coordinates and returns the first part in this list that contains it, so
// the order decides where two rects overlap. A point in a gap between parts gives none.
MessageBubblePart MessageBubbleLayout::hitTest(const QPoint& point) const {
  using Part = MessageBubblePart;
  for (Part part :
       {Part::retryAction, Part::selectionButton, Part::avatar, Part::content, Part::toolTrace, Part::autoTranslation,
        Part::translation, Part::meta, Part::senderLine, Part::deliveryStatus, Part::systemChip, Part::divider}) {
    if (partRect(part).contains(point)) return part;
  }
  return Part::none;
}

// Draws the row from the last layout without changing it. Only the top-left of rect is used; the
// sizes come from the geometry. The animation state affects colours and the angle of the sending
// ring, not any position, so a frame of the animation needs no new layout.
void MessageBubbleLayout::paint(QPainter& painter, const QRect& rect, const ChatItemAnimationState& animation) const {
  const Geometry& g = *m_geometry;
  const V4ThemeColors& colors = m_colors;
  painter.save();
  // From here on the stored rects can be used as they are. Every early return below has to restore
  // the painter, or the shift would carry over to what is drawn next.
  painter.translate(rect.topLeft());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  if (m_item.isDivider()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors.alternatePanel, 0.92));
    painter.drawRoundedRect(g.divider, 12, 12);
    painter.setPen(colors.tertiaryText);
    painter.setFont(kitFont(12));
    const QFontMetricsF metrics(painter.font());
    painter.drawText(QRectF(g.divider).adjusted(10, 0, -10, 0), Qt::AlignCenter,
                     metrics.elidedText(*m_item.dividerLabel, Qt::ElideRight, g.divider.width() - 20));
    painter.restore();
    return;
  }
  if (!m_item.message) {
    painter.restore();
    return;
  }
  if (m_facts.isSystem) {
    // The origin is (0, 0) because the painter has already been moved to the row.
    if (m_chip) m_chip->paint(painter, QPoint(0, 0), colors);
    painter.restore();
    return;
  }

  const MessageBubbleFacts& f = m_facts;
  const ChatMessage& message = *m_item.message;
  using Content = MessageBubbleFacts::Content;
  const AppColorScheme& scheme = Appearance::instance().theme().colors;
  // A part wholly outside the clip (a row that shows only in part) is skipped: shaping and stroking it costs
  // even where nothing of it is drawn. The margin holds what reaches past a part's box (glows, glyph overhang).
  const std::optional<QRectF> clip = painter.hasClipping() ? std::optional(painter.clipBoundingRect()) : std::nullopt;
  // The clip is in row coordinates, like the parts, since it was read after the translation. A
  // part that ends at y 40 reaches 48 with its margin and is skipped when the clip starts at 50.
  // Without a clip every part is drawn.
  const auto reaches = [&clip](const QRectF& part) {
    constexpr double kMargin = 8;
    return !clip || clip->intersects(part.adjusted(-kMargin, -kMargin, kMargin, kMargin));
  };

  // Avatar.
  if (reaches(g.avatar)) {
    const QRectF frame(g.avatar);
    const double radius = 0.34 * kAvatarSize;
    auto shape = [&](const QRectF& box, double r) {
      QPainterPath path;
      if (f.avatar.shape == NorviAvatarShape::circle) {
        path.addEllipse(box);
      } else {
        path.addRoundedRect(box, r, r);
      }
      return path;
    };
    painter.save();
    painter.setPen(QPen(withOpacity(colors.avatarRing, 0.94), kAvatarBorder));
    painter.setBrush(Qt::NoBrush);
    // The ring is drawn along the middle of its 1.4 px width, so an inset of 0.7 px keeps it
    // inside the frame; the radius shrinks by the same amount to stay parallel to the edge.
    const double half = kAvatarBorder / 2;
    painter.drawPath(shape(frame.adjusted(half, half, -half, -half), radius - half));
    const QRectF inner = frame.adjusted(kAvatarBorder, kAvatarBorder, -kAvatarBorder, -kAvatarBorder);
    // Cuts the picture to the shape inside the ring. The restore at the end of this block lifts
    // the clip again; without it the sender line and the bubble would be cut off.
    painter.setClipPath(shape(inner, std::max(0.0, radius - kAvatarBorder)));
    QImage image;
    const NorviAvatar::Resolution resolution = NorviAvatar::resolve(f.avatar.imageUrl, f.avatar.fallbackUrl);
    if (resolution.source) {
      image = resolution.source->kind == AvatarImageSource::Kind::asset
                  ? AvatarImageLoad::assetImage(resolution.source->assetPath)
                  : NetworkImageCache::instance().cached(resolution.source->url);
    }
    // A picture that is at hand wins. Without one, a failed resolution gets the failure mark and
    // anything else the numbered placeholder, which also covers a network picture that is not in
    // the cache yet.
    if (!image.isNull()) {
      avatar_painting::paintCover(painter, inner, image);
    } else if (resolution.failed) {
      avatar_painting::paintLoadFailure(painter, inner);
    } else {
      avatar_painting::paintPlaceholder(painter, inner, f.avatar.placeholderIndex);
    }
    painter.restore();
  }

  // Sender line.
  painter.setFont(kitFont(13));
  painter.setPen(colors.tertiaryText);
  if (reaches(g.senderLine)) {
    const QFontMetricsF metrics(painter.font());
    painter.drawText(g.senderLine, (f.mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                     metrics.elidedText(message.senderName, Qt::ElideRight, g.senderLine.width()));
  }

  if (f.hasTrace && reaches(g.trace)) {
    AgentToolTraceEntry::paint(painter, g.trace, int(message.toolTraceSnapshot->traces.size()), colors);
  }

  if (f.content != Content::none && reaches(g.content)) {
    const QRectF box(g.content);
    if (m_hostedCard) {
      // The host's card widget stands here.
    } else if (f.content == Content::attachment && m_attachment) {
      if (m_options.isHighlighted) {
        const BoxShadow glow = AppVisual::glow();
        painter.save();
        painter.setPen(QPen(glow.color, 3));
        painter.setBrush(Qt::NoBrush);
        // A 3 px pen centred 1.5 px outside the box covers the strip from 0 to 3 px around it,
        // within the 8 px margin that the clip test allows.
        painter.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 8, 8);
        painter.setPen(QPen(colors.accent, 1.6));
        painter.drawRoundedRect(box.adjusted(-0.8, -0.8, 0.8, 0.8), 8, 8);
        painter.restore();
      }
      m_attachment->paint(painter, g.content.topLeft(), colors);
    } else if (f.content == Content::forwardBundle) {
      ForwardBundleCard::paint(painter, box, message, m_options.isHighlighted, colors);
    } else if (isCard(f.content)) {
      // Question and approval cards come here when the host gave no size for them in
      // layoutMessage.
      QString detail;
      if (f.content == Content::attachment && message.attachment) {
        detail = message.attachment->fileName;
        if (!f.caption.isEmpty()) detail += QStringLiteral(" · ") + f.caption;
      }
      const QColor border = f.content == Content::attachment ? colors.accent : colors.border;
      paintPlaceholderCard(painter, box, placeholderLabel(f.content), detail, colors, border,
                           f.content == Content::attachment ? 8 : 12);
    } else {
      QColor bubble = colors.panel;
      if (f.mine) bubble = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
      if (m_options.isHighlighted) {
        const BoxShadow glow = AppVisual::glow();
        painter.save();
        painter.setPen(QPen(glow.color, 3));
        painter.setBrush(Qt::NoBrush);
        // Drawn before the bubble, as a strip up to 3 px wide around it, so the fill keeps its own
        // edge.
        painter.drawPath(bubblePath(box.adjusted(-1.5, -1.5, 1.5, 1.5), f.mine));
        painter.restore();
      }
      // Others' bubbles are in the panel role, which can equal the page: a hairline keeps their edge.
      painter.setPen(f.mine ? QPen(Qt::NoPen) : QPen(colors.hairline, 1));
      painter.setBrush(bubble);
      // A bubble with an outline is inset by half the 1 px pen so that the line stays inside its
      // rect; an own bubble has no outline and fills the rect.
      painter.drawPath(bubblePath(f.mine ? box : box.adjusted(0.5, 0.5, -0.5, -0.5), f.mine));
      painter.setPen(Qt::NoPen);
      if (m_showTyping) {
        const QPointF centre = box.center();
        for (int i = 0; i < 3; ++i) {
          QColor dot = kTypingIdle;
          if (i == animation.typingActiveIndex) {
            // The active dot brightens as the blend rises, while the one before it fades by the
            // same amount. Adding 2 modulo 3 steps back by one: with dot 0 active, dot 2 fades.
            // The third dot stays idle.
            dot = mixColors(kTypingIdle, kTypingActive, animation.typingBlend);
          } else if (i == (animation.typingActiveIndex + 2) % 3) {
            dot = mixColors(kTypingActive, kTypingIdle, animation.typingBlend);
          }
          painter.setBrush(dot);
          // The dots start at -20, -4 and 12 px from the centre and the last ends at 20, which
          // fills the 40 px reserved in layoutMessage.
          painter.drawEllipse(QRectF(centre.x() - 20 + i * 16, centre.y() - 4, 8, 8));
        }
      } else if (m_text) {
        // Without a pulse an invalid colour is passed in place of a blend.
        m_text->paint(painter, g.textOrigin,
                      m_showPulse ? mixColors(kBubblePulseFrom, kBubblePulseTo, animation.pulse) : QColor());
      }
    }
  }

  if (!g.retry.isNull() && reaches(g.retry)) {
    const QRectF icon(g.retry.left(), g.retry.center().y() - 7, 14, 14);
    painter.save();
    QPen pen(colors.warning, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counterclockwise: from 60 degrees through 300 more
    // to 360, which leaves a gap between 0 and 60 degrees for the arrow head.
    painter.drawArc(icon.adjusted(2, 2, -2, -2), 60 * 16, 300 * 16);
    // The arc's box is 10 px wide, so its radius is 5 and this is its starting point at 60
    // degrees; y is subtracted because it grows downwards on screen.
    const QPointF tip(icon.center().x() + 5 * std::cos(M_PI / 3), icon.center().y() - 5 * std::sin(M_PI / 3));
    painter.drawLine(tip, tip + QPointF(-3.2, -1.2));
    painter.drawLine(tip, tip + QPointF(0.4, 3.2));
    painter.restore();
    painter.setFont(kitFont(11));
    painter.setPen(colors.warning);
    painter.drawText(QRectF(g.retry).adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("发送失败，重试"));
  }

  if (!g.meta.isNull() && f.metaLine && reaches(g.meta)) {
    painter.setFont(kitFont(12));
    painter.setPen(colors.tertiaryText);
    const QFontMetricsF metrics(painter.font());
    painter.drawText(g.meta, (f.mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                     metrics.elidedText(*f.metaLine, Qt::ElideRight, g.meta.width()));
  }

  auto block = [&](const QRect& box, const ChatMessageTextLayout* text, bool info) {
    // Skips a block that was not placed, has no text or lies outside the clip.
    if (box.isNull() || !text || !reaches(box)) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(f.mine ? withOpacity(colors.alternatePanel, 0.88) : colors.alternatePanel);
    painter.drawRoundedRect(box, 10, 10);
    // The offsets repeat those of the measuring: the icon 10 px from the left, the text below at
    // 30 px across and 6 px down.
    const QRectF icon(box.left() + kBubbleTranslationPadding / 2, box.top() + 6 + 1, kTranslationIcon,
                      kTranslationIcon);
    paintIconGlyph(painter, icon, info ? glyphs::infoOutline() : chatActionGlyph("translate"),
                   info ? colors.warning : colors.tertiaryText);
    text->paint(painter, box.topLeft() + QPoint(kTranslationTextInset, 6));
  };
  block(g.autoTranslation, m_autoTranslation.get(), m_autoTranslationInfo);
  block(g.translation, m_translation.get(), m_translationInfo);

  if (!g.deliveryStatus.isNull() && reaches(g.deliveryStatus)) {
    const QRectF ring(g.deliveryStatus.center().x() - 6.5, g.deliveryStatus.center().y() - 6.5, 14, 14);
    QPen pen(colors.tertiaryText, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Starts at the top and turns clockwise as the pulse rises, because the angle is subtracted:
    // at 0.25 the start has moved from 90 to 0 degrees. A change from 0 to 1 is one full turn, so
    // the wrap causes no jump.
    const int start = int(-animation.pulse * 360 * 16) + 90 * 16;
    // The sweep of 270 degrees leaves a quarter open, without which the turning could not be seen.
    painter.drawArc(ring.adjusted(0.75, 0.75, -0.75, -0.75), start, 270 * 16);
  }

  if (!g.selectionButton.isNull() && reaches(g.selectionButton)) {
    const QRectF circle(g.selectionButton.center().x() - 10.5, g.selectionButton.center().y() - 10.5, 22, 22);
    if (m_options.isSelected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.accent);
      painter.drawEllipse(circle);
      QPen tick(colors.onAccent, 2);
      tick.setCapStyle(Qt::RoundCap);
      tick.setJoinStyle(Qt::RoundJoin);
      painter.setPen(tick);
      const QPointF c = circle.center();
      // The tick's three points are set from the centre: left, down to the low point, then up to
      // the right.
      painter.drawPolyline(QPolygonF{c + QPointF(-5, 0), c + QPointF(-1.5, 3.5), c + QPointF(5, -3.5)});
    } else {
      painter.setPen(QPen(colors.tertiaryText, 1.5));
      painter.setBrush(Qt::NoBrush);
      // Inset by half the 1.5 px pen, so the empty circle has the same outer size as the filled
      // one and does not jump when the selection changes.
      painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }
  }
  painter.restore();
}

}  // namespace tovan
