#pragma once

#include <QCborMap>
#include <QString>

namespace tovan {

// One mention in a message.
struct MessageMentionTarget {
  QString targetType;  // "user" or "agent"
  QString targetId;
  QString displayName;
  QString displayText;

  // Strict: the four keys must be texts (TypeError otherwise).
  static MessageMentionTarget fromJson(const QCborMap& json);
  QCborMap toJson() const;

  friend bool operator==(const MessageMentionTarget&, const MessageMentionTarget&) = default;
};

}  // namespace tovan
