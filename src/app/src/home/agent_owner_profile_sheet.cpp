/*
 * Builds the owner's profile of an agent and runs its actions: nickname, avatar, description,
 * permission, private chat and unbinding. Server data comes from AgentOwnerProfileDetails, while
 * friend names and the agent's status come from the home's changed signal. Both lead to redraw(),
 * which replaces the shell if the identity it shows has changed and otherwise refills the content
 * holders. The flags m_saving, m_unbinding and m_openingChat and the upload state keep conflicting
 * actions apart. An action sets its flag and redraws before its wait, then checks an AwaitGuard
 * before touching the sheet again.
 */
#include "app/src/home/agent_owner_profile_sheet.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/src/home/agent_avatar_preview_page.h"
#include "app/src/home/agent_owner_profile_details.h"
#include "app/src/home/home_agent_publication_routes.h"
#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agent_public_space/presentation/providers/agent_publication_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_publication_entry_row.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/presentation/pages/agent_description_page.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "features/agents/presentation/profiles/agent_profile_page.h"
#include "features/agents/presentation/providers/agent_description_view_model.h"
#include "features/agents/presentation/relationships/agent_relationship_management_host.h"
#include "features/agents/presentation/widgets/agent_nickname_edit_dialog.h"
#include "features/attachments/domain/attachment_permission.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "features/profile/presentation/pages/avatar_crop_page.h"
#include "features/profile/presentation/providers/avatar_image_workflow_view_model.h"
#include "shared/utils/agent_profile_status_label.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const IconGlyph kOwnerForumGlyph{QStringLiteral("assets/images/chat_actions/forum.svg")};
const IconGlyph kOwnerNotesGlyph{QStringLiteral("assets/images/icons/notes.svg")};
const IconGlyph kOwnerRuleGlyph{QStringLiteral("assets/images/icons/rule.svg")};
const IconGlyph kOwnerStatusGlyph{QStringLiteral("assets/images/chat_actions/circle.svg")};
const IconGlyph kLinkOffGlyph{QStringLiteral("assets/images/icons/link_off.svg")};

const QString kProfileSaved = QStringLiteral("智能体资料已保存");
const QString kProfileSaveFailed = QStringLiteral("智能体资料保存失败，请稍后重试");
const QString kAvatarSaved = QStringLiteral("智能体头像已保存");
const QString kAvatarSaveFailed = QStringLiteral("智能体头像保存失败，请稍后重试");
const QString kAvatarUploadFailed = QStringLiteral("头像上传失败，请稍后重试");
const QString kOpenChatFailed = QStringLiteral("智能体私聊打开失败，请稍后重试");
const QString kUnbound = QStringLiteral("智能体已解除绑定");
const QString kUnbindFailed = QStringLiteral("解除绑定失败，请稍后重试");

// Empties a holder but keeps the holder and its layout for refilling. takeAt() hands over the
// layout item, which has to be deleted separately from its widget. The widgets go through
// deleteLater() because the refill may have been started by a click on one of them.
void clearHolder(QWidget* holder) {
  QLayout* layout = holder->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

QWidget* columnHolder(const QString& key, const QMargins& margins = {}) {
  auto* holder = new QWidget;
  holder->setObjectName(key);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  return holder;
}

QString avatarPermissionMessage(const AttachmentPermissionException& error) {
  if (error.status() == AttachmentPermissionStatus::restricted) {
    return QStringLiteral("当前系统限制了相册访问，请在系统设置中检查权限。");
  }
  return QStringLiteral("开启照片权限后才能选择智能体头像。");
}

QCoro::Task<QString> saveOwnerDescription(std::shared_ptr<AgentsRepository> repository, QString agentId,
                                          QString description) {
  UpdateAgentConnectionRequest changes;
  changes.description = description;
  const AgentConnection stored = co_await repository->updateConnection(agentId, changes);
  // The text the server stored is returned, not the one sent, so the caller shows what was really
  // saved.
  co_return stored.description;
}

}  // namespace

