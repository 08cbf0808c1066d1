/*
 * Reads the friends records and envelopes from JSON and writes the records back. The helpers at
 * the top set the strictness: the "required" ones throw on a missing value, the "optional" ones
 * accept missing or null but still check the type, and the "any" ones turn whatever value they
 * find into text. Envelope readers take the code, message and request id, then pass "data" to the
 * record readers, which nest in turn. A throw in a nested record ends the whole read, so no
 * half-filled envelope reaches the caller.
 */
#include "features/friends/data/friends_models.h"

#include <cmath>

#include "core/errors/type_error.h"
#include "core/json/json_value_text.h"

namespace tovan {
namespace {

// Being noreturn, it lets callers use the value right after the check without an else branch. For
// key "id" the message reads: "id" must be a string.
[[noreturn]] void wrongType(QLatin1StringView key, QLatin1StringView expected) {
  throw TypeError(QStringLiteral("\"") + key + QStringLiteral("\" must be ") + expected);
}

// Missing and null both fail, but an empty string passes; callers that need a non-empty text must
// check for it themselves.
QString requiredText(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (!value.isString()) wrongType(key, QLatin1StringView("a string"));
  return value.toString();
}

// An empty string stays a value and is distinct from none, which stands for a missing key or null.
std::optional<QString> optionalText(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  if (!value.isString()) wrongType(key, QLatin1StringView("a string or null"));
  return value.toString();
}

// Fails in two ways: TypeError when the value is no string, and the parser's own exception when
// the string is no date-time.
Instant requiredInstant(const JsonObject& json, QLatin1StringView key) {
  return Instant::parse(requiredText(json, key));
}

JsonObject requiredObject(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (!value.isObject()) wrongType(key, QLatin1StringView("an object"));
  return value.toObject();
}

// Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. Integers return early, so large
// ones do not lose digits by passing through a double.
qint64 truncated(const JsonValue& number) {
  if (number.isInteger()) return number.toInteger();
  const double real = std::trunc(number.toReal());
  // NaN and the infinities survive trunc() unchanged and have no integer form, so they read as 0.
  if (!std::isfinite(real)) return 0;
  // Converting a double outside the qint64 range is undefined behaviour, so such values are
  // clamped first: 1e19 gives the largest qint64. The literal is 2^63, one above that maximum,
  // which a double cannot hold exactly; hence the comparison must be >= and not >.
  if (real >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
  if (real <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(real);
}

// A number truncated to an integer; none when absent or null; any other value fails.
std::optional<qint64> optionalNumber(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return std::nullopt;
  // A number sent as a string, such as "5", is not converted but throws.
  if (!value.isNumber()) wrongType(key, QLatin1StringView("a number or null"));
  return truncated(value);
}

// Any value as text; missing or null gives the fallback.
QString anyText(const JsonObject& json, QLatin1StringView key, const QString& fallback = QString()) {
  return jsonValueText(json.value(key)).value_or(fallback);
}

// Writes an explicit null for none, so the key stays in the object; both optional text readers
// turn it back into none.
JsonValue textOrNull(const std::optional<QString>& text) { return text ? JsonValue(*text) : JsonValue(nullptr); }

// The objects of a list, each read with the record's reader; other elements are skipped.
template <typename T>
QList<T> objectItems(const JsonArray& list) {
  QList<T> items;
  items.reserve(list.size());
  for (const JsonValue& element : list) {
    // Skipping covers only elements that are not objects. An object that its reader refuses still
    // throws and fails the whole list.
    if (element.isObject()) items.append(T::fromJson(element.toObject()));
  }
  return items;
}

// A missing or null list reads empty; otherwise the value must be a list.
JsonArray optionalList(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  if (value.isAbsent()) return {};
  if (!value.isArray()) wrongType(key, QLatin1StringView("a list or null"));
  return value.toArray();
}

// The counterpart of objectItems: it keeps the order and needs a toJson() on the element type.
template <typename T>
JsonArray written(const QList<T>& items) {
  JsonArray list;
  list.reserve(items.size());
  for (const T& item : items) list.append(item.toJson());
  return list;
}

// The paged data: a list is the items without paging values; an object holds "items" and the paging values;
// anything else is an empty page.
template <typename T>
FriendsPage<T> pagedData(const JsonValue& data) {
  // The paging values start unset and stay so for a bare list, so callers can tell "no paging
  // sent" from a page number of 0.
  FriendsPage<T> page;
  if (data.isArray()) {
    page.items = objectItems<T>(data.toArray());
  } else if (data.isObject()) {
    const JsonObject& json = data.toObject();
    // Stricter than the level above: data that is itself a string gives an empty page, but an
    // object whose "items" is a string throws.
    page.items = objectItems<T>(optionalList(json, QLatin1StringView("items")));
    page.page = optionalNumber(json, QLatin1StringView("page"));
    page.limit = optionalNumber(json, QLatin1StringView("limit"));
    page.total = optionalNumber(json, QLatin1StringView("total"));
    page.totalPages = optionalNumber(json, QLatin1StringView("total_pages"));
  }
  return page;
}

// The fallback stands in for a missing or null code only; a code of another type, such as the text
// "0", throws. Callers pass different fallbacks, so check the envelope concerned before relying on
// a default.
qint64 envelopeCode(const JsonObject& json, qint64 fallback) {
  return optionalNumber(json, QLatin1StringView("code")).value_or(fallback);
}

// Keeps none apart from text, whereas anyText replaces none with its fallback.
std::optional<QString> anyOptionalText(const JsonObject& json, QLatin1StringView key) {
  return jsonValueText(json.value(key));
}

}  // namespace

// Only the id and the display name are mandatory. The other fields may be missing or null, but a
// wrong type in one of them, such as a numeric phone, fails the record.
FriendUserDto FriendUserDto::fromJson(const JsonObject& json) {
  FriendUserDto user;
  user.id = requiredText(json, QLatin1StringView("id"));
  user.displayName = requiredText(json, QLatin1StringView("display_name"));
  user.nickname = optionalText(json, QLatin1StringView("nickname"));
  user.email = optionalText(json, QLatin1StringView("email"));
  user.phone = optionalText(json, QLatin1StringView("phone"));
  user.avatarUrl = optionalText(json, QLatin1StringView("avatar_url"));
  user.presence = optionalText(json, QLatin1StringView("presence"));
  return user;
}

JsonObject FriendUserDto::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("display_name"), displayName},
          {QStringLiteral("nickname"), textOrNull(nickname)},
          {QStringLiteral("email"), textOrNull(email)},
          {QStringLiteral("phone"), textOrNull(phone)},
          {QStringLiteral("avatar_url"), textOrNull(avatarUrl)},
          {QStringLiteral("presence"), textOrNull(presence)}};
}

