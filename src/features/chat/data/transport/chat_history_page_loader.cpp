/*
 * Fetches one page of a conversation's messages and turns envelope codes into exceptions, which is
 * how a stale cursor becomes recognisable. Both loading methods go through requestPage; loadCursor
 * catches the stale-cursor failure and asks once more without a cursor, so it sends at most two
 * requests.
 */
#include "features/chat/data/transport/chat_history_page_loader.h"

#include "core/network/api_exception.h"
#include "features/chat/data/transport/chat_api.h"

namespace tovan {

namespace {

// Parameters are taken by value because the coroutine can outlive the call: references to the
// caller's strings could dangle once listMessages is awaited.
QCoro::Task<ChatHistoryMessagesPage> requestPage(std::shared_ptr<ChatApi> api, QString conversationId,
                                                 std::optional<QString> cursor) {
  const ChatHistoryMessagesEnvelope envelope = co_await api->listMessages(conversationId, cursor, std::nullopt);
  co_return requireChatHistoryPage(envelope);
}

// ApiException carries the code as text, so the number is compared as "2047".
bool isStaleCursor(const ApiException& error) { return error.code() == QString::number(ChatApi::kStaleCursorCode); }

}  // namespace

ChatHistoryMessagesPage requireChatHistoryPage(const ChatHistoryMessagesEnvelope& envelope) {
  if (envelope.code == 0 && envelope.data) return *envelope.data;
  if (envelope.code == 0) throw ApiException(QStringLiteral("请求失败，请稍后重试。"), QStringLiteral("0"));
  throw ChatApi::envelopeFailure(envelope.code, envelope.message);
}

ChatHistoryPageLoader::ChatHistoryPageLoader(std::shared_ptr<ChatApi> api) : m_api(std::move(api)) {}

QCoro::Task<ChatHistoryMessagesPage> ChatHistoryPageLoader::loadWindow(QString conversationId) const {
  return requestPage(m_api, conversationId.trimmed(), std::nullopt);
}

QCoro::Task<ChatHistoryCursorPage> ChatHistoryPageLoader::loadCursor(QString conversationId, QString cursor) const {
  // Local copies keep the second request independent of the loader, which may be destroyed during
  // the first await.
  const std::shared_ptr<ChatApi> api = m_api;
  const QString id = conversationId.trimmed();
  // Each awaited page goes into a local first: g++ 12 destroys an awaited temporary inside a braced
  // initializer twice.
  std::optional<ChatHistoryMessagesPage> page;
  try {
    page = co_await requestPage(api, id, cursor);
  } catch (const ApiException& error) {
    if (!isStaleCursor(error)) throw;
  }
  if (page) co_return ChatHistoryCursorPage{.didFallbackToLatest = false, .page = std::move(*page)};
  // A coroutine may not await inside a handler: the latest page is asked for after it.
  ChatHistoryMessagesPage latest = co_await requestPage(api, id, std::nullopt);
  co_return ChatHistoryCursorPage{.didFallbackToLatest = true, .page = std::move(latest)};
}

}  // namespace tovan
