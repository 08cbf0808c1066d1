#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/errors/error.h"
#include "features/chat/data/wire/chat_conversations_page.h"
#include "features/chat/model/chat_conversation_list_item.h"

namespace tovan {

class ChatApi;

// One page of the conversation list: at most kMaxConversations distinct ids in server order (first item of
// each id kept) and the trimmed next cursor (none when blank).
struct ChatConversationCursorPage {
  QList<ChatConversationListItem> items;
  std::optional<QString> nextCursor;
};

// Raised when a page load is no longer wanted.
class ChatConversationCursorLoadCanceled : public Error {
 public:
  ChatConversationCursorLoadCanceled() : Error("conversation page load canceled") {}
};

// Loads conversation list pages over the REST client.
class ChatConversationCursorLoader {
 public:
  static constexpr qsizetype kMaxConversations = 50;

  explicit ChatConversationCursorLoader(std::shared_ptr<ChatApi> api);

  // Checks isActive (when given) before and after the request and raises ChatConversationCursorLoadCanceled
  // when it answers false. Transport failures become ApiException; a non-zero code or missing data fails with
  // ApiException.
  QCoro::Task<ChatConversationCursorPage> loadPage(std::optional<QString> cursor = std::nullopt,
                                                   std::function<bool()> isActive = nullptr) const;

 private:
  QCoro::Task<ChatConversationsPage> loadServerPage(std::optional<QString> cursor) const;
  static void requireActive(const std::function<bool()>& isActive);

  std::shared_ptr<ChatApi> m_api;
};

// The paging state of the store's conversation list.
struct ChatConversationPaginationState {
  std::optional<QString> nextCursor;
  bool isLoading = false;
  std::exception_ptr error;
  // Cursors used for next pages since the last first page; a server that answers one again ends paging.
  QSet<QString> consumedCursors;

  void completeFirstPage(const std::optional<QString>& cursor);
  void beginLoad();
  void completeNextPage(const QString& usedCursor, const std::optional<QString>& cursor);
  void fail(std::exception_ptr failure);
  void cancelLoad();
  void reset();
};

}  // namespace tovan
