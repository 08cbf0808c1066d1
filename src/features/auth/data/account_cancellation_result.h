#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace tovan {

// A submitted account cancellation: its status, when it was requested and when it becomes final.
struct AccountCancellationResult {
  QString status;
  QDateTime requestedAt;
  QDateTime finalizeAt;

  static AccountCancellationResult fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

}  // namespace tovan
