/*
 * Connects the relationship section of one agent to its repositories, view models and pages.
 * Set-up resolves the agents repository, builds the relationship repository and the list view
 * model on it, loads the list and then adds permission metadata from the connection detail. The
 * view model's changes flow back through redraw() into the section, while the section's callbacks
 * start detached coroutines here. History and search pages are pushed on the nearest navigator,
 * and the coroutine that pushes one owns its view model until the page closes. Since the host can
 * be destroyed during an await, coroutines check a guard before touching it again.
 */
#include "features/agents/presentation/relationships/agent_relationship_management_host.h"

#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/state_error.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/data/relationships/repository_agent_relationship_management.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "features/agents/presentation/relationships/agent_connection_management_section.h"
#include "features/agents/presentation/relationships/agent_relationship_history_page.h"
#include "features/agents/presentation/relationships/agent_relationship_history_view_model.h"
#include "features/agents/presentation/relationships/agent_relationship_management_view_model.h"
#include "features/agents/presentation/relationships/agent_relationship_search_page.h"
#include "features/agents/presentation/relationships/agent_relationship_search_view_model.h"
#include "features/chat/data/store/chat_repository.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan {
namespace {

const QString kRelationshipSetupFailed = QStringLiteral("关系数据加载失败，请重试");

// Whether the history of this relationship may offer the permission page.
bool relationshipHasPermissionPage(const AgentRelationship& relationship) {
  if (!relationship.isActive()) return false;
  // A friend passes even without a permission id, because relationshipPermissionPage() can still
  // look it up when the page is opened. Other relationships are addressed by conversation id, so a
  // blank one rules the page out.
  if (relationship.isFriend()) return true;
  return !relationship.conversationId.value_or(QString()).trimmed().isEmpty();
}

// A missing, empty or whitespace-only id all count as lacking, matching the trim done when the
// target is built.
bool lacksPermissionId(const AgentRelationship& relationship) {
  return relationship.permissionRelationshipId.value_or(QString()).trimmed().isEmpty();
}

}  // namespace

// Builds the page for a friend from the permission relationship id, and for a group from the
// conversation id plus the agent id. As this is a coroutine, its StateErrors reach whoever awaits
// the task. The page is created without a parent, so the caller has to take ownership of it.
QCoro::Task<QWidget*> makeAgentRelationshipPermissionPage(std::shared_ptr<AgentExternalPermissionRepository> repository,
                                                          QString agentId, AgentRelationship relationship) {
  if (!repository || !relationshipHasPermissionPage(relationship)) {
    throw StateError(QStringLiteral("The relationship has no permission page"));
  }
  AgentPermissionTargetContext context;
  context.title = relationship.name;
  context.avatarUrl = relationship.avatarUrl;
  if (relationship.isFriend()) {
    const QString permissionId = relationship.permissionRelationshipId.value_or(QString()).trimmed();
    if (permissionId.isEmpty()) throw StateError(QStringLiteral("The friend's permission relationship is unknown"));
    context.kind = AgentPermissionTargetContextKind::user;
    co_return new AgentExternalPermissionPage(
        repository,
        AgentPermissionTarget::relationship(AgentExternalPermissionRepository::kFriendRelationship, permissionId),
        context);
  }
  context.kind = AgentPermissionTargetContextKind::group;
  co_return new AgentExternalPermissionPage(
      repository,
      AgentPermissionTarget::groupConversationAgent(relationship.conversationId.value_or(QString()).trimmed(),
                                                    agentId.trimmed()),
      context);
}

