#pragma once

namespace tovan::testing {

class FakeAuthService;
class FakeBackend;

// Scripts the authentication routes of the demo backend with its seeded accounts.
FakeAuthService seedAuth(FakeBackend& backend);

}  // namespace tovan::testing
