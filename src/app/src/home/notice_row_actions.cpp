/*
 * Turns what the user does on a notice row into calls on the home's server state. A tap, an accept
 * and a reject each look the notice up by id in the list model and do nothing if it is gone.
 * Accept and reject first claim the notice, which marks it busy, then await the operation, report
 * the outcome and clear the mark. Messages and conversations to open leave as signals, so this
 * class shows no toast and switches no page itself.
 */
#include "app/src/home/notice_row_actions.h"

#include <QPointer>
#include <QWidget>

#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_permission_scope_chat.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/notice_list_model.h"
#include "app/src/home/notice_row_layout.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"

namespace tovan {

NoticeRowActions::NoticeRowActions(HomeScreenState* home, const NoticeListModel* model, QWidget* page)
    : QObject(page), m_home(home), m_model(model), m_page(page) {}

void NoticeRowActions::tap(const QString& noticeId) {
  const int row = m_model->rowOf(noticeId);
  const Notice* notice = m_model->noticeAt(row);
  if (!notice) return;
  HomeServerState& state = m_home->serverState();
  runDetached(state.markNotificationRead(noticeId), QStringLiteral("Marking a notice read failed"));
  // Only canAccept and canReject are read from this layout, so an empty row rectangle will do.
  const NoticeRowLayout layout = NoticeRowLayout::of(*notice, QRect());
  // Picks the hint by the actions on offer: a notice with only "reject" gets the third text, one
  // with neither gets the last.
  const auto choose = [&](const QString& both, const QString& accept, const QString& reject, const QString& none) {
    toast(layout.canAccept && layout.canReject ? both : layout.canAccept ? accept : layout.canReject ? reject : none);
  };
  if (notice->type == NoticeType::agentPermissionScopeAlert) {
    // The chat task can outlast this object, so the callback holds a weak pointer and drops its
    // message once the object is gone.
    const QPointer<NoticeRowActions> self(this);
    runDetached(home_permission_scope_chat::open(m_page, m_home, *notice,
                                                 [self](const QString& message) {
                                                   if (self) self->toast(message);
                                                 }),
                QStringLiteral("permission scope chat"));
    return;
  }
  if (notice->type == NoticeType::friendRequest && !notice->handled) {
    choose(QStringLiteral("请选择接受或拒绝好友申请"), QStringLiteral("请选择接受好友申请"),
           QStringLiteral("请选择拒绝好友申请"), QStringLiteral("当前好友申请暂无可执行操作"));
    return;
  }
  if (notice->type == NoticeType::agentAccessRequest && !notice->handled) {
    choose(QStringLiteral("请选择接受或拒绝智能体访问申请"), QStringLiteral("请选择接受智能体访问申请"),
           QStringLiteral("请选择拒绝智能体访问申请"), QStringLiteral("当前智能体访问申请暂无可执行操作"));
    return;
  }
  // Copied out before the notice is marked handled, so the jump below does not depend on the
  // model's entry staying in place.
  const std::optional<QString> target = notice->targetConversationId;
  // An open group invitation keeps its buttons until it is answered.
  if (!(notice->type == NoticeType::agentGroupInvitation && !notice->handled)) {
    // Friend and agent access requests get this far only when already handled; open ones returned
    // above with a hint, so a tap can't settle them.
    state.setNoticeHandledLocally(noticeId);
  }
  // A target that the projection doesn't hold can't be opened, so the tap ends in a toast instead.
  if (target && m_home->projection().conversationById(*target)) {
    Q_EMIT conversationRequested(*target);
  } else {
    toast(QStringLiteral("通知已处理"));
  }
}

// The gate for accept and reject. A notice the model shows as busy is refused, so it gets no
// second operation, and one without a source id has nothing to act on. The copy is taken before
// the mark is set, so its own busy flag is false.
std::optional<Notice> NoticeRowActions::claim(const QString& noticeId) {
  const Notice* notice = m_model->noticeAt(m_model->rowOf(noticeId));
  if (!notice || notice->busy || !notice->sourceId) return std::nullopt;
  const Notice snapshot = *notice;
  m_home->serverState().setNoticeBusy(noticeId, true);
  return snapshot;
}

namespace {

// The operation a notice's accept runs; nothing for kinds without one.
QCoro::Task<void> runAcceptOperation(HomeContactsActions* actions, QPointer<QWidget> context, Notice notice,
                                     QString sourceId) {
  // The parameters are taken by value because the coroutine goes on using them after it suspends.
  // Kinds without an operation finish normally, which accept reports as a plain success.
  switch (notice.type) {
    case NoticeType::friendRequest: co_await actions->acceptFriendRequest(sourceId); break;
    case NoticeType::agentAccessRequest:
      co_await actions->acceptAgentAccessRequestWithPermissionDialog(context, sourceId);
      break;
    case NoticeType::agentGroupInvitation:
      co_await actions->acceptAgentGroupInvitationWithGroupSkillPolicy(context, sourceId, notice);
      break;
    default: break;
  }
}

QCoro::Task<void> runRejectOperation(HomeContactsActions* actions, NoticeType type, QString sourceId) {
  switch (type) {
    case NoticeType::friendRequest: co_await actions->rejectFriendRequest(sourceId); break;
    case NoticeType::agentAccessRequest: co_await actions->rejectAgentAccessRequest(sourceId); break;
    case NoticeType::agentGroupInvitation: co_await actions->rejectAgentGroupInvitation(sourceId); break;
    default: break;
  }
}

}  // namespace

// The id is taken by value so that it still exists when the busy mark is cleared after the await.
QCoro::Task<void> NoticeRowActions::accept(QString noticeId) {
  const std::optional<Notice> claimed = claim(noticeId);
  if (!claimed) co_return;
  const Notice snapshot = *claimed;
  const AwaitGuard guard(this);
  HomeServerState* state = &m_home->serverState();
  // Guarded apart from this object: if the row actions go away during the await, the toasts are
  // skipped but the busy mark can still be cleared.
  const QPointer<HomeServerState> stateGuard(state);
  try {
    const QString sourceId = *snapshot.sourceId;
    co_await runAcceptOperation(&state->contactsActions(), QPointer<QWidget>(m_page), snapshot, sourceId);
    if (guard) {
      if (snapshot.type == NoticeType::friendRequest) {
        const QString name = snapshot.friendContact ? snapshot.friendContact->displayName() : snapshot.title;
        // Looked up after the operation, because the friend list may hold the new contact by then.
        // The toast prefers that name, then the contact in the notice, then the notice's title.
        const Friend* added =
            snapshot.friendContact && stateGuard ? stateGuard->friendByUserId(snapshot.friendContact->id) : nullptr;
        toast((added ? added->displayName() : name) + QStringLiteral(" 已加入通讯录"));
      } else if (snapshot.type == NoticeType::agentAccessRequest) {
        toast(QStringLiteral("已通过智能体访问申请"));
      } else if (snapshot.type == NoticeType::agentGroupInvitation) {
        toast(QStringLiteral("已处理智能体入群邀请"));
      } else {
        toast(QStringLiteral("已处理"));
      }
    }
  } catch (const AgentAccessPermissionCancelled&) {
    // The user left the permission page: the notice stays open, nothing to say.
  } catch (...) {
    // Any other failure ends here as a toast and is not thrown on to the caller.
    if (guard) {
      toast(snapshot.type == NoticeType::friendRequest ? QStringLiteral("接受好友申请失败，请稍后重试")
            : snapshot.type == NoticeType::agentAccessRequest ? QStringLiteral("接受智能体访问申请失败，请稍后重试")
                                                              : QStringLiteral("处理失败，请稍后重试"));
    }
  }
  // Reached after success, cancellation and failure alike, since both handlers fall through.
  // Returning early from any of them would leave the row busy and refused by claim.
  if (stateGuard) stateGuard->setNoticeBusy(noticeId, false);
}

// Runs in the same order as accept: claim, await, toast, release. Rejecting passes no page for a
// dialog, so there is no separate branch for a cancelled one.
QCoro::Task<void> NoticeRowActions::reject(QString noticeId) {
  const std::optional<Notice> claimed = claim(noticeId);
  if (!claimed) co_return;
  const Notice snapshot = *claimed;
  const AwaitGuard guard(this);
  HomeServerState* state = &m_home->serverState();
  const QPointer<HomeServerState> stateGuard(state);
  try {
    const QString sourceId = *snapshot.sourceId;
    co_await runRejectOperation(&state->contactsActions(), snapshot.type, sourceId);
    if (guard) {
      toast(snapshot.type == NoticeType::friendRequest          ? QStringLiteral("已拒绝好友申请")
            : snapshot.type == NoticeType::agentAccessRequest   ? QStringLiteral("已拒绝智能体访问申请")
            : snapshot.type == NoticeType::agentGroupInvitation ? QStringLiteral("已处理智能体入群邀请")
                                                                : QStringLiteral("已处理"));
    }
  } catch (...) {
    if (guard) {
      toast(snapshot.type == NoticeType::friendRequest ? QStringLiteral("拒绝好友申请失败，请稍后重试")
            : snapshot.type == NoticeType::agentAccessRequest ? QStringLiteral("拒绝智能体访问申请失败，请稍后重试")
                                                              : QStringLiteral("处理失败，请稍后重试"));
    }
  }
  if (stateGuard) stateGuard->setNoticeBusy(noticeId, false);
}

void NoticeRowActions::dismiss(const QString& noticeId) { m_home->serverState().dismissNotice(noticeId); }

}  // namespace tovan
