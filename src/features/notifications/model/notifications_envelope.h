#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/notifications/model/notification_dto.h"

namespace tovan {

// One page of the notification list with its envelope; also the stored form of the cached first page.
struct NotificationsEnvelope {
  static constexpr int kDefaultLimit = 20;

  qint64 code = 0;
  QList<NotificationDto> items;
  QString message;
  qint64 page = 1;
  qint64 limit = kDefaultLimit;
  std::optional<qint64> total;
  std::optional<qint64> totalPages;
  qint64 unreadCount = 0;
  qint64 viewVersion = 0;
  // Opaque; empty only in a failed envelope.
  QString readThrough;

  // A failed envelope: no items, page 1, limit 20, unread 0, view version 0, no read-through.
  static NotificationsEnvelope failed(qint64 code, QString message);

  // Throws FormatException for a malformed envelope or page (the texts callers compare against) and TypeError
  // for a malformed item. A non-zero code yields a failed envelope without reading "data".
  static NotificationsEnvelope fromJson(const JsonObject& json);
  // {"code", "data": {"items", "page", "limit", "total"?, "total_pages"?, "unread_count", "view_version",
  // "read_through"}, "message"}.
  JsonObject toJson() const;

  bool hasMore() const { return totalPages && page < *totalPages; }

  friend bool operator==(const NotificationsEnvelope&, const NotificationsEnvelope&) = default;
};

// The answer of a notification call without data: {"code", "message"}.
struct NotificationsBasicResponse {
  qint64 code = 0;
  QString message;

  // "code" any number (truncated to an integer) and "message" a text, both required; TypeError otherwise.
  static NotificationsBasicResponse fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const NotificationsBasicResponse&, const NotificationsBasicResponse&) = default;
};

// The body of a read-through report: {"read_through": token}.
struct ReadThroughNotificationsRequest {
  QString readThrough;

  JsonObject toJson() const { return JsonObject{{QStringLiteral("read_through"), readThrough}}; }
};

}  // namespace tovan
