/*
 * Drives the cancellation flow: it loads the bound credentials, has a code sent to the chosen one,
 * takes in the code and the acknowledgement, and submits. Each step copies m_state, edits the copy
 * and hands it to updateState, which stores it and emits changed. After an await the coroutines
 * copy m_state afresh, since it may have changed meanwhile, and they stop if their guard reports
 * the object gone. The resend countdown and the set of pending sends live beside the state and are
 * cleared by dispose.
 */
#include "features/auth/presentation/account_cancellation_view_model.h"

#include <QRegularExpression>

#include "core/async/await_guard.h"
#include "core/network/api_exception.h"
#include "core/time/clock.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/account_security_view_models.h"

namespace tovan {

AccountCancellationMethodState AccountCancellationMethodState::unboundEmail() {
  return {QStringLiteral("email"), QStringLiteral("邮箱"), QStringLiteral("暂未绑定"), false};
}

AccountCancellationMethodState AccountCancellationMethodState::unboundPhone() {
  return {QStringLiteral("phone"), QStringLiteral("手机号"), QStringLiteral("暂未绑定"), false};
}

// The whole text must be six ASCII digits: "012345" passes, "12345" and "1234567" do not.
bool AccountCancellationState::hasValidCode() const {
  static const QRegularExpression sixDigits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
  return sixDigits.match(code).hasMatch();
}

// The pointer refers into this state object, so it must not be kept once the state is replaced. An
// unknown type gives null.
const AccountCancellationMethodState* AccountCancellationState::method(const QString& type) const {
  if (type == email.type) return &email;
  if (type == phone.type) return &phone;
  return nullptr;
}

// The clock is held by reference, so one passed in must outlive this object; null selects the
// default clock.
AccountCancellationViewModel::AccountCancellationViewModel(std::shared_ptr<AuthRepository> repository, Clock* clock,
                                                           QObject* parent)
    : QObject(parent), m_repository(std::move(repository)), m_clock(clock ? *clock : defaultClock()) {}

AccountCancellationViewModel::~AccountCancellationViewModel() { dispose(); }

// The number of stars is fixed and does not reveal the length: "alice" becomes "al***", "a"
// becomes "a***".
QString AccountCancellationViewModel::maskPrefix(const QString& text) { return text.left(2) + QStringLiteral("***"); }

// Only the part before the first @ is masked: "alice@host" becomes "al***@host". With no @, or
// with it at either end, the whole text goes through maskPrefix.
QString AccountCancellationViewModel::maskEmail(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('@'));
  if (at <= 0 || at == text.size() - 1) return maskPrefix(text);
  return maskPrefix(text.left(at)) + QLatin1Char('@') + text.mid(at + 1);
}

// Below seven characters the first three and the last four would overlap, so short texts get the
// prefix mask. "12345678901" becomes "123****8901".
QString AccountCancellationViewModel::maskPhone(const QString& text) {
  if (text.size() < 7) return maskPrefix(text);
  return text.left(3) + QStringLiteral("****") + text.right(4);
}

// The one place that writes m_state. After dispose the state stays frozen and no signal goes out,
// so callers need not check first.
void AccountCancellationViewModel::updateState(AccountCancellationState state) {
  if (m_disposed) return;
  m_state = std::move(state);
  Q_EMIT changed();
}

