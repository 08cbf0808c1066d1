/*
 * Joins three sources into one profile of an agent seen from a group chat: the fixed config, the
 * state of the add action and the loaded online status. pageConfig() merges them into the config
 * of an inner AgentProfilePage, and redraw() does so again whenever either view model changes. The
 * controls of the inner page call back into the coroutines below, which run detached and can
 * outlast this page. They therefore check a guard before they touch the page again after a wait.
 */
#include "features/agents/presentation/profiles/agent_group_context_profile_page.h"

#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/pages/agent_description_page.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "features/agents/presentation/profiles/agent_group_context_profile_status.h"
#include "features/agents/presentation/providers/agent_description_view_model.h"
#include "features/agents/presentation/widgets/agent_access_request_dialog.h"
#include "shared/widgets/app_toast.h"

namespace tovan {
namespace {

// Hands the text back unchanged and stores nothing; it only fills the save slot of a view model
// opened for reading. The string is taken by value so that the coroutine owns it.
QCoro::Task<QString> keepGroupAgentDescription(QString description) { co_return description; }

}  // namespace

AgentGroupContextProfilePage::AgentGroupContextProfilePage(AgentGroupContextProfileConfig config,
                                                           AgentGroupContextProfileStatusViewModel* status,
                                                           QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_status(status) {
  setObjectName(QStringLiteral("agentGroupContextProfilePage"));
  // The page takes ownership of the status view model, which must not be null.
  m_status->setParent(this);
  m_action = new AgentProfileActionViewModel(m_config.add, m_config.mayRequestAccess, m_config.initialAction, this);
  // pageConfig() reads m_config, m_status and m_action, so all three must be set by now. The inner
  // page in turn must exist before the connections below, because redraw() uses it.
  m_page = new AgentProfilePage(pageConfig(), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_page);
  connect(m_action, &AgentProfileActionViewModel::changed, this, &AgentGroupContextProfilePage::redraw);
  connect(m_status, &AgentGroupContextProfileStatusViewModel::changed, this, &AgentGroupContextProfilePage::redraw);
  runDetached(m_status->load(), QStringLiteral("group agent status"));
}

AgentGroupContextProfilePage::~AgentGroupContextProfilePage() {
  // Both view models are children and are deleted only after this body, so they can still be
  // called here.
  m_action->dispose();
  m_status->dispose();
}

// For example the label "Agent" with the id " a1b2c3d4e5 " gives "Agent_a1b2c3d4". A shorter id is
// used whole, and a blank one leaves the label without the underscore.
QString AgentGroupContextProfilePage::identityText(const QString& sourceLabel, const QString& agentId) {
  const QString id = agentId.trimmed();
  if (id.isEmpty()) return sourceLabel;
  return sourceLabel + QLatin1Char('_') + id.left(8);
}

// Chat and waiting actions are shown in any case; a request is hidden when the config does not
// allow one. It reads m_action unchecked, so pageConfig() tests the pointer first.
bool AgentGroupContextProfilePage::isPrimaryActionShown() const {
  return !agent_profile_action::isRequest(m_action->state().action) || m_config.mayRequestAccess;
}

AgentProfilePageConfig AgentGroupContextProfilePage::pageConfig() const {
  const QString name = m_config.displayName.trimmed();
  const QString source = m_config.source.trimmed().isEmpty() ? QStringLiteral("Agent") : m_config.source.trimmed();
  const QString owner = m_config.ownerLabel.trimmed();
  const AgentProfileActionState action = m_action ? m_action->state() : AgentProfileActionState{};
  AgentProfilePageConfig page;
  page.data.name = name.isEmpty() ? QStringLiteral("Agent") : name;
  page.data.nickname = identityText(source, m_config.agentId);
  page.data.ownerLabel = owner.isEmpty() ? QStringLiteral("-") : owner;
  page.data.avatarUrl = m_config.avatarUrl;
  page.data.sourceLabel = source;
  page.data.statusLabel = m_status->state().statusLabel;
  page.data.online = m_status->state().online;
  // Fixed texts, because the description and the permissions are fetched only when their row is
  // opened.
  page.data.descriptionSummary = QStringLiteral("只读查看");
  page.data.permissionTitle = QStringLiteral("权限");
  page.data.permissionSummary = QStringLiteral("查看当前群聊权限");
  page.action = action.action;
  page.submitting = action.submitting;
  page.showPrimaryAction = m_action && isPrimaryActionShown();
  page.showBackButton = true;
  // The callbacks are copied into the inner page and its shells, so they hold this page weakly.
  // The cast is needed because this method is const while the coroutines they start are not.
  const QPointer<AgentGroupContextProfilePage> self(const_cast<AgentGroupContextProfilePage*>(this));
  if (page.showPrimaryAction) {
    page.onPrimaryAction = [self] {
      if (self) runDetached(self->runPrimaryAction(), QStringLiteral("group agent primary action"));
    };
  }
  page.onOpenDescription = [self] {
    if (self) runDetached(self->openDescription(), QStringLiteral("group agent description"));
  };
  page.onOpenPermission = [self] {
    if (self) runDetached(self->openPermission(), QStringLiteral("group agent permission"));
  };
  return page;
}

void AgentGroupContextProfilePage::redraw() { m_page->setConfig(pageConfig()); }

void AgentGroupContextProfilePage::toast(const QString& message) {
  Q_EMIT toastShown(message);
  AppToast::showWithContext(this, message);
}

QCoro::Task<void> AgentGroupContextProfilePage::runPrimaryAction() {
  const AgentProfileActionState state = m_action->state();
  if (state.action == AgentProfileAction::openChat || state.action == AgentProfileAction::openOwnerDetail) {
    if (m_config.openChat) m_config.openChat(state.chatConversationId);
    co_return;
  }
  if (state.action == AgentProfileAction::waitingApproval) co_return;
  const AwaitGuard guard(this);
  // Captures the guard instead of the page, since the note may be asked for after the page has
  // gone; the dialog then opens without a parent.
  AddAgentFriendUseCase::AccessNoteRequest askNote = [guard]() {
    return showAgentAccessRequestDialog(guard ? guard.get() : nullptr);
  };
  AgentProfileActionViewModel* action = m_action;
  const std::optional<AddAgentFriendResult> result = co_await action->addFriend(std::move(askNote));
  // A page that is gone or hidden by now reports nothing, neither through the callback nor as a
  // toast.
  if (!guard || !isVisible()) co_return;
  if (result) {
    if (result->outcome == AgentFriendAddOutcome::cancelled) co_return;
    const bool added = result->outcome == AgentFriendAddOutcome::added;
    if (m_config.relationshipStatusChanged) {
      // Cancelled has already returned, so each outcome other than added counts as a pending
      // request here.
      m_config.relationshipStatusChanged(added ? QStringLiteral("accepted") : QStringLiteral("pending"));
    }
    toast(added ? QStringLiteral("添加成功") : QStringLiteral("好友申请已发送"));
    co_return;
  }
  // With neither a result nor an error text there is nothing to tell, and the method ends
  // silently.
  if (m_action->state().errorText) toast(QStringLiteral("添加智能体好友失败，请稍后重试"));
}

QCoro::Task<void> AgentGroupContextProfilePage::openDescription() {
  // The local copy keeps the repository alive during the wait, even if the page and its config are
  // deleted meanwhile.
  const std::shared_ptr<AgentExternalPermissionRepository> repository = m_config.permissionRepository;
  if (!repository) co_return;
  const QString agentId = m_config.agentId.trimmed();
  const QString conversationId = m_config.conversationId.trimmed();
  const AwaitGuard guard(this);
  std::optional<AgentDescriptionDto> description;
  try {
    description = co_await repository->getGroupConversationAgentDescription(agentId, conversationId);
  } catch (...) {
    // Any failure becomes a missing description, which is reported below once the page is known to
    // be still there.
    description.reset();
  }
  if (!guard || !isVisible()) co_return;
  if (!description) {
    toast(QStringLiteral("Agent 简介加载失败，请稍后重试"));
    co_return;
  }
  // The first argument rules out editing, and the description page takes ownership of this view
  // model.
  auto* viewModel =
      new AgentDescriptionViewModel(false, description->description, description->maxLength,
                                    [](QString text) { return keepGroupAgentDescription(std::move(text)); });
  co_await pushFromAgentProfile(this, m_config.routeHost, new AgentDescriptionPage(viewModel));
}

// Nothing is awaited before the push, so no guard is needed: the permission page loads its own
// data. The last constructor argument makes it read-only. Without a repository the row does
// nothing.
QCoro::Task<void> AgentGroupContextProfilePage::openPermission() {
  if (!m_config.permissionRepository) co_return;
  AgentPermissionTargetContext context;
  context.kind = AgentPermissionTargetContextKind::group;
  context.title = m_config.groupTitle;
  auto* page = new AgentExternalPermissionPage(
      m_config.permissionRepository,
      AgentPermissionTarget::groupConversationAgent(m_config.conversationId.trimmed(), m_config.agentId.trimmed()),
      context, true);
  co_await pushFromAgentProfile(this, m_config.routeHost, page);
}

}  // namespace tovan
