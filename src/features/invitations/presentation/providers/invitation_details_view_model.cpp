/*
 * Loads an invitation through the repository, copies its code through the clipboard service and
 * publishes each step as a new state with changed(). The refresh calls meet in refresh(), which
 * joins a running load, skips fresh data or starts load(). Two generation counters, one for loads
 * and one for copies, tell a late answer from a current one. Callers wait on a OneShot rather than
 * on the load itself, so they are released even if its answer is dropped.
 */
#include "features/invitations/presentation/providers/invitation_details_view_model.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/time/clock.h"

namespace tovan {

// An empty field in changes means "keep". The invitation is doubly optional for that reason: the
// outer level says whether to set it, the inner one may be empty to clear it.
InvitationDetailsState InvitationDetailsState::copyWith(const Changes& changes) const {
  InvitationDetailsState next = *this;
  if (changes.status) next.status = *changes.status;
  if (changes.invitation) next.invitation = *changes.invitation;
  if (changes.copyStatus) next.copyStatus = *changes.copyStatus;
  if (changes.isRefreshing) next.isRefreshing = *changes.isRefreshing;
  if (changes.hasRefreshError) next.hasRefreshError = *changes.hasRefreshError;
  return next;
}

// The clipboard and clock get defaults, but a null repository is kept; load() turns it into a
// failure.
InvitationDetailsViewModel::InvitationDetailsViewModel(std::shared_ptr<InvitationRepository> repository,
                                                       std::shared_ptr<InvitationClipboardService> clipboard,
                                                       Clock* clock, QObject* parent)
    : QObject(parent),
      m_repository(std::move(repository)),
      m_clipboard(clipboard ? std::move(clipboard) : std::make_shared<SystemInvitationClipboardService>()),
      m_clock(clock ? clock : &defaultClock()) {}

InvitationDetailsViewModel::~InvitationDetailsViewModel() = default;

QCoro::Task<void> InvitationDetailsViewModel::refreshForDetails() { return refresh(false, kDetailsMaxAgeMs); }

QCoro::Task<void> InvitationDetailsViewModel::refreshIfStale() { return refresh(false, kSummaryMaxAgeMs); }

QCoro::Task<void> InvitationDetailsViewModel::retry() { return refresh(true, 0); }

bool InvitationDetailsViewModel::isFresh(qint64 maxAgeMs) const {
  if (!m_lastLoadedAt) return false;
  // Data aged 4,999 ms is fresh for the details page; at 5,000 ms it is not, though it still is
  // for the 60,000 ms summary limit.
  const qint64 age = m_lastLoadedAt->msecsTo(m_clock->nowUtc());
  // A clock set back (the last load lies in the future) does not count as fresh.
  return age >= 0 && age < maxAgeMs;
}

QCoro::Task<void> InvitationDetailsViewModel::refresh(bool forced, qint64 maxAgeMs) {
  if (m_disposed) co_return;
  if (m_inFlight) {
    // The copy is needed because load() clears m_inFlight before it completes the OneShot. Even a
    // forced call joins here.
    const OneShot<bool> running = *m_inFlight;
    co_await running.wait();
    co_return;
  }
  if (!forced && m_state.invitation && isFresh(maxAgeMs)) co_return;
  const OneShot<bool> done;
  // Set before load() starts: load() runs at once up to its first wait and emits changed(), and a
  // listener that refreshes in response must find this load and join it.
  m_inFlight = done;
  runDetached(load(done), QStringLiteral("Loading the invitation failed"));
  co_await done.wait();
}

QCoro::Task<void> InvitationDetailsViewModel::load(OneShot<bool> done) {
  // Suppose this load is number 1. replaceRepository() raises the counter to 2 and its new load
  // takes 3, so the answer to 1 no longer matches and is dropped.
  const qint64 generation = ++m_requestGeneration;
  const std::shared_ptr<InvitationRepository> repository = m_repository;
  const std::optional<UserInvitation> previous = m_state.invitation;
  if (previous) {
    // With data on hand the status stays loaded, so the code remains visible and can be copied
    // during the refresh.
    setState(m_state.copyWith({.isRefreshing = true, .hasRefreshError = false}));
  } else {
    setState(InvitationDetailsState{InvitationDetailsStatus::loading, std::nullopt, InvitationCopyStatus::idle, false,
                                    false});
  }
  const AwaitGuard<InvitationDetailsViewModel> guard(this);
  std::optional<UserInvitation> loaded;
  bool failed = false;
  try {
    if (!repository) throw std::runtime_error("no invitation repository");
    QCoro::Task<UserInvitation> loading = repository->loadMyInvitation();
    loaded = co_await std::move(loading);
  } catch (...) {
    // Failures never leave the view model: the state carries them.
    failed = true;
  }
  if (guard && !m_disposed && generation == m_requestGeneration) {
    if (!failed && loaded) {
      // Only a success moves this time. After a failed refresh the old data keeps ageing from its
      // own load.
      m_lastLoadedAt = m_clock->nowUtc();
      setState(m_state.copyWith({.status = InvitationDetailsStatus::loaded,
                                 .invitation = loaded,
                                 .isRefreshing = false,
                                 .hasRefreshError = false}));
    } else if (previous) {
      setState(m_state.copyWith(
          {.status = InvitationDetailsStatus::loaded, .isRefreshing = false, .hasRefreshError = true}));
    } else {
      setState(InvitationDetailsState{InvitationDetailsStatus::failure, std::nullopt, InvitationCopyStatus::idle, false,
                                      false});
    }
  }
  // The guard is asked again because listeners ran inside setState(). sameAs() keeps a superseded
  // load from clearing the entry of the newer one.
  if (guard && m_inFlight && m_inFlight->sameAs(done)) m_inFlight.reset();
  // Runs on every path, even when the view model is gone: done belongs to this coroutine, and its
  // waiters would otherwise hang.
  done.complete(true);
}

QCoro::Task<std::optional<InvitationCopyStatus>> InvitationDetailsViewModel::copyCode() {
  // A refused call changes no state and emits nothing; this also limits copying to one at a time.
  if (m_disposed || m_state.status != InvitationDetailsStatus::loaded || !m_state.invitation ||
      m_state.copyStatus == InvitationCopyStatus::copying) {
    co_return std::nullopt;
  }
  const qint64 generation = ++m_copyGeneration;
  const QString code = m_state.invitation->code();
  const std::shared_ptr<InvitationClipboardService> clipboard = m_clipboard;
  setState(m_state.copyWith({.copyStatus = InvitationCopyStatus::copying}));
  const AwaitGuard<InvitationDetailsViewModel> guard(this);
  InvitationCopyStatus status = InvitationCopyStatus::failure;
  try {
    QCoro::Task<InvitationClipboardWriteResult> copying = clipboard->copyCode(code);
    const InvitationClipboardWriteResult result = co_await std::move(copying);
    switch (result) {
      case InvitationClipboardWriteResult::success: status = InvitationCopyStatus::success; break;
      case InvitationClipboardWriteResult::permissionDenied: status = InvitationCopyStatus::permissionDenied; break;
      case InvitationClipboardWriteResult::unavailable: status = InvitationCopyStatus::unavailable; break;
      case InvitationClipboardWriteResult::failure: status = InvitationCopyStatus::failure; break;
    }
  } catch (...) {
    status = InvitationCopyStatus::failure;
  }
  // A new visit or dispose() has raised the counter meanwhile. The status is then left as they set
  // it and the caller gets none, so no toast appears.
  if (!guard || m_disposed || generation != m_copyGeneration) co_return std::nullopt;
  setState(m_state.copyWith({.copyStatus = status}));
  co_return status;
}

void InvitationDetailsViewModel::beginDetailsVisit() {
  if (m_disposed) return;
  ++m_copyGeneration;
  // Quietly: the page that begins the visit builds from this state anyway.
  if (m_state.copyStatus != InvitationCopyStatus::idle) {
    m_state = m_state.copyWith({.copyStatus = InvitationCopyStatus::idle});
  }
}

void InvitationDetailsViewModel::replaceRepository(std::shared_ptr<InvitationRepository> repository) {
  if (m_disposed || repository == m_repository) return;
  m_repository = std::move(repository);
  ++m_requestGeneration;
  const bool wasLoading = m_inFlight.has_value();
  // Must precede refresh(), which would otherwise join the outdated load instead of asking the new
  // repository. Those waiting on the old load are released when it ends.
  m_inFlight.reset();
  if (wasLoading) runDetached(refresh(true, 0), QStringLiteral("Reloading the invitation failed"));
}

void InvitationDetailsViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  ++m_requestGeneration;
  ++m_copyGeneration;
  m_inFlight.reset();
  // Cuts off every receiver of changed(), so screens hear nothing more, even before the object is
  // deleted.
  disconnect(this, &InvitationDetailsViewModel::changed, nullptr, nullptr);
}

void InvitationDetailsViewModel::setState(InvitationDetailsState state) {
  // Stored before the signal, because listeners read state() while handling it.
  m_state = std::move(state);
  Q_EMIT changed();
}

}  // namespace tovan
