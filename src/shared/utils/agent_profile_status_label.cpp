/*
 * Joins two independent flags into one label: published and offline, for example, gives "公开-离线".
 */
#include "shared/utils/agent_profile_status_label.h"

namespace tovan {

QString agentProfileStatusLabel(bool isOnline, bool isPublished) {
  const QString status = isOnline ? QStringLiteral("在线") : QStringLiteral("离线");
  return isPublished ? QStringLiteral("公开-") + status : status;
}

}  // namespace tovan
