/*
 * Holds the state of a permission page and runs its load, save and restore requests through the
 * gateway. After construction, a change copies m_state, edits the copy and hands it to setState,
 * which replaces the state and emits changed. The requests follow one path: publish a busy state,
 * await the gateway call that fits the target's kind, check the guard, then build the result from
 * the state as it stands by then. Choosing a mode or Skills edits local state alone; a save or
 * restore is sent only while isEditable() holds.
 */
#include "features/agents/presentation/providers/agent_external_permission_view_model.h"

#include <chrono>

#include "core/async/await_guard.h"
#include "core/network/api_error_mapper.h"
#include "core/network/http_transport_error.h"
#include "features/agents/presentation/providers/repository_agent_external_permission_gateway.h"

namespace tovan {

// Gives none for a failure whose permission was not saved, or whose status is other than
// kRetryableFailed.
std::optional<QString> AgentExternalPermissionState::pendingResumeMessage() const {
  if (pendingResumeFailure && pendingResumeFailure->permissionSaved &&
      pendingResumeFailure->resumeStatus == AgentPermissionResumeFailure::kRetryableFailed) {
    return kResumeMessage;
  }
  return std::nullopt;
}

AgentExternalPermissionViewModel::AgentExternalPermissionViewModel(
    bool readOnly, std::shared_ptr<AgentExternalPermissionGateway> gateway, AgentPermissionTarget target,
    std::optional<AgentPermissionTargetContext> targetContext, QObject* parent)
    : QObject(parent),
      m_gateway(std::move(gateway)),
      m_target(std::move(target)),
      m_targetContext(std::move(targetContext)) {
  // Written directly, without setState: nothing can be connected to changed() while the
  // constructor runs.
  m_state.readOnly = readOnly;
}

AgentExternalPermissionViewModel::~AgentExternalPermissionViewModel() = default;

void AgentExternalPermissionViewModel::setState(AgentExternalPermissionState state) {
  m_state = std::move(state);
  Q_EMIT changed();
}

// Also false while no permission is held, so a save or restore started before a load has brought
// one ends with kReadOnlyError and sends nothing.
bool AgentExternalPermissionViewModel::isEditable() const {
  return !m_state.readOnly && m_state.permission && m_state.permission->editable;
}

bool AgentExternalPermissionViewModel::canRestoreDefault() const {
  return m_target.kind != AgentPermissionTargetKind::defaultPolicy && m_state.permission &&
         m_state.permission->overridden && isEditable();
}

// The default policy keeps its own title whatever the state. For other targets the title can
// switch to the editing one when load brings an editable permission, so it has to be read again
// after changed().
QString AgentExternalPermissionViewModel::pageTitle() const {
  if (m_target.kind == AgentPermissionTargetKind::defaultPolicy) return QStringLiteral("对外权限");
  if (m_state.readOnly) return QStringLiteral("权限");
  return m_state.permission && m_state.permission->editable ? QStringLiteral("修改权限") : QStringLiteral("权限");
}

QString AgentExternalPermissionViewModel::newIdempotencyKey() {
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  // The count is in microseconds: 1.5 seconds after the epoch would give "permission-1500000".
  return QStringLiteral("permission-") + QString::number(qint64(now.time_since_epoch().count()));
}

// Rethrows the stored exception to pick the text by its type. Handlers are tried in order, so the
// general std::exception has to come after the specific ones; anything not derived from it falls
// through to the Unknown text. The pointer must not be null, since rethrowing a null exception_ptr
// is undefined.
QString AgentExternalPermissionViewModel::messageFor(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AgentExternalPermissionApiException& refusal) {
    return refusal.message();
  } catch (const ApiException& refusal) {
    return refusal.message();
  } catch (const HttpTransportError& error) {
    // The transport's own text is for logs; the user reads what went wrong with the connection.
    return ApiErrorMapper::messageForKind(error.kind());
  } catch (const std::exception& error) {
    QString text = QString::fromUtf8(error.what());
    // 11 is the length of "Exception: ", so "Exception: timed out" is shown as "timed out"; text
    // without that marker is shown whole.
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
  } catch (...) {
  }
  return ApiErrorMapper::messageForKind(HttpErrorKind::Unknown);
}

