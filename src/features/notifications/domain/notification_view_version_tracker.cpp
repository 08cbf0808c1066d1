/*
 * Checks incoming view events and decides whether each brings one user's view forward. Parsing
 * rejects malformed payloads before an event exists; the tracker then compares the event's user
 * and its two versions with what it has seen. Both versions start at 0 and do not decrease, and a
 * view version learned elsewhere can raise one of them on its own.
 */
#include "features/notifications/domain/notification_view_version_tracker.h"

#include <array>

#include "core/errors/argument_error.h"
#include "core/errors/format_exception.h"

namespace tovan {

// Checks run in a fixed order and the first failure decides the message: event type, user id,
// operation, then the four numbers. The operation and the two sequence numbers must be valid
// although the event does not keep them.
NotificationViewUpdatedEvent NotificationViewUpdatedEvent::parse(const JsonObject& data, const QString& eventType) {
  if (eventType != QLatin1StringView("notification.view_updated")) {
    throw FormatException(QStringLiteral("Invalid notification event type: ") + eventType);
  }
  const JsonValue& userId = data.value(QLatin1StringView("user_id"));
  if (!userId.isString() || userId.toString().trimmed().isEmpty()) {
    throw FormatException(QStringLiteral("Invalid notification view field: user_id"));
  }
  const JsonValue& operation = data.value(QLatin1StringView("operation"));
  static const std::array<QLatin1StringView, 4> kOperations{
      QLatin1StringView("read_one"), QLatin1StringView("read_through"), QLatin1StringView("read_all"),
      QLatin1StringView("delete_all")};
  if (!operation.isString() ||
      std::find(kOperations.cbegin(), kOperations.cend(), operation.toString()) == kOperations.cend()) {
    const QString shown = operation.isString() ? operation.toString() : QStringLiteral("null");
    throw FormatException(QStringLiteral("Invalid notification view operation: ") + shown);
  }
  NotificationViewUpdatedEvent event;
  // The id is kept as received; trimming served the blank test only.
  event.userId = userId.toString();
  for (const QLatin1StringView key : {QLatin1StringView("read_through_seq"), QLatin1StringView("deleted_through_seq"),
                                      QLatin1StringView("view_version"), QLatin1StringView("sync_version")}) {
    const JsonValue& value = data.value(key);
    if (!value.isInteger() || value.toInteger() < 0) {
      throw FormatException(QStringLiteral("Invalid notification view field: ") + QString(key));
    }
  }
  event.viewVersion = data.value(QLatin1StringView("view_version")).toInteger();
  event.syncVersion = data.value(QLatin1StringView("sync_version")).toInteger();
  return event;
}

NotificationViewVersionTracker::NotificationViewVersionTracker(const QString& currentUserId)
    : m_currentUserId(currentUserId.trimmed()) {
  if (m_currentUserId.isEmpty()) {
    throw ArgumentError(QStringLiteral("currentUserId"), QStringLiteral("must not be empty"));
  }
}

void NotificationViewVersionTracker::observeViewVersion(qint64 viewVersion) {
  if (viewVersion < 0) throw ArgumentError(QStringLiteral("viewVersion"), QStringLiteral("must be nonnegative"));
  // Taking the maximum keeps a late, smaller value from moving the tracker back: 5 followed by 3
  // stays 5. The sync version is untouched, so an event with the same view version still passes if
  // its sync version is higher.
  m_viewVersion = std::max(m_viewVersion, viewVersion);
}

bool NotificationViewVersionTracker::accept(const NotificationViewUpdatedEvent& event) {
  if (event.userId != m_currentUserId) return false;
  // One older version is enough to refuse. At view 5 and sync 9, an event with 6 and 8 is refused,
  // 5 and 10 is accepted, and a repeated 5 and 9 falls to the next check. Refused events leave
  // both versions unchanged.
  if (event.viewVersion < m_viewVersion || event.syncVersion < m_syncVersion) return false;
  if (event.viewVersion == m_viewVersion && event.syncVersion == m_syncVersion) return false;
  m_viewVersion = event.viewVersion;
  m_syncVersion = event.syncVersion;
  return true;
}

}  // namespace tovan
