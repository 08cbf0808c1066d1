#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/chat_read_receipt_data.h"

namespace tovan {

// The answer of marking a conversation read, read strictly: a success must carry its data.
struct ChatReadReceiptEnvelope {
  qint64 code = 0;
  QString message;
  std::optional<ChatReadReceiptData> data;

  // "code" and "message" required ("Missing read receipt field: " + key), a JSON integer and a text ("Invalid
  // read receipt envelope"); code 0 requires an object "data" ("Successful read receipt requires data"); any
  // other present, non-null "data" must be an object ("Invalid read receipt data"). Throws FormatException.
  static ChatReadReceiptEnvelope fromJson(const JsonObject& json);

  friend bool operator==(const ChatReadReceiptEnvelope&, const ChatReadReceiptEnvelope&) = default;
};

}  // namespace tovan
