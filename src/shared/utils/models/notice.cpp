/*
 * Maps a notice type to its word by using the enum value as a table index.
 */
#include "shared/utils/models/notice.h"

#include <array>

namespace tovan {

QString noticeTypeWord(NoticeType type) {
  static constexpr std::array<const char*, 9> kWords{
      "message",
      "friend_request",
      "group_invitation",
      "agent_access_request",
      "agent_group_invitation",
      "agent_permission_scope_alert",
      "group_member",
      "agent",
      "error",
  };
  // groupInvitation is 2 and gives "group_invitation"; an index past the table gives a null
  // string.
  const auto index = static_cast<std::size_t>(type);
  return index < kWords.size() ? QString::fromLatin1(kWords[index]) : QString();
}

}  // namespace tovan
