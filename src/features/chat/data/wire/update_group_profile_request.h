#pragma once

#include <QString>

#include "core/json/json_value.h"

namespace tovan {

// Body of the group profile update: {"title"}.
struct UpdateGroupProfileRequest {
  QString title;

  JsonObject toJson() const { return {{QStringLiteral("title"), title}}; }

  friend bool operator==(const UpdateGroupProfileRequest&, const UpdateGroupProfileRequest&) = default;
};

}  // namespace tovan
