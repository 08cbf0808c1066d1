#include "seeded_agent.h"

#include "fake_backend.h"
#include "fake_chat_agent.h"
#include "fake_chat_conversations.h"
#include "fake_chat_delivery.h"
#include "fake_realtime_server.h"
#include "fake_uploads_server.h"
#include "seeded_attachments.h"
#include "seeded_conversations.h"

#include <QDateTime>

namespace tovan::testing {

namespace {

const QString kConversationId = QStringLiteral("conv-agent-demo");
const QString kAgentUserId = QStringLiteral("agent-demo");
const QString kAgentName = QStringLiteral("演示智能体");

}  // namespace

SeededAgent::SeededAgent(FakeBackend& backend, FakeRealtimeServer& realtime, QObject* parent)
    : QObject(parent),
      m_conversations(std::make_unique<FakeChatConversations>(&backend)),
      m_delivery(new FakeChatDelivery(&backend, &realtime, QStringLiteral("u-1001"), this)),
      m_agent(new FakeChatAgent(&realtime, m_delivery, kAgentUserId, this)) {
  QList<QJsonObject> conversations = seededConversations();
  conversations.append(FakeChatConversations::conversation(kConversationId, QStringLiteral("agent"), kAgentName,
                                                           QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
  m_conversations->setConversations(conversations);
  seedConversationMessages(*m_delivery);
  if (auto* uploads = backend.findChild<FakeUploadsServer*>()) seedConversationAttachments(*uploads, *m_delivery);
  // After the conversations fake, so that its stored messages serve the history.
  m_delivery->serveLatestHistory();
  FakeAgentScript script;
  script.toolCalls.append({.itemId = QStringLiteral("call_1"),
                           .name = QStringLiteral("Bash"),
                           .input = JsonObject{{QStringLiteral("command"), QStringLiteral("ls ~/notes")}},
                           .output = QStringLiteral("todo.md\nideas.md"),
                           .exitCode = 0});
  script.answerChunks = {QStringLiteral("收到！"), QStringLiteral("我看了一下你的笔记目录，"),
                         QStringLiteral("里面有 todo.md 和 ideas.md 两个文件。"),
                         QStringLiteral("需要我帮你整理哪一个？")};
  script.stepDelayMs = 150;
  m_agent->setDisplayName(kAgentName);
  m_agent->setScript(script);
  m_agent->addConversation(kConversationId);
}

SeededAgent::~SeededAgent() = default;

}  // namespace tovan::testing
