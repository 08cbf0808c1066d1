/*
 * Paints the chat page's empty state and question banner, and builds its settings menu. Both
 * painted widgets measure their text once for their size and again in paintEvent, with the same
 * fonts, line heights and gaps, so these numbers must change in both places or the text no longer
 * fits. For the menu, chatSettingsMenuItems picks entries by conversation kind and state, and
 * ChatSettingsMenu turns a chosen index back into the entry's callback.
 */
#include "features/chat/presentation/page/chat_accessory_views.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "shared/utils/avatar_sources.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"
#include "shared/widgets/wrapped_text.h"

#include "core/theme/appearance.h"

namespace tovan {

namespace {
constexpr int kEmptyMaxWidth = 280;
constexpr int kBannerPaddingH = 12;
constexpr int kBannerPaddingV = 9;
constexpr int kHelpIcon = 16;
constexpr int kHelpGap = 7;
}  // namespace

// The title exists only as painted pixels, so the accessible name makes it readable for assistive
// tools. It is taken from the member because the parameter has already been moved from.
ChatEmptyState::ChatEmptyState(IconGlyph icon, QString title, QString message, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_title(std::move(title)), m_message(std::move(message)) {
  setAccessibleName(m_title);
  followAppearance(this);
}

QString ChatEmptyState::messageFor(ConversationKind kind) {
  switch (kind) {
    case ConversationKind::group: return QStringLiteral("发一条消息，开始群聊。");
    case ConversationKind::agentPrivate: return QStringLiteral("发一条消息，继续和智能体协作。");
    case ConversationKind::friend_: break;
  }
  return QStringLiteral("发一条消息，开始和对方聊天。");
}

// The parent owns the new widget; with a null parent the caller has to delete it.
ChatEmptyState* ChatEmptyState::forConversation(ConversationKind kind, QWidget* parent) {
  return new ChatEmptyState(glyphs::chatBubble(), QStringLiteral("暂无聊天记录"), messageFor(kind), parent);
}

// Adds the 42 px icon, a 12 px gap, the title, an 8 px gap and the message. A title 24 px high and
// a message 20 px high give 106. The sum is rounded up so that a fraction of a pixel cuts nothing
// off.
QSize ChatEmptyState::sizeHint() const {
  const int width = kEmptyMaxWidth;
  const WrappedText title(m_title, kitFont(18), 1.3);
  const WrappedText message(m_message, kitFont(14), 1.4);
  const double height = 42 + 12 + title.measure(width).height() + 8 + message.measure(width).height();
  return QSize(width, int(std::ceil(height)));
}

void ChatEmptyState::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // A 400 px wide widget gets a 280 px column starting at x 60; a 200 px wide one gives the column
  // its full width from x 0.
  const double width = std::min<double>(kEmptyMaxWidth, this->width());
  const double left = (this->width() - width) / 2;
  const WrappedText title(m_title, kitFont(18), 1.3);
  const WrappedText message(m_message, kitFont(14), 1.4);
  const double height = 42 + 12 + title.measure(width).height() + 8 + message.measure(width).height();
  // In a widget too short for the block, the offset stops at 0, so the icon and title stay visible
  // and the overflow is at the bottom.
  double y = std::max(0.0, (this->height() - height) / 2);
  paintIconGlyph(painter, QRectF(left + (width - 42) / 2, y, 42, 42), m_icon,
                 Appearance::instance().theme().colors.primary);
  y += 42 + 12;
  painter.setPen(colors.primaryText);
  const QSizeF titleSize = title.measure(width);
  title.paint(painter, QRectF(left, y, width, titleSize.height()), Qt::AlignHCenter);
  y += titleSize.height() + 8;
  painter.setPen(colors.secondaryText);
  message.paint(painter, QRectF(left, y, width, message.measure(width).height()), Qt::AlignHCenter);
}

// Each entry's value is its position in m_menuItems, so the two lists must keep the same order.
// The callbacks stay in m_menuItems and are looked up only when an entry is chosen.
ChatSettingsMenu::ChatSettingsMenu(QList<ChatSettingsMenuItem> items, const QString& tooltip, const QString& key,
                                   QWidget* parent)
    : V4AnchoredMenu<int>(glyphs::moreHoriz(), tooltip, parent), m_menuItems(std::move(items)) {
  if (!key.isEmpty()) setButtonKey(key);
  setMenuWidth(176);
  QList<V4AnchoredMenuItem<int>> entries;
  for (int i = 0; i < m_menuItems.size(); ++i) entries.append({i, m_menuItems[i].label, m_menuItems[i].icon, false});
  setItems(entries);
  setMenuEnabled(!m_menuItems.isEmpty());
  setOnSelected([this](const int& index) {
    if (index < 0 || index >= m_menuItems.size()) return;
    // The callback is copied first, so it stays valid even if running it destroys this menu. An
    // entry with an empty callback does nothing.
    if (const auto onTap = m_menuItems[index].onTap) onTap();
  });
}

// An empty result is meaningful: ChatSettingsMenu disables its button for it. The profile entry,
// where there is one, comes before the clearing entry.
QList<ChatSettingsMenuItem> chatSettingsMenuItems(const Conversation& conversation, bool friendFound, bool agentFound,
                                                  const ChatSettingsActions& actions) {
  // A missing reason equals neither code below, so such a group gets both entries. Only groups
  // look at the reason.
  const QString reason = conversation.unavailableReason.value_or(QString());
  const ChatSettingsMenuItem clear{QStringLiteral("清空聊天记录"), glyphs::deleteOutline(), actions.clearHistory};
  QList<ChatSettingsMenuItem> items;
  switch (conversation.kind) {
    case ConversationKind::group:
      if (reason == QLatin1String("OWNER_READ_ONLY")) return {};
      if (reason != QLatin1String("GROUP_DISBANDED")) {
        items.append({QStringLiteral("群聊资料"), glyphs::group(), actions.openGroupProfile});
      }
      items.append(clear);
      break;
    case ConversationKind::friend_:
      // An unknown friend loses the whole menu, whereas an unknown agent below still keeps the
      // clearing entry.
      if (!friendFound) return {};
      items.append({QStringLiteral("好友资料"), glyphs::person(), actions.showFriendProfile});
      items.append(clear);
      break;
    case ConversationKind::agentPrivate:
      if (agentFound) {
        items.append({QStringLiteral("智能体资料"), glyphs::smartToy(), actions.openAgentProfile});
      }
      items.append(clear);
      break;
  }
  return items;
}

GuidedAnswerComposerBanner::GuidedAnswerComposerBanner(QString question, QWidget* parent)
    : QWidget(parent), m_question(std::move(question)) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Layouts consult heightForWidth only when the size policy carries this flag; without it a
  // question that wraps to two lines would not get its extra height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(shownText());
  followAppearance(this);
}

