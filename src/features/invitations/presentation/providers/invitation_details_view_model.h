#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "features/invitations/data/services/invitation_clipboard_service.h"
#include "features/invitations/domain/repositories/invitation_repository.h"

namespace tovan {

class Clock;

enum class InvitationDetailsStatus { idle, loading, loaded, failure };
enum class InvitationCopyStatus { idle, copying, success, permissionDenied, unavailable, failure };

// What the invitation screens show. Replaced as a whole through copyWith.
struct InvitationDetailsState {
  InvitationDetailsStatus status = InvitationDetailsStatus::idle;
  std::optional<UserInvitation> invitation;
  InvitationCopyStatus copyStatus = InvitationCopyStatus::idle;
  bool isRefreshing = false;
  bool hasRefreshError = false;

  struct Changes {
    std::optional<InvitationDetailsStatus> status;
    std::optional<std::optional<UserInvitation>> invitation;
    std::optional<InvitationCopyStatus> copyStatus;
    std::optional<bool> isRefreshing;
    std::optional<bool> hasRefreshError;
  };
  InvitationDetailsState copyWith(const Changes& changes) const;
};

// The signed-in user's invitation: loading with a freshness rule (one load in flight, shared by every caller),
// refresh failures that keep the data shown, and copying the code. Late answers (after a newer load, a new
// repository, a new visit or dispose) are dropped.
class InvitationDetailsViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kDetailsMaxAgeMs = 5'000;
  static constexpr qint64 kSummaryMaxAgeMs = 60'000;

  // Without a clipboard service the system clipboard; without a clock the default clock.
  explicit InvitationDetailsViewModel(std::shared_ptr<InvitationRepository> repository,
                                      std::shared_ptr<InvitationClipboardService> clipboard = nullptr,
                                      Clock* clock = nullptr, QObject* parent = nullptr);
  ~InvitationDetailsViewModel() override;

  const InvitationDetailsState& state() const { return m_state; }
  const std::shared_ptr<InvitationRepository>& repository() const { return m_repository; }
  bool isDisposed() const { return m_disposed; }

  // When the details page opens: loads unless the data is younger than 5 s.
  QCoro::Task<void> refreshForDetails();
  // For the Me tab's summary: loads unless the data is younger than 60 s.
  QCoro::Task<void> refreshIfStale();
  // Loads now (unless a load is running, which it joins).
  QCoro::Task<void> retry();
  // Copies the code; the final copy status, or none when nothing was copied or the answer came too late.
  QCoro::Task<std::optional<InvitationCopyStatus>> copyCode();
  // A details page starts showing this view model: a copy still running will not report, the feedback resets.
  void beginDetailsVisit();
  // Another session token: a running load is dropped and, when one was running, a new one starts.
  void replaceRepository(std::shared_ptr<InvitationRepository> repository);
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> refresh(bool forced, qint64 maxAgeMs);
  QCoro::Task<void> load(OneShot<bool> done);
  bool isFresh(qint64 maxAgeMs) const;
  void setState(InvitationDetailsState state);

  std::shared_ptr<InvitationRepository> m_repository;
  std::shared_ptr<InvitationClipboardService> m_clipboard;
  Clock* m_clock;
  InvitationDetailsState m_state;
  std::optional<QDateTime> m_lastLoadedAt;
  std::optional<OneShot<bool>> m_inFlight;
  qint64 m_requestGeneration = 0;
  qint64 m_copyGeneration = 0;
  bool m_disposed = false;
};

}  // namespace tovan