AgentRelationshipManagementHost::AgentRelationshipManagementHost(QString agentId, QString agentName,
                                                                 AgentRelationshipManagementServices services,
                                                                 QWidget* parent)
    : QWidget(parent),
      m_agentId(agentId.trimmed()),
      m_agentName(std::move(agentName)),
      m_services(std::move(services)) {
  setObjectName(QStringLiteral("agentRelationshipManagementHost"));
  // The callbacks live in the section and in detached work, so they hold a guarded pointer instead
  // of a bare this.
  const QPointer<AgentRelationshipManagementHost> self(this);
  using Type = AgentRelationshipType;
  // Wraps a view model operation as a callback. The view model is looked up when the callback
  // runs, not when it is made: none exists yet during construction, and set-up may replace it
  // later. Without one the callback does nothing.
  auto withViewModel = [self](std::function<QCoro::Task<void>(AgentRelationshipManagementViewModel*)> run,
                              QString what) {
    return [self, run, what] {
      if (self && self->m_viewModel) runDetached(run(self->m_viewModel.get()), what);
    };
  };
  AgentConnectionManagementCallbacks callbacks;
  callbacks.onOpenSearch = [self] {
    if (self) self->openRelationshipSearchPage();
  };
  // Unlike the retries below, this one must work without a view model, since it is the way to
  // repeat a failed set-up.
  callbacks.onRetryAll = [self] {
    if (self) runDetached(self->retryRelationshipLoad(), QStringLiteral("relationship retry"));
  };
  callbacks.onRetryFriends = withViewModel([](auto* vm) { return vm->retry(Type::friend_); }, QStringLiteral("retry"));
  callbacks.onRetryGroups = withViewModel([](auto* vm) { return vm->retry(Type::group); }, QStringLiteral("retry"));
  callbacks.onLoadMoreFriends =
      withViewModel([](auto* vm) { return vm->loadMore(Type::friend_); }, QStringLiteral("load more"));
  callbacks.onLoadMoreGroups =
      withViewModel([](auto* vm) { return vm->loadMore(Type::group); }, QStringLiteral("load more"));
  callbacks.onRetryLoadMoreFriends =
      withViewModel([](auto* vm) { return vm->retryLoadMore(Type::friend_); }, QStringLiteral("retry load more"));
  callbacks.onRetryLoadMoreGroups =
      withViewModel([](auto* vm) { return vm->retryLoadMore(Type::group); }, QStringLiteral("retry load more"));
  callbacks.onDelete = [self](AgentRelationship relationship) -> QCoro::Task<void> {
    // An already finished task is returned, so the section can await the result even when the host
    // is gone.
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->deleteRelationshipFromList(std::move(relationship));
  };
  callbacks.onOpenHistory = [self](const AgentRelationship& relationship) {
    if (self) self->openRelationshipHistory(relationship);
  };
  m_section = new AgentConnectionManagementSection(m_agentName, std::move(callbacks), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_section);
  redraw();
  // A QCoro task runs at once up to its first suspension, so set-up already calls redraw() inside
  // this constructor. The section has to exist before this line.
  runDetached(initializeRelationshipManagement(), QStringLiteral("relationship management set-up"));
}

// Only the list view model is disposed here. Those of the history and search pages are disposed by
// the coroutines that pushed the pages, once these close.
AgentRelationshipManagementHost::~AgentRelationshipManagementHost() {
  if (m_viewModel) m_viewModel->dispose();
}

// An existing view model wins over the set-up flags. Without one, a failed set-up gives the error
// placeholder, and otherwise set-up is still running: a retry clears m_setupFailed, so the section
// goes from the error back to loading.
AgentRelationshipManagementState AgentRelationshipManagementHost::relationshipState() const {
  if (m_viewModel) return m_viewModel->state();
  if (m_setupFailed) return AgentRelationshipManagementState::placeholder(false, kRelationshipSetupFailed);
  return AgentRelationshipManagementState::placeholder(true);
}

void AgentRelationshipManagementHost::redraw() { m_section->setState(relationshipState()); }

void AgentRelationshipManagementHost::toast(const QString& message) {
  // A message is dropped while the host is hidden, for instance when a deletion ends after the
  // user has moved elsewhere.
  if (isVisible()) AppToast::showWithContext(this, message);
}

