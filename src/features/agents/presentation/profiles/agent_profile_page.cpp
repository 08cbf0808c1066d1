/*
 * Builds an agent's profile out of a configuration: an optional primary action, the information
 * rows and an optional delete button, all placed in a contact profile shell. The constructor,
 * setConfig() and appearance changes lead to rebuild(), which makes a new shell from the stored
 * configuration and swaps it for the old one. Presses go out through the configuration's
 * callbacks, so the page changes no data itself. A separate coroutine opens further pages on a
 * navigator's route stack.
 */
#include "features/agents/presentation/profiles/agent_profile_page.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/agents/presentation/widgets/agent_permission_controls.h"
#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const IconGlyph kAgentProfileSourceGlyph{QStringLiteral("assets/images/icons/hub.svg")};
const IconGlyph kAgentProfileStatusGlyph{QStringLiteral("assets/images/chat_actions/circle.svg")};
const IconGlyph kAgentProfileDescriptionGlyph{QStringLiteral("assets/images/icons/notes.svg")};
const IconGlyph kAgentProfilePermissionGlyph{QStringLiteral("assets/images/icons/rule.svg")};
const IconGlyph kAgentProfileChatGlyph{QStringLiteral("assets/images/chat_actions/forum.svg")};
const IconGlyph kAgentProfileAddGlyph{QStringLiteral("assets/images/icons/person_add.svg")};
const IconGlyph kAgentProfileRemoveGlyph{QStringLiteral("assets/images/icons/person_remove.svg")};
const IconGlyph kAgentProfileWaitingGlyph{QStringLiteral("assets/images/icons/schedule.svg")};

// Wraps a widget in a holder that adds outer margins. The layout makes the holder the child's
// parent, so the caller then owns just the holder, which has no parent yet.
QWidget* agentProfileMargins(QWidget* child, int left, int top, int right, int bottom) {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  layout->addWidget(child);
  return holder;
}

}  // namespace

QWidget* agentProfileFilledActionButton(const IconGlyph& icon, const QString& label, std::function<void()> onPressed,
                                        int bottomSpacing, QWidget* parent) {
  auto* button = new AgentFilledActionButton(icon, label, label);
  button->setObjectName(QStringLiteral("agent-profile-primary-action"));
  button->setMinimumHeight(48);
  // An empty std::function converts to false, so a missing callback gives a disabled button and no
  // connection below.
  button->setEnabled(static_cast<bool>(onPressed));
  // The lambda holds its own copy of the callback, and naming the button as context ends the
  // connection when the button is destroyed.
  if (onPressed) QObject::connect(button, &QAbstractButton::clicked, button, [onPressed] { onPressed(); });
  QWidget* spacing = agentProfileMargins(button, 24, 16, 24, bottomSpacing);
  spacing->setObjectName(QStringLiteral("agent-profile-primary-action-spacing"));
  // Without a parent the caller must place the returned widget in a layout or delete it.
  if (parent) spacing->setParent(parent);
  return spacing;
}

