/*
 * Connects the local conversation search to the home's search results. The view model produces
 * hits from the chat store and signals changes to the listener, and results() then joins each hit
 * with a row of the home to get its icon and tap action. The binding owns the view model and drops
 * it in dispose(), after which results() returns an empty list.
 */
#include "app/src/home/home_search_conversation_binding.h"

#include "app/src/home/home_screen_state.h"
#include "features/chat/data/store/chat_repository_local_search_source.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {
namespace {

const QString kSearchAgentBadge = QStringLiteral("assets/images/conversation_badges/agent_badge.svg");
const QString kSearchGroupBadge = QStringLiteral("assets/images/conversation_badges/group_badge.svg");

LocalSearchLeading searchLeadingFor(ConversationKind kind) {
  LocalSearchLeading leading;
  switch (kind) {
    case ConversationKind::agentPrivate:
      leading.kind = LocalSearchLeading::Kind::badge;
      leading.badgeAsset = kSearchAgentBadge;
      break;
    case ConversationKind::group:
      leading.kind = LocalSearchLeading::Kind::badge;
      leading.badgeAsset = kSearchGroupBadge;
      break;
    case ConversationKind::friend_:
      leading.kind = LocalSearchLeading::Kind::glyph;
      leading.glyph = glyphs::chatBubble();
      break;
  }
  return leading;
}

}  // namespace

// Returns null when there is no home or the home has no chat store, so callers must be ready to go
// without a binding.
std::unique_ptr<HomeConversationSearchBinding> HomeConversationSearchBinding::create(
    HomeScreenState* home, std::function<void()> listener, OpenConversation openConversation) {
  LiveChatRepository* store = home ? home->chatRepository() : nullptr;
  if (!store) return nullptr;
  return std::make_unique<HomeConversationSearchBinding>(home, std::make_shared<ChatRepositoryLocalSearchSource>(store),
                                                         std::move(listener), std::move(openConversation));
}

HomeConversationSearchBinding::HomeConversationSearchBinding(HomeScreenState* home,
                                                             std::shared_ptr<ChatLocalSearchSource> source,
                                                             std::function<void()> listener,
                                                             OpenConversation openConversation)
    : m_home(home),
      m_viewModel(new ConversationLocalSearchViewModel(std::move(source))),
      m_openConversation(std::move(openConversation)) {
  if (listener) {
    // The connection is kept so that dispose() can cut it. With the view model as context object
    // it also ends when the view model is deleted.
    m_listener = QObject::connect(m_viewModel, &ConversationLocalSearchViewModel::changed, m_viewModel,
                                  [listener = std::move(listener)] { listener(); });
  }
}

HomeConversationSearchBinding::~HomeConversationSearchBinding() { dispose(); }

// Can be called early and again by the destructor; the flag makes the second call do nothing. The
// listener is disconnected first, so signals sent while the view model shuts down no longer reach
// it.
void HomeConversationSearchBinding::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  QObject::disconnect(m_listener);
  m_viewModel->dispose();
  delete m_viewModel;
  m_viewModel = nullptr;
}

// The sender is the first non-blank of remark and display name, else a generic word chosen by
// sender type. With a blank remark, display name " Ann " and content "hi" the result is "Ann: hi".
QString HomeConversationSearchBinding::messageSubtitle(const DmMessage& message) {
  QString sender = message.remark().value_or(QString()).trimmed();
  if (sender.isEmpty()) sender = message.displayName().value_or(QString()).trimmed();
  if (sender.isEmpty()) {
    sender = message.senderType().trimmed().toLower() == chat_wire::kSenderAgent ? QStringLiteral("智能体")
                                                                                 : QStringLiteral("用户");
  }
  return sender + QStringLiteral(": ") + message.content();
}

QList<HomeSearchResult> HomeConversationSearchBinding::results() const {
  QList<HomeSearchResult> results;
  // The disposed check must come before the view model is used, since dispose() sets that pointer
  // to null.
  if (m_disposed || !m_home) return results;
  const QList<std::shared_ptr<Conversation>> rows = m_home->conversations();
  for (const ConversationLocalSearchResult& hit : m_viewModel->state().results) {
    const QString id = hit.conversation.conversationId();
    std::shared_ptr<Conversation> row;
    for (const std::shared_ptr<Conversation>& candidate : rows) {
      // A hit's id may equal a row's remote id or its local id; the first row matching either is
      // taken.
      if (candidate->remoteConversationId.value_or(QString()) == id || candidate->id == id) {
        row = candidate;
        break;
      }
    }
    // Without a row there is neither a kind to pick the icon from nor a conversation to open, so
    // the hit is left out.
    if (!row) continue;
    HomeSearchResult result;
    result.title = hit.conversation.title();
    result.subtitle = hit.message ? messageSubtitle(*hit.message) : hit.conversation.lastMessagePreview();
    result.leading = searchLeadingFor(row->kind);
    std::optional<QString> highlight;
    // The chat page highlights by the mapped message's id: the server id, else the client id.
    if (hit.message) highlight = hit.message->messageId().value_or(hit.message->clientMessageId());
    // The message id keeps several hits in one conversation apart: "message:c1:m9" and
    // "message:c1:m10", against "conversation:c1" for a hit on the conversation itself.
    result.key = highlight ? QString(QStringLiteral("message:") + id + QLatin1Char(':') + *highlight)
                           : QString(QStringLiteral("conversation:") + id);
    // The callback is copied so that the tap action does not refer to this binding and still works
    // after it is destroyed. The captured shared_ptr likewise keeps the row alive.
    OpenConversation open = m_openConversation;
    result.onTap = [open, row, highlight] {
      if (open) open(row, highlight);
    };
    results.append(std::move(result));
  }
  return results;
}

}  // namespace tovan
