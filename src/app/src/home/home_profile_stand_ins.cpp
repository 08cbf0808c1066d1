/*
 * Builds placeholder profile pages and pushes profile routes. The two page builders fill a contact
 * identity and hand it with a title and a note to buildStandIn, which wraps the contact profile
 * shell in a holder widget. The push functions find the route stack from their context widget and
 * give the page to pushHomeProfilePage.
 */
#include "app/src/home/home_profile_stand_ins.h"

#include "app/src/home/agent_owner_profile_sheet.h"
#include "app/src/home/friend_profile_page.h"
#include "app/src/home/home_agent_permission_routes.h"
#include "app/src/home/home_screen_state.h"

#include <QLabel>
#include <QVBoxLayout>

#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

QWidget* standInNote(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("profileStandInNote"));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setContentsMargins(24, 32, 24, 0);
  // Font and colour are set as fixed values, so they have to be computed again at an appearance
  // change; the first call styles the label before it is shown.
  auto restyle = [label] {
    label->setFont(kitFont(14));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(styleSheetColor(V4ThemeColors::of(label).tertiaryText)));
  };
  restyle();
  followAppearance(label, restyle);
  return label;
}

// Puts the shell into a holder that carries the object name. entries may be null; otherwise it
// becomes the first section, above the note.
QWidget* buildStandIn(const QString& key, ContactProfileIdentity identity, const std::optional<QString>& title,
                 const QString& body, QWidget* entries = nullptr) {
  ContactProfileShellConfig config;
  config.identity = std::move(identity);
  config.title = title;
  config.fixedHeader = true;
  config.sections = {standInNote(body)};
  if (entries) config.sections.prepend(entries);
  // The holder exists before the shell because the back action in the config needs its address to
  // close the whole surface.
  auto* holder = new QWidget;
  config.onBack = [holder] {
    closeChatProfileSurface(holder);
  };
  auto* shell = new ContactProfileShell(std::move(config), holder);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(shell);
  holder->setObjectName(key);
  return holder;
}

ContactProfileIdentity standInAgentIdentity(const AgentConfig& agent) {
  ContactProfileIdentity identity;
  identity.displayName = agent.contactName();
  identity.account = agent.source;
  identity.avatarIndex = 5;
  identity.avatarUrl = agent.avatarUrl.trimmed();
  // The fallback picture is chosen by the agent's source, for an agent whose own avatar address is
  // blank, for instance.
  identity.fallbackAvatarUrl = defaultAgentAvatarUrlForSource(agent.source);
  identity.avatarShape = NorviAvatarShape::circle;
  return identity;
}

}  // namespace

namespace home_profile_stand_ins {

QWidget* agentFriendProfilePage(const AgentConfig& agent, QPointer<HomeScreenState> host) {
  // Without a home there is no section with entries, and the page shows just the identity and the
  // note.
  return buildStandIn(QStringLiteral("agentFriendProfilePageStandIn"), standInAgentIdentity(agent), QStringLiteral("智能体资料"),
                 QStringLiteral("好友的智能体资料页即将在这里显示。"),
                 host ? home_agent_permission_routes::agentFriendSection(host, agent) : nullptr);
}

QWidget* agentGroupContextProfilePage(const QString& name, const QString& source, const QString& avatarUrl,
                                      const QString& groupTitle) {
  // The identity is filled from the arguments, as a group context supplies no AgentConfig here.
  ContactProfileIdentity identity;
  identity.displayName = name;
  identity.account = source;
  identity.avatarIndex = 5;
  identity.avatarUrl = avatarUrl;
  identity.fallbackAvatarUrl = defaultAgentAvatarUrlForSource(source);
  identity.avatarShape = NorviAvatarShape::circle;
  return buildStandIn(QStringLiteral("agentGroupContextProfilePageStandIn"), identity, QStringLiteral("Agent 资料"),
                 QStringLiteral("「%1」中的智能体资料页即将在这里显示。").arg(groupTitle));
}


}  // namespace home_profile_stand_ins

// Takes ownership of the page in both branches; a null context counts as having no route stack.
void pushHomeProfilePage(QWidget* context, QWidget* page) {
  if (Navigator* navigator = context ? nearestNavigator(context) : nullptr) {
    navigator->pushPage(page);
  } else {
    delete page;
  }
}

void showFriendProfile(QWidget* context, const Friend& contact, QPointer<HomeScreenState> host) {
  if (!host) return;
  pushHomeProfilePage(context, buildFriendProfilePage(host, contact, true));
}

void pushAgentProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host) {
  if (!host) return;
  pushHomeProfilePage(context, buildAgentOwnerProfileSheet(host, agent, true));
}

// An empty host is accepted here: the page is still pushed, without its entries. The two routes
// above return instead.
void showAgentFriendProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host) {
  pushHomeProfilePage(context, home_profile_stand_ins::agentFriendProfilePage(agent, host));
}

}  // namespace tovan