AgentProfilePage::AgentProfilePage(AgentProfilePageConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)) {
  setObjectName(QStringLiteral("agentProfilePage"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  rebuild();
  // The status and permission colours are taken when the rows are built.
  followAppearance(this, [this] { rebuild(); });
}

void AgentProfilePage::setConfig(AgentProfilePageConfig config) {
  m_config = std::move(config);
  // The whole content is built again even for a small change, so pointers to widgets inside the
  // old shell must not be kept across this call.
  rebuild();
}

QString AgentProfilePage::primaryActionLabel(AgentProfileAction action, bool submitting) {
  switch (action) {
    case AgentProfileAction::openChat:
      return submitting ? QStringLiteral("打开中...") : QStringLiteral("发起 Agent 私聊");
    case AgentProfileAction::openOwnerDetail:
      return submitting ? QStringLiteral("打开中...") : QStringLiteral("发起智能体私聊");
    case AgentProfileAction::requestAccess:
    case AgentProfileAction::requestAgain:
      return submitting ? QStringLiteral("添加中...") : QStringLiteral("添加智能体为好友");
    // The waiting state has no button, so it leaves the switch and gets the empty string below.
    case AgentProfileAction::waitingApproval: break;
  }
  return QString();
}

QWidget* AgentProfilePage::buildPrimaryAction() {
  const AgentProfileAction action = m_config.action;
  // Waiting is drawn as an information row instead of a button: it takes no focus and has no press
  // callback. Its holder shares the object name of the button's holder, so a lookup by that name
  // finds either form.
  if (action == AgentProfileAction::waitingApproval) {
    auto* row = new ProfileDetailInfoRow(kAgentProfileWaitingGlyph, QStringLiteral("等待同意"), QString());
    row->setObjectName(QStringLiteral("agentProfileWaitingAction"));
    row->setFocusPolicy(Qt::NoFocus);
    QWidget* holder = agentProfileMargins(new V4ContinuousPanel(row, 8), 24, 4, 24, 0);
    holder->setObjectName(QStringLiteral("agent-profile-primary-action-spacing"));
    return holder;
  }
  const bool chat = action == AgentProfileAction::openChat || action == AgentProfileAction::openOwnerDetail;
  const bool submitting = m_config.submitting;
  // While submitting the callback is left empty, which disables the button and stops a second
  // press; the label changes to the progress text at the same time.
  std::function<void()> press = submitting ? std::function<void()>() : m_config.onPrimaryAction;
  return agentProfileFilledActionButton(chat ? kAgentProfileChatGlyph : kAgentProfileAddGlyph,
                                        primaryActionLabel(action, submitting), std::move(press), 12);
}

QWidget* AgentProfilePage::buildRows() {
  const AgentProfilePageData& data = m_config.data;
  // Colours are read once per build and handed to the rows as fixed values, so a theme change
  // needs new rows.
  const V4ThemeColors colors = V4ThemeColors::of(this);
  auto* column = new QWidget;
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  auto* source = new ProfileDetailInfoRow(kAgentProfileSourceGlyph, QStringLiteral("来源"), data.sourceLabel);
  source->setObjectName(QStringLiteral("agentProfileSourceRow"));
  auto* status = new ProfileDetailInfoRow(kAgentProfileStatusGlyph, QStringLiteral("状态"), data.statusLabel,
                                          data.online ? colors.success : colors.tertiaryText);
  status->setObjectName(QStringLiteral("agentProfileStatusRow"));
  auto* description = new ProfileDetailInfoRow(kAgentProfileDescriptionGlyph, QStringLiteral("Agent简介"),
                                               data.descriptionSummary, std::nullopt, m_config.onOpenDescription);
  description->setObjectName(QStringLiteral("agentProfileDescriptionRow"));
  // Only a permission summary that reads as not configured gets the danger colour; otherwise no
  // colour is passed and the row uses its own.
  const bool unconfigured = isUnconfiguredPermissionSummary(data.permissionSummary);
  auto* permission = new ProfileDetailInfoRow(
      kAgentProfilePermissionGlyph, data.permissionTitle, data.permissionSummary,
      unconfigured ? std::optional<QColor>(colors.danger) : std::nullopt, m_config.onOpenPermission);
  permission->setObjectName(QStringLiteral("agentProfilePermissionRow"));
  // The order of this list is the order on screen.
  const QList<ProfileDetailInfoRow*> all{source, status, description, permission};
  for (int i = 0; i < all.size(); ++i) {
    // A divider goes before each row but the first, so the four rows get three dividers.
    if (i > 0) rows->addWidget(new V4Divider(72, column));
    // A row without a callback is taken out of the tab order, so keyboard users do not stop on
    // something they cannot activate.
    if (!all[i]->isTappable()) all[i]->setFocusPolicy(Qt::NoFocus);
    rows->addWidget(all[i]);
  }
  return agentProfileMargins(new V4ContinuousPanel(column, 8), 24, 0, 24, 0);
}

QWidget* AgentProfilePage::buildDeleteButton() {
  auto* button = new QPushButton(QStringLiteral("删除智能体好友"));
  button->setObjectName(QStringLiteral("agentProfileDeleteButton"));
  button->setMinimumHeight(44);
  button->setCursor(Qt::PointingHandCursor);
  button->setEnabled(!m_config.submitting);
  // Copied so the click handler does not depend on m_config, which setConfig() can replace. The
  // handler calls it unchecked, so this method must run only with onDelete set, as rebuild()
  // ensures.
  const std::function<void()> onDelete = m_config.onDelete;
  connect(button, &QPushButton::clicked, button, [onDelete] { onDelete(); });
  // Icon, font and style sheet are worked out together here so that one call can refresh them all
  // when the appearance changes.
  const auto restyle = [button] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 36 by 36 pixels, while the glyph is still drawn into an 18 by 18 rectangle.
    QPixmap icon(QSize(18, 18) * button->devicePixelRatioF());
    icon.setDevicePixelRatio(button->devicePixelRatioF());
    // A new pixmap has undefined content, so it must be cleared before the glyph is painted on it.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(0, 0, 18, 18), kAgentProfileRemoveGlyph,
                   button->isEnabled() ? colors.danger : withOpacity(colors.danger, 0.4));
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(18, 18));
    button->setFont(kitFont(15, QFont::DemiBold));
    // The four colours are the full danger colour for text and focus border, then weaker ones for
    // the normal border (0.6), hover background (0.08) and disabled look (0.4). The disabled value
    // matches the icon's.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                                         " border-radius: 22px; padding: 8px 16px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:focus { border: 2px solid %1; }"
                                         "QPushButton:disabled { color: %4; border-color: %4; }")
                              .arg(styleSheetColor(colors.danger), styleSheetColor(withOpacity(colors.danger, 0.6)),
                                   styleSheetColor(withOpacity(colors.danger, 0.08)),
                                   styleSheetColor(withOpacity(colors.danger, 0.4))));
  };
  restyle();
  followAppearance(button, restyle);
  return agentProfileMargins(button, 24, 24, 24, 24);
}