// Measuring, painting and the accessible name all use this text, so they cannot drift apart. A
// question of blanks only counts as empty.
QString GuidedAnswerComposerBanner::shownText() const {
  const QString question = m_question.trimmed();
  return QStringLiteral("回答智能体问题：") + (question.isEmpty() ? QStringLiteral("Please add an answer") : question);
}

// At 360 px wide the text has 360 - 24 - 16 - 7 = 313 px. Text 34 px high then gives 34 + 18 = 52,
// while text lower than the icon still gets 16 + 18 = 34.
int GuidedAnswerComposerBanner::heightForWidth(int width) const {
  const WrappedText text(shownText(), kitFont(13), 1.3, 2);
  const double room = std::max(0, width - 2 * kBannerPaddingH - kHelpIcon - kHelpGap);
  return int(std::ceil(std::max<double>(kHelpIcon, text.measure(room).height()) + 2 * kBannerPaddingV));
}

QSize GuidedAnswerComposerBanner::sizeHint() const {
  // A widget without a width yet is measured at 360 px, since a width of 0 would leave the text no
  // room.
  const int width = this->width() > 0 ? this->width() : 360;
  return QSize(width, heightForWidth(width));
}

void GuidedAnswerComposerBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.panel);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  const WrappedText text(shownText(), kitFont(13), 1.3, 2);
  const double left = kBannerPaddingH + kHelpIcon + kHelpGap;
  // Must equal the room used in heightForWidth, or the lines would break differently from the
  // measured ones: 360 - 35 - 12 is again 313.
  const double room = std::max(0.0, width() - left - kBannerPaddingH);
  const QSizeF size = text.measure(room);
  const double top = (height() - size.height()) / 2;
  // The help icon: a ring with a question mark, centred on the first line.
  const QRectF icon(kBannerPaddingH, top + (text.lineHeight() - kHelpIcon) / 2, kHelpIcon, kHelpIcon);
  const QColor blue = colors.accent;
  painter.setPen(QPen(blue, 1.5));
  painter.setBrush(Qt::NoBrush);
  // The 1 px inset keeps the 1.5 px stroke, half of which lies outside the outline, within the
  // icon's square.
  painter.drawEllipse(icon.adjusted(1, 1, -1, -1));
  QFont mark = kitFont(11, QFont::Bold);
  mark.setPixelSize(11);
  painter.setFont(mark);
  painter.drawText(icon, Qt::AlignCenter, QStringLiteral("?"));
  painter.setPen(colors.primaryText);
  text.paint(painter, QRectF(left, top, room, size.height()), Qt::AlignLeft);
}

}  // namespace tovan
