/*
 * Holds the state and requests behind the account security screens, without any widgets. A request
 * marks itself as running and emits changed, works on local copies while it waits, and writes its
 * outcome back only if the view model still exists. Failures become a message in m_error and are
 * not thrown to the caller. The binding model also runs a countdown after a code has been sent.
 */
#include "features/auth/presentation/account_security_view_models.h"

#include <QRegularExpression>

#include "core/async/await_guard.h"
#include "core/network/api_exception.h"
#include "core/time/clock.h"
#include "features/auth/data/auth_repository.h"

namespace tovan {

// Keeps the first six ASCII digits and drops everything else: "12-34 5678" gives "123456" and "a1"
// gives "1". Comparing with '0' to '9' also drops the digits of other scripts.
QString sixDigitCodeOf(const QString& text) {
  QString digits;
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      digits.append(c);
      if (digits.size() == 6) break;
    }
  }
  return digits;
}

// ---- account security ----

AccountSecurityViewModel::AccountSecurityViewModel(std::shared_ptr<AuthRepository> repository, QObject* parent)
    : QObject(parent), m_repository(std::move(repository)) {}

// A missing entry counts as unbound. A bound one shows its masked value, or a general "bound" text
// if that is missing or blank.
AccountCredentialDisplay AccountSecurityViewModel::displayFor(const std::optional<CredentialBindingDto>& entry) {
  if (!entry || !entry->bound) return {false, QStringLiteral("未绑定"), QStringLiteral("去绑定")};
  const QString masked = entry->maskedValue.value_or(QString()).trimmed();
  return {true, masked.isEmpty() ? QStringLiteral("已绑定") : masked, QStringLiteral("换绑")};
}

QCoro::Task<void> AccountSecurityViewModel::load() {
  const AwaitGuard guard(this);
  m_loading = true;
  m_error.reset();
  Q_EMIT changed();
  // The local copy lives in the coroutine frame and keeps the repository alive during the wait,
  // even if this view model is deleted.
  const std::shared_ptr<AuthRepository> repository = m_repository;
  std::optional<CredentialStateDto> state;
  // The outcome is collected in locals because no member may be touched until the guard has been
  // checked after the wait.
  std::optional<QString> error;
  try {
    state = co_await repository->getCredentialState();
  } catch (const ApiException& failure) {
    error = failure.message();
  } catch (...) {
    error = QStringLiteral("凭据加载失败");
  }
  if (!guard) co_return;
  if (error) {
    m_error = error;
  } else {
    // Only a successful load replaces the state; a failed one keeps the previous credentials
    // beside the error.
    m_state = state;
    m_error.reset();
  }
  m_loading = false;
  Q_EMIT changed();
}

// ---- change password ----

ChangePasswordViewModel::ChangePasswordViewModel(std::shared_ptr<AuthRepository> repository, QObject* parent)
    : QObject(parent), m_repository(std::move(repository)) {}

void ChangePasswordViewModel::updatePassword(const QString& text) {
  m_password = text;
  m_error.reset();
  Q_EMIT changed();
}

void ChangePasswordViewModel::updateConfirmPassword(const QString& text) {
  m_confirmation = text;
  m_error.reset();
  Q_EMIT changed();
}

QCoro::Task<bool> ChangePasswordViewModel::submit() {
  // Checked before the request, so a short or mismatched password never reaches the repository.
  if (m_password.size() < kMinLength || m_password != m_confirmation) {
    m_error = QStringLiteral("请确认密码一致且不少于 6 位");
    Q_EMIT changed();
    co_return false;
  }
  // A second call during a save is refused without an error. m_saving is set before the first
  // wait, so the second call is sure to see it.
  if (m_saving) co_return false;
  const AwaitGuard guard(this);
  m_saving = true;
  m_error.reset();
  Q_EMIT changed();
  const std::shared_ptr<AuthRepository> repository = m_repository;
  // Copied because the user can go on typing while the request runs.
  const QString password = m_password;
  std::optional<QString> error;
  try {
    co_await repository->changePassword(password);
  } catch (const ApiException& failure) {
    error = failure.message();
  } catch (...) {
    error = QStringLiteral("密码保存失败，请稍后重试");
  }
  if (!guard) co_return false;
  m_saving = false;
  m_error = error;
  Q_EMIT changed();
  co_return !error.has_value();
}

// ---- credential binding ----

QString wireValueOf(CredentialBindingType type) {
  // Any type other than email is treated as phone, here and in labelOf().
  return type == CredentialBindingType::email ? QStringLiteral("email") : QStringLiteral("phone");
}

QString labelOf(CredentialBindingType type) {
  return type == CredentialBindingType::email ? QStringLiteral("邮箱") : QStringLiteral("手机号");
}

