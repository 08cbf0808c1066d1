/*
 * Builds one of a friend's agents from its Init bundle. A blank name is replaced at construction,
 * but a blank source is stored as it is and only sourceLabel() puts a label in its place.
 */
#include "shared/utils/models/friend_agent.h"

namespace tovan {

FriendAgent::FriendAgent(Init init)
    : id(std::move(init.id)),
      name(init.name.trimmed().isEmpty() ? QStringLiteral("未命名 Agent") : std::move(init.name)),
      source(std::move(init.source)),
      status(init.status),
      ownerUserId(std::move(init.ownerUserId)),
      relationshipStatus(std::move(init.relationshipStatus)),
      presence(std::move(init.presence)),
      avatarUrl(std::move(init.avatarUrl)),
      remark(std::move(init.remark)),
      lastRejected(init.lastRejected) {}

QString FriendAgent::sourceLabel() const {
  const QString trimmed = source.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("智能体") : trimmed;
}

// Only the remark is trimmed; a name given with outer spaces comes back with them.
QString FriendAgent::contactName() const {
  const QString trimmed = remark.trimmed();
  return trimmed.isEmpty() ? name : trimmed;
}

// No presence means offline; case and outer spaces are ignored.
bool FriendAgent::isOnline() const { return presence && presence->trimmed().toLower() == QLatin1String("online"); }

}  // namespace tovan
