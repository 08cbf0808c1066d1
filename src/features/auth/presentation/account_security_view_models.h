#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "features/auth/data/credential_state_dto.h"
#include "features/auth/domain/auth_user.h"

namespace tovan {

class AuthRepository;
class Clock;
class ClockTimer;

// What a credential tile shows: the value under its title and the action word at its end.
struct AccountCredentialDisplay {
  bool bound = false;
  QString value;
  QString action;

  bool operator==(const AccountCredentialDisplay&) const = default;
};

// The binding state of the account's e-mail and phone, read from the server.
class AccountSecurityViewModel : public QObject {
  Q_OBJECT
 public:
  explicit AccountSecurityViewModel(std::shared_ptr<AuthRepository> repository, QObject* parent = nullptr);

  bool isLoading() const { return m_loading; }
  std::optional<QString> error() const { return m_error; }
  std::optional<CredentialStateDto> state() const { return m_state; }
  AccountCredentialDisplay email() const { return displayFor(m_state ? m_state->email : std::nullopt); }
  AccountCredentialDisplay phone() const { return displayFor(m_state ? m_state->phone : std::nullopt); }

  // Reads the state again; a failure keeps the last state and sets the error. Loads may overlap: the last one to
  // finish wins.
  QCoro::Task<void> load();

  static AccountCredentialDisplay displayFor(const std::optional<CredentialBindingDto>& entry);

 Q_SIGNALS:
  void changed();

 private:
  std::shared_ptr<AuthRepository> m_repository;
  bool m_loading = false;
  std::optional<QString> m_error;
  std::optional<CredentialStateDto> m_state;
};

// A new login password typed twice.
class ChangePasswordViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMinLength = 6;

  explicit ChangePasswordViewModel(std::shared_ptr<AuthRepository> repository, QObject* parent = nullptr);

  QString password() const { return m_password; }
  QString confirmation() const { return m_confirmation; }
  bool isSaving() const { return m_saving; }
  std::optional<QString> error() const { return m_error; }
  bool canSubmit() const { return !m_password.isEmpty() && !m_confirmation.isEmpty() && !m_saving; }

  void updatePassword(const QString& text);
  void updateConfirmPassword(const QString& text);
  // Saves the password as typed (no trimming); false when it was not saved.
  QCoro::Task<bool> submit();

 Q_SIGNALS:
  void changed();

 private:
  std::shared_ptr<AuthRepository> m_repository;
  QString m_password;
  QString m_confirmation;
  bool m_saving = false;
  std::optional<QString> m_error;
};

enum class CredentialBindingType { email, phone };

QString wireValueOf(CredentialBindingType type);
QString labelOf(CredentialBindingType type);

// Binding (or replacing) the account's e-mail or mainland mobile number with a code sent to it.
class CredentialBindingViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCodeCountdownSeconds = 60;

  CredentialBindingViewModel(std::shared_ptr<AuthRepository> repository, CredentialBindingType type, bool rebind,
                             Clock* clock = nullptr, QObject* parent = nullptr);
  ~CredentialBindingViewModel() override;

  CredentialBindingType type() const { return m_type; }
  bool isRebind() const { return m_rebind; }
  QString identifier() const { return m_identifier; }
  QString code() const { return m_code; }
  int secondsLeft() const { return m_secondsLeft; }
  bool isSending() const { return m_sending; }
  bool isSubmitting() const { return m_submitting; }
  std::optional<QString> error() const { return m_error; }

  bool isIdentifierValid() const;
  bool canSendCode() const { return isIdentifierValid() && !m_sending && m_secondsLeft == 0; }
  bool canSubmit() const { return isIdentifierValid() && m_code.size() == 6 && !m_submitting; }
  QString title() const;

  void updateIdentifier(const QString& text);
  // Keeps the first six digits of the text.
  void updateCode(const QString& text);
  QCoro::Task<void> sendCode();
  // The updated user, or none when the binding was refused or failed (the error says why).
  QCoro::Task<std::optional<AuthUser>> submit();
  // Stops the countdown.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void startCodeTimer();
  void stopCodeTimer();

  std::shared_ptr<AuthRepository> m_repository;
  CredentialBindingType m_type;
  bool m_rebind;
  Clock& m_clock;
  QString m_identifier;
  QString m_code;
  std::unique_ptr<ClockTimer> m_codeTimer;
  int m_ticks = 0;
  int m_secondsLeft = 0;
  bool m_sending = false;
  bool m_submitting = false;
  std::optional<QString> m_error;
};

// The first six digits of the text (every other character dropped).
QString sixDigitCodeOf(const QString& text);

}  // namespace tovan
