/*
 * Converts notifications between the server's JSON and value types, reading nested objects through
 * their own fromJson(). Reading is strict: a bad required field throws and no partial notification
 * is returned. The creation time is split into a moment and the offset its text carried, so that
 * writing can restore the same wall time and zone.
 */
#include "features/notifications/model/notification_dto.h"

#include "core/errors/type_error.h"
#include "features/notifications/model/notification_json_fields.h"

namespace tovan {

using namespace notification_json;

namespace {

constexpr QLatin1StringView kUser("FriendRequestUserDto");
constexpr QLatin1StringView kPayload("FriendRequestNotificationPayloadDto");
constexpr QLatin1StringView kNotification("NotificationDto");

// The zone of an ISO-8601 date-time text that parsed: "Z" is 0, "+08", "+0800" and "+08:00" are signed
// seconds; none when the text has no zone. The zone follows the time, which comes after "T", "t" or a space.
std::optional<int> utcOffsetOf(QStringView text) {
  // The search for a sign starts behind the date, whose own hyphens in "2026-01-05" would
  // otherwise pass for a negative offset.
  const QStringView trimmed = text.trimmed();
  qsizetype timeStart = -1;
  for (qsizetype i = 0; i < trimmed.size() && timeStart < 0; ++i) {
    const QChar c = trimmed.at(i);
    if (c == u'T' || c == u't' || c == u' ') timeStart = i + 1;
  }
  // A date without a time has no place for a zone.
  if (timeStart < 0) return std::nullopt;
  const QStringView time = trimmed.mid(timeStart);
  if (time.endsWith(u'Z') || time.endsWith(u'z')) return 0;
  // lastIndexOf() gives -1 for a missing sign, so the larger index is the sign that is present, or
  // -1 when there is none.
  const qsizetype sign = std::max(time.lastIndexOf(u'+'), time.lastIndexOf(u'-'));
  if (sign < 0) return std::nullopt;
  // Without the colon all three forms read alike: "+08:00" becomes "0800" and gives 8 * 3600 =
  // 28800, "+08" has no minutes and gives the same, and "-0330" gives -(10800 + 1800) = -12600.
  QString digits = time.mid(sign + 1).toString();
  digits.remove(u':');
  const int hours = digits.left(2).toInt();
  const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
  const int seconds = hours * 3600 + minutes * 60;
  return time.at(sign) == u'-' ? -seconds : seconds;
}

}  // namespace

// Braced initializers run in order, so the first bad field decides which error is thrown.
FriendRequestUserDto FriendRequestUserDto::fromJson(const JsonObject& json) {
  return FriendRequestUserDto{
      .id = requiredText(json, QLatin1StringView("id"), kUser),
      .displayName = requiredText(json, QLatin1StringView("display_name"), kUser),
      .nickname = optionalText(json, QLatin1StringView("nickname"), kUser),
      .email = optionalText(json, QLatin1StringView("email"), kUser),
      .phone = optionalText(json, QLatin1StringView("phone"), kUser),
      .avatarUrl = optionalText(json, QLatin1StringView("avatar_url"), kUser),
  };
}

JsonObject FriendRequestUserDto::toJson() const {
  return JsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("display_name"), displayName},
      {QStringLiteral("nickname"), textOrNull(nickname)},
      {QStringLiteral("email"), textOrNull(email)},
      {QStringLiteral("phone"), textOrNull(phone)},
      {QStringLiteral("avatar_url"), textOrNull(avatarUrl)},
  };
}

// A fault inside "from_user" also rejects the whole payload.
FriendRequestNotificationPayloadDto FriendRequestNotificationPayloadDto::fromJson(const JsonObject& json) {
  return FriendRequestNotificationPayloadDto{
      .requestId = requiredText(json, QLatin1StringView("request_id"), kPayload),
      .conversationId = optionalText(json, QLatin1StringView("conversation_id"), kPayload),
      .status = requiredText(json, QLatin1StringView("status"), kPayload),
      .fromUser = FriendRequestUserDto::fromJson(requiredObject(json, QLatin1StringView("from_user"), kPayload)),
  };
}

JsonObject FriendRequestNotificationPayloadDto::toJson() const {
  return JsonObject{
      {QStringLiteral("request_id"), requestId},
      {QStringLiteral("conversation_id"), textOrNull(conversationId)},
      {QStringLiteral("status"), status},
      {QStringLiteral("from_user"), fromUser.toJson()},
  };
}

