#pragma once

#include <QString>

#include "core/json/json_value.h"

namespace tovan {

// An answer without data: {"code", "message"}.
struct BasicEnvelope {
  qint64 code = 0;
  QString message;

  // "code" a number (truncated), "message" a text; TypeError otherwise.
  static BasicEnvelope fromJson(const JsonObject& json);

  friend bool operator==(const BasicEnvelope&, const BasicEnvelope&) = default;
};

}  // namespace tovan
