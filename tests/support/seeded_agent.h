#pragma once

#include <QObject>
#include <memory>

namespace tovan::testing {

class FakeBackend;
class FakeChatAccountServer;
class FakeChatAgent;
class FakeChatConversations;
class FakeChatDelivery;
class FakeChatForwarding;
class FakeChatReadState;
class FakeRealtimeServer;

// The demo agent of tovan-fake-server: an agent conversation of 林小满 ("conv-agent-demo", listed by
// GET /api/v1/conversations) whose messages are stored and acknowledged, and a scripted agent that answers each
// one with a tool call and a streamed reply at a readable pace; a message containing "需要审批" first asks for a
// tool approval, one containing "问我问题" a guided question. Beside it the chat server's other answers: read
// receipts and unread counts, forwards, and the destructive operations (deleted messages leave the history).
class SeededAgent : public QObject {
 public:
  SeededAgent(FakeBackend& backend, FakeRealtimeServer& realtime, QObject* parent = nullptr);
  ~SeededAgent() override;

  FakeChatDelivery& delivery() { return *m_delivery; }
  FakeChatAgent& agent() { return *m_agent; }
  FakeChatConversations& conversations() { return *m_conversations; }

 private:
  std::unique_ptr<FakeChatConversations> m_conversations;
  std::unique_ptr<FakeChatAccountServer> m_account;
  FakeChatDelivery* m_delivery;
  FakeChatAgent* m_agent;
  FakeChatReadState* m_readState;
  FakeChatForwarding* m_forwarding;
};

}  // namespace tovan::testing