void AgentProfilePage::rebuild() {
  const AgentProfilePageData& data = m_config.data;
  ContactProfileShellConfig shell;
  shell.identity.displayName = data.name;
  shell.identity.nickname = data.nickname;
  shell.identity.showNickname = true;
  shell.identity.account = data.ownerLabel;
  shell.identity.avatarIndex = 5;
  shell.identity.avatarUrl = data.avatarUrl;
  shell.identity.fallbackAvatarUrl = data.fallbackAvatarUrl;
  shell.identity.avatarShape = NorviAvatarShape::circle;
  shell.title = QStringLiteral("Agent 资料");
  shell.fixedHeader = true;
  shell.showBackButton = m_config.showBackButton;
  const std::function<void()> onBack = m_config.onBack;
  // The shell may call this later, so it holds a guarded pointer to the page and a copy of onBack.
  // Closing the surface is the fallback and is skipped once the page is gone.
  shell.onBack = [self = QPointer<AgentProfilePage>(this), onBack] {
    if (onBack) {
      onBack();
    } else if (self) {
      closeChatProfileSurface(self);
    }
  };
  if (m_config.showPrimaryAction) {
    QWidget* primary = buildPrimaryAction();
    // The gap adds to the action's own bottom spacing: 12 + 6 = 18 under a button, 0 + 6 = 6 under
    // the waiting notice.
    auto* gap = new QWidget;
    gap->setFixedHeight(6);
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(primary);
    column->addWidget(gap);
    shell.sections.append(block);
  }
  shell.sections.append(buildRows());
  // The delete button depends on its callback alone, not on the action or on showPrimaryAction.
  if (m_config.onDelete) shell.sections.append(buildDeleteButton());
  // Keep the focused control's place across a rebuild: the new content replaces the old in one step.
  auto* next = new ContactProfileShell(std::move(shell), this);
  if (m_shell) {
    m_layout->replaceWidget(m_shell, next);
    // Deletion waits for the event loop because a rebuild can be set off by a click inside the old
    // shell, whose widgets are then still handling the event.
    m_shell->deleteLater();
  } else {
    m_layout->addWidget(next);
  }
  m_shell = next;
}

QCoro::Task<void> pushFromAgentProfile(QPointer<QWidget> profile, QPointer<QWidget> routeHost, QWidget* page) {
  // A route host that was set but has since been destroyed reads as null, so the profile takes
  // over as the starting point for the lookup.
  QWidget* host = routeHost ? routeHost.data() : profile.data();
  Navigator* navigator = host ? nearestNavigator(host) : nullptr;
  if (!navigator) {
    // This function takes over the page, so it must delete it when there is no navigator to
    // receive it.
    delete page;
    co_return;
  }
  // The navigator was looked up above, before this closes the profile, because the profile itself
  // may be the widget the lookup starts from.
  if (profile && chatProfileDialogOf(profile)) closeChatProfileSurface(profile);
  co_await navigator->push(page);
}

}  // namespace tovan

namespace tovan {

bool isUnconfiguredPermissionSummary(const QString& summary) {
  // Surrounding white space is ignored but the rest must match exactly; an empty summary does not
  // count as not configured.
  return summary.trimmed() == AgentProfilePage::kNotConfigured;
}

}  // namespace tovan
