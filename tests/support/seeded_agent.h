#pragma once

#include <QObject>
#include <memory>

namespace tovan::testing {

class FakeBackend;
class FakeChatAgent;
class FakeChatConversations;
class FakeChatDelivery;
class FakeRealtimeServer;

// The demo agent of tovan-fake-server: an agent conversation of 林小满 ("conv-agent-demo", listed by
// GET /api/v1/conversations) whose messages are stored and acknowledged, and a scripted agent that answers each
// one with a tool call and a streamed reply at a readable pace.
class SeededAgent : public QObject {
 public:
  SeededAgent(FakeBackend& backend, FakeRealtimeServer& realtime, QObject* parent = nullptr);
  ~SeededAgent() override;

  FakeChatDelivery& delivery() { return *m_delivery; }
  FakeChatAgent& agent() { return *m_agent; }
  FakeChatConversations& conversations() { return *m_conversations; }

 private:
  std::unique_ptr<FakeChatConversations> m_conversations;
  FakeChatDelivery* m_delivery;
  FakeChatAgent* m_agent;
};

}  // namespace tovan::testing
