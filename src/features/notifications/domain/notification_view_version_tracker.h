#pragma once

#include <QString>

#include "core/json/json_value.h"

namespace tovan {

// The kind of change a "notification.view_updated" event reports; wire texts "read_one", "read_through",
// "read_all", "delete_all".
enum class NotificationViewOperation { readOne, readThrough, readAll, deleteAll };

// The payload of "notification.view_updated", as far as it is kept.
struct NotificationViewUpdatedEvent {
  QString userId;
  qint64 viewVersion = 0;
  qint64 syncVersion = 0;

  // Throws FormatException: "Invalid notification event type: " + type, "Invalid notification view field: " +
  // key (a blank "user_id"; "read_through_seq", "deleted_through_seq", "view_version", "sync_version" not
  // integers ≥ 0, in this order), "Invalid notification view operation: " + value.
  static NotificationViewUpdatedEvent parse(const JsonObject& data, const QString& eventType);
};

// The newest view and sync versions of one user's notification view that the client has seen.
class NotificationViewVersionTracker {
 public:
  // Throws ArgumentError "currentUserId" "must not be empty" for an id blank after trimming.
  explicit NotificationViewVersionTracker(const QString& currentUserId);

  const QString& currentUserId() const { return m_currentUserId; }
  qint64 viewVersion() const { return m_viewVersion; }
  qint64 syncVersion() const { return m_syncVersion; }

  // The view version becomes the larger of the two. Throws ArgumentError "viewVersion" for a negative one.
  void observeViewVersion(qint64 viewVersion);
  // Accepts an event of this user whose versions are both not older and not both equal, and takes them.
  bool accept(const NotificationViewUpdatedEvent& event);

 private:
  QString m_currentUserId;
  qint64 m_viewVersion = 0;
  qint64 m_syncVersion = 0;
};

}  // namespace tovan