AgentOwnerProfileSheet::AgentOwnerProfileSheet(HomeScreenState* home, AgentConfig agent, bool showBackButton,
                                               std::function<void()> returnToNotifications, QWidget* parent)
    : QWidget(parent),
      m_home(home),
      m_agent(std::move(agent)),
      m_showBackButton(showBackButton),
      m_returnToNotifications(std::move(returnToNotifications)),
      m_details(new AgentOwnerProfileDetails(home, m_agent.id, this)),
      m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("agentOwnerProfileSheet"));
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  m_remark = m_agent.remark;
  // The avatar address the sheet opened with is kept beside the working one, so saveProfile() can
  // tell whether the picture has to be sent.
  m_initialAvatarUrl = m_agent.avatarUrl.trimmed();
  m_workingAvatarUrl = m_initialAvatarUrl;
  m_lastAppliedRemark = m_agent.remark.trimmed();

  m_chatHolder = columnHolder(QStringLiteral("agentOwnerChatAction"));
  m_rowsHolder = columnHolder(QStringLiteral("agentOwnerInfoRows"), QMargins(16, 12, 16, 12));
  m_bottomHolder = columnHolder(QStringLiteral("agentOwnerBottomAction"), QMargins(24, 8, 24, 24));
  if (m_home) {
    // The cast gives null if the home returns no section or one of another type. Later uses of
    // m_relationships therefore test it first.
    m_relationships = qobject_cast<AgentRelationshipManagementHost*>(m_home->createAgentRelationshipSection(m_agent));
    if (m_relationships) {
      m_relationshipsHolder = columnHolder(QStringLiteral("agentOwnerRelationships"), QMargins(16, 4, 16, 0));
      m_relationshipsHolder->layout()->addWidget(m_relationships);
      // The section works on this sheet's connection detail and its coalesced reload.
      const QPointer<AgentOwnerProfileSheet> self(this);
      m_relationships->shareConnectionDetail(
          [self]() -> std::optional<AgentConnectionManagementDetail> {
            if (!self) return std::nullopt;
            return self->connectionDetail();
          },
          [self]() -> QCoro::Task<void> {
            if (!self) return []() -> QCoro::Task<void> { co_return; }();
            return self->loadConnectionDetail();
          });
    }
    // The home's friend list feeds the relationship names and avatars.
    connect(m_home, &HomeScreenState::changed, this, [this] {
      syncFriendIdentities();
      syncAgentFromHome();
    });
    const QPointer<HomeScreenState> home = m_home;
    m_avatarWorkflow = AvatarImageWorkflowViewModel::fromUploadsRepository(
        home->resolveUploadsRepository(), AttachmentPermissionScenario::agentAvatarPick, this, this);
    connect(m_avatarWorkflow, &AvatarImageWorkflowViewModel::changed, this, [this] { redraw(); });
    // The publication and relationship objects must exist before rebuildShell() below, because it
    // and fillContent() decide from them which sections and rows to create.
    m_publication = home_agent_publication_routes::createPublicationViewModel(home, m_agent.id, this);
  }
  // Connected before the loads are started further down: a QCoro task runs up to its first
  // suspension as soon as it is called, so the first changed() is emitted within the constructor.
  connect(m_details, &AgentOwnerProfileDetails::changed, this, &AgentOwnerProfileSheet::redraw);
  connect(m_details, &AgentOwnerProfileDetails::connectionDetailLoaded, this,
          &AgentOwnerProfileSheet::applyRelationshipMetadata);
  rebuildShell();
  // The status, permission and unbind colours come from the theme.
  followAppearance(this, [this] { fillContent(); });
  runDetached(loadConnectionDetail(), QStringLiteral("agent connection detail"));
  runDetached(loadDefaultPermission(), QStringLiteral("agent default permission"));
}

AgentOwnerProfileSheet::~AgentOwnerProfileSheet() {
  // Null when the sheet was built without a home.
  if (m_avatarWorkflow) m_avatarWorkflow->dispose();
}

// ---- Derived values ----

bool AgentOwnerProfileSheet::isUploading() const { return m_avatarWorkflow && m_avatarWorkflow->uploading(); }

bool AgentOwnerProfileSheet::isPermissionLoading() const { return m_details->isPermissionLoading(); }

bool AgentOwnerProfileSheet::detailLoadFailed() const { return m_details->detailLoadFailed(); }

const std::optional<AgentConnectionManagementDetail>& AgentOwnerProfileSheet::connectionDetail() const {
  return m_details->connectionDetail();
}

// Locks the nickname button and the chat button. The unbind button has a narrower condition of its
// own, without m_openingChat, so a slow chat request doesn't block unbinding.
bool AgentOwnerProfileSheet::profileActionInFlight() const {
  return m_saving || isUploading() || m_unbinding || m_openingChat;
}

QString AgentOwnerProfileSheet::displayAvatarUrl() const {
  // The working address already holds an uploaded picture before it is saved, so the sheet shows
  // the new avatar at once. A blank one falls back to the default for the agent's source.
  const QString working = m_workingAvatarUrl.trimmed();
  return working.isEmpty() ? defaultAgentAvatarUrlForSource(m_agent.source) : working;
}