NotificationDto NotificationDto::fromJson(const JsonObject& json) {
  NotificationDto dto;
  dto.id = requiredText(json, QLatin1StringView("id"), kNotification);
  dto.type = requiredText(json, QLatin1StringView("type"), kNotification);
  dto.title = requiredText(json, QLatin1StringView("title"), kNotification);
  dto.body = requiredText(json, QLatin1StringView("body"), kNotification);
  dto.read = requiredFlag(json, QLatin1StringView("read"), kNotification);
  const JsonValue& actions = json.value(QLatin1StringView("actions"));
  // An absent list leaves actions empty, while a value of another kind is an error.
  if (!actions.isAbsent()) {
    if (!actions.isArray()) throw TypeError(QStringLiteral("NotificationDto.actions must be a list of texts"));
    for (const JsonValue& action : actions.toArray()) {
      // One entry that is no text rejects the whole notification; it is not skipped.
      if (!action.isString()) throw TypeError(QStringLiteral("NotificationDto.actions must be a list of texts"));
      dto.actions.append(action.toString());
    }
  }
  dto.targetRoute = optionalText(json, QLatin1StringView("target_route"), kNotification);
  // The text is kept because it is needed twice: for the moment, and for the offset that the
  // moment alone does not tell.
  const QString createdAt = requiredText(json, QLatin1StringView("created_at"), kNotification);
  dto.createdAt = Instant::parse(createdAt);
  // Relies on the parse above having accepted the text, since utcOffsetOf() does not check its
  // form. "2026-01-05T08:30:00+08:00" stores 28800; a local time stores none.
  dto.createdAtUtcOffsetSeconds = dto.createdAt.isUtc() ? utcOffsetOf(createdAt) : std::nullopt;
  dto.sourceType = optionalText(json, QLatin1StringView("source_type"), kNotification);
  dto.sourceId = optionalText(json, QLatin1StringView("source_id"), kNotification);
  const JsonValue& available = json.value(QLatin1StringView("target_available"));
  if (!available.isAbsent() && !available.isBool()) {
    throw TypeError(QStringLiteral("NotificationDto.target_available must be a flag"));
  }
  // A missing flag counts as available, so only an explicit false makes the target unavailable.
  dto.targetAvailable = available.isAbsent() || available.toBool();
  dto.targetUnavailableReason = optionalText(json, QLatin1StringView("target_unavailable_reason"), kNotification);
  // JsonObject keys are always texts, so an object is taken as it is.
  const JsonValue& metadata = json.value(QLatin1StringView("metadata"));
  // Unlike the fields around it, metadata of another kind is ignored without an error.
  if (metadata.isObject()) dto.metadata = metadata.toObject();
  const JsonValue& friendRequest = json.value(QLatin1StringView("friend_request"));
  if (!friendRequest.isAbsent()) {
    if (!friendRequest.isObject()) throw TypeError(QStringLiteral("NotificationDto.friend_request must be an object"));
    dto.friendRequest = FriendRequestNotificationPayloadDto::fromJson(friendRequest.toObject());
  }
  return dto;
}

JsonObject NotificationDto::toJson() const {
  JsonArray actionList;
  for (const QString& action : actions) actionList.append(action);
  // Optional values are written as null, so the set of keys does not depend on the content;
  // metadata is written as an object even when empty.
  return JsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("type"), type},
      {QStringLiteral("title"), title},
      {QStringLiteral("body"), body},
      {QStringLiteral("read"), read},
      {QStringLiteral("actions"), actionList},
      {QStringLiteral("target_route"), textOrNull(targetRoute)},
      {QStringLiteral("created_at"), createdAtText()},
      {QStringLiteral("source_type"), textOrNull(sourceType)},
      {QStringLiteral("source_id"), textOrNull(sourceId)},
      {QStringLiteral("target_available"), targetAvailable},
      {QStringLiteral("target_unavailable_reason"), textOrNull(targetUnavailableReason)},
      {QStringLiteral("metadata"), metadata},
      {QStringLiteral("friend_request"), friendRequest ? JsonValue(friendRequest->toJson()) : JsonValue(nullptr)},
  };
}

QString NotificationDto::createdAtText() const {
  // Local times, times without a known offset and times at offset zero need no shift and are
  // written as they are.
  if (!createdAt.isUtc() || !createdAtUtcOffsetSeconds || *createdAtUtcOffsetSeconds == 0) {
    return createdAt.toIso8601();
  }
  // For 00:30 UTC at 28800 seconds, the shifted text reads 08:30 and gets "+08:00". The product
  // with 1'000'000 needs 64 bits, since 28800 already gives 28,800,000,000 microseconds.
  const int offset = *createdAtUtcOffsetSeconds;
  // The wall time at the offset, written as UTC text whose "Z" gives way to the offset.
  QString text = Instant::fromMicrosSinceEpoch(createdAt.microsSinceEpoch() + qint64(offset) * 1'000'000).toIso8601();
  text.chop(1);
  // The sign is written separately, so the division works on the magnitude: -12600 gives 12600 /
  // 3600 = 3 and 1800 / 60 = 30, hence "-03:30". Dividing the negative offset would put a minus
  // into both parts.
  const int magnitude = std::abs(offset);
  return text + (offset < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2")
             .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
             .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'));
}

// The original stays unread, so a state that still holds it does not change.
NotificationDto NotificationDto::withRead() const {
  NotificationDto copy = *this;
  copy.read = true;
  return copy;
}

}  // namespace tovan