// Runs from the constructor and again from retryRelationshipLoad() while no view model exists.
QCoro::Task<void> AgentRelationshipManagementHost::initializeRelationshipManagement() {
  AwaitGuard<AgentRelationshipManagementHost> guard(this);
  m_setupFailed = false;
  redraw();
  std::shared_ptr<AgentsRepository> agents;
  // A missing resolver, a resolver that throws and one that yields null all end the same way, with
  // agents empty and the set-up marked as failed.
  try {
    if (!m_services.resolveAgentsRepository) throw StateError(kRelationshipSetupFailed);
    QCoro::Task<std::shared_ptr<AgentsRepository>> resolving = m_services.resolveAgentsRepository();
    agents = co_await std::move(resolving);
  } catch (...) {
    agents.reset();
  }
  if (!guard) co_return;
  if (!agents) {
    m_viewModel.reset();
    m_setupFailed = true;
    redraw();
    co_return;
  }
  m_agents = agents;
  m_signalSource = std::make_shared<AgentRelationshipSignalSource>();
  m_signalSource->bindChatRepository(m_services.chatStore.data());
  m_repository = std::make_shared<RepositoryAgentRelationshipManagement>(m_agents, m_signalSource);
  const QList<AgentRelationshipFriendIdentity> identities =
      m_services.friendIdentities ? m_services.friendIdentities() : QList<AgentRelationshipFriendIdentity>();
  // Two set-ups can overlap when a retry comes while the first is still resolving. The later one
  // then finds a view model here and must silence it before replacing it.
  if (m_viewModel) m_viewModel->dispose();
  m_viewModel = std::make_unique<AgentRelationshipManagementViewModel>(m_agentId, identities, m_repository);
  connect(m_viewModel.get(), &AgentRelationshipManagementViewModel::changed, this,
          &AgentRelationshipManagementHost::redraw);
  // Shows the new view model's own state in place of the placeholder before the load begins.
  redraw();
  co_await m_viewModel->load();
  if (!guard) co_return;
  // When the detail is supplied from outside, it is applied as it stands and no request is made,
  // even if there is none yet.
  if (m_services.currentConnectionDetail) {
    if (const std::optional<AgentConnectionManagementDetail> detail = m_services.currentConnectionDetail()) {
      applyConnectionDetail(*detail);
    }
    co_return;
  }
  co_await performConnectionDetailLoad();
}

// Turns the groups and users of the detail into the permission metadata the list view model works
// with. Without a view model the detail has nowhere to go and is ignored.
void AgentRelationshipManagementHost::applyConnectionDetail(const AgentConnectionManagementDetail& detail) {
  if (!m_viewModel) return;
  QList<AgentGroupPermissionMetadata> groups;
  for (const AgentGroupSummary& group : detail.groups) groups.append(AgentGroupPermissionMetadata::fromSummary(group));
  QList<AgentFriendPermissionVisitor> visitors;
  for (const AgentVisitorSummary& user : detail.users) visitors.append(AgentFriendPermissionVisitor::fromSummary(user));
  m_viewModel->setPermissionMetadata(std::move(groups), std::move(visitors));
}

// An outside reload, if supplied, replaces the host's own request, and its exceptions pass on to
// the awaiting caller. The host's own request swallows its failure and leaves the earlier
// m_ownDetail in place.
QCoro::Task<void> AgentRelationshipManagementHost::performConnectionDetailLoad() {
  if (m_services.reloadConnectionDetail) {
    QCoro::Task<void> reloading = m_services.reloadConnectionDetail();
    co_await std::move(reloading);
    co_return;
  }
  if (!m_agents || !m_viewModel) co_return;
  AwaitGuard<AgentRelationshipManagementHost> guard(this);
  // The local copy keeps the repository alive through the request even if the host is destroyed
  // meanwhile.
  std::shared_ptr<AgentsRepository> agents = m_agents;
  std::optional<AgentConnectionManagementDetail> detail;
  try {
    detail = co_await agents->getConnection(m_agentId);
  } catch (...) {
    detail.reset();
  }
  if (!guard || !detail) co_return;
  m_ownDetail = detail;
  applyConnectionDetail(*detail);
}

QList<AgentFriendPermissionVisitor> AgentRelationshipManagementHost::friendVisitors() const {
  // The outside source takes precedence whenever it is set: if it returns nothing, the list is
  // empty and m_ownDetail is not consulted.
  std::optional<AgentConnectionManagementDetail> detail =
      m_services.currentConnectionDetail ? m_services.currentConnectionDetail() : m_ownDetail;
  QList<AgentFriendPermissionVisitor> visitors;
  if (!detail) return visitors;
  for (const AgentVisitorSummary& user : detail->users)
    visitors.append(AgentFriendPermissionVisitor::fromSummary(user));
  return visitors;
}