QString AgentOwnerProfileSheet::ownerLabel() const {
  if (!m_home) return QStringLiteral("我");
  // The display name comes first, then the name, then "我". A name made of spaces counts as
  // missing.
  const QString display = m_home->user().displayName.trimmed();
  if (!display.isEmpty()) return display;
  const QString name = m_home->user().name.trimmed();
  return name.isEmpty() ? QStringLiteral("我") : name;
}

QString AgentOwnerProfileSheet::sourceText() const {
  const QString source = m_agent.source.trimmed();
  return source.isEmpty() ? QStringLiteral("未设置") : source;
}

QString AgentOwnerProfileSheet::descriptionSummary() const {
  // The server's description wins over the one in the agent record, but a blank one doesn't hide
  // it.
  if (const auto& detail = connectionDetail()) {
    const QString loaded = detail->connection.description.trimmed();
    if (!loaded.isEmpty()) return loaded;
  }
  const QString own = m_agent.description.trimmed();
  return own.isEmpty() ? QStringLiteral("暂无简介") : own;
}

std::optional<QString> AgentOwnerProfileSheet::avatarPreviewSource() const {
  const QString shown = displayAvatarUrl().trimmed();
  if (shown.isEmpty()) return std::nullopt;
  if (isBundledAgentAvatarAsset(shown)) return shown;
  const QUrl url(shown, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A preview is offered for bundled assets and http or https addresses. For example, "/img/a.png"
  // has no scheme and gives no source, so the avatar in the shell isn't tappable.
  if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) return shown;
  return std::nullopt;
}

// ---- Drawing ----

QString AgentOwnerProfileSheet::identitySignature() const {
  // Lists what the shell's header depends on; a new header value has to be added here, or redraw()
  // won't notice that it changed. The separator keeps neighbouring fields apart: without it "ab"
  // and "c" would join to the same text as "a" and "bc". The upload state is included because it
  // switches the avatar tap on and off.
  return QStringList{m_agent.contactName(), displayAvatarUrl(), ownerLabel(),
                     isUploading() ? QStringLiteral("U") : QStringLiteral("-")}
      .join(QChar(0x1f));
}

void AgentOwnerProfileSheet::redraw() {
  // The header can't be refilled in place here, so a change in it needs a new shell. Other
  // changes, such as the permission summary, take the cheaper path.
  if (identitySignature() != m_shownIdentity) {
    rebuildShell();
  } else {
    fillContent();
  }
}

void AgentOwnerProfileSheet::rebuildShell() {
  // Stored first, so that the next redraw() compares against exactly what this shell is built
  // from.
  m_shownIdentity = identitySignature();
  const QPointer<AgentOwnerProfileSheet> self(this);
  ContactProfileShellConfig config;
  config.identity.displayName = m_agent.contactName();
  // The shell writes the "账号：" line.
  config.identity.account = ownerLabel();
  config.identity.avatarIndex = 5;
  config.identity.avatarUrl = displayAvatarUrl();
  config.identity.fallbackAvatarUrl = defaultAgentAvatarUrlForSource(m_agent.source);
  config.identity.avatarShape = NorviAvatarShape::circle;
  // The tap is left out during an upload, so no second preview can be opened for a picture that is
  // being replaced.
  if (!isUploading() && avatarPreviewSource()) {
    config.identity.onAvatarTap = [self] {
      if (self) self->openAvatarPreview();
    };
    config.identity.avatarTooltip = QStringLiteral("查看智能体头像");
  }
  config.showBackButton = m_showBackButton;
  config.fixedHeader = true;
  config.onBack = [self] {
    if (self) closeChatProfileSurface(self);
  };
  auto* edit = new V4IconButton(glyphs::edit(), QStringLiteral("修改智能体昵称"), true);
  edit->setObjectName(QStringLiteral("agentOwnerNicknameButton"));
  m_editButton = edit;
  edit->setOnPressed([self] {
    if (self) runDetached(self->openNicknameEditor(), QStringLiteral("agent nickname"));
  });
  config.identityAction = edit;
  // The content holders and the relationship section outlive a new shell: take them out of the old one first.
  for (QWidget* kept : {m_chatHolder, m_rowsHolder, m_relationshipsHolder, m_bottomHolder}) {
    // A child widget is deleted with its parent, so holders left in the old shell would go down
    // with it.
    if (kept) kept->setParent(nullptr);
  }
  config.sections = {m_chatHolder, m_rowsHolder};
  if (m_relationshipsHolder) config.sections.append(m_relationshipsHolder);
  config.bottomAction = m_bottomHolder;
  auto* shell = new ContactProfileShell(std::move(config), this);
  if (m_shell) {
    // The new shell takes the old one's place in the layout; the first call of this method has
    // nothing to replace and simply adds it.
    m_layout->replaceWidget(m_shell, shell);
    // Out of the tree now (a callback of one of its buttons may be running): deleted on the next turn.
    m_shell->hide();
    m_shell->setParent(nullptr);
    m_shell->deleteLater();
  } else {
    m_layout->addWidget(shell);
  }
  m_shell = shell;
  // The edit button is new, so its enabled state has to be set again, along with the rows.
  fillContent();
}

