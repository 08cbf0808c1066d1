#pragma once

#include <QString>

namespace tovan {

// Entry of the protected credential store that keeps the stored login's access token.
inline QString authAccessTokenCredentialKey() { return QStringLiteral("auth.access_token"); }

}  // namespace tovan