// Finds the friend's permission id before building the page. With a blank id and no matching
// visitor, the detail is reloaded once and the visitors are searched again; if the id is still
// blank, it throws instead of opening a page without a target. Groups skip all this, as their
// target needs no such id.
QCoro::Task<QWidget*> AgentRelationshipManagementHost::relationshipPermissionPage(
    std::shared_ptr<AgentExternalPermissionRepository> repository, AgentRelationship relationship) {
  const QString agentId = m_agentId;
  if (relationship.isFriend() && relationship.isActive()) {
    relationship = AgentFriendPermissionResolver::enrich(relationship, friendVisitors());
    if (lacksPermissionId(relationship)) {
      // The visitor may be newer than the detail: reload it once and look again.
      AwaitGuard<AgentRelationshipManagementHost> guard(this);
      co_await performConnectionDetailLoad();
      // The caller expects a page, so a destroyed host is reported as an error and not as a quiet
      // return.
      if (!guard) throw StateError(QStringLiteral("The relationship management is closed"));
      relationship = AgentFriendPermissionResolver::enrich(relationship, friendVisitors());
    }
    if (lacksPermissionId(relationship))
      throw StateError(QStringLiteral("friend permission relationship is unavailable"));
  }
  QCoro::Task<QWidget*> making = makeAgentRelationshipPermissionPage(repository, agentId, relationship);
  QWidget* page = co_await std::move(making);
  co_return page;
}

// Without a view model the set-up itself has to be repeated, which also loads the list. With one,
// only the list is loaded again.
QCoro::Task<void> AgentRelationshipManagementHost::retryRelationshipLoad() {
  if (!m_viewModel) {
    co_await initializeRelationshipManagement();
    co_return;
  }
  co_await m_viewModel->load();
}

void AgentRelationshipManagementHost::updateFriendIdentities(const QList<AgentRelationshipFriendIdentity>& identities) {
  if (m_viewModel) m_viewModel->updateFriendIdentities(identities);
  if (m_searchViewModel) m_searchViewModel->updateFriendIdentities(identities);
  // The history holds a single relationship, so its identity is resolved here and not in the view
  // model. updateRelationship() ignores an equal result, so identities that change nothing for
  // this friend cause no redraw.
  if (m_historyViewModel) {
    const AgentRelationshipFriendIdentityResolver resolver(identities);
    m_historyViewModel->updateRelationship(resolver.resolve(m_historyViewModel->relationship()));
  }
}

QCoro::Task<void> AgentRelationshipManagementHost::deleteRelationshipFromList(AgentRelationship relationship) {
  AwaitGuard<AgentRelationshipManagementHost> guard(this);
  using Result = std::optional<AgentRelationshipDeleteResult>;
  // The relationship is captured by value and the host through the guard, so the action depends on
  // neither the caller's object nor a living host.
  std::function<QCoro::Task<Result>()> action = [guard, relationship]() -> QCoro::Task<Result> {
    if (!guard || !guard->m_viewModel) {
      return []() -> QCoro::Task<Result> { throw StateError(QStringLiteral("关系管理尚未就绪")); }();
    }
    return guard->m_viewModel->deleteRelationship(relationship);
  };
  QCoro::Task<void> deletion = runAgentRelationshipListDeletion<Result>(
      std::move(action), AgentRelationshipDeleteFeedback::failureMessage(relationship),
      [guard](QString failure) {
        if (guard) guard->toast(failure);
      },
      [guard](Result result) {
        // An empty result shows no toast at all. Otherwise hidden decides between the success and
        // the failure text, so a call that returns without throwing can still be reported as
        // failed.
        if (!guard || !result) return;
        guard->toast(result->hidden ? QStringLiteral("已删除会话") : QStringLiteral("删除会话失败，请稍后重试"));
      });
  co_await std::move(deletion);
}

void AgentRelationshipManagementHost::openRelationshipHistory(const AgentRelationship& relationship) {
  // Checked before the repository, so an entry without history gets its own message even while
  // set-up is unfinished. m_repository is first set once the agents repository has been resolved.
  if (!relationship.historyAvailable) {
    toast(QStringLiteral("暂无可查看的历史记录"));
    return;
  }
  if (!m_repository) {
    toast(QStringLiteral("关系信息尚未同步，请稍后重试"));
    return;
  }
  // The coroutine takes its relationship by value, so it keeps a copy after the caller's reference
  // has ended.
  runDetached(showRelationshipHistory(relationship), QStringLiteral("relationship history"));
}

