/*
 * Builds a whole profile view from a plain config and makes it anew at each change instead of
 * updating widgets in place. The constructor, setConfig() and a change of appearance all end in
 * rebuild(), which turns m_config into a shell with sections and a bottom action and swaps it for
 * the previous one. The free helpers make the buttons and the waiting notice that go into it, and
 * the buttons restyle themselves when the appearance changes. The mapping from status text to
 * action needs no widget, so a caller can choose the action before a page exists.
 */
#include "features/agents/presentation/pages/agent_profile_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const IconGlyph kProfileForumGlyph{QStringLiteral("assets/images/chat_actions/forum.svg")};
const IconGlyph kProfileCircleGlyph{QStringLiteral("assets/images/chat_actions/circle.svg")};
const IconGlyph kProfileClockGlyph{QStringLiteral("assets/images/icons/history.svg")};
const IconGlyph kProfileNotesGlyph{QStringLiteral("assets/images/icons/notes.svg")};
const IconGlyph kProfileRuleGlyph{QStringLiteral("assets/images/icons/rule.svg")};
const IconGlyph kPersonRemoveGlyph{QStringLiteral("assets/images/icons/person_remove.svg")};

// Draws the glyph in one colour at the screen's pixel density. The pixmap is sized in device
// pixels while the painter works in logical ones: size 20 at ratio 1.5 gives a 30 by 30 pixmap,
// still painted as 0 to 20. The ratio must be set before the painter starts, and the transparent
// fill is needed because a new pixmap has undefined content.
QIcon tintedGlyph(const IconGlyph& glyph, const QColor& color, int size, double ratio) {
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paintIconGlyph(painter, QRectF(0, 0, size, size), glyph, color);
  return QIcon(pixmap);
}

// "等待同意": a rounded panel with one row that does nothing.
QWidget* waitingNotice() {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("agentProfileWaitingApproval"));
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(24, 4, 24, 0);
  outer->addWidget(new V4ContinuousPanel(new ProfileDetailInfoRow(kProfileClockGlyph, QStringLiteral("等待同意"), QString()), 8));
  return holder;
}

// Returns a holder without a parent, so the caller must put it into a layout or give it one. The
// enabled state is fixed here; rebuild() makes a new button when it changes.
QWidget* outlinedDangerButton(const IconGlyph& icon, const QString& label, bool enabled, std::function<void()> onPressed,
                              const QString& key) {
  auto* holder = new QWidget;
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(24, 16, 24, 24);
  auto* button = new QPushButton(label, holder);
  button->setObjectName(key);
  button->setMinimumHeight(44);
  button->setEnabled(enabled);
  button->setCursor(Qt::PointingHandCursor);
  // The connection owns the callback and ends with the button, so the callback's captures live at
  // least as long as the button can be pressed.
  QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] {
    if (onPressed) onPressed();
  });
  // Takes the button pointer and the icon by value, because it runs again on appearance changes,
  // long after this function has returned. The tone is worked out anew each time and colours the
  // icon, the text and the border alike.
  const auto restyle = [button, icon] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    const QColor tone = button->isEnabled() ? colors.danger : colors.tertiaryText;
    button->setIcon(tintedGlyph(icon, tone, 20, button->devicePixelRatioF()));
    button->setIconSize(QSize(20, 20));
    button->setFont(kitFont(15));
    // The radius is half the minimum height of 44, which gives fully round ends; change the two
    // together.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                         " border-radius: 22px; padding: 8px 16px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(styleSheetColor(tone), styleSheetColor(withOpacity(colors.danger, 0.08))));
  };
  restyle();
  followAppearance(button, restyle);
  outer->addWidget(button);
  return holder;
}

}  // namespace

