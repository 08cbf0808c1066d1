/*
 * Reads and writes the account's credential bindings, a pair of optional nested objects that each
 * hold a flag and an optional masked text. The outer record delegates each nested object to the
 * binding type, so an error inside one names CredentialBindingDto and not the outer record.
 */
#include "features/auth/data/credential_state_dto.h"

#include "features/auth/data/auth_json_fields.h"

namespace tovan {

CredentialBindingDto CredentialBindingDto::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("CredentialBindingDto");
  CredentialBindingDto binding;
  // There is no default on reading: a binding without the flag throws instead of passing for
  // unbound.
  binding.bound = requiredFlag(json, QStringLiteral("bound"), record);
  binding.maskedValue = optionalText(json, QStringLiteral("masked_value"), record);
  return binding;
}

QJsonObject CredentialBindingDto::toJson() const {
  return {{QStringLiteral("bound"), bound}, {QStringLiteral("masked_value"), auth_json::textOrNull(maskedValue)}};
}

CredentialStateDto CredentialStateDto::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("CredentialStateDto");
  CredentialStateDto state;
  // A missing or null binding leaves the optional empty, which stays distinct from a binding with
  // "bound" false.
  if (const auto email = optionalObject(json, QStringLiteral("email"), record)) {
    state.email = CredentialBindingDto::fromJson(*email);
  }
  if (const auto phone = optionalObject(json, QStringLiteral("phone"), record)) {
    state.phone = CredentialBindingDto::fromJson(*phone);
  }
  return state;
}

QJsonObject CredentialStateDto::toJson() const {
  // An empty binding is written as null, which reads back as empty.
  return {{QStringLiteral("email"), email ? QJsonValue(email->toJson()) : QJsonValue()},
          {QStringLiteral("phone"), phone ? QJsonValue(phone->toJson()) : QJsonValue()}};
}

}  // namespace tovan
