/*
 * Holds the cancellation flow's data and the view model that is its single writer. Pages read
 * state(), call the methods in response to input and redraw on changed(). The expected order is to
 * load the credentials, which selects one, then send and enter a code, acknowledge, and submit.
 * Methods called out of turn return without effect where their conditions are not met.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "features/auth/data/account_cancellation_result.h"

namespace tovan {

class AuthRepository;
class Clock;
class ClockTimer;

// One credential that can receive the cancellation code.
struct AccountCancellationMethodState {
  // The key, "email" or "phone": it is what method() compares and what is passed to the
  // repository.
  QString type;
  QString label;
  // Text for display: the masked credential, or a notice that none is bound.
  QString value;
  bool bound = false;

  static AccountCancellationMethodState unboundEmail();
  static AccountCancellationMethodState unboundPhone();
  bool operator==(const AccountCancellationMethodState&) const = default;
};

// The cancellation flow's state; replaced as a whole on every change.
struct AccountCancellationState {
  AccountCancellationMethodState email = AccountCancellationMethodState::unboundEmail();
  AccountCancellationMethodState phone = AccountCancellationMethodState::unboundPhone();
  // Empty until a load finds a bound credential, and cleared again while a reload runs.
  std::optional<QString> selectedType;
  QString code;
  bool isLoading = false;
  bool isSending = false;
  bool isAcknowledged = false;
  bool isSubmitting = false;
  bool hasVerificationError = false;
  // Zero means no countdown is running; sendCode refuses while it is anything else.
  int resendSeconds = 0;
  std::optional<QString> errorMessage;

  bool hasValidCode() const;
  // Leaves isSending out, so a valid code can be submitted while another send is pending. Testing
  // isSubmitting blocks a second submission.
  bool canRequestConfirmation() const { return selectedType && hasValidCode() && isAcknowledged && !isSubmitting; }
  const AccountCancellationMethodState* method(const QString& type) const;
  bool operator==(const AccountCancellationState&) const = default;
};

// The logic of the cancellation flow, shared by its pages.
class AccountCancellationViewModel : public QObject {
  Q_OBJECT
 public:
  AccountCancellationViewModel(std::shared_ptr<AuthRepository> repository, Clock* clock = nullptr,
                               QObject* parent = nullptr);
  ~AccountCancellationViewModel() override;

  const AccountCancellationState& state() const { return m_state; }

  QCoro::Task<void> loadCredentials();
  void selectCredential(const QString& type);
  QCoro::Task<void> sendCode();
  void updateCode(const QString& text);
  void setAcknowledged(bool acknowledged);
  QCoro::Task<std::optional<AccountCancellationResult>> submit();
  // Later results change nothing.
  void dispose();
  bool isDisposed() const { return m_disposed; }

  static QString maskPrefix(const QString& text);
  static QString maskEmail(const QString& text);
  static QString maskPhone(const QString& text);

 Q_SIGNALS:
  // Emitted for each stored state, even one equal to the last.
  void changed();

 private:
  void updateState(AccountCancellationState state);
  void startResendTimer(qint64 seconds);
  void stopResendTimer();

  std::shared_ptr<AuthRepository> m_repository;
  Clock& m_clock;
  std::unique_ptr<ClockTimer> m_resendTimer;
  // Types with a send pending. A set rather than a flag, because an email send can still run while
  // phone is selected.
  QSet<QString> m_inFlight;
  bool m_disposed = false;
  AccountCancellationState m_state;
};

}  // namespace tovan
