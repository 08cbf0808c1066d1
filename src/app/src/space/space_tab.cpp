/*
 * Draws the space tab's setup button and puts the tab together from a header and the public agent
 * list. The button paints itself from the current theme and reports clicks to the callback given
 * by the tab's creator. Taps on an agent go from the list through a callback to the home's profile
 * action, with weak pointers in case the tab or home has gone.
 */
#include "app/src/space/space_tab.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/src/home/home_public_agent_chat_actions.h"
#include "app/src/home/home_screen_state.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_content.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

SpaceAgentSetupButton::SpaceAgentSetupButton(std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("spaceAgentSetupButton"));
  setFixedSize(40, 40);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(QStringLiteral("设置智能体接入"));
  setAccessibleName(QStringLiteral("设置智能体接入"));
  // The clicked signal covers mouse and keyboard alike; an empty callback makes the button do
  // nothing.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  followAppearance(this, [this] { update(); });
}

void SpaceAgentSetupButton::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // In the 40 by 40 widget the tile spans 1 to 39 across and 1 to 38 down. Moved by 1.5, the
  // shadow ends at 39.5 and is not cut off.
  const QRectF tile = QRectF(rect()).adjusted(1, 1, -1, -2);
  // A soft shadow one pixel below the tile.
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(colors.shadow, 0.08));
  painter.drawRoundedRect(tile.translated(0, 1.5), 12, 12);
  QColor fill = colors.glass;
  // Pressed is tested first, because a pressed button is usually under the mouse too and would
  // otherwise get the weaker hover tint.
  if (isDown())
    fill = alphaBlend(withOpacity(colors.primaryText, 0.08), fill);
  else if (underMouse())
    fill = alphaBlend(withOpacity(colors.primaryText, 0.04), fill);
  painter.setBrush(fill);
  painter.setPen(QPen(hasFocus() ? colors.accent : colors.border, hasFocus() ? 1.5 : 1));
  painter.drawRoundedRect(tile, 12, 12);
  // The tile's centre is (20, 19.5), so the 22 px badge starts at (9, 8.5).
  ConversationBadgeIcon::paint(painter, QRectF(tile.center().x() - 11, tile.center().y() - 11, 22, 22),
                               avatar_assets::kAgentBadge);
}

// The home must not be null, as its view model is fetched right here; the weak pointers serve the
// later taps.
SpaceTab::SpaceTab(HomeScreenState* home, std::function<void()> openAgentSetup, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("homeSpaceTab"));
  auto* header = new V4Header(QStringLiteral("空间"));
  header->setLevel(V4HeaderLevel::primary);
  m_setup = new SpaceAgentSetupButton(std::move(openAgentSetup));
  header->setTrailing(m_setup);
  const QPointer<HomeScreenState> state(home);
  const QPointer<SpaceTab> self(this);
  m_content = new AgentPublicSpaceContent(home->agentPublicSpaceViewModel(), [state, self](QString agentId) {
    if (self) home_public_agent_chat_actions::openPublicAgentProfile(self, state, agentId);
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Adding the header and content to the installed layout makes the tab their parent, which is why
  // they are created without one.
  layout->addWidget(header);
  layout->addWidget(m_content, 1);
}

}  // namespace tovan
