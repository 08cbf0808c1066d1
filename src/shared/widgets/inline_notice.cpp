/*
 * Paints a notice of a leading picture beside a title and a message, without child widgets.
 * heightForWidth() and paintEvent() work out the same geometry separately from the shared padding,
 * leading size, gap and text helpers, so a change to one must be made in the other or the text no
 * longer fits the height given by the layout.
 */
#include "shared/widgets/inline_notice.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/theme/appearance.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"
#include "shared/widgets/wrapped_text.h"

namespace tovan {
namespace {
constexpr int kNoticeGap = 10;

// Built anew at each use, so measuring and painting both pick up the current font and text scale.
WrappedText noticeTitle(const QString& title) { return WrappedText(title, kitFont(13), 1.45, 1); }
WrappedText noticeMessage(const QString& message) { return WrappedText(message, kitFont(13), 1.45, 3); }
}  // namespace

InlineNotice::InlineNotice(std::optional<IconGlyph> icon, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_title(title), m_message(message) {
  setObjectName(QStringLiteral("inlineNotice"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The default reaction also calls updateGeometry(), which is needed because a new text scale
  // changes the height.
  followAppearance(this);
}

QMargins InlineNotice::padding() const { return m_icon ? QMargins(12, 12, 12, 12) : QMargins(18, 16, 18, 16); }

double InlineNotice::leadingSize() const { return m_icon ? 24 : 22; }

int InlineNotice::heightForWidth(int width) const {
  const QMargins pad = padding();
  // With an icon, a width of 360 leaves 360 - 12 - 12 - 24 - 10 = 302 for the text; without one it
  // leaves 292.
  const double textWidth = width - pad.left() - pad.right() - leadingSize() - kNoticeGap;
  const double column =
      noticeTitle(m_title).measure(textWidth).height() + 3 + noticeMessage(m_message).measure(textWidth).height();
  // The taller of picture and text column decides, so a short text never cuts the picture.
  // Rounding up keeps a fractional text height from losing its last pixel row.
  return static_cast<int>(std::ceil(pad.top() + std::max(leadingSize(), column) + pad.bottom()));
}

QSize InlineNotice::sizeHint() const { return {360, heightForWidth(360)}; }

void InlineNotice::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (m_icon) {
    const bool dark = Appearance::instance().theme().isDark();
    QPainterPath box;
    // The half-pixel inset centres the 1 px pen inside the widget, so the border is neither
    // clipped at the edge nor smeared over two rows.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(box, dark ? colors.alternatePanel : withOpacity(colors.panel, 0.72));
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(box);
  }
  const QMargins pad = padding();
  const QRectF leading(pad.left(), pad.top(), leadingSize(), leadingSize());
  if (m_icon) {
    paintIconGlyph(painter, leading, *m_icon, Appearance::instance().theme().colors.primary);
  } else {
    ConversationBadgeIcon::paint(painter, leading, avatar_assets::kAgentBadge);
  }
  const double left = leading.right() + kNoticeGap;
  // Gives the same text width as heightForWidth(): at 360 with an icon, left is 46 and 360 - 12 -
  // 46 is 302.
  const double textWidth = width() - pad.right() - left;
  const WrappedText title = noticeTitle(m_title);
  const double titleHeight = title.measure(textWidth).height();
  painter.setPen(colors.primaryText);
  title.paint(painter, QRectF(left, pad.top(), textWidth, titleHeight), Qt::AlignLeft);
  painter.setPen(colors.secondaryText);
  // The rectangle gets the full widget height and so reaches past the bottom edge; it does not
  // limit the message to the space left.
  noticeMessage(m_message).paint(painter, QRectF(left, pad.top() + titleHeight + 3, textWidth, height()),
                                 Qt::AlignLeft);
}

}  // namespace tovan
