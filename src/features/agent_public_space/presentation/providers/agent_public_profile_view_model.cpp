/*
 * Loads the profile of one agent and runs its add action, replacing the whole state and emitting
 * changed at each step. Both operations raise their flag and clear the old error, copy the members
 * they need, await the request, check that the view model still exists, and only then build the
 * final state from the current one. A successful load replaces the profile, while a successful add
 * changes only the action and relationship status of a profile already loaded.
 */
#include "features/agent_public_space/presentation/providers/agent_public_profile_view_model.h"

#include "core/async/await_guard.h"
#include "shared/utils/agent_profile_status_label.h"

namespace tovan {
namespace {

// Rethrows the stored exception to sort it by type. The pointer must not be null; the callers keep
// to this by asking only when no result arrived, which means their catch has run.
QString profileFailureMessage(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AgentPublicSpaceException& error) {
    return error.message();
  } catch (...) {
    return AgentPublicProfileViewModel::kFailed;
  }
}

}  // namespace

AgentPublicProfileViewModel::AgentPublicProfileViewModel(AddAgent addAgent, QString agentId,
                                                         std::shared_ptr<AgentPublicSpaceRepository> repository,
                                                         QObject* parent)
    : QObject(parent),
      m_addAgent(std::move(addAgent)),
      m_agentId(std::move(agentId)),
      m_repository(std::move(repository)) {}

void AgentPublicProfileViewModel::setState(AgentPublicProfileState state) {
  // The state is stored before the signal, so a slot that reads state() sees the new values.
  m_state = std::move(state);
  Q_EMIT changed();
}

QString AgentPublicProfileViewModel::statusLabelFor(const AgentPublicProfile& profile) {
  return agentProfileStatusLabel(profile.onlineState == QLatin1String("online"),
                                 profile.publicationStatus == QLatin1String("published"));
}

QString AgentPublicProfileViewModel::permissionTitleFor(const AgentPublicProfile& profile) {
  return profile.viewerContext == QLatin1String("owner") ? QStringLiteral("对外权限") : QStringLiteral("权限");
}

QCoro::Task<void> AgentPublicProfileViewModel::load() {
  AgentPublicProfileState next = m_state;
  next.isLoading = true;
  next.errorMessage.reset();
  setState(std::move(next));
  const AwaitGuard guard(this);
  // Local copies keep the repository alive and spare the coroutine any use of members while the
  // view model may be destroyed.
  const std::shared_ptr<AgentPublicSpaceRepository> repository = m_repository;
  const QString agentId = m_agentId;
  std::optional<AgentPublicProfile> profile;
  std::exception_ptr failure;
  try {
    QCoro::Task<AgentPublicProfile> request = repository->getProfile(agentId, std::nullopt);
    profile = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  // Has to come before m_state is read again, since the view model may have gone during the wait.
  if (!guard) co_return;
  // Copied afresh after the wait, so the isSubmitting flag of an add started meanwhile is not
  // overwritten. On failure the earlier profile stays in place beside the message.
  AgentPublicProfileState done = m_state;
  done.isLoading = false;
  if (profile) {
    done.profile = std::move(profile);
  } else {
    done.errorMessage = profileFailureMessage(failure);
  }
  setState(std::move(done));
}

QCoro::Task<std::optional<AddAgentFriendResult>> AgentPublicProfileViewModel::addAgent() {
  // A second call during a running add ends here without a state change or a request.
  if (m_state.isSubmitting) co_return std::nullopt;
  AgentPublicProfileState next = m_state;
  next.isSubmitting = true;
  next.errorMessage.reset();
  setState(std::move(next));
  const AwaitGuard guard(this);
  const AddAgent add = m_addAgent;
  const QString agentId = m_agentId;
  std::optional<AddAgentFriendResult> result;
  std::exception_ptr failure;
  try {
    // Thrown inside the try, so a missing callback leaves by the same path as a failed request and
    // isSubmitting is cleared again.
    if (!add) throw AgentPublicSpaceException(-1, kFailed);
    QCoro::Task<AddAgentFriendResult> request = add(agentId);
    result = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  // The result is a local value, so the caller still receives it when the view model is gone.
  if (!guard) co_return result;
  AgentPublicProfileState done = m_state;
  done.isSubmitting = false;
  if (result) {
    // Only the outcome added opens the chat and gives "accepted"; any other outcome gives
    // "pending" with canOpenChat false. Without a loaded profile there is nothing to update, and
    // the result is just returned.
    const bool added = result->outcome == AgentFriendAddOutcome::added;
    if (done.profile) {
      AgentPublicAction action;
      action.canOpenChat = added;
      action.chatConversationId = result->chatConversationId;
      done.profile = done.profile->copyWith(action, added ? QStringLiteral("accepted") : QStringLiteral("pending"));
    }
  } else {
    done.errorMessage = profileFailureMessage(failure);
  }
  setState(std::move(done));
  co_return result;
}

}  // namespace tovan