// Lenient on purpose of its helpers: no field is mandatory here, so an agent without an id is
// still read, with an empty id. Code that looks agents up by id has to allow for that.
FriendAgentSummaryDto FriendAgentSummaryDto::fromJson(const JsonObject& json) {
  FriendAgentSummaryDto agent;
  agent.id = anyText(json, QLatin1StringView("id"));
  agent.displayName = anyText(json, QLatin1StringView("display_name"));
  agent.source = anyText(json, QLatin1StringView("source"));
  agent.status = anyText(json, QLatin1StringView("status"));
  agent.ownerUserId = anyText(json, QLatin1StringView("owner_user_id"));
  agent.relationshipStatus = anyText(json, QLatin1StringView("relationship_status"));
  agent.relationshipId = anyText(json, QLatin1StringView("relationship_id"));
  // Presence is the one text with its own fallback, so an agent sent without it shows as "offline"
  // and not as an empty text.
  agent.realtimePresence = anyText(json, QLatin1StringView("realtime_presence"), QStringLiteral("offline"));
  agent.avatarUrl = anyOptionalText(json, QLatin1StringView("avatar_url"));
  agent.remark = anyOptionalText(json, QLatin1StringView("remark"));
  // A missing flag reads as false instead of failing, unlike "is_friend" of a search result, which
  // must be a boolean.
  agent.lastRejected = json.value(QLatin1StringView("last_rejected")).isTrue();
  return agent;
}

JsonObject FriendAgentSummaryDto::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("display_name"), displayName},
          {QStringLiteral("source"), source},
          {QStringLiteral("status"), status},
          {QStringLiteral("owner_user_id"), ownerUserId},
          {QStringLiteral("relationship_status"), relationshipStatus},
          {QStringLiteral("relationship_id"), relationshipId},
          {QStringLiteral("realtime_presence"), realtimePresence},
          {QStringLiteral("avatar_url"), textOrNull(avatarUrl)},
          {QStringLiteral("remark"), textOrNull(remark)},
          {QStringLiteral("last_rejected"), lastRejected}};
}

