#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The reference to an uploaded attachment carried by messages and by send commands.
struct MessageAttachmentRef {
  QString attachmentId;
  QString name;
  QString mimeType;
  QString kind;
  qint64 sizeBytes = 0;
  std::optional<QString> accessEndpoint;
  std::optional<QString> runtimeHandling;
  bool modelInputRequired = false;

  // Lenient; "access_endpoint" and "runtime_handling" must be a text or null (TypeError otherwise).
  static MessageAttachmentRef fromJson(const JsonObject& json);
  // A reference for every object of a list, in order; anything but a list gives an empty list.
  static QList<MessageAttachmentRef> listFromJson(const JsonValue& value);
  // The eight keys in order, without those whose value is none.
  JsonObject toJson() const;

  friend bool operator==(const MessageAttachmentRef&, const MessageAttachmentRef&) = default;
};

}  // namespace tovan
