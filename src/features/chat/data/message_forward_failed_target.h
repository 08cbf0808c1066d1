#pragma once

#include <QCborMap>
#include <QString>

namespace tovan {

// A conversation that a forward could not reach.
struct MessageForwardFailedTarget {
  QString conversationId;
  QString code;
  QString message;

  // Strict: the three keys must be texts (TypeError otherwise).
  static MessageForwardFailedTarget fromJson(const QCborMap& json);

  friend bool operator==(const MessageForwardFailedTarget&, const MessageForwardFailedTarget&) = default;
};

}  // namespace tovan