namespace agent_profile_action {

// No text leads to requestAgain, so a caller that wants it has to set it itself. For example "
// Accepted " is trimmed and lowered to "accepted" and gives openChat, while an empty status gives
// requestAccess.
AgentProfileAction fromRelationshipStatus(const QString& status) {
  const QString normalized = status.trimmed().toLower();
  if (normalized == QLatin1String("accepted")) return AgentProfileAction::openChat;
  if (normalized == QLatin1String("owner")) return AgentProfileAction::openOwnerDetail;
  if (normalized == QLatin1String("pending")) return AgentProfileAction::waitingApproval;
  return AgentProfileAction::requestAccess;
}

// There is no default case, so a compiler that checks enum switches can point out a value added
// later. The empty string at the end is for a number outside the enum.
QString toString(AgentProfileAction action) {
  switch (action) {
    case AgentProfileAction::openChat:
      return QStringLiteral("AgentProfileAction.openChat");
    case AgentProfileAction::openOwnerDetail:
      return QStringLiteral("AgentProfileAction.openOwnerDetail");
    case AgentProfileAction::waitingApproval:
      return QStringLiteral("AgentProfileAction.waitingApproval");
    case AgentProfileAction::requestAccess:
      return QStringLiteral("AgentProfileAction.requestAccess");
    case AgentProfileAction::requestAgain:
      return QStringLiteral("AgentProfileAction.requestAgain");
  }
  return {};
}

// Decides both the label and icon of the primary button and, on the group page, whether that
// button is shown at all.
bool isRequest(AgentProfileAction action) {
  return action == AgentProfileAction::requestAccess || action == AgentProfileAction::requestAgain;
}

}  // namespace agent_profile_action

// Compares display text, so a summary worded differently by even one character stops matching and
// loses the danger colour in rebuild().
bool isUnconfiguredPermissionSummary(const QString& summary) { return summary.trimmed() == QStringLiteral("未配置"); }

AgentProfileFilledActionButton::AgentProfileFilledActionButton(const IconGlyph& icon, const QString& label,
                                                               std::function<void()> onPressed, int bottomSpacing,
                                                               QWidget* parent)
    : QWidget(parent), m_button(new QPushButton(label, this)) {
  setObjectName(QStringLiteral("agent-profile-primary-action-spacing"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 16, 24, bottomSpacing);
  m_button->setObjectName(QStringLiteral("agent-profile-primary-action"));
  m_button->setFixedHeight(48);
  // Must be read before the connect below moves the callback away. It also has to come before the
  // first restyle(), which picks the icon colour from the enabled state.
  m_button->setEnabled(static_cast<bool>(onPressed));
  m_button->setCursor(Qt::PointingHandCursor);
  connect(m_button, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] {
    if (onPressed) onPressed();
  });
  const auto restyle = [button = m_button, icon] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    // Only the icon needs this choice. The style sheet has its own rule for disabled text, but the
    // icon is a painted pixmap that no such rule recolours.
    const QColor text = button->isEnabled() ? colors.surface : colors.tertiaryText;
    button->setIcon(tintedGlyph(icon, text, 20, button->devicePixelRatioF()));
    button->setIconSize(QSize(20, 20));
    button->setFont(kitFont(16));
    // The radius is half the fixed height of 48. The colours are filled in by position, so the
    // order of the arguments must match %1 to %5.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 24px;"
                                         " padding: 0 16px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:disabled { color: %4; background: %5; }")
                              .arg(styleSheetColor(colors.surface), styleSheetColor(colors.accent),
                                   styleSheetColor(withOpacity(colors.accent, 0.88)),
                                   styleSheetColor(colors.tertiaryText), styleSheetColor(colors.alternatePanel)));
  };
  restyle();
  followAppearance(m_button, restyle);
  outer->addWidget(m_button);
}

// Returns a widget without a parent, which the caller has to place. For waitingApproval both the
// callback and submitting are ignored, since the notice has nothing to press.
QWidget* buildAgentProfilePrimaryAction(AgentProfileAction action, bool submitting, std::function<void()> onPrimaryAction) {
  using agent_profile_action::isRequest;
  if (action == AgentProfileAction::waitingApproval) return waitingNotice();
  // An empty callback disables the button, so a second press cannot start the action again while
  // the first is running. The label then changes to the matching progress text.
  std::function<void()> press = submitting ? std::function<void()>() : std::move(onPrimaryAction);
  if (isRequest(action)) {
    return new AgentProfileFilledActionButton(glyphs::personAdd(),
                                              submitting ? QStringLiteral("添加中...") : QStringLiteral("添加智能体为好友"),
                                              std::move(press), 12);
  }
  // The two chat actions differ only in this label; they share the icon and the callback, and the
  // callback's owner has to tell them apart.
  const QString label = action == AgentProfileAction::openOwnerDetail ? QStringLiteral("发起智能体私聊")
                                                                      : QStringLiteral("发起 Agent 私聊");
  return new AgentProfileFilledActionButton(kProfileForumGlyph, submitting ? QStringLiteral("打开中...") : label,
                                            std::move(press), 12);
}

AgentProfilePage::AgentProfilePage(AgentProfilePageConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("agentProfilePage"));
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  rebuild();
  // The status and permission colours come from the theme: redraw with the new one.
  followAppearance(this, [this] { rebuild(); });
}

