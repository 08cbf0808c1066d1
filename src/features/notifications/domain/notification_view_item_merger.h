#pragma once

#include <QList>

#include "features/notifications/model/notification_dto.h"

namespace tovan {

struct NotificationViewItemMerger {
  // The shown items with each new item replacing the one with its id in place, or appended when new.
  static QList<NotificationDto> mergeById(const QList<NotificationDto>& shown, const QList<NotificationDto>& incoming);
  static NotificationDto withRead(const NotificationDto& notification) { return notification.withRead(); }
};

}  // namespace tovan