// The nested user is mandatory and read strictly, so a friend without a display name fails the
// friendship and with it the list that holds it.
FriendshipDto FriendshipDto::fromJson(const JsonObject& json) {
  FriendshipDto friendship;
  friendship.userId = requiredText(json, QLatin1StringView("user_id"));
  friendship.friendUser = FriendUserDto::fromJson(requiredObject(json, QLatin1StringView("friend")));
  friendship.conversationId = requiredText(json, QLatin1StringView("conversation_id"));
  friendship.createdAt = requiredInstant(json, QLatin1StringView("created_at"));
  // A missing or null list gives no agents, and elements that are not objects are dropped; a value
  // of another type throws.
  friendship.agents = objectItems<FriendAgentSummaryDto>(optionalList(json, QLatin1StringView("agents")));
  friendship.remark = optionalText(json, QLatin1StringView("remark"));
  return friendship;
}

// Writes the same keys that fromJson reads, which the contacts snapshot depends on when it stores
// and restores friends. A field added to one side must be added to the other, or it is lost in the
// stored copy.
JsonObject FriendshipDto::toJson() const {
  return {{QStringLiteral("user_id"), userId},
          {QStringLiteral("friend"), friendUser.toJson()},
          {QStringLiteral("conversation_id"), conversationId},
          {QStringLiteral("created_at"), createdAt.toIso8601()},
          {QStringLiteral("agents"), written(agents)},
          {QStringLiteral("remark"), textOrNull(remark)}};
}

// All six fields are mandatory. A request without a note must therefore carry an empty "message",
// since a missing or null one throws.
FriendRequestDto FriendRequestDto::fromJson(const JsonObject& json) {
  FriendRequestDto request;
  request.id = requiredText(json, QLatin1StringView("id"));
  request.fromUserId = requiredText(json, QLatin1StringView("from_user_id"));
  request.toUserId = requiredText(json, QLatin1StringView("to_user_id"));
  request.message = requiredText(json, QLatin1StringView("message"));
  request.status = requiredText(json, QLatin1StringView("status"));
  request.createdAt = requiredInstant(json, QLatin1StringView("created_at"));
  return request;
}

JsonObject FriendRequestDto::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("from_user_id"), fromUserId},
          {QStringLiteral("to_user_id"), toUserId},
          {QStringLiteral("message"), message},
          {QStringLiteral("status"), status},
          {QStringLiteral("created_at"), createdAt.toIso8601()}};
}

SearchResultDto SearchResultDto::fromJson(const JsonObject& json) {
  SearchResultDto result;
  result.id = requiredText(json, QLatin1StringView("id"));
  result.displayName = requiredText(json, QLatin1StringView("display_name"));
  result.nickname = optionalText(json, QLatin1StringView("nickname"));
  result.email = optionalText(json, QLatin1StringView("email"));
  result.phone = optionalText(json, QLatin1StringView("phone"));
  const JsonValue& isFriend = json.value(QLatin1StringView("is_friend"));
  // Checked by hand because the flag has no default: treating a missing one as false would present
  // an existing friend as a stranger.
  if (!isFriend.isBool()) wrongType(QLatin1StringView("is_friend"), QLatin1StringView("a flag"));
  result.isFriend = isFriend.toBool();
  result.avatarUrl = optionalText(json, QLatin1StringView("avatar_url"));
  result.presence = optionalText(json, QLatin1StringView("presence"));
  return result;
}

JsonObject SearchResultDto::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("display_name"), displayName},
          {QStringLiteral("nickname"), textOrNull(nickname)},
          {QStringLiteral("email"), textOrNull(email)},
          {QStringLiteral("phone"), textOrNull(phone)},
          {QStringLiteral("is_friend"), isFriend},
          {QStringLiteral("avatar_url"), textOrNull(avatarUrl)},
          {QStringLiteral("presence"), textOrNull(presence)}};
}

// Both parts must be objects, but their strictness differs: an empty "agent" object is accepted,
// while an empty "owner_user" fails for want of an id. The braced values are matched by position,
// agent first.
ContactAgentFriendDto ContactAgentFriendDto::fromJson(const JsonObject& json) {
  return {FriendAgentSummaryDto::fromJson(requiredObject(json, QLatin1StringView("agent"))),
          FriendUserDto::fromJson(requiredObject(json, QLatin1StringView("owner_user")))};
}

