#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "features/auth/domain/auth_code_channel.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/domain/auth_entry_rules.h"

namespace tovan {

class Clock;
class ClockTimer;

enum class AuthEntryMode { code, password };
enum class AuthCodeSendResult { sent, invalidPhone, invalidEmail, ignored };

// The sign-in form: the three texts, the mode, the code countdown and the busy flags. Every change emits
// changed(); the view reads the state back. Requests hold the model through a guard, so a model deleted while
// one is in flight is never touched afterwards.
class AuthEntryViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCodeCountdownSeconds = 60;

  explicit AuthEntryViewModel(AuthController controller, Clock* clock = nullptr, QObject* parent = nullptr);
  ~AuthEntryViewModel() override;

  QString identifierText() const { return m_identifier; }
  QString codeText() const { return m_code; }
  QString passwordText() const { return m_password; }
  AuthEntryMode mode() const { return m_mode; }
  int secondsLeft() const { return m_secondsLeft; }
  bool codeRequested() const { return m_codeRequested; }
  bool privacyAccepted() const { return m_privacyAccepted; }
  bool isSendingCode() const { return m_sendingCode; }
  bool isSubmitting() const { return m_submitting; }
  QString message() const { return m_message; }
  std::optional<AuthCodeChannel> lastCodeChannel() const { return m_lastCodeChannel; }

  QString trimmedIdentifier() const { return m_identifier.trimmed(); }
  QString trimmedCode() const { return m_code.trimmed(); }
  LoginAccountType accountType() const { return accountTypeOf(trimmedIdentifier()); }
  bool isIdentifierValid() const { return accountType() != LoginAccountType::invalid; }
  std::optional<AuthCodeChannel> inferredCodeChannel() const;
  bool hasIdentifierInput() const { return !trimmedIdentifier().isEmpty(); }
  bool canSendCode() const;
  bool canSubmit() const;
  QString modeSwitchText() const;
  QString primaryButtonText() const;
  QString submittingText() const;

  // Requests a code for the identifier; a refusal is passed on as ApiException.
  QCoro::Task<AuthCodeSendResult> sendCode();
  // Logs in; none when the form may not be sent. A refusal is passed on as ApiException.
  QCoro::Task<std::optional<AuthSession>> submit(std::optional<QString> invitationCode);

  // The edits of the three fields.
  void onIdentifierChanged(const QString& text);
  void onCodeChanged(const QString& text);
  void onPasswordChanged(const QString& text);
  void setPrivacyAccepted(bool accepted);
  void switchMode();
  void setMessage(const QString& message);
  // True once after an identifier edit switched the code channel.
  bool consumeLoginMethodSwitchNotice();
  // Stops the countdown; later ticks do nothing.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void startCodeTimer();
  void stopCodeTimer();
  void resetCodeState(bool clearLastChannel = true);
  AuthCodeSendResult invalidSendResultForIdentifier() const;

  AuthController m_controller;
  Clock& m_clock;
  QString m_identifier;
  QString m_code;
  QString m_password;
  AuthEntryMode m_mode = AuthEntryMode::code;
  std::unique_ptr<ClockTimer> m_codeTimer;
  int m_ticks = 0;
  int m_secondsLeft = 0;
  bool m_codeRequested = false;
  bool m_privacyAccepted = false;
  bool m_sendingCode = false;
  bool m_submitting = false;
  QString m_message;
  std::optional<AuthCodeChannel> m_lastCodeChannel;
  bool m_switchNotice = false;
};

}  // namespace tovan
