// The home's actions behind the pages it opens over itself: the chat page's message search and the friend
// request of a sender's profile.
#include <QPointer>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "features/friends/data/friends_repository.h"

#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_sender_profile_routes.h"
#include "core/async/detached.h"
#include "features/chat/presentation/search/chat_message_search_page.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan {

// Runs the message search over the chat that asked and opens sender profiles and friend requests.
// The search suspends while its page is open, then merges the chosen message into the matching
// conversation and returns that message's local id. nullopt covers missing preconditions, a
// dismissed search and a message that cannot be located. Profile opening is detached and reports
// nothing back, whereas a friend request is awaited and passes its errors on.
QCoro::Task<std::optional<QString>> HomeScreenState::searchConversationMessages(QPointer<QWidget> context,
                                                                                QString remoteConversationId) {
  const QString remoteId = remoteConversationId.trimmed();
  LiveChatRepository* store = chatRepository();
  // Over the chat that asked: in the wide chat pane beside the list, or on the window's route stack.
  QWidget* over = context ? context.data() : m_pageHost.data();
  Navigator* navigator = over ? nearestNavigator(over) : nullptr;
  if (remoteId.isEmpty() || !store || !navigator) co_return std::nullopt;
  // The home may be destroyed while the search page is open, so the code after the push goes
  // through this pointer.
  QPointer<HomeScreenState> self(this);
  auto* page = new ChatMessageSearchPage(remoteId, store);
  const QVariant result = co_await navigator->push(page);
  // Leaving the page without a choice gives a value that does not convert to a selection, which
  // ends the search without a result.
  if (!self || !self->isMounted() || !result.canConvert<ChatMessageSearchSelection>()) co_return std::nullopt;
  const ChatMessageSearchSelection selection = result.value<ChatMessageSearchSelection>();
  std::shared_ptr<Conversation> row;
  // The row is looked up only now, because the conversation list can change while the page is
  // open.
  for (const std::shared_ptr<Conversation>& candidate : self->conversations()) {
    if (candidate->remoteConversationId.value_or(QString()).trimmed() == remoteId) {
      row = candidate;
      break;
    }
  }
  if (!row) co_return std::nullopt;
  // The merge has to come before the loop below: a search hit may not be among the row's loaded
  // messages yet, and the loop can only find what the row holds.
  self->refresh([&] { self->m_projection.mergeSearchResultMessageIntoConversation(*row, selection.message); });
  const QString server = selection.messageId;
  for (const std::shared_ptr<ChatMessage>& message : row->messages()) {
    // The match is on the server id but the local id is returned: for a hit "900" carried by the
    // message with id "m3", the caller gets "m3".
    if (message->serverMessageId.value_or(QString()).trimmed() == server) co_return message->id;
  }
  co_return std::nullopt;
}

void HomeScreenState::openChatSenderProfile(QWidget* context, std::shared_ptr<Conversation> conversation,
                                            std::shared_ptr<ChatMessage> message, QRectF anchor) {
  if (!message || !conversation) return;
  runDetached(ChatSenderProfileRoutes::openChatSenderProfile(context, this, std::move(conversation),
                                                             message->senderProfile, anchor),
              QStringLiteral("sender profile"));
}

QCoro::Task<void> HomeScreenState::createFriendRequest(QString message, QString toUserId) {
  // The client is created for each request with the current access token. The local shared_ptr
  // keeps the repository alive while the request is awaited.
  std::shared_ptr<FriendsRepository> repository = FriendsRepository::create(
      currentUserId(), HttpClientFactory(ApiConfig::resolve(m_services.baseUrl)).create(m_inputs.accessToken));
  const QString text = message.trimmed();
  const QString target = toUserId.trimmed();
  co_await repository->createFriendRequest(target, text);
}

}  // namespace tovan