JsonObject ContactAgentFriendDto::toJson() const {
  return {{QStringLiteral("agent"), agent.toJson()}, {QStringLiteral("owner_user"), ownerUser.toJson()}};
}

// Either list may be missing or null, so an empty object reads as two empty lists.
ContactAgentsDto ContactAgentsDto::fromJson(const JsonObject& json) {
  return {objectItems<FriendAgentSummaryDto>(optionalList(json, QLatin1StringView("own_agents"))),
          objectItems<ContactAgentFriendDto>(optionalList(json, QLatin1StringView("added_agent_friends")))};
}

JsonObject ContactAgentsDto::toJson() const {
  return {{QStringLiteral("own_agents"), written(ownAgents)},
          {QStringLiteral("added_agent_friends"), written(addedAgentFriends)}};
}

JsonObject CreateFriendRequestInput::toJson() const {
  return {{QStringLiteral("to_user_id"), toUserId}, {QStringLiteral("message"), message}};
}

JsonObject UpdateFriendRemarkRequest::toJson() const { return {{QStringLiteral("remark"), remark}}; }

// The shared envelope of the paged answers; the element type decides how the items are read. A
// missing code counts as 0.
template <typename T>
FriendsPagedEnvelope<T> FriendsPagedEnvelope<T>::fromJson(const JsonObject& json) {
  FriendsPagedEnvelope<T> envelope;
  envelope.code = envelopeCode(json, 0);
  envelope.message = anyOptionalText(json, QLatin1StringView("message"));
  envelope.data = pagedData<T>(json.value(QLatin1StringView("data")));
  envelope.requestId = anyOptionalText(json, QLatin1StringView("request_id"));
  return envelope;
}

// The template's reader is defined in this source file, so other files can link only against the
// instantiations listed here. A new paged record type needs its own line.
template struct FriendsPagedEnvelope<FriendshipDto>;
template struct FriendsPagedEnvelope<FriendRequestDto>;
template struct FriendsPagedEnvelope<SearchResultDto>;

FriendRequestEnvelope FriendRequestEnvelope::fromJson(const JsonObject& json) {
  FriendRequestEnvelope envelope;
  envelope.code = envelopeCode(json, 0);
  envelope.message = anyOptionalText(json, QLatin1StringView("message"));
  const JsonValue& data = json.value(QLatin1StringView("data"));
  // Data that is missing, null or not an object leaves the field at its default, so answers
  // without a request still read. An object that is present must be a complete request, or the
  // read throws.
  if (data.isObject()) envelope.data = FriendRequestDto::fromJson(data.toObject());
  envelope.requestId = anyOptionalText(json, QLatin1StringView("request_id"));
  return envelope;
}

// The strictest envelope: without a "data" object it throws, and it does not look at the code or
// message. Its request id must be a string or null, whereas the other envelopes that read one
// accept any value as text.
FriendshipEnvelope FriendshipEnvelope::fromJson(const JsonObject& json) {
  return {FriendshipDto::fromJson(requiredObject(json, QLatin1StringView("data"))),
          optionalText(json, QLatin1StringView("request_id"))};
}

ContactAgentsEnvelope ContactAgentsEnvelope::fromJson(const JsonObject& json) {
  ContactAgentsEnvelope envelope;
  // A missing code reads as -1 here, not 0, so an answer without a code stays distinguishable from
  // one that sent 0.
  envelope.code = envelopeCode(json, -1);
  envelope.message = optionalText(json, QLatin1StringView("message"));
  envelope.data = ContactAgentsDto::fromJson(json.value(QLatin1StringView("data")).toObject());
  return envelope;
}

FriendsBasicResponse FriendsBasicResponse::fromJson(const JsonObject& json) {
  FriendsBasicResponse response;
  response.code = envelopeCode(json, 0);
  const std::optional<QString> message = anyOptionalText(json, QLatin1StringView("message"));
  // The default text hides whether the server sent a message, so hasMessage records it: a missing
  // message gives the default with hasMessage false, while the same text sent by the server gives
  // true.
  response.message = message.value_or(QStringLiteral("成功"));
  response.hasMessage = message.has_value();
  response.data = json.value(QLatin1StringView("data")).toObject();
  response.requestId = anyOptionalText(json, QLatin1StringView("request_id"));
  return response;
}

}  // namespace tovan
