#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>

#include "features/chat/data/wire/chat_history_messages_envelope.h"
#include "features/chat/model/chat_history_messages_page.h"

namespace tovan {

class ChatApi;

// The envelope's page when its code is 0 and it carries data. Otherwise throws ApiException with the code as
// text and the trimmed envelope message, or "请求失败，请稍后重试。" when the code is 0 or the message is blank (so
// a code-0 envelope without data fails with code "0").
ChatHistoryMessagesPage requireChatHistoryPage(const ChatHistoryMessagesEnvelope& envelope);

// A page asked for at a cursor: the page itself, or the latest page when the server no longer knew the cursor.
struct ChatHistoryCursorPage {
  bool didFallbackToLatest = false;
  ChatHistoryMessagesPage page;
};

// Loads a conversation's history pages. The server decides the page size; no anchor message is sent.
class ChatHistoryPageLoader {
 public:
  explicit ChatHistoryPageLoader(std::shared_ptr<ChatApi> api);

  // The latest page of the trimmed id; every failure propagates unchanged.
  QCoro::Task<ChatHistoryMessagesPage> loadWindow(QString conversationId) const;
  // The page at the cursor. When the server rejects the cursor as stale (code 2047) the latest page is loaded
  // instead and didFallbackToLatest is set; any other failure propagates.
  QCoro::Task<ChatHistoryCursorPage> loadCursor(QString conversationId, QString cursor) const;

 private:
  std::shared_ptr<ChatApi> m_api;
};

}  // namespace tovan
