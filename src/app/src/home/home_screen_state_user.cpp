/*
 * Answers two small queries: the unread notice count, and the first listed conversation's id,
 * which is empty when the list is empty.
 */
#include "app/src/home/home_screen_state.h"

#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "features/auth/data/auth_repository.h"

namespace tovan {

int HomeScreenState::unreadNoticeCount() const { return m_serverState->unreadNoticeCount(); }

QString HomeScreenState::nextConversationIdOrEmpty() const {
  const ConversationListProjection::Rows& rows = conversations();
  return rows.isEmpty() ? QString() : rows.first()->id;
}

}  // namespace tovan