CredentialBindingViewModel::CredentialBindingViewModel(std::shared_ptr<AuthRepository> repository,
                                                       CredentialBindingType type, bool rebind, Clock* clock,
                                                       QObject* parent)
    : QObject(parent),
      m_repository(std::move(repository)),
      m_type(type),
      m_rebind(rebind),
      m_clock(clock ? *clock : defaultClock()) {}

CredentialBindingViewModel::~CredentialBindingViewModel() { stopCodeTimer(); }

bool CredentialBindingViewModel::isIdentifierValid() const {
  static const QRegularExpression email(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")));
  static const QRegularExpression mobile(QRegularExpression::anchoredPattern(QStringLiteral("1[3-9][0-9]{9}")));
  const QString identifier = m_identifier.trimmed();
  return (m_type == CredentialBindingType::email ? email : mobile).match(identifier).hasMatch();
}

QString CredentialBindingViewModel::title() const {
  return (m_rebind ? QStringLiteral("换绑") : QStringLiteral("绑定")) + labelOf(m_type);
}

void CredentialBindingViewModel::updateIdentifier(const QString& text) {
  // Stored as typed, spaces included, so that the page does not rewrite the field during input;
  // the text is trimmed where it is used.
  m_identifier = text;
  m_error.reset();
  Q_EMIT changed();
}

void CredentialBindingViewModel::updateCode(const QString& text) {
  // The stored code can differ from the typed text; changed then lets the page correct its field.
  m_code = sixDigitCodeOf(text);
  m_error.reset();
  Q_EMIT changed();
}

QCoro::Task<void> CredentialBindingViewModel::sendCode() {
  if (!canSendCode()) co_return;
  const AwaitGuard guard(this);
  m_sending = true;
  m_error.reset();
  Q_EMIT changed();
  const std::shared_ptr<AuthRepository> repository = m_repository;
  // The same trimming as in the validity check, so what is sent is what was checked.
  const QString identifier = m_identifier.trimmed();
  const QString type = wireValueOf(m_type);
  std::optional<QString> error;
  try {
    co_await repository->sendCredentialVerificationCode(identifier, type);
  } catch (const ApiException& failure) {
    error = failure.message();
  } catch (...) {
    error = QStringLiteral("验证码发送失败");
  }
  if (!guard) co_return;
  if (error) {
    m_error = error;
  } else {
    // Started before m_sending is cleared, so the one signal below takes the button straight from
    // sending to the countdown. A failed request starts no countdown.
    startCodeTimer();
  }
  m_sending = false;
  Q_EMIT changed();
}

QCoro::Task<std::optional<AuthUser>> CredentialBindingViewModel::submit() {
  // Refused without an error, which the caller sees as a missing user with error() unset or
  // unchanged.
  if (!canSubmit()) co_return std::nullopt;
  const AwaitGuard guard(this);
  m_submitting = true;
  m_error.reset();
  Q_EMIT changed();
  const std::shared_ptr<AuthRepository> repository = m_repository;
  const QString code = m_code.trimmed();
  const QString identifier = m_identifier.trimmed();
  const QString type = wireValueOf(m_type);
  std::optional<AuthUser> user;
  std::optional<QString> error;
  try {
    user = co_await repository->bindCredential(code, identifier, type);
  } catch (const ApiException& failure) {
    error = failure.message();
  } catch (...) {
    error = labelOf(m_type) + QStringLiteral("绑定失败，请稍后重试");
  }
  if (!guard) co_return std::nullopt;
  m_submitting = false;
  m_error = error;
  Q_EMIT changed();
  co_return error ? std::nullopt : user;
}

// Lets the owner stop the countdown before deletion. The destructor may stop it again, as a
// missing timer is ignored.
void CredentialBindingViewModel::dispose() { stopCodeTimer(); }

void CredentialBindingViewModel::stopCodeTimer() {
  if (!m_codeTimer) return;
  m_codeTimer->stop();
  // The timer may be the sender of the running tick.
  m_codeTimer.release()->deleteLater();
}

void CredentialBindingViewModel::startCodeTimer() {
  // Ends a countdown that is still running, so two timers never count at once.
  stopCodeTimer();
  m_secondsLeft = kCodeCountdownSeconds;
  m_ticks = 0;
  m_codeTimer = m_clock.createTimer(this);
  // The remaining time is the full length minus the ticks so far: with a length of 3 it would go
  // 3, 2, 1, 0. At 0 the timer is stopped before changed is emitted, so listeners see the finished
  // state.
  connect(m_codeTimer.get(), &ClockTimer::timeout, this, [this] {
    m_secondsLeft = kCodeCountdownSeconds - ++m_ticks;
    if (m_secondsLeft <= 0) {
      m_secondsLeft = 0;
      stopCodeTimer();
    }
    Q_EMIT changed();
  });
  m_codeTimer->start(1000);
}

}  // namespace tovan
