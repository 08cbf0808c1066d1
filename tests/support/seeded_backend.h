#pragma once

namespace tovan::testing {

class FakeBackend;

// Scripts the routes of the local demo backend: a little data to run the client against.
void seedBackend(FakeBackend& backend);

}  // namespace tovan::testing
