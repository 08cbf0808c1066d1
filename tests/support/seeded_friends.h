#pragma once

namespace tovan::testing {

class FakeBackend;

// Scripts the friends, friend requests and public agent space of the demo backend for 林小满 (u-1001).
void seedFriends(FakeBackend& backend);

}  // namespace tovan::testing
