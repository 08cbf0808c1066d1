#pragma once

namespace tovan::testing {

class FakeBackend;
class FakeRealtimeServer;

// POST "/__fake/realtime/push" with {"event_type", "data", "message"?, "event_id"?} pushes one event frame to
// every connected client, so a developer can try each realtime event against a running client, e.g.
//   curl -d '{"event_type":"presence.updated","data":{...}}' http://127.0.0.1:PORT/__fake/realtime/push
// Answers {"pushed": <connected clients>}; a body without an event type or an object "data" gets 400. Only the
// event is sent: the fake's own data stays as it is, so a detail the client fetches afterwards shows the old state.
void installRealtimePushControl(FakeBackend& backend, FakeRealtimeServer& realtime);

}  // namespace tovan::testing