// Replaces the config as a whole: a callback left unset in the new one is gone, even if the old
// one had it. Pointers to widgets inside the previous shell must not be kept across this call.
void AgentProfilePage::setConfig(AgentProfilePageConfig config) {
  m_config = std::move(config);
  rebuild();
}

void AgentProfilePage::rebuild() {
  const AgentProfilePageData& data = m_config.data;
  const V4ThemeColors colors = V4ThemeColors::of(this);
  ContactProfileShellConfig shell;
  shell.identity.displayName = data.name;
  // The shell writes the "昵称：" and "账号：" lines and leaves out blank ones.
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
  // A replaced shell lives on outside the page until its deferred deletion, so its back action
  // holds the page weakly and does nothing once the page is gone.
  const QPointer<AgentProfilePage> self(this);
  shell.onBack = m_config.onBack ? m_config.onBack : std::function<void()>([self] {
    if (self) closeChatProfileSurface(self);
  });

  if (m_config.showPrimaryAction) {
    auto* primary = new QWidget;
    primary->setObjectName(QStringLiteral("agentProfilePrimaryAction"));
    auto* column = new QVBoxLayout(primary);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    // The callback is copied, not moved, because m_config must stay whole for the next rebuild(),
    // which may come from a mere change of theme.
    column->addWidget(buildAgentProfilePrimaryAction(m_config.action, m_config.submitting, m_config.onPrimaryAction));
    shell.sections.append(primary);
  }

  auto* rows = new QWidget;
  auto* list = new QVBoxLayout(rows);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  auto* source = new ProfileDetailInfoRow(glyphs::hub(), QStringLiteral("来源"), data.sourceLabel);
  source->setObjectName(QStringLiteral("agentProfileSourceRow"));
  // The colour follows the online flag alone and not the label, so the two must agree in the data
  // passed in.
  auto* status = new ProfileDetailInfoRow(kProfileCircleGlyph, QStringLiteral("状态"), data.statusLabel,
                                          data.online ? colors.success : colors.tertiaryText);
  status->setObjectName(QStringLiteral("agentProfileStatusRow"));
  auto* description = new ProfileDetailInfoRow(kProfileNotesGlyph, QStringLiteral("Agent简介"), data.descriptionSummary,
                                               std::nullopt, m_config.onOpenDescription);
  description->setObjectName(QStringLiteral("agentProfileDescriptionRow"));
  // Stays empty for an ordinary summary, so the row is given no special colour, just like the
  // description row.
  std::optional<QColor> permissionColor;
  if (isUnconfiguredPermissionSummary(data.permissionSummary)) permissionColor = colors.danger;
  auto* permission = new ProfileDetailInfoRow(kProfileRuleGlyph, data.permissionTitle, data.permissionSummary, permissionColor,
                                              m_config.onOpenPermission);
  permission->setObjectName(QStringLiteral("agentProfilePermissionRow"));
  const QList<QWidget*> items{source, status, description, permission};
  for (int i = 0; i < items.size(); ++i) {
    // A divider goes before each row but the first, so the four rows get three dividers and none
    // at the edges.
    if (i > 0) list->addWidget(new V4Divider(72, rows));
    list->addWidget(items.at(i));
  }
  auto* panelHolder = new QWidget;
  auto* panelMargins = new QVBoxLayout(panelHolder);
  panelMargins->setContentsMargins(24, 0, 24, 0);
  panelMargins->addWidget(new V4ContinuousPanel(rows, 8));
  shell.sections.append(panelHolder);

  // While submitting, the button stays in place but is disabled, so the layout does not jump.
  if (m_config.onDelete) {
    shell.bottomAction = outlinedDangerButton(kPersonRemoveGlyph, QStringLiteral("删除智能体好友"), !m_config.submitting,
                                              m_config.onDelete, QStringLiteral("agentProfileDeleteButton"));
  }

  auto* built = new ContactProfileShell(std::move(shell), this);
  // m_shell is null only on the call from the constructor. Later calls put the new shell in the
  // old one's place in the layout.
  if (m_shell) {
    m_layout->replaceWidget(m_shell, built);
    // Out of the tree now (a callback of one of its buttons may be running): deleted on the next turn.
    m_shell->hide();
    m_shell->setParent(nullptr);
    m_shell->deleteLater();
  } else {
    m_layout->addWidget(built);
  }
  m_shell = built;
}

}  // namespace tovan