// Recreates the chat button, the information rows and the unbind button from the current state.
// The holders themselves stay, and so does the relationship section, which keeps its own state. It
// may run often, so nothing that must survive should be created here without being kept in a
// member, as the publication row is.
void AgentOwnerProfileSheet::fillContent() {
  const QPointer<AgentOwnerProfileSheet> self(this);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  if (m_editButton) m_editButton->setEnabled(!profileActionInFlight());
  clearHolder(m_chatHolder);
  // Stays empty while an action is running, so the button gets no callback to start another one.
  std::function<void()> openChat;
  if (!profileActionInFlight()) {
    openChat = [self] {
      if (self) runDetached(self->openAgentConversation(), QStringLiteral("agent private chat"));
    };
  }
  m_chatHolder->layout()->addWidget(agentProfileFilledActionButton(
      kOwnerForumGlyph, m_openingChat ? QStringLiteral("打开中...") : QStringLiteral("发起智能体私聊"),
      std::move(openChat), 12));

  // The publication row outlives the rows around it.
  if (m_publicationRow) m_publicationRow->setParent(nullptr);
  // Deletes the old panel together with its child rows, so the publication row must have been
  // detached by this point.
  clearHolder(m_rowsHolder);
  auto* rows = new QWidget;
  auto* list = new QVBoxLayout(rows);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  QList<QWidget*> items;
  auto* source = new ProfileDetailInfoRow(glyphs::hub(), QStringLiteral("来源"), sourceText());
  source->setObjectName(QStringLiteral("agentOwnerSourceRow"));
  items.append(source);
  if (m_publication) {
    // "公开-" while published; the row follows the publication by itself.
    QWidget* status = home_agent_publication_routes::publicationStatusRow(m_publication, m_agent.isOnline());
    status->setObjectName(QStringLiteral("agentOwnerStatusRow"));
    items.append(status);
  } else {
    const bool online = m_agent.isOnline();
    auto* status =
        new ProfileDetailInfoRow(kOwnerStatusGlyph, QStringLiteral("状态"), agentProfileStatusLabel(online, false),
                                 online ? colors.success : colors.tertiaryText);
    status->setObjectName(QStringLiteral("agentOwnerStatusRow"));
    items.append(status);
  }
  auto* description = new ProfileDetailInfoRow(
      kOwnerNotesGlyph, QStringLiteral("Agent简介"), descriptionSummary(), std::nullopt, [self] {
        if (self) runDetached(self->openDescriptionPage(), QStringLiteral("agent description"));
      });
  description->setObjectName(QStringLiteral("agentOwnerDescriptionRow"));
  items.append(description);
  const QString permissionText = permissionSummary();
  std::optional<QColor> permissionColor;
  // A missing permission setup is drawn in the danger colour; other summaries keep the row's
  // default colour.
  if (isUnconfiguredPermissionSummary(permissionText)) permissionColor = colors.danger;
  auto* permission =
      new ProfileDetailInfoRow(kOwnerRuleGlyph, QStringLiteral("对外权限"), permissionText, permissionColor, [self] {
        if (self) runDetached(self->openExternalPermissionPage(), QStringLiteral("agent default permission"));
      });
  permission->setObjectName(QStringLiteral("agentOwnerPermissionRow"));
  items.append(permission);
  if (m_publication) {
    // The publication can be managed only while the agent is available and no unbinding is
    // running.
    const bool canManage = m_agent.status == AgentStatus::available && !m_unbinding;
    // Created on the first pass only. Its callback is called later by the row, so it checks that
    // the sheet still exists and otherwise returns a task that ends at once.
    if (!m_publicationRow) {
      // Configuring the missing default permission opens this sheet's permission page, which reloads the summary.
      m_publicationRow = new AgentPublicationEntryRow(m_publication, canManage, [self]() -> QCoro::Task<void> {
        if (!self) return []() -> QCoro::Task<void> { co_return; }();
        return self->openExternalPermissionPage();
      });
      m_publicationRow->setObjectName(QStringLiteral("agentOwnerPublicationRow"));
    }
    // A kept row still has the value from an earlier pass, so it is updated each time.
    m_publicationRow->setCanManage(canManage);
    items.append(m_publicationRow);
  }
  for (int i = 0; i < items.size(); ++i) {
    // Dividers go between rows, not before the first: five rows get four dividers, and four rows
    // without a publication get three.
    if (i > 0) list->addWidget(new V4Divider(72, rows));
    list->addWidget(items.at(i));
  }
  m_rowsHolder->layout()->addWidget(new V4ContinuousPanel(rows, 16));

  clearHolder(m_bottomHolder);
  auto* unbindButton = new QPushButton(m_unbinding ? QStringLiteral("解绑中...") : QStringLiteral("解除绑定"));
  unbindButton->setObjectName(QStringLiteral("agentOwnerUnbindButton"));
  unbindButton->setMinimumHeight(44);
  unbindButton->setCursor(Qt::PointingHandCursor);
  // The state is set before the colour below is chosen from it.
  unbindButton->setEnabled(!m_saving && !isUploading() && !m_unbinding);
  const QColor tone = unbindButton->isEnabled() ? colors.danger : colors.tertiaryText;
  unbindButton->setIcon(iconGlyphIcon(kLinkOffGlyph, tone, 20, devicePixelRatioF()));
  unbindButton->setIconSize(QSize(20, 20));
  unbindButton->setFont(kitFont(15));
  unbindButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                             " border-radius: 22px; padding: 8px 16px; }"
                                             "QPushButton:hover { background: %2; }")
                                  .arg(styleSheetColor(tone), styleSheetColor(withOpacity(colors.danger, 0.08))));
  connect(unbindButton, &QPushButton::clicked, this,
          [this] { runDetached(confirmUnbind(), QStringLiteral("agent unbind")); });
  m_bottomHolder->layout()->addWidget(unbindButton);
}