QCoro::Task<void> AccountCancellationViewModel::loadCredentials() {
  const AwaitGuard guard(this);
  AccountCancellationState loading = m_state;
  loading.isLoading = true;
  loading.selectedType.reset();
  loading.errorMessage.reset();
  updateState(loading);
  // The local copy keeps the repository alive across the await even if this object is destroyed
  // meanwhile.
  const std::shared_ptr<AuthRepository> repository = m_repository;
  std::optional<AuthUser> user;
  QString error;
  try {
    user = co_await repository->getCurrentUser();
  } catch (const ApiException& failure) {
    error = failure.message();
  } catch (...) {
    error = QStringLiteral("验证方式加载失败，请稍后重试");
  }
  // The guard comes first: m_disposed may be read only if this object survived the await.
  if (!guard || m_disposed) co_return;
  AccountCancellationState next = m_state;
  next.isLoading = false;
  if (user) {
    // Trimming makes a value of blanks count as unbound.
    const QString email = user->email.value_or(QString()).trimmed();
    const QString phone = user->phone.value_or(QString()).trimmed();
    next.email = {QStringLiteral("email"), QStringLiteral("邮箱"),
                  email.isEmpty() ? QStringLiteral("暂未绑定") : maskEmail(email), !email.isEmpty()};
    next.phone = {QStringLiteral("phone"), QStringLiteral("手机号"),
                  phone.isEmpty() ? QStringLiteral("暂未绑定") : maskPhone(phone), !phone.isEmpty()};
    // Email wins when both are bound; with neither, the selection stays empty and an error message
    // is set instead.
    if (next.email.bound) {
      next.selectedType = next.email.type;
    } else if (next.phone.bound) {
      next.selectedType = next.phone.type;
    } else {
      next.selectedType.reset();
    }
    next.errorMessage =
        next.selectedType ? std::nullopt : std::optional(QStringLiteral("当前账号未绑定可用的验证方式"));
  } else {
    next.errorMessage = error;
  }
  updateState(next);
}

void AccountCancellationViewModel::selectCredential(const QString& type) {
  const AccountCancellationMethodState* method = m_state.method(type);
  // Choosing the current credential again is ignored, which keeps the typed code and the running
  // countdown.
  if (m_state.isSubmitting || !method || !method->bound || m_state.selectedType == type) return;
  // Must stop before the reset below, or the old credential's ticks would overwrite the new one's
  // resendSeconds.
  stopResendTimer();
  AccountCancellationState next = m_state;
  next.selectedType = type;
  next.code.clear();
  // Going from email to phone and back while the email send is pending shows email as sending
  // again.
  next.isSending = m_inFlight.contains(type);
  next.isAcknowledged = false;
  next.hasVerificationError = false;
  next.resendSeconds = 0;
  next.errorMessage.reset();
  updateState(next);
}

QCoro::Task<void> AccountCancellationViewModel::sendCode() {
  const AccountCancellationState& current = m_state;
  if (!current.selectedType || current.isSending || current.isSubmitting || current.resendSeconds != 0 ||
      m_inFlight.contains(*current.selectedType)) {
    co_return;
  }
  const AwaitGuard guard(this);
  // Copied because current refers to m_state, whose selection can change while the send is
  // pending.
  const QString requested = *current.selectedType;
  m_inFlight.insert(requested);
  AccountCancellationState sending = m_state;
  sending.isSending = true;
  sending.hasVerificationError = false;
  sending.errorMessage.reset();
  updateState(sending);
  const std::shared_ptr<AuthRepository> repository = m_repository;
  std::optional<qint64> resendAfter;
  QString error;
  try {
    const AccountCancellationCodeData data = co_await repository->sendCancellationCode(requested);
    resendAfter = data.resendAfterSeconds;
  } catch (const ApiException& failure) {
    error = failure.message();
  } catch (...) {
    error = QStringLiteral("验证码发送失败，请稍后重试");
  }
  if (!guard) co_return;
  // Removed before the selection is compared, so a credential that was left during its send can be
  // used again later. The outcome itself is dropped if another one is now selected.
  m_inFlight.remove(requested);
  if (m_disposed || m_state.selectedType != requested) co_return;
  if (resendAfter) {
    // Sets resendSeconds while isSending is still true. Clearing isSending first would tell
    // listeners for a moment that another send is allowed.
    startResendTimer(*resendAfter);
  } else {
    AccountCancellationState failed = m_state;
    failed.errorMessage = error;
    updateState(failed);
  }
  AccountCancellationState done = m_state;
  done.isSending = false;
  updateState(done);
}

