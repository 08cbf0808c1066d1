#include "features/chat/data/wire/group_invitation_envelope.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

GroupInvitationEnvelope GroupInvitationEnvelope::fromJson(const JsonObject& json) {
  GroupInvitationEnvelope envelope;
  envelope.code = strictNumber(json, QLatin1StringView("code"));
  if (const auto data = strictOptionalMap(json, QLatin1StringView("data"))) {
    envelope.data = GroupInvitationResult::fromJson(*data);
  }
  envelope.message = strictString(json, QLatin1StringView("message"));
  return envelope;
}

}  // namespace tovan