void AgentOwnerProfileSheet::toast(const QString& message) {
  // The signal comes before the visible toast, so listeners learn of the message independently of
  // how it is shown.
  Q_EMIT toastShown(message);
  AppToast::showWithContext(this, message);
}

void AgentOwnerProfileSheet::syncFriendIdentities() {
  if (!m_home || !m_relationships) return;
  QList<AgentRelationshipFriendIdentity> identities;
  QStringList signature;
  for (const Friend& contact : m_home->projection().contacts().friends()) {
    const QString remark = contact.remark.trimmed();
    // The user's own remark for a friend takes precedence over the display name. With the remark
    // "Bo" and the display name "Robert", the relationship section shows "Bo".
    identities.append(
        {contact.id, remark.isEmpty() ? contact.displayName() : remark, contact.avatarUrl, contact.account});
    signature << identities.last().userId << identities.last().displayName << identities.last().avatarUrl
              << identities.last().account;
  }
  const QString joined = signature.join(QChar(0x1f));
  // The home also signals changes unrelated to friends. Comparing the joined text avoids updating
  // the section when no id, name, avatar or account differs; a changed order of friends does count
  // as a difference.
  if (joined == m_friendIdentitySignature) return;
  m_friendIdentitySignature = joined;
  m_relationships->updateFriendIdentities(identities);
}

void AgentOwnerProfileSheet::syncAgentFromHome() {
  const AgentConfig* known = m_home ? m_home->serverState().agentById(m_agent.id) : nullptr;
  // If the home no longer lists the agent, the sheet keeps the last values it had.
  if (!known) return;
  // Presence and status follow the home; the nickname and avatar are the sheet's own until it saves them.
  m_agent.status = known->status;
  m_agent.presence = known->presence;
  m_agent.source = known->source;
  // The name is taken over but the remark and the avatar address are not, since copying them could
  // undo an edit that is still being saved. If the contact name changes through this, redraw()
  // builds a new shell.
  m_agent.name = known->name;
  redraw();
}

void AgentOwnerProfileSheet::applyRelationshipMetadata() {
  // Needs both sides: the section may be missing, and no detail exists before the first successful
  // load.
  if (m_relationships && connectionDetail()) m_relationships->applyConnectionDetail(*connectionDetail());
}

QString AgentOwnerProfileSheet::permissionSummary() const { return m_details->permissionSummary(); }

QCoro::Task<void> AgentOwnerProfileSheet::loadConnectionDetail() { return m_details->loadConnectionDetail(); }