// Edits are ignored during a submission, so the displayed code stays the one that was submitted.
void AccountCancellationViewModel::updateCode(const QString& text) {
  if (m_state.isSubmitting) return;
  AccountCancellationState next = m_state;
  next.code = sixDigitCodeOf(text);
  next.hasVerificationError = false;
  next.errorMessage.reset();
  updateState(next);
}

void AccountCancellationViewModel::setAcknowledged(bool acknowledged) {
  if (m_state.isSubmitting) return;
  AccountCancellationState next = m_state;
  next.isAcknowledged = acknowledged;
  next.errorMessage.reset();
  updateState(next);
}

// An empty result means either refused or failed. A refusal leaves the state untouched, while a
// failure sets errorMessage.
QCoro::Task<std::optional<AccountCancellationResult>> AccountCancellationViewModel::submit() {
  if (!m_state.canRequestConfirmation() || !m_state.selectedType) co_return std::nullopt;
  const AwaitGuard guard(this);
  AccountCancellationState submitting = m_state;
  submitting.isSubmitting = true;
  submitting.hasVerificationError = false;
  submitting.errorMessage.reset();
  updateState(submitting);
  const std::shared_ptr<AuthRepository> repository = m_repository;
  const QString code = m_state.code;
  const QString type = *m_state.selectedType;
  std::optional<AccountCancellationResult> result;
  std::optional<QString> error;
  bool verificationError = false;
  try {
    result = co_await repository->submitCancellation(code, type);
  } catch (const ApiException& failure) {
    error = failure.message();
    // Status 422 also flags the verification as failed; other failures set only the message.
    verificationError = failure.statusCode() == 422;
  } catch (...) {
    error = QStringLiteral("账号注销提交失败，请稍后重试");
  }
  // Unlike in loadCredentials, m_disposed is not tested here: after dispose the caller still gets
  // the result, while updateState does nothing.
  if (!guard) co_return std::nullopt;
  AccountCancellationState done = m_state;
  done.isSubmitting = false;
  if (error) {
    done.hasVerificationError = verificationError;
    done.errorMessage = error;
  }
  updateState(done);
  co_return error ? std::nullopt : result;
}

void AccountCancellationViewModel::dispose() {
  m_disposed = true;
  m_inFlight.clear();
  stopResendTimer();
}

void AccountCancellationViewModel::stopResendTimer() {
  if (!m_resendTimer) return;
  m_resendTimer->stop();
  // The countdown handler calls this from inside the timer's own signal, so the timer must not be
  // deleted on the spot. Releasing it leaves m_resendTimer null, which makes a second call
  // harmless.
  m_resendTimer.release()->deleteLater();
}

void AccountCancellationViewModel::startResendTimer(qint64 seconds) {
  stopResendTimer();
  // Limits the wait to 0 to 86400 seconds, which also makes the cast to int lossless. A value of
  // -5 becomes 0 and starts no timer.
  const int total = static_cast<int>(std::clamp<qint64>(seconds, 0, 24 * 3600));
  AccountCancellationState next = m_state;
  next.resendSeconds = total;
  updateState(next);
  if (total == 0) return;
  m_resendTimer = m_clock.createTimer(this);
  // Shared because the lambda is not mutable and cannot count in a captured int. With a total of
  // 60 the first tick gives 59, and the sixtieth gives 0 and stops the timer.
  auto ticks = std::make_shared<int>(0);
  connect(m_resendTimer.get(), &ClockTimer::timeout, this, [this, total, ticks] {
    AccountCancellationState tick = m_state;
    tick.resendSeconds = std::max(0, total - ++*ticks);
    if (tick.resendSeconds == 0) stopResendTimer();
    updateState(tick);
  });
  m_resendTimer->start(1000);
}

}  // namespace tovan
