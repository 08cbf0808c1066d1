/*
 * Holds the sign-in form's state and runs its two requests, sending a code and logging in. Each
 * request checks the form, raises its busy flag before it suspends, and lowers it on success or
 * failure if the model still exists. A sent code starts the countdown and unlocks submitting in
 * code mode; editing the identifier or switching the mode takes both back.
 */
#include "features/auth/domain/auth_entry_view_model.h"

#include <QRegularExpression>

#include "core/async/await_guard.h"
#include "core/time/clock.h"

namespace tovan {

// The clock is kept by reference, so a given one must outlive the model; null selects the default
// clock.
AuthEntryViewModel::AuthEntryViewModel(AuthController controller, Clock* clock, QObject* parent)
    : QObject(parent), m_controller(std::move(controller)), m_clock(clock ? *clock : defaultClock()) {}

// Defined here because the header only forward-declares ClockTimer, and the unique_ptr needs the
// complete type to delete it.
AuthEntryViewModel::~AuthEntryViewModel() = default;

std::optional<AuthCodeChannel> AuthEntryViewModel::inferredCodeChannel() const {
  switch (accountType()) {
    case LoginAccountType::email: return AuthCodeChannel::email;
    case LoginAccountType::phone: return AuthCodeChannel::sms;
    case LoginAccountType::invalid: break;
  }
  return std::nullopt;
}

bool AuthEntryViewModel::canSendCode() const {
  // Asks only for non-empty text, not a valid identifier, so that sendCode() can run and answer
  // which kind of identifier is wrong.
  return m_mode == AuthEntryMode::code && hasIdentifierInput() && !m_sendingCode && m_secondsLeft == 0;
}

bool AuthEntryViewModel::canSubmit() const {
  if (m_submitting) return false;
  // The password is measured as typed, blanks included, while the identifier and the code are
  // trimmed first.
  if (m_mode == AuthEntryMode::password) return isIdentifierValid() && m_password.size() >= 6;
  static const QRegularExpression sixDigits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
  return isIdentifierValid() && m_codeRequested && sixDigits.match(trimmedCode()).hasMatch();
}

QString AuthEntryViewModel::modeSwitchText() const {
  return m_mode == AuthEntryMode::code ? QStringLiteral("使用密码登录") : QStringLiteral("使用验证码登录");
}

QString AuthEntryViewModel::primaryButtonText() const {
  return m_mode == AuthEntryMode::code ? QStringLiteral("验证码登录 / 注册") : QStringLiteral("密码登录");
}

QString AuthEntryViewModel::submittingText() const {
  return m_mode == AuthEntryMode::code ? QStringLiteral("验证中...") : QStringLiteral("登录中...");
}

QCoro::Task<AuthCodeSendResult> AuthEntryViewModel::sendCode() {
  if (!canSendCode()) co_return AuthCodeSendResult::ignored;
  const std::optional<AuthCodeChannel> channel = inferredCodeChannel();
  if (!channel) co_return invalidSendResultForIdentifier();
  const AwaitGuard guard(this);
  m_sendingCode = true;
  m_message.clear();
  Q_EMIT changed();
  // A copy in the coroutine's frame, because the member goes away with the model while the request
  // may still be running.
  AuthController controller = m_controller;
  try {
    co_await controller.sendVerificationCode(*channel, trimmedIdentifier());
  } catch (...) {
    // The flag is lowered before the exception travels on; otherwise canSendCode() would stay
    // false and block a retry.
    if (guard) {
      guard->m_sendingCode = false;
      Q_EMIT guard->changed();
    }
    throw;
  }
  if (!guard) co_return AuthCodeSendResult::ignored;
  m_lastCodeChannel = channel;
  startCodeTimer();
  m_sendingCode = false;
  Q_EMIT changed();
  co_return AuthCodeSendResult::sent;
}

QCoro::Task<std::optional<AuthSession>> AuthEntryViewModel::submit(std::optional<QString> invitationCode) {
  // Comes before canSubmit(), so missing consent is reported even when the form is incomplete.
  // Password logins skip this check.
  if (m_mode == AuthEntryMode::code && !m_privacyAccepted) {
    setMessage(QStringLiteral("请先阅读并同意隐私协议。"));
    co_return std::nullopt;
  }
  if (!canSubmit()) co_return std::nullopt;
  const std::optional<AuthCodeChannel> channel = inferredCodeChannel();
  // canSubmit() has already required a valid identifier, which implies a channel; this check
  // covers the dereference below.
  if (m_mode == AuthEntryMode::code && !channel) co_return std::nullopt;
  const AwaitGuard guard(this);
  m_submitting = true;
  m_message.clear();
  Q_EMIT changed();
  AuthController controller = m_controller;
  std::optional<AuthSession> session;
  try {
    if (m_mode == AuthEntryMode::password) {
      session = co_await controller.loginByPassword(trimmedIdentifier(), m_password);
    } else {
      session = co_await controller.loginByCode(trimmedIdentifier(), *channel, trimmedCode(), invitationCode);
    }
  } catch (...) {
    if (guard) {
      guard->m_submitting = false;
      Q_EMIT guard->changed();
    }
    throw;
  }
  // With the model gone, the session is dropped and the caller gets none, as for a form that may
  // not be sent.
  if (!guard) co_return std::nullopt;
  m_submitting = false;
  Q_EMIT changed();
  co_return session;
}

void AuthEntryViewModel::onIdentifierChanged(const QString& text) {
  m_identifier = text;
  m_message.clear();
  if (m_mode == AuthEntryMode::code) {
    const std::optional<AuthCodeChannel> channel = inferredCodeChannel();
    const bool active = m_codeRequested || m_secondsLeft > 0 || !trimmedCode().isEmpty();
    if (active) {
      const bool switched = m_lastCodeChannel && channel && *m_lastCodeChannel != *channel;
      // A code belongs to the identifier it was requested for, so an edit discards the code, the
      // request and the countdown.
      resetCodeState(!switched);
      if (switched) {
        m_switchNotice = true;
        m_lastCodeChannel = channel;
      }
    } else if (channel) {
      m_lastCodeChannel = channel;
    }
  }
  Q_EMIT changed();
}

void AuthEntryViewModel::onCodeChanged(const QString& text) {
  m_code = text;
  m_message.clear();
  Q_EMIT changed();
}

void AuthEntryViewModel::onPasswordChanged(const QString& text) {
  m_password = text;
  m_message.clear();
  Q_EMIT changed();
}

void AuthEntryViewModel::setPrivacyAccepted(bool accepted) {
  m_privacyAccepted = accepted;
  m_message.clear();
  Q_EMIT changed();
}

void AuthEntryViewModel::switchMode() {
  m_mode = m_mode == AuthEntryMode::code ? AuthEntryMode::password : AuthEntryMode::code;
  m_message.clear();
  // Ends the countdown as well, so returning to code mode needs a new request. The identifier and
  // the consent survive the switch.
  resetCodeState();
  m_password.clear();
  Q_EMIT changed();
}

void AuthEntryViewModel::setMessage(const QString& message) {
  m_message = message;
  Q_EMIT changed();
}

bool AuthEntryViewModel::consumeLoginMethodSwitchNotice() {
  const bool raised = m_switchNotice;
  m_switchNotice = false;
  return raised;
}

void AuthEntryViewModel::dispose() { stopCodeTimer(); }

void AuthEntryViewModel::stopCodeTimer() {
  // Null when no countdown runs, which lets the reset, the restart, dispose() and the last tick
  // call this in any state.
  if (!m_codeTimer) return;
  m_codeTimer->stop();
  // The timer may be the sender of the running tick.
  m_codeTimer.release()->deleteLater();
}

void AuthEntryViewModel::startCodeTimer() {
  stopCodeTimer();
  m_codeRequested = true;
  m_secondsLeft = kCodeCountdownSeconds;
  m_ticks = 0;
  m_codeTimer = m_clock.createTimer(this);
  connect(m_codeTimer.get(), &ClockTimer::timeout, this, [this] {
    // The first tick gives 60 - 1 = 59 and the sixtieth gives 0, which ends the timer and allows
    // another send. m_codeRequested stays true, so the code can still be submitted after that.
    m_secondsLeft = kCodeCountdownSeconds - ++m_ticks;
    if (m_secondsLeft <= 0) {
      m_secondsLeft = 0;
      stopCodeTimer();
    }
    Q_EMIT changed();
  });
  m_codeTimer->start(1000);
}

void AuthEntryViewModel::resetCodeState(bool clearLastChannel) {
  stopCodeTimer();
  m_secondsLeft = 0;
  m_codeRequested = false;
  if (clearLastChannel) m_lastCodeChannel.reset();
  m_code.clear();
}

AuthCodeSendResult AuthEntryViewModel::invalidSendResultForIdentifier() const {
  // An @ is enough to treat the text as a mistyped e-mail: "a@b" gives invalidEmail, "123" gives
  // invalidPhone.
  return trimmedIdentifier().contains(QLatin1Char('@')) ? AuthCodeSendResult::invalidEmail
                                                        : AuthCodeSendResult::invalidPhone;
}

}  // namespace tovan
