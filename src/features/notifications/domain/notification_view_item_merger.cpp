/*
 * Merges incoming notifications into the shown list by id, with a hash from id to position so that
 * each incoming item is placed without searching the list.
 */
#include "features/notifications/domain/notification_view_item_merger.h"

#include <QHash>

namespace tovan {

QList<NotificationDto> NotificationViewItemMerger::mergeById(const QList<NotificationDto>& shown,
                                                             const QList<NotificationDto>& incoming) {
  QList<NotificationDto> merged = shown;
  QHash<QString, qsizetype> indexById;
  for (qsizetype i = 0; i < merged.size(); ++i) indexById.insert(merged[i].id, i);
  for (const NotificationDto& item : incoming) {
    const auto it = indexById.constFind(item.id);
    if (it != indexById.cend()) {
      merged[*it] = item;
    } else {
      // The size before the append is the new item's position. Recording it lets a later incoming
      // item with the same id replace this one instead of being added twice.
      indexById.insert(item.id, merged.size());
      merged.append(item);
    }
  }
  return merged;
}

}  // namespace tovan
