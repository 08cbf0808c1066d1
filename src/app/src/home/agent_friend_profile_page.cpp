/*
 * Fills a generic agent profile page for an agent friend and carries out its actions. pageConfig()
 * turns the agent and the busy flags into one configuration, and redraw() hands that to the inner
 * page. Each action sets its flag, redraws, awaits the home or a repository, and clears the flag
 * with another redraw when it fails or the user stays here. After each wait an AwaitGuard is
 * checked before members are used, since the page can be deleted while a request runs. Deleting
 * goes through confirmDelete() first and ends in closeRemovedContactProfile().
 */
#include "app/src/home/agent_friend_profile_page.h"

#include <QVBoxLayout>

#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/pages/agent_description_page.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "features/agents/presentation/profiles/agent_profile_page.h"
#include "features/agents/presentation/providers/agent_description_view_model.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/app_toast.h"

namespace tovan {
namespace {

const QString kAgentFriendRelationshipNotSynced = QStringLiteral("好友关系信息尚未同步，请刷新后重试");

// Serves as the save callback the description view model takes: it hands the text back and stores
// nothing.
QCoro::Task<QString> keepAgentFriendDescription(QString description) { co_return description; }

// Outside the coroutines: the logging macro's local category must not live in a coroutine frame.
void logAgentFriendFailure(const char* action, const char* what) {
  qCInfo(lcFriends) << "Agent friend profile:" << action << "failed:" << what;
}

}  // namespace

AgentFriendProfilePage::AgentFriendProfilePage(HomeScreenState* home, AgentConfig agent, bool showBackButton,
                                               std::function<void()> returnToNotifications, QWidget* parent)
    : QWidget(parent),
      m_home(home),
      m_agent(std::move(agent)),
      m_showBackButton(showBackButton),
      m_returnToNotifications(std::move(returnToNotifications)) {
  setObjectName(QStringLiteral("agentFriendProfilePage"));
  // pageConfig() already reads m_home and m_agent here, so both must be set before the body runs.
  m_page = new AgentProfilePage(pageConfig(), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_page);
  if (m_home) {
    connect(m_home, &HomeScreenState::changed, this, [this] {
      const AgentProfilePageConfig next = pageConfig();
      // The home signals changes that may have nothing to do with this agent, so the inner page is
      // configured again only when its data differs. Callbacks and the submitting state are not
      // compared; they follow the busy flags, and the code that changes a flag calls redraw()
      // itself.
      if (!(next.data == m_page->config().data)) redraw();
    });
  }
}

QString AgentFriendProfilePage::ownerLabel(const QString& subtitle) {
  const QString text = subtitle.trimmed();
  QString rest;
  if (text.startsWith(QStringLiteral("智能体主人："))) {
    // The number is the length of the prefix in characters, 6 here and 8 for the other one.
    // "Agent主人： Li" leaves " Li" after mid(8), and the trim below makes it "Li".
    rest = text.mid(6);
  } else if (text.startsWith(QStringLiteral("Agent主人："))) {
    rest = text.mid(8);
  } else {
    return QStringLiteral("-");
  }
  rest = rest.trimmed();
  return rest.isEmpty() ? QStringLiteral("-") : rest;
}

AgentConfig AgentFriendProfilePage::agent() const {
  if (m_home) {
    // The home's copy is preferred because it carries later changes. It is returned by value, so
    // callers can keep it across a wait; m_agent serves when the home is gone or no longer knows
    // the id.
    if (const AgentConfig* known = m_home->serverState().agentById(m_agent.id)) return *known;
  }
  return m_agent;
}

AgentProfilePageConfig AgentFriendProfilePage::pageConfig() const {
  const AgentConfig current = agent();
  AgentProfilePageConfig page;
  page.data.name = current.contactName();
  page.data.nickname = current.name;
  page.data.ownerLabel = ownerLabel(current.subtitle);
  const QString avatar = current.avatarUrl.trimmed();
  // A blank address falls back to the default picture for the agent's source.
  page.data.avatarUrl = avatar.isEmpty() ? defaultAgentAvatarUrlForSource(current.source) : avatar;
  page.data.sourceLabel = current.source.trimmed().isEmpty() ? QStringLiteral("未设置") : current.source;
  page.data.online = current.isOnline();
  page.data.statusLabel = page.data.online ? QStringLiteral("在线") : QStringLiteral("离线");
  page.data.descriptionSummary = m_loadingDescription ? QStringLiteral("加载中...") : QStringLiteral("点击查看");
  page.data.permissionTitle = QStringLiteral("权限");
  page.data.permissionSummary = m_openingPermission ? QStringLiteral("加载中...") : QStringLiteral("查看当前权限");
  page.action = AgentProfileAction::openChat;
  // Opening the chat and deleting exclude each other, so either one puts the page into its
  // submitting state.
  page.submitting = m_openingChat || m_deleting;
  page.showPrimaryAction = true;
  page.showBackButton = m_showBackButton;
  // The method is const but the callbacks start non-const coroutines, hence the cast. The
  // callbacks are stored in the configuration, so they hold a QPointer and do nothing once this
  // page is gone.
  const QPointer<AgentFriendProfilePage> self(const_cast<AgentFriendProfilePage*>(this));
  page.onPrimaryAction = [self] {
    if (self) runDetached(self->openChat(), QStringLiteral("agent friend chat"));
  };
  // While the description loads the row gets no callback, so a second tap can't start a second
  // load. The permission row below works the same way.
  if (!m_loadingDescription) {
    page.onOpenDescription = [self] {
      if (self) runDetached(self->openDescription(), QStringLiteral("agent friend description"));
    };
  }
  if (!m_openingPermission) {
    page.onOpenPermission = [self] {
      if (self) runDetached(self->openPermission(), QStringLiteral("agent friend permission"));
    };
  }
  page.onDelete = [self] {
    if (self) runDetached(self->confirmDelete(), QStringLiteral("agent friend delete"));
  };
  return page;
}

void AgentFriendProfilePage::redraw() { m_page->setConfig(pageConfig()); }

void AgentFriendProfilePage::toast(const QString& message) {
  Q_EMIT toastShown(message);
  AppToast::showWithContext(this, message);
}

QCoro::Task<void> AgentFriendProfilePage::openChat() {
  if (!m_home || m_openingChat || m_deleting) co_return;
  m_openingChat = true;
  redraw();
  const AwaitGuard guard(this);
  const QPointer<HomeScreenState> home = m_home;
  // A copy is taken so that changes in the home during the wait don't affect the running request.
  const AgentConfig current = agent();
  std::shared_ptr<Conversation> row;
  bool failed = false;
  try {
    row = co_await home->openAgentPrivateConversation(current);
    // A null conversation counts as a failure just like an exception, so row can be dereferenced
    // further down.
    failed = !row;
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  if (failed || !home) {
    m_openingChat = false;
    redraw();
    toast(QStringLiteral("智能体私聊打开失败，请稍后重试"));
    co_return;
  }
  // The id is copied before the page may close, so the emit at the end uses locals and no members
  // of this page.
  const QString id = row->id;
  // A pushed profile makes way for the chat; the embedded one stays and the home switches tabs.
  if (m_showBackButton) {
    closeChatProfileSurface(this);
  } else {
    m_openingChat = false;
    redraw();
  }
  Q_EMIT home->conversationOpenRequested(id);
}

QCoro::Task<void> AgentFriendProfilePage::openPermission() {
  const QString relationshipId = agent().relationshipId.trimmed();
  // Without a relationship id there is nothing to ask the server about. This is tested before the
  // flag is set, so the early return leaves no busy state behind.
  if (relationshipId.isEmpty()) {
    toast(kAgentFriendRelationshipNotSynced);
    co_return;
  }
  if (m_openingPermission || !m_home) co_return;
  m_openingPermission = true;
  redraw();
  auto* page = new AgentExternalPermissionPage(
      AgentExternalPermissionRepository::create(m_home->inputs().accessToken),
      AgentPermissionTarget::relationship(AgentExternalPermissionRepository::kFriendRelationship, relationshipId));
  const AwaitGuard guard(this);
  // The host is read before the wait and held as a QPointer, because the home can disappear in
  // between.
  const QPointer<QWidget> routeHost = m_home->pageHost();
  co_await pushFromAgentProfile(this, routeHost, page);
  if (!guard) co_return;
  // The flag stays set until the push has completed, so the permission page can't be opened twice.
  m_openingPermission = false;
  redraw();
}

QCoro::Task<void> AgentFriendProfilePage::openDescription() {
  const QString relationshipId = agent().relationshipId.trimmed();
  if (relationshipId.isEmpty()) {
    toast(kAgentFriendRelationshipNotSynced);
    co_return;
  }
  if (m_loadingDescription || !m_home) co_return;
  m_loadingDescription = true;
  redraw();
  const std::shared_ptr<AgentExternalPermissionRepository> repository =
      AgentExternalPermissionRepository::create(m_home->inputs().accessToken);
  const QPointer<QWidget> routeHost = m_home->pageHost();
  const AwaitGuard guard(this);
  std::optional<AgentDescriptionDto> description;
  try {
    description = co_await repository->getRelationshipDescription(relationshipId);
  } catch (...) {
    // A failed request and an empty answer end up as the same empty optional, handled once below.
    description.reset();
  }
  if (!guard) co_return;
  if (!description) {
    m_loadingDescription = false;
    redraw();
    toast(QStringLiteral("Agent 简介加载失败，请稍后重试"));
    co_return;
  }
  auto* viewModel =
      new AgentDescriptionViewModel(false, description->description, description->maxLength,
                                    [](QString text) { return keepAgentFriendDescription(std::move(text)); });
  // The loading flag is still set here and stays so until this push completes, which keeps the
  // description row without a callback in the meantime.
  co_await pushFromAgentProfile(this, routeHost, new AgentDescriptionPage(viewModel));
  if (!guard) co_return;
  m_loadingDescription = false;
  redraw();
}

QCoro::Task<void> AgentFriendProfilePage::confirmDelete() {
  if (m_openingChat || m_deleting) co_return;
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("agentFriendDeleteDialog");
  spec.title = QStringLiteral("删除智能体好友？");
  spec.text = QStringLiteral("删除后 ") + agent().contactName() + QStringLiteral(" 将不再显示在通讯录智能体好友分组。");
  spec.confirmLabel = QStringLiteral("确认删除");
  spec.tone = AppDialogActionTone::danger;
  const AwaitGuard guard(this);
  const bool confirmed = co_await showConfirmationDialog(this, spec);
  // The dialog may outlast the page, so the guard is tested before the answer is used. No flag is
  // held while the dialog is open; deleteAgentFriend() checks again for a running deletion.
  if (!guard || !confirmed) co_return;
  co_await deleteAgentFriend();
}

QCoro::Task<void> AgentFriendProfilePage::deleteAgentFriend() {
  if (m_deleting || !m_home) co_return;
  m_deleting = true;
  redraw();
  const AwaitGuard guard(this);
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  const QString agentId = m_agent.id;
  bool failed = false;
  try {
    co_await actions->removeOwnAgentAccess(agentId);
  } catch (const std::exception& error) {
    logAgentFriendFailure("delete", error.what());
    failed = true;
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  if (failed) {
    // The flag is cleared on failure only. After a successful deletion it stays set, so no further
    // action starts on a profile that is about to close.
    m_deleting = false;
    redraw();
    toast(QStringLiteral("删除智能体好友失败，请稍后重试"));
    co_return;
  }
  // The toast outlives the profile: it is shown over the window.
  Q_EMIT toastShown(QStringLiteral("已删除智能体好友"));
  AppToast::showWithContext(window(), QStringLiteral("已删除智能体好友"));
  closeRemovedContactProfile();
}

void AgentFriendProfilePage::closeRemovedContactProfile() {
  // The callback applies to the embedded page only. A pushed page closes itself even if a callback
  // was passed.
  if (m_returnToNotifications && !m_showBackButton) {
    m_returnToNotifications();
    return;
  }
  closeChatProfileSurface(this);
}

}  // namespace tovan
