#include "features/chat/data/wire/chat_conversation_envelope.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

ChatConversationEnvelope ChatConversationEnvelope::fromJson(const JsonObject& json) {
  ChatConversationEnvelope envelope;
  envelope.code = strictNumber(json, QLatin1StringView("code"));
  if (const auto data = strictOptionalMap(json, QLatin1StringView("data"))) {
    envelope.data = ChatConversationListItem::fromJson(*data);
  }
  envelope.message = strictString(json, QLatin1StringView("message"));
  return envelope;
}

}  // namespace tovan
