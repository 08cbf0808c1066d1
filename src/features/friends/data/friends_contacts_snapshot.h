#pragma once

#include <QList>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/friends/data/friends_models.h"

namespace tovan {

// The cached contacts of one account: the friend list in server order, the agent contacts and the time the
// fresh lists arrived (UTC).
struct FriendsContactsSnapshot {
  QList<FriendshipDto> friends;
  ContactAgentsDto agentContacts;
  Instant updatedAt;

  // {"friends", "contact_agents", "updated_at"}.
  JsonObject toJson() const;
  // Strict: "friends" must be a list of objects, "contact_agents" an object and "updated_at" an ISO-8601
  // text; anything else throws TypeError or FormatException.
  static FriendsContactsSnapshot fromJson(const JsonObject& json);

  friend bool operator==(const FriendsContactsSnapshot&, const FriendsContactsSnapshot&) = default;
};

// One element of the contacts stream: the snapshot and whether it came from the local cache.
struct FriendsContactsLoadState {
  FriendsContactsSnapshot snapshot;
  bool fromCache = false;
};

}  // namespace tovan
