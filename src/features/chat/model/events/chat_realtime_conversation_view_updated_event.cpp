/*
 * Builds the view event by first decoding the operation, which splits payloads into two shapes: a
 * recreated entry carries a recreation source and no hidden flag, the other operations carry the
 * hidden flag. The shape is checked before the common fields are read, and the shape's own value
 * is validated last.
 */
#include "features/chat/model/events/chat_realtime_conversation_view_updated_event.h"

#include <QLatin1StringView>

#include "core/errors/format_exception.h"
#include "features/chat/model/chat_account_view_json.h"

namespace tovan {

using namespace chat_account_view_json;

namespace {

constexpr QLatin1StringView kHidden("hidden");
constexpr QLatin1StringView kRecreationSource("recreation_source");

ConversationViewOperation viewOperationFromText(const QString& text) {
  if (text == QLatin1StringView("pin_changed")) return ConversationViewOperation::pinChanged;
  if (text == QLatin1StringView("entry_removed")) return ConversationViewOperation::entryRemoved;
  if (text == QLatin1StringView("entry_recreated")) return ConversationViewOperation::entryRecreated;
  throw FormatException(QStringLiteral("Invalid conversation view operation"));
}

}  // namespace

ChatRealtimeConversationViewUpdatedEvent ChatRealtimeConversationViewUpdatedEvent::fromJson(const JsonObject& json) {
  ChatRealtimeConversationViewUpdatedEvent event;
  event.operation = viewOperationFromText(requiredText(json, QLatin1StringView("operation")));
  // This flag drives both the presence checks here and the choice of value read at the end; a new
  // operation would fall into the group that requires "hidden".
  const bool recreated = event.operation == ConversationViewOperation::entryRecreated;
  if (recreated && json.contains(kHidden)) throw FormatException(QStringLiteral("entry_recreated must omit hidden"));
  if (recreated && !json.contains(kRecreationSource)) {
    throw FormatException(QStringLiteral("entry_recreated requires recreation_source"));
  }
  if (!recreated && !json.contains(kHidden)) throw FormatException(QStringLiteral("View event requires hidden"));

  event.userId = requiredText(json, QLatin1StringView("user_id"));
  event.conversationId = requiredText(json, QLatin1StringView("conversation_id"));
  event.viewVersion = requiredCount(json, QLatin1StringView("view_version"));
  event.visibilityGeneration = requiredCount(json, QLatin1StringView("visibility_generation"));
  event.syncVersion = requiredCount(json, QLatin1StringView("sync_version"));
  if (recreated) {
    // Called for its check alone: the result is dropped, but without the call a blank or non-text
    // source would be accepted.
    requiredText(json, kRecreationSource);
  } else {
    const JsonValue& hidden = json.value(kHidden);
    // The key is known to exist by now, but it may still hold null or a number, which must not be
    // read as a flag.
    if (!hidden.isBool()) throwInvalid(kHidden);
    event.hidden = hidden.toBool();
  }
  return event;
}

}  // namespace tovan
