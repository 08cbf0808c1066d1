/*
 * Reads an add-members answer field by field and hands the nested object to
 * AddConversationMembersData::fromJson().
 */
#include "features/chat/data/wire/add_conversation_member_envelope.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

AddConversationMemberEnvelope AddConversationMemberEnvelope::fromJson(const JsonObject& json) {
  AddConversationMemberEnvelope envelope;
  envelope.code = strictNumber(json, QLatin1StringView("code"));
  // Without an object the field stays empty, so callers must test it before use, whatever the code
  // says.
  if (const auto data = strictOptionalMap(json, QLatin1StringView("data"))) {
    envelope.data = AddConversationMembersData::fromJson(*data);
  }
  envelope.message = strictString(json, QLatin1StringView("message"));
  return envelope;
}

}  // namespace tovan
