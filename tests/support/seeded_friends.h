#pragma once

#include <QJsonObject>
#include <QList>

namespace tovan::testing {

class FakeBackend;
class FakeFriendsServer;

// Scripts the friends, friend requests and public agent space of the demo backend for 林小满 (u-1001); the
// friends server lives as long as the backend.
FakeFriendsServer* seedFriends(FakeBackend& backend);
// A first page of notices of every supported kind for 林小满, newest first, tied to the seeded people.
QList<QJsonObject> seededDemoNotifications();

}  // namespace tovan::testing
