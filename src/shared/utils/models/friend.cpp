/*
 * Builds a friend contact from its Init bundle and picks the name to show. The nickname fallback
 * is settled at construction, whereas displayName() looks at remark at each call.
 */
#include "shared/utils/models/friend.h"

namespace tovan {

// nickname falls back to the name member, not init.name, which is already moved from; this needs
// name declared before nickname.
Friend::Friend(Init init)
    : id(std::move(init.id)),
      name(std::move(init.name)),
      nickname(init.nickname && !init.nickname->trimmed().isEmpty() ? init.nickname->trimmed() : name),
      account(std::move(init.account)),
      avatarIndex(init.avatarIndex),
      avatarUrl(std::move(init.avatarUrl)),
      email(std::move(init.email)),
      phone(std::move(init.phone)),
      conversationId(std::move(init.conversationId)),
      createdAt(std::move(init.createdAt)),
      remark(std::move(init.remark)),
      agents(std::move(init.agents)) {}

QString Friend::displayName() const {
  const QString trimmed = remark.trimmed();
  return trimmed.isEmpty() ? nickname : trimmed;
}

}  // namespace tovan
