#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tovan {

// Whether one kind of credential (e-mail or phone) is bound to the account.
struct CredentialBindingDto {
  bool bound = false;
  std::optional<QString> maskedValue;

  static CredentialBindingDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

// The account's bound credentials.
struct CredentialStateDto {
  std::optional<CredentialBindingDto> email;
  std::optional<CredentialBindingDto> phone;

  static CredentialStateDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

}  // namespace tovan