QCoro::Task<void> AgentOwnerProfileSheet::loadDefaultPermission() { return m_details->loadDefaultPermission(); }

// ---- Nickname and avatar ----

QCoro::Task<void> AgentOwnerProfileSheet::openNicknameEditor() {
  if (profileActionInFlight()) co_return;
  const AwaitGuard guard(this);
  const QString current = m_remark;
  const std::optional<QString> answer = co_await showAgentNicknameEditDialog(this, current);
  // No answer means the dialog was left without a nickname, so m_remark is unchanged.
  if (!guard || !answer) co_return;
  co_await applyEditedNickname(*answer);
}

QCoro::Task<void> AgentOwnerProfileSheet::applyEditedNickname(QString nickname) {
  m_remark = nickname;
  // The comparison ignores surrounding spaces: with "Bob" applied last, entering " Bob " sends
  // nothing. m_lastAppliedRemark moves only after a successful save, so entering the same nickname
  // again after a failure does send it again.
  if (nickname.trimmed() == m_lastAppliedRemark) co_return;
  co_await saveProfile();
}

// Takes over what came back from the save instead of what was typed, so the sheet and the server
// agree. It changes state only; callers redraw afterwards.
void AgentOwnerProfileSheet::applySavedAgent(const AgentConfig& saved) {
  m_remark = saved.remark;
  m_lastAppliedRemark = saved.remark.trimmed();
  m_workingAvatarUrl = saved.avatarUrl.trimmed();
  m_agent.remark = saved.remark;
  m_agent.name = saved.name;
  m_agent.avatarUrl = saved.avatarUrl;
}

QCoro::Task<void> AgentOwnerProfileSheet::saveProfile() {
  if (!m_home || m_saving || isUploading() || m_unbinding) co_return;
  // Takes the keyboard focus out of a field inside the sheet before the controls are redrawn.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // The trimmed remark is copied before the wait, so the request has a fixed value of its own.
  const QString remark = m_remark.trimmed();
  m_saving = true;
  redraw();
  std::optional<QString> avatar;
  // The address is passed along only if it differs from the one the sheet opened with. After a
  // mere nickname edit the optional stays empty, and the save carries no avatar.
  if (m_workingAvatarUrl.trimmed() != m_initialAvatarUrl) avatar = m_workingAvatarUrl;
  const AwaitGuard guard(this);
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  const QString agentId = m_agent.id;
  std::optional<AgentConfig> saved;
  try {
    saved = co_await actions->saveAgentProfile(agentId, remark, avatar);
  } catch (...) {
    saved.reset();
  }
  if (!guard) co_return;
  // Cleared before both outcomes, so the redraw that follows enables the buttons again.
  m_saving = false;
  if (!saved) {
    redraw();
    toast(kProfileSaveFailed);
    co_return;
  }
  applySavedAgent(*saved);
  redraw();
  toast(kProfileSaved);
}

void AgentOwnerProfileSheet::openAvatarPreview() {
  const std::optional<QString> source = avatarPreviewSource();
  // The source is worked out again at the time of the tap, since the avatar may have changed after
  // the shell was built.
  if (!source) return;
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) return;
  navigator->pushPage(new AgentAvatarPreviewPage(*source, defaultAgentAvatarUrlForSource(m_agent.source), this));
}

// Runs the steps pick, crop, upload and save, and returns true only if the last one succeeded; the
// preview page closes on that result. Each step can suspend for long, so the sheet and the
// workflow are tested again after the waits before they are used. Leaving the picker or the crop
// page returns false without a toast, because the user chose to stop.
QCoro::Task<bool> AgentOwnerProfileSheet::changeAvatar() {
  if (m_saving || isUploading() || m_unbinding || !m_avatarWorkflow) co_return false;
  const AwaitGuard guard(this);
  const QPointer<AvatarImageWorkflowViewModel> workflow = m_avatarWorkflow;
  QString uploaded;
  try {
    const std::optional<QByteArray> picked = co_await workflow->pickSourceImage();
    if (!guard || !picked || !workflow) co_return false;
    Navigator* navigator = nearestNavigator(this);
    if (!navigator) co_return false;
    // The page's callback is left empty because the cropped image is read from the result of the
    // push.
    auto* crop = new AvatarCropPage(*picked, [](QByteArray) {});
    const QVariant result = co_await navigator->push(crop);
    if (!guard || !workflow) co_return false;
    const QByteArray cropped = result.toByteArray();
    // An invalid result means that the crop page was left without one. Empty image data is treated
    // the same way, so nothing is uploaded.
    if (!result.isValid() || cropped.isEmpty()) co_return false;
    uploaded = co_await workflow->uploadCroppedImage(cropped);
  } catch (const AvatarImageWorkflowException& error) {
    // The toast belongs to the sheet, so it is skipped if the sheet has been deleted. The handlers
    // below follow the same rule and differ in their message.
    if (guard) toast(error.message());
    co_return false;
  } catch (const AttachmentPermissionException& error) {
    if (guard) toast(avatarPermissionMessage(error));
    co_return false;
  } catch (...) {
    if (guard) toast(kAvatarUploadFailed);
    co_return false;
  }
  if (!guard || uploaded.trimmed().isEmpty()) co_return false;
  // Stands outside the try block: a failed save reports itself with its own message and must not
  // appear as a failed upload.
  const bool saved = co_await saveUploadedAvatar(uploaded);
  co_return saved;
}

