/*
 * Reads and writes one mention as four JSON texts. Neither direction checks target_type against a
 * set of known words, so an unfamiliar type passes through unchanged, while a missing key fails
 * the read and yields no partly filled mention.
 */
#include "features/chat/model/message_mention_target.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

MessageMentionTarget MessageMentionTarget::fromJson(const JsonObject& json) {
  return {
      .targetType = strictString(json, QLatin1StringView("target_type")),
      .targetId = strictString(json, QLatin1StringView("target_id")),
      .displayName = strictString(json, QLatin1StringView("display_name")),
      .displayText = strictString(json, QLatin1StringView("display_text")),
  };
}

JsonObject MessageMentionTarget::toJson() const {
  return {
      {QStringLiteral("target_type"), targetType},
      {QStringLiteral("target_id"), targetId},
      {QStringLiteral("display_name"), displayName},
      {QStringLiteral("display_text"), displayText},
  };
}

}  // namespace tovan
