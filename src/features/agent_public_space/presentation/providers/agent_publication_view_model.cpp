/*
 * Tracks whether an agent is published and which action can be offered next. load, publish and
 * unpublish share run, which sends one request and sorts the outcome into an answer, a missing
 * default permission, a state changed elsewhere, or a plain failure. A changed state leads back
 * through loadWithReloads for a fresh reading, with a counter that ends the cycle. confirmAction
 * awaits the chosen operation and then judges it by the state left behind.
 */
#include "features/agent_public_space/presentation/providers/agent_publication_view_model.h"

#include "core/async/await_guard.h"
#include "shared/utils/agent_profile_status_label.h"

namespace tovan {

AgentPublicationViewModel::AgentPublicationViewModel(QString agentId,
                                                     std::shared_ptr<AgentPublicSpaceRepository> repository,
                                                     QObject* parent)
    : QObject(parent), m_agentId(std::move(agentId)), m_repository(std::move(repository)) {}

void AgentPublicationViewModel::setState(AgentPublicationState state) {
  m_state = std::move(state);
  Q_EMIT changed();
}

// Also false as long as no publication has been loaded.
bool AgentPublicationViewModel::isPublished() const {
  return m_state.publication && m_state.publication->status == AgentPublicationStatus::published;
}

// Nothing is offered while the state is unknown or an operation runs. A published agent gets
// unpublish whatever its permission setting; an unpublished one gets publish if the default
// permission is configured, else configurePermission.
std::optional<AgentPublicationAction> AgentPublicationViewModel::availableAction() const {
  if (!m_state.publication || m_state.isLoading || m_state.isSubmitting) return std::nullopt;
  if (isPublished()) return AgentPublicationAction::unpublish;
  if (m_state.publication->defaultExternalPermissionConfigured) return AgentPublicationAction::publish;
  return AgentPublicationAction::configurePermission;
}

QString AgentPublicationViewModel::statusLabel(bool online) const {
  return agentProfileStatusLabel(online, isPublished());
}

QCoro::Task<void> AgentPublicationViewModel::load() { return loadWithReloads(1); }

QCoro::Task<void> AgentPublicationViewModel::loadWithReloads(int reloadsLeft) {
  // Built afresh rather than copied and reset: GCC 12 at -O3 takes the reset error text for uninitialised.
  AgentPublicationState next;
  // The known publication stays visible during the load, while the error and the permission flag
  // are dropped by not being copied. isSubmitting is carried over: if a submission runs, run
  // returns at once and the end of that submission clears both flags.
  next.publication = m_state.publication;
  next.isLoading = true;
  next.isSubmitting = m_state.isSubmitting;
  setState(std::move(next));
  return run(Operation::load, true, reloadsLeft);
}

QCoro::Task<void> AgentPublicationViewModel::publish() { return run(Operation::publish, false, 1); }

QCoro::Task<void> AgentPublicationViewModel::unpublish() { return run(Operation::unpublish, false, 1); }

QCoro::Task<void> AgentPublicationViewModel::run(Operation operation, bool loading, int reloadsLeft) {
  if (m_state.isSubmitting) co_return;
  // A load has already set its flags in loadWithReloads, so only publish and unpublish prepare the
  // state here.
  if (!loading) {
    AgentPublicationState next = m_state;
    next.isSubmitting = true;
    next.requiresPermissionConfiguration = false;
    next.errorMessage.reset();
    setState(std::move(next));
  }
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentPublicSpaceRepository> repository = m_repository;
  const QString agentId = m_agentId;
  std::optional<AgentPublication> answer;
  // The catch blocks only note code and message, because co_await is not allowed inside a handler
  // and the reload below has to await.
  int code = 0;
  QString message;
  try {
    QCoro::Task<AgentPublication> request = operation == Operation::load      ? repository->getPublication(agentId)
                                            : operation == Operation::publish ? repository->publish(agentId)
                                                                              : repository->unpublish(agentId);
    answer = co_await std::move(request);
  } catch (const AgentPublicSpaceException& error) {
    code = error.code();
    message = error.message();
  } catch (...) {
    code = -1;
    message = kFailed;
  }
  if (!guard) co_return;
  AgentPublicationState done = m_state;
  done.isLoading = false;
  done.isSubmitting = false;
  if (answer) {
    // Each of the three requests answers with the full publication, so publish and unpublish need
    // no load afterwards.
    done.publication = answer;
    setState(std::move(done));
    co_return;
  }
  if (code == AgentPublicSpaceException::kDefaultPermissionRequired) {
    done.requiresPermissionConfiguration = true;
    done.errorMessage = kPermissionRequired;
    setState(std::move(done));
    co_return;
  }
  // A publish starts with reloadsLeft 1, so the first such refusal reloads with 0; if that load is
  // refused in the same way, 0 > 0 fails and it ends as a plain error.
  if (code == AgentPublicSpaceException::kPublicationStateChanged && reloadsLeft > 0) {
    done.errorMessage = kStateChanged;
    // Clears isSubmitting before the reload, which run would otherwise turn away at its first
    // check.
    setState(std::move(done));
    QCoro::Task<void> reload = loadWithReloads(reloadsLeft - 1);
    co_await std::move(reload);
    co_return;
  }
  done.errorMessage = message.isEmpty() ? kFailed : message;
  setState(std::move(done));
}

QCoro::Task<bool> AgentPublicationViewModel::confirmAction(AgentPublicationAction action) {
  // Configuring the permission has no request here, so the state stays untouched.
  if (action == AgentPublicationAction::configurePermission) co_return false;
  const AwaitGuard guard(this);
  QCoro::Task<void> running = action == AgentPublicationAction::publish ? publish() : unpublish();
  co_await std::move(running);
  if (!guard) co_return false;
  if (m_state.errorMessage) co_return false;
  // After a refusal for a changed state, a successful reload has removed the error, so the
  // reloaded status decides: a refused publish still gives true if the agent turns out to be
  // published.
  co_return action == AgentPublicationAction::publish ? isPublished() : !isPublished();
}

}  // namespace tovan