QCoro::Task<bool> AgentOwnerProfileSheet::saveUploadedAvatar(QString avatarUrl) {
  if (!m_home) co_return false;
  // Set before the check for a running save below. If that check refuses, the uploaded address is
  // still kept and shown, and the next saveProfile() sends it.
  m_workingAvatarUrl = avatarUrl.trimmed();
  redraw();
  if (m_saving || m_unbinding) co_return false;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  m_saving = true;
  redraw();
  const AwaitGuard guard(this);
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  const QString agentId = m_agent.id;
  // The save writes the remark and the avatar together, so the current remark is sent along with
  // the new picture.
  const QString remark = m_remark.trimmed();
  std::optional<AgentConfig> saved;
  try {
    saved = co_await actions->saveAgentProfile(agentId, remark, avatarUrl.trimmed());
  } catch (...) {
    saved.reset();
  }
  if (!guard) co_return false;
  m_saving = false;
  if (!saved) {
    // The uploaded address stays the working avatar: a later save sends it again.
    redraw();
    toast(kAvatarSaveFailed);
    co_return false;
  }
  applySavedAgent(*saved);
  redraw();
  toast(kAvatarSaved);
  co_return true;
}

// ---- Pages ----

QCoro::Task<void> AgentOwnerProfileSheet::openExternalPermissionPage() {
  if (!m_home) co_return;
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) co_return;
  auto* page = new AgentExternalPermissionPage(AgentExternalPermissionRepository::create(m_home->inputs().accessToken),
                                               AgentPermissionTarget::defaultPolicy(m_agent.id.trimmed()));
  const AwaitGuard guard(this);
  co_await navigator->push(page);
  if (!guard) co_return;
  // The user may have changed the policy on that page, so the summary is loaded again as soon as
  // the push completes.
  co_await loadDefaultPermission();
}

QCoro::Task<void> AgentOwnerProfileSheet::openDescriptionPage() {
  if (!m_home) co_return;
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) co_return;
  const std::optional<AgentConnectionManagementDetail>& detail = connectionDetail();
  const QString text = detail ? detail->connection.description : m_agent.description;
  // A length limit below 1 counts as not given. A detail with 0, or no detail at all, gives the
  // default limit, while a limit of 500 is used as it is.
  const qint64 maxLength = detail && detail->connection.descriptionMaxLength >= 1
                               ? detail->connection.descriptionMaxLength
                               : AgentConnection::kDefaultDescriptionMaxLength;
  const QPointer<HomeScreenState> home = m_home;
  const QString agentId = m_agent.id;
  // Captures the home and the id but not the sheet, so saving a description doesn't depend on the
  // sheet being alive.
  auto* viewModel = new AgentDescriptionViewModel(true, text, maxLength, [home, agentId](QString description) {
    // The inner lambda captures nothing and gets its values as parameters. Parameters are copied
    // into the coroutine frame, whereas captures would live in the lambda object, which is gone
    // after the first suspension.
    return [](QPointer<HomeScreenState> host, QString id, QString value) -> QCoro::Task<QString> {
      if (!host) throw std::runtime_error("the home is gone");
      const std::shared_ptr<AgentsRepository> repository = co_await host->resolveAgentsRepository();
      QCoro::Task<QString> saving = saveOwnerDescription(repository, id, value);
      const QString stored = co_await std::move(saving);
      co_return stored;
    }(home, agentId, std::move(description));
  });
  const QPointer<AgentOwnerProfileSheet> self(this);
  auto* page = new AgentDescriptionPage(viewModel, [self](const QString& saved) {
    if (!self) return;
    // The agent's own copy is updated at once, but descriptionSummary() prefers the loaded detail,
    // so the reload below is what brings the new text into the row.
    self->m_agent.description = saved;
    AppToast::showWithContext(self, QStringLiteral("Agent 简介已保存"));
    runDetached(self->loadConnectionDetail(), QStringLiteral("agent connection detail"));
  });
  // Nothing of the sheet is used after this wait, so no guard is needed here.
  co_await navigator->push(page);
}