QCoro::Task<void> AgentRelationshipManagementHost::showRelationshipHistory(AgentRelationship relationship) {
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) co_return;
  AwaitGuard<AgentRelationshipManagementHost> guard(this);
  auto viewModel = std::make_shared<AgentRelationshipHistoryViewModel>(m_agentId, relationship, m_repository);
  // Kept only so that updateFriendIdentities() can reach the open history; ownership stays with
  // the local shared_ptr.
  m_historyViewModel = viewModel.get();
  const QPointer<AgentRelationshipManagementHost> self(this);
  AgentRelationshipHistoryPage::PermissionPageFactory permissionPage;
  std::shared_ptr<AgentExternalPermissionRepository> permissions =
      m_services.permissionRepository ? m_services.permissionRepository() : nullptr;
  if (permissions && relationshipHasPermissionPage(relationship)) {
    // A weak pointer keeps the page's factory from prolonging the view model's life. The
    // relationship is read when the permission page is requested, so identity updates made while
    // the history was open are included.
    const std::weak_ptr<AgentRelationshipHistoryViewModel> history = viewModel;
    permissionPage = [self, permissions, history]() -> QCoro::Task<QWidget*> {
      const std::shared_ptr<AgentRelationshipHistoryViewModel> current = history.lock();
      if (!current || !self) throw StateError(QStringLiteral("The history is closed"));
      return self->relationshipPermissionPage(permissions, current->relationship());
    };
  }
  auto* page = new AgentRelationshipHistoryPage(
      viewModel.get(), m_agentName,
      [self] {
        if (self && self->m_viewModel)
          runDetached(self->m_viewModel->refresh(), QStringLiteral("relationship refresh"));
      },
      std::move(permissionPage));
  QCoro::Task<QVariant> shown = navigator->push(page);
  // Resumes when the page is closed. Until then this coroutine's frame is what keeps the view
  // model alive for the page.
  co_await std::move(shown);
  // Done before the guard check, because the view model must stop reporting even when the host is
  // gone.
  viewModel->dispose();
  if (!guard) co_return;
  // Another history may have been opened in the meantime, and its pointer must not be cleared by
  // this one closing.
  if (m_historyViewModel == viewModel.get()) m_historyViewModel = nullptr;
  if (!isVisible()) co_return;
  // The detail and the list may have changed while the history was open, by a permission edit or a
  // deletion, so both are fetched again. A hidden host skips this.
  co_await performConnectionDetailLoad();
  if (!guard || !m_viewModel) co_return;
  co_await m_viewModel->refresh();
}

void AgentRelationshipManagementHost::openRelationshipSearchPage() {
  // Search needs the same repository as the list, so it stays closed until set-up has succeeded
  // once.
  if (!m_repository) {
    toast(QStringLiteral("关系信息尚未同步，请稍后重试"));
    return;
  }
  runDetached(showRelationshipSearch(), QStringLiteral("relationship search"));
}

QCoro::Task<void> AgentRelationshipManagementHost::showRelationshipSearch() {
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) co_return;
  AwaitGuard<AgentRelationshipManagementHost> guard(this);
  const QList<AgentRelationshipFriendIdentity> identities =
      m_services.friendIdentities ? m_services.friendIdentities() : QList<AgentRelationshipFriendIdentity>();
  auto viewModel = std::make_shared<AgentRelationshipSearchViewModel>(m_agentId, identities, m_repository);
  m_searchViewModel = viewModel.get();
  const QPointer<AgentRelationshipManagementHost> self(this);
  auto* page = new AgentRelationshipSearchPage(viewModel.get(), {});
  const QPointer<AgentRelationshipSearchPage> shownPage(page);
  // Set after construction because the handler needs a pointer to the page itself. Both pointers
  // are guarded, as the handler may run when either widget is gone.
  page->setOnOpenHistory([self, shownPage](AgentRelationship relationship) {
    if (!self) return;
    if (!relationship.historyAvailable) {
      // The search page covers the section: the toast belongs to it.
      if (shownPage && shownPage->isVisible()) {
        AppToast::showWithContext(shownPage, QStringLiteral("暂无可查看的历史记录"));
      }
      return;
    }
    // The history is pushed while the search page's coroutine is still waiting, so the search view
    // model stays alive beneath it.
    self->openRelationshipHistory(relationship);
  });
  QCoro::Task<QVariant> shown = navigator->push(page);
  co_await std::move(shown);
  viewModel->dispose();
  // The comparison protects the pointer of a search opened later, as with the history above.
  if (guard && m_searchViewModel == viewModel.get()) m_searchViewModel = nullptr;
}

}  // namespace tovan
