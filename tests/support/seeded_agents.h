#pragma once

#include <memory>

namespace tovan::testing {

class FakeAgentsServer;
class FakeBackend;
class FakeRealtimeServer;

// The agents of the demo backend's 林小满 (u-1001): 演示智能体 ("agent-demo", online, whose private
// conversation is "conv-agent-demo") and Hermes 助手 ("agent-hermes", offline), a pending access request of
// 周以安 for the first, and the four agent sources. The server lives as long as the backend. With a realtime
// server, pairings complete over it, each new pairing code by itself after pairingCompletesAfterMs (0: never).
FakeAgentsServer* seedAgents(FakeBackend& backend, FakeRealtimeServer* realtime = nullptr,
                             int pairingCompletesAfterMs = 0);

}  // namespace tovan::testing
