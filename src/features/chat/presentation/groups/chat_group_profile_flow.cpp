/*
 * Opens a group's profile page and runs the adding of members to it, from the choice of candidates
 * to the toast with the outcome. The profile page gets callbacks that lead back here, and its add
 * tile starts openGroupAddMembersPage, whose page in turn calls addGroupMembers with the chosen
 * ids. Changed summaries go to the host on the way. Pages can outlive this object and coroutines
 * can outlive pages, so pointers kept in callbacks or across a co_await are weak and are tested
 * before use.
 */
#include "features/chat/presentation/groups/chat_group_profile_flow.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/time/clock.h"
#include "features/chat/data/store/chat_repository.h"
#include "features/chat/presentation/groups/group_member_picker_pages.h"
#include "features/chat/presentation/groups/group_profile_page.h"
#include "features/chat/presentation/groups/group_profile_view_model.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan {
namespace {

const QString kNotSynced = QStringLiteral("群聊尚未同步，请稍后重试");

// A ready task with no answer. The submit handler returns it when the flow is gone, so that lambda
// needs no co_return of its own and its captures are not read after a suspension.
QCoro::Task<std::optional<QString>> noGroupAddResult() { co_return std::nullopt; }

// The page that asked is still on the route stack (a popped page is deleted).
bool isShown(const QPointer<QWidget>& context) { return !context.isNull(); }

}  // namespace

// The host is not owned and has to outlive this object, since the page callbacks reach it through
// m_host for as long as the flow exists.
ChatGroupProfileFlow::ChatGroupProfileFlow(ChatGroupProfileHost* host, QObject* parent)
    : QObject(parent), m_host(host) {}

GroupProfilePage* ChatGroupProfileFlow::openGroupProfilePage(
    QWidget* context, const Conversation& conversation,
    std::function<void(const ChatConversationMember&)> onMemberTap) {
  ChatRepository* store = m_host->groupChatRepository();
  const QString remoteId = conversation.remoteConversationId.value_or(QString()).trimmed();
  // The id was trimmed above, so one made only of spaces counts as missing too. Leaving here comes
  // before anything is allocated.
  if (!store || remoteId.isEmpty()) {
    AppToast::showWithContext(context, kNotSynced);
    return nullptr;
  }
  // Without a home record the profile still opens: the initial summary then gets a null group, and
  // memberIds stays empty.
  const std::optional<GroupChat> group = m_host->groupById(conversation.peerId.value_or(QString()));
  std::optional<DmConversationSummary> stored;
  for (const DmConversationSummary& summary : store->currentSnapshot().conversations()) {
    if (summary.conversationId() == remoteId) {
      stored = summary;
      break;
    }
  }
  const DmConversationSummary initial = groupProfileInitialSummary(
      conversation, group ? &*group : nullptr, stored, Instant::fromDateTime(defaultClock().nowUtc().toLocalTime()));
  auto* viewModel = new GroupProfileViewModel(store, remoteId, m_host->currentUserId(), initial);
  const QStringList memberIds = group ? group->memberIds : QStringList();
  // The callbacks below are held by the page, which the flow does not own. Through this weak
  // pointer they answer empty sets or do nothing once the flow is deleted.
  QPointer<ChatGroupProfileFlow> flow(this);
  GroupProfilePage::Inputs inputs;
  inputs.currentUserId = m_host->currentUserId();
  // Contacts are read from the host on each call, not captured now, so a later call sees the
  // contacts of that moment.
  inputs.ownAgentIds = [flow] {
    return flow ? ownAgentIdSet(flow->m_host->groupContacts().ownAgents) : QSet<QString>();
  };
  inputs.agentAvatarUrlsById = [flow] {
    if (!flow) return QHash<QString, QString>();
    const GroupContactLists contacts = flow->m_host->groupContacts();
    return agentAvatarUrlsById(contacts.ownAgents, contacts.friendAgents);
  };
  inputs.onSummaryChanged = [flow](const DmConversationSummary& summary) {
    // The store is asked for again because the host may have none by the time a summary changes.
    if (flow && flow->m_host->groupChatRepository()) flow->m_host->upsertGroupSummary(summary);
  };
  inputs.onMemberTap = std::move(onMemberTap);
  auto* page = new GroupProfilePage(viewModel, std::move(inputs));
  // The page owns the view model's lifetime as long as it is shown.
  viewModel->setParent(page);
  QPointer<GroupProfilePage> pagePointer(page);
  QPointer<GroupProfileViewModel> viewModelPointer(viewModel);
  // The handler runs long after this call has returned, when the caller's reference may no longer
  // be valid, so it keeps a copy.
  const Conversation conversationCopy = conversation;
  // The add tile needs the page itself as its context.
  page->setAddMembersHandler([flow, memberIds, pagePointer, conversationCopy, viewModelPointer] {
    if (!flow) return;
    runDetached(flow->openGroupAddMembersPage(memberIds, QPointer<QWidget>(pagePointer.data()), conversationCopy,
                                              viewModelPointer),
                QStringLiteral("group add members"));
  });
  if (Navigator* navigator = nearestNavigator(context)) {
    navigator->pushPage(page);
  } else {
    // Without a navigator the page becomes a separate window. Reparenting hides a widget, so
    // show() has to come after setParent().
    page->setParent(context ? context->window() : nullptr, Qt::Window);
    page->show();
  }
  return page;
}

