/*
 * Converts the contacts snapshot to one JSON object and back, leaving friends and agents to their
 * own records. Reading checks the three top-level values before it parses their contents.
 */
#include "features/friends/data/friends_contacts_snapshot.h"

#include "core/errors/type_error.h"

namespace tovan {

JsonObject FriendsContactsSnapshot::toJson() const {
  JsonArray friendList;
  friendList.reserve(friends.size());
  for (const FriendshipDto& friendship : friends) friendList.append(friendship.toJson());
  // The time is converted to UTC before writing, so the stored text does not depend on the offset
  // the instant carried.
  return {{QStringLiteral("friends"), friendList},
          {QStringLiteral("contact_agents"), agentContacts.toJson()},
          {QStringLiteral("updated_at"), updatedAt.toUtc().toIso8601()}};
}

FriendsContactsSnapshot FriendsContactsSnapshot::fromJson(const JsonObject& json) {
  const JsonValue& friendList = json.value(QLatin1StringView("friends"));
  const JsonValue& agents = json.value(QLatin1StringView("contact_agents"));
  const JsonValue& updatedAt = json.value(QLatin1StringView("updated_at"));
  // A missing key fails these checks just like a value of the wrong type.
  if (!friendList.isArray()) throw TypeError(QStringLiteral("\"friends\" must be a list"));
  if (!agents.isObject()) throw TypeError(QStringLiteral("\"contact_agents\" must be an object"));
  if (!updatedAt.isString()) throw TypeError(QStringLiteral("\"updated_at\" must be a string"));

  FriendsContactsSnapshot snapshot;
  snapshot.friends.reserve(friendList.toArray().size());
  for (const JsonValue& element : friendList.toArray()) {
    // One element that is not an object rejects the whole snapshot, whereas the agent lists inside
    // a friend skip such elements.
    if (!element.isObject()) throw TypeError(QStringLiteral("\"friends\" must hold only objects"));
    snapshot.friends.append(FriendshipDto::fromJson(element.toObject()));
  }
  snapshot.agentContacts = ContactAgentsDto::fromJson(agents.toObject());
  snapshot.updatedAt = Instant::parse(updatedAt.toString());
  return snapshot;
}

}  // namespace tovan
