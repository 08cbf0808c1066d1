#pragma once

namespace tovan::testing {

class FakeBackend;
class FakeRealtimeServer;

// Scripts the routes of the local demo backend: a little data to run the client against. With a realtime
// server, a pairing code completes by itself after pairingCompletesAfterMs (0: never) and is pushed over it.
void seedBackend(FakeBackend& backend, FakeRealtimeServer* realtime = nullptr, int pairingCompletesAfterMs = 0);

}  // namespace tovan::testing
