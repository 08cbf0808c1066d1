#pragma once

namespace tovan::testing {

class FakeBackend;

// Scripts the authentication routes of the demo backend with its seeded accounts.
void seedAuth(FakeBackend& backend);

}  // namespace tovan::testing
