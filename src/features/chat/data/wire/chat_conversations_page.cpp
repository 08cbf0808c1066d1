#include "features/chat/data/wire/chat_conversations_page.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

ChatConversationsPage ChatConversationsPage::fromJson(const JsonObject& json) {
  const QLatin1StringView itemsKey("items");
  const JsonValue& items = json.value(itemsKey);
  if (!items.isArray()) throwTypeError(itemsKey, QLatin1StringView("a list"));
  ChatConversationsPage page;
  page.items.reserve(items.toArray().size());
  for (const JsonValue& item : items.toArray()) {
    if (!item.isObject()) throwTypeError(itemsKey, QLatin1StringView("a list of objects"));
    page.items.append(ChatConversationListItem::fromJson(item.toObject()));
  }
  page.nextCursor = strictOptionalString(json, QLatin1StringView("next_cursor"));
  page.page = strictOptionalNumber(json, QLatin1StringView("page"));
  page.limit = strictOptionalNumber(json, QLatin1StringView("limit"));
  page.total = strictOptionalNumber(json, QLatin1StringView("total"));
  page.totalPages = strictOptionalNumber(json, QLatin1StringView("total_pages"));
  return page;
}

}  // namespace tovan
