/*
 * Turns one answer of the conversation list into a bounded page without repeated ids, and tracks
 * whether a further page may be asked for. The loader remembers no position: a cursor comes in as
 * an argument and the next one leaves in the page. The pagination state sends no requests; it
 * expects beginLoad at the start of a load and another of its methods at the end, each of which
 * clears isLoading.
 */
#include "features/chat/data/transport/chat_conversation_cursor_loader.h"

#include "core/network/api_call.h"
#include "features/chat/data/transport/chat_api.h"

namespace tovan {

ChatConversationCursorLoader::ChatConversationCursorLoader(std::shared_ptr<ChatApi> api) : m_api(std::move(api)) {}

QCoro::Task<ChatConversationCursorPage> ChatConversationCursorLoader::loadPage(std::optional<QString> cursor,
                                                                               std::function<bool()> isActive) const {
  requireActive(isActive);
  const ChatConversationsPage serverPage = co_await loadServerPage(cursor);
  requireActive(isActive);

  ChatConversationCursorPage page;
  QSet<QString> seen;
  for (const ChatConversationListItem& item : serverPage.items) {
    // The limit counts distinct ids, not items read: the ids a, a, b take two places, not three.
    if (seen.size() >= kMaxConversations) break;
    if (seen.contains(item.id)) continue;
    seen.insert(item.id);
    page.items.append(item);
  }
  if (serverPage.nextCursor) {
    const QString trimmed = serverPage.nextCursor->trimmed();
    if (!trimmed.isEmpty()) page.nextCursor = trimmed;
  }
  co_return page;
}

QCoro::Task<ChatConversationsPage> ChatConversationCursorLoader::loadServerPage(std::optional<QString> cursor) const {
  QCoro::Task<ChatConversationsEnvelope> loading = mapped(m_api->listConversations(cursor));
  const ChatConversationsEnvelope envelope = co_await std::move(loading);
  if (envelope.code == 0 && envelope.data) co_return *envelope.data;
  throw ChatApi::envelopeFailure(envelope.code, envelope.message);
}

void ChatConversationCursorLoader::requireActive(const std::function<bool()>& isActive) {
  if (isActive && !isActive()) throw ChatConversationCursorLoadCanceled();
}

void ChatConversationPaginationState::completeFirstPage(const std::optional<QString>& cursor) {
  consumedCursors.clear();
  nextCursor = cursor;
  isLoading = false;
  error = nullptr;
}

void ChatConversationPaginationState::beginLoad() {
  isLoading = true;
  error = nullptr;
}

void ChatConversationPaginationState::completeNextPage(const QString& usedCursor,
                                                       const std::optional<QString>& cursor) {
  consumedCursors.insert(usedCursor);
  // The used cursor is recorded first, so an answer that repeats it also ends paging: after using
  // a and b, an answer of a or b leaves none, while c is kept.
  nextCursor = cursor && !consumedCursors.contains(*cursor) ? cursor : std::nullopt;
  isLoading = false;
  error = nullptr;
}

// nextCursor and consumedCursors stay as they were, so the same page can be asked for again.
void ChatConversationPaginationState::fail(std::exception_ptr failure) {
  isLoading = false;
  error = std::move(failure);
}

void ChatConversationPaginationState::cancelLoad() {
  isLoading = false;
  error = nullptr;
}

void ChatConversationPaginationState::reset() {
  nextCursor.reset();
  isLoading = false;
  error = nullptr;
  consumedCursors.clear();
}

}  // namespace tovan