// ---- Chat and unbinding ----

QCoro::Task<void> AgentOwnerProfileSheet::openAgentConversation() {
  if (!m_home || m_saving || m_unbinding || m_openingChat) co_return;
  m_openingChat = true;
  redraw();
  const AwaitGuard guard(this);
  const QPointer<HomeScreenState> home = m_home;
  // A copy, because a change in the home during the wait can rewrite m_agent through
  // syncAgentFromHome().
  const AgentConfig agent = m_agent;
  std::shared_ptr<Conversation> row;
  bool failed = false;
  try {
    row = co_await home->openAgentPrivateConversation(agent);
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  // A missing conversation is handled like an exception, so row is set from here on.
  if (failed || !row) {
    m_openingChat = false;
    redraw();
    toast(kOpenChatFailed);
    co_return;
  }
  const QString localId = row->id;
  // A pushed or floating sheet makes way for the chat; the embedded one stays and clears its flag.
  if (m_showBackButton && !m_returnToNotifications) {
    closeChatProfileSurface(this);
  } else {
    m_openingChat = false;
    redraw();
  }
  // Uses the local home and id, because closing the surface above may have taken the sheet down.
  if (home) Q_EMIT home->conversationOpenRequested(localId);
}

QCoro::Task<void> AgentOwnerProfileSheet::confirmUnbind() {
  if (m_saving || isUploading() || m_unbinding) co_return;
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("agentUnbindDialog");
  spec.title = QStringLiteral("解除绑定智能体？");
  spec.text =
      QStringLiteral("解绑后 ") + m_agent.contactName() + QStringLiteral(" 将从通讯录移除，默认助手引用会同步清理。");
  spec.confirmLabel = QStringLiteral("确认解绑");
  spec.tone = AppDialogActionTone::danger;
  const AwaitGuard guard(this);
  const bool confirmed = co_await showConfirmationDialog(this, spec);
  // While the dialog is open no flag is held, so another action may have begun. unbind() tests for
  // a running save or unbinding again before it starts.
  if (!guard || !confirmed) co_return;
  co_await unbind();
}

QCoro::Task<void> AgentOwnerProfileSheet::unbind() {
  if (!m_home || m_saving || m_unbinding) co_return;
  m_unbinding = true;
  redraw();
  const AwaitGuard guard(this);
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  const QString agentId = m_agent.id;
  std::optional<UnbindAgentConnectionResult> result;
  try {
    // A result object, even one without a message, means success; an exception leaves the optional
    // empty and leads to the failure path.
    result = co_await actions->unbindAgentConnectionOnServer(agentId);
  } catch (...) {
    result.reset();
  }
  if (!guard) co_return;
  if (!result) {
    // On success the flag stays set, so the actions remain locked until the sheet is gone.
    m_unbinding = false;
    redraw();
    toast(kUnbindFailed);
    co_return;
  }
  const QString message = result->message.value_or(QString()).trimmed();
  // The server's message is preferred; one that is missing or blank is replaced by the fixed text.
  const QString shown = message.isEmpty() ? kUnbound : message;
  // The sheet goes away with the agent: the toast belongs to the window.
  const QPointer<QWidget> window = this->window();
  // The signal is emitted while the sheet still exists. The order matters, because the next call
  // may close it, and after that only locals are used.
  Q_EMIT toastShown(shown);
  closeRemovedContactProfile();
  if (window) AppToast::showWithContext(window, shown);
}

void AgentOwnerProfileSheet::closeRemovedContactProfile() {
  // Here the callback decides alone, whatever m_showBackButton says; without one the sheet closes
  // its own surface.
  if (m_returnToNotifications) {
    m_returnToNotifications();
    return;
  }
  closeChatProfileSurface(this);
}

QWidget* buildAgentOwnerProfileSheet(HomeScreenState* home, const AgentConfig& agent, bool showBackButton,
                                     std::function<void()> returnToNotifications) {
  // The sheet is returned without a parent, so the caller has to place it in a widget tree or
  // delete it.
  return new AgentOwnerProfileSheet(home, agent, showBackButton, std::move(returnToNotifications));
}

}  // namespace tovan