// Arguments are taken by value because the coroutine suspends: references to the caller's objects
// could dangle after the first co_await.
QCoro::Task<void> ChatGroupProfileFlow::openGroupAddMembersPage(QStringList groupMemberIds, QPointer<QWidget> context,
                                                                Conversation conversation,
                                                                QPointer<GroupProfileViewModel> viewModel) {
  AwaitGuard guard(this);
  try {
    if (viewModel) co_await viewModel->refresh();
    // The refresh suspended, so the flow, the view model and the store are each tested again
    // before the home is updated.
    if (guard && viewModel && guard->m_host->groupChatRepository())
      guard->m_host->upsertGroupSummary(viewModel->summary());
  } catch (...) {
    // The page opens with what is known.
  }
  // A failed refresh also arrives here and goes on with the members already known. Only a missing
  // flow, profile page or view model ends the call.
  if (!guard || !isShown(context) || !viewModel) co_return;
  // Computed after the refresh, so people who joined in the meantime are left out of the
  // candidates along with those in groupMemberIds.
  const QSet<QString> existing =
      existingGroupMemberIds(viewModel->members(), groupMemberIds, guard->m_host->currentUserId());
  const QList<GroupAddMemberCandidate> candidates =
      guard->groupAddMemberCandidates(viewModel->canEditGroup(), existing);
  QPointer<ChatGroupProfileFlow> flow(guard.get());
  auto* page = new GroupAddMembersPage(
      candidates, [flow, context, conversation, viewModel](QStringList ids) -> QCoro::Task<std::optional<QString>> {
        if (!flow) return noGroupAddResult();
        return flow->addGroupMembers(context, conversation, ids, viewModel);
      });
  Navigator* navigator = nearestNavigator(context.data());
  if (!navigator) {
    // Nothing has taken ownership of the new page yet, so it is deleted here.
    delete page;
    co_return;
  }
  const QVariant result = co_await navigator->push(page);
  if (!isShown(context)) co_return;
  // Only a text result is shown. Leaving the page without adding anyone gives no string and
  // therefore no toast.
  if (result.typeId() == QMetaType::QString) AppToast::showWithContext(context.data(), result.toString());
}

QCoro::Task<std::optional<QString>> ChatGroupProfileFlow::addGroupMembers(QPointer<QWidget> context,
                                                                          Conversation conversation,
                                                                          QStringList selectedIds,
                                                                          QPointer<GroupProfileViewModel> viewModel) {
  QPointer<ChatRepository> store = m_host->groupChatRepository();
  const QString remoteId = conversation.remoteConversationId.value_or(QString()).trimmed();
  if (!store || remoteId.isEmpty()) {
    if (isShown(context)) AppToast::showWithContext(context.data(), kNotSynced);
    co_return std::nullopt;
  }
  // The set drops repeated ids before they are split into agents and users, which the store takes
  // as separate lists.
  const QSet<QString> selected(selectedIds.begin(), selectedIds.end());
  const GroupMemberSelection split = splitGroupMemberSelection(m_host->groupContacts(), selected);
  AwaitGuard guard(this);
  std::optional<AddConversationMembersResult> result;
  try {
    const QStringList agentIds = split.agentIds;
    const QStringList userIds = split.userIds;
    result = co_await store->addConversationMembers(agentIds, remoteId, userIds);
  } catch (...) {
    // The failure is reported here and the answer is empty, so the caller has no text to show for
    // it.
    if (isShown(context)) AppToast::showWithContext(context.data(), QStringLiteral("添加成员失败，请稍后重试"));
    co_return std::nullopt;
  }
  // The home gets the returned conversation before the refresh, so its lists are current even when
  // the refresh fails.
  if (guard && result && result->conversation) guard->m_host->upsertGroupSummary(*result->conversation);
  try {
    if (viewModel) co_await viewModel->refresh();
  } catch (...) {
    // The feedback shows with what is known.
  }
  if (!isShown(context)) co_return std::nullopt;
  if (!result) co_return QStringLiteral("成员添加操作已完成");
  co_return GroupAddMembersFeedback::message(*result);
}

QList<GroupAddMemberCandidate> ChatGroupProfileFlow::groupAddMemberCandidates(bool includeFriends,
                                                                              const QSet<QString>& existing) const {
  // The tovan:: prefix is needed: inside the class the member of the same name hides the free
  // function, and the three-argument call would not compile.
  return tovan::groupAddMemberCandidates(m_host->groupContacts(), includeFriends, existing);
}

}  // namespace tovan