QCoro::Task<void> AgentExternalPermissionViewModel::load() {
  // Answered without a request: the page gets an empty permission together with the error, and
  // never enters the loading state.
  if (m_target.isLegacyGroupWithoutAgentConnection()) {
    AgentExternalPermissionState next = m_state;
    next.permission = AgentExternalPermissionDto::empty();
    next.errorMessage = kLegacyGroupError;
    setState(std::move(next));
    co_return;
  }
  AgentExternalPermissionState next = m_state;
  next.loading = true;
  next.saved = false;
  next.errorMessage.reset();
  setState(std::move(next));

  // Copies held by the coroutine itself: the view model may be destroyed during the await, and the
  // shared pointer keeps the gateway alive until its call has finished.
  const std::shared_ptr<AgentExternalPermissionGateway> gateway = m_gateway;
  const AgentPermissionTarget target = m_target;
  AwaitGuard guard(this);
  std::optional<AgentExternalPermissionDto> permission;
  std::exception_ptr failure;
  try {
    if (target.kind == AgentPermissionTargetKind::defaultPolicy) {
      permission = co_await gateway->getDefaultPermission(target.agentId);
    } else if (target.kind == AgentPermissionTargetKind::relationship) {
      permission = co_await gateway->getRelationshipPermission(target.relationshipId, target.relationshipType);
    } else {
      permission =
          co_await gateway->getGroupConversationAgentPermission(target.agentConnectionId, target.conversationId);
    }
  } catch (...) {
    // The exception is just stored here, because the state may not be touched until the guard has
    // shown that the object still exists.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  // Read again after the wait, since the state may have changed meanwhile. On failure the earlier
  // permission, mode and selection stay as they are and the error is added.
  AgentExternalPermissionState loaded = guard->m_state;
  loaded.loading = false;
  if (failure) {
    loaded.errorMessage = messageFor(failure);
    guard->setState(std::move(loaded));
    co_return;
  }
  QSet<QString> selected;
  for (const AgentAuthorizableSkillDto& skill : permission->skills) {
    // A Skill that is selected but no longer available is dropped: with a selected and available,
    // and b selected but unavailable, the selection is {a}, so the next save does not send b.
    if (skill.selected && skill.available) selected.insert(skill.id);
  }
  // An answer without a mode is shown as skillLimited, the narrower of the two modes.
  loaded.mode = permission->permissionMode.value_or(AgentPermissionMode::skillLimited);
  loaded.permission = std::move(permission);
  loaded.selectedSkillIds = std::move(selected);
  // Looked up by target, so a resume failure that the gateway holds for it is shown again when the
  // page is loaded.
  loaded.pendingResumeFailure = gateway->pendingResumeFailureFor(target);
  guard->setState(std::move(loaded));
}

void AgentExternalPermissionViewModel::selectSkillLimited() {
  AgentExternalPermissionState next = m_state;
  next.mode = AgentPermissionMode::skillLimited;
  next.saved = false;
  setState(std::move(next));
}

void AgentExternalPermissionViewModel::selectFullAccess() {
  AgentExternalPermissionState next = m_state;
  next.mode = AgentPermissionMode::fullAccess;
  next.saved = false;
  setState(std::move(next));
}

void AgentExternalPermissionViewModel::toggleSkill(const QString& skillId) {
  AgentExternalPermissionState next = m_state;
  if (next.selectedSkillIds.contains(skillId)) {
    next.selectedSkillIds.remove(skillId);
  } else {
    next.selectedSkillIds.insert(skillId);
  }
  // Touching a Skill also leaves full access: with fullAccess and {a}, toggling b gives
  // skillLimited and {a, b}.
  next.mode = AgentPermissionMode::skillLimited;
  next.saved = false;
  setState(std::move(next));
}

QCoro::Task<void> AgentExternalPermissionViewModel::saveSkillLimited(QString idempotencyKey) {
  // Sends the policy version the page holds, or none when no permission is loaded. The ids come
  // from a set, so each occurs once and their order is not fixed.
  const std::optional<qint64> version = m_state.permission ? m_state.permission->policyVersion : std::nullopt;
  const QStringList ids(m_state.selectedSkillIds.cbegin(), m_state.selectedSkillIds.cend());
  AgentPermissionSaveRequest request =
      AgentPermissionSaveRequest::skillLimited(std::move(idempotencyKey), version, ids);
  co_await save(std::move(request));
}

QCoro::Task<void> AgentExternalPermissionViewModel::confirmFullAccess(QString idempotencyKey) {
  const std::optional<qint64> version = m_state.permission ? m_state.permission->policyVersion : std::nullopt;
  AgentPermissionSaveRequest request = AgentPermissionSaveRequest::fullAccess(std::move(idempotencyKey), version);
  co_await save(std::move(request));
}

QCoro::Task<void> AgentExternalPermissionViewModel::save(AgentPermissionSaveRequest request) {
  // Checked here as well as in the page's canSave(), so both kinds of save are refused in one
  // place, before the saving flag is set or a request is made.
  if (!isEditable()) {
    AgentExternalPermissionState next = m_state;
    next.errorMessage = kReadOnlyError;
    setState(std::move(next));
    co_return;
  }
  AgentExternalPermissionState next = m_state;
  next.saving = true;
  next.saved = false;
  next.errorMessage.reset();
  setState(std::move(next));

  const std::shared_ptr<AgentExternalPermissionGateway> gateway = m_gateway;
  const AgentPermissionTarget target = m_target;
  // Read before the request is moved into the gateway call; it is needed afterwards as the
  // fallback mode.
  const AgentPermissionMode requestedMode = request.mode;
  AwaitGuard guard(this);
  std::optional<AgentExternalPermissionDto> permission;
  std::exception_ptr failure;
  try {
    if (target.kind == AgentPermissionTargetKind::defaultPolicy) {
      permission = co_await gateway->saveDefaultPermission(target.agentId, std::move(request));
    } else if (target.kind == AgentPermissionTargetKind::relationship) {
      permission = co_await gateway->saveRelationshipPermission(target.relationshipId, target.relationshipType,
                                                                std::move(request));
    } else {
      permission = co_await gateway->saveGroupConversationAgentPermission(target.agentConnectionId,
                                                                          target.conversationId, std::move(request));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  AgentExternalPermissionState done = guard->m_state;
  done.saving = false;
  if (failure) {
    // The resume notice belongs to the answer that carried it: any other failure shows its own error.
    std::optional<AgentPermissionResumeFailure> resume;
    // Rethrown just to see whether the failure carries resume details. For other exceptions resume
    // stays empty, which also clears a notice left by an earlier save.
    try {
      std::rethrow_exception(failure);
    } catch (const AgentExternalPermissionApiException& refusal) {
      resume = refusal.resumeFailure();
    } catch (...) {
    }
    done.pendingResumeFailure = resume;
    // The permission itself was saved and the follow-up failed, so no save error is shown;
    // pendingResumeMessage() supplies the notice if the failure is retryable.
    if (resume && resume->permissionSaved) {
      done.errorMessage.reset();
    } else {
      done.errorMessage = messageFor(failure);
    }
    guard->setState(std::move(done));
    co_return;
  }
  done.saved = true;
  // The answer's mode wins; if it names none, the mode that was asked for is shown.
  done.mode = permission->permissionMode.value_or(requestedMode);
  done.permission = std::move(permission);
  done.pendingResumeFailure.reset();
  guard->setState(std::move(done));
}

QCoro::Task<void> AgentExternalPermissionViewModel::restoreDefault() {
  if (!isEditable()) {
    AgentExternalPermissionState next = m_state;
    next.errorMessage = kReadOnlyError;
    setState(std::move(next));
    co_return;
  }
  // The default policy has no override to remove, so this ends quietly, with no error and no
  // change of state.
  if (m_target.kind == AgentPermissionTargetKind::defaultPolicy) co_return;
  AgentExternalPermissionState next = m_state;
  next.saving = true;
  next.saved = false;
  next.errorMessage.reset();
  setState(std::move(next));

  const std::shared_ptr<AgentExternalPermissionGateway> gateway = m_gateway;
  const AgentPermissionTarget target = m_target;
  AwaitGuard guard(this);
  std::optional<AgentExternalPermissionDto> permission;
  std::exception_ptr failure;
  try {
    // The default policy has returned above, so the else branch stands for a group conversation
    // agent alone.
    if (target.kind == AgentPermissionTargetKind::relationship) {
      permission = co_await gateway->restoreRelationshipDefault(target.relationshipId, target.relationshipType);
    } else {
      permission =
          co_await gateway->restoreGroupConversationAgentDefault(target.agentConnectionId, target.conversationId);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  AgentExternalPermissionState done = guard->m_state;
  done.saving = false;
  if (failure) {
    // Unlike in save, a resume notice already held survives a failed restore; success clears it
    // below.
    done.errorMessage = messageFor(failure);
    guard->setState(std::move(done));
    co_return;
  }
  done.saved = true;
  done.permission = std::move(permission);
  done.pendingResumeFailure.reset();
  guard->setState(std::move(done));
}

}  // namespace tovan
