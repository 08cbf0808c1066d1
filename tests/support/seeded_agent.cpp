/*
 * Builds the chat side of the demo server by creating the separate fakes and joining them with
 * callbacks. Conversations are listed first, then messages and attachments are stored through the
 * delivery fake, and only then is the read state told of newly stored messages. Operations applied
 * by the account server are carried over to the stored messages and the conversation list, so the
 * fakes agree on what still exists. The agent answers in its one conversation with a fixed script,
 * or with a variant chosen from the text of the message.
 */
#include "seeded_agent.h"

#include "fake_backend.h"
#include "fake_chat_account_server.h"
#include "fake_chat_agent.h"
#include "fake_chat_conversations.h"
#include "fake_chat_delivery.h"
#include "fake_chat_forwarding.h"
#include "fake_chat_read_state.h"
#include "fake_realtime_server.h"
#include "fake_uploads_server.h"
#include "seeded_attachments.h"
#include "seeded_conversations.h"
#include "seeded_group_creation.h"

#include <QDateTime>
#include <QJsonArray>

namespace tovan::testing {

namespace {

const QString kConversationId = QStringLiteral("conv-agent-demo");
const QString kAgentUserId = QStringLiteral("agent-demo");
const QString kAgentName = QStringLiteral("演示智能体");
const QString kDemoUserId = QStringLiteral("u-1001");
const QString kDemoUserName = QStringLiteral("林小满");

// The user members' names of the seeded conversations, by user id.
QHash<QString, QString> seededMemberNames(const QList<QJsonObject>& conversations) {
  QHash<QString, QString> names;
  for (const QJsonObject& conversation : conversations) {
    for (const QJsonValue& member : conversation.value(QStringLiteral("members")).toArray()) {
      const QString id = member.toObject().value(QStringLiteral("user_id")).toString();
      // Members without a user_id are skipped. A user who is in several conversations ends up with
      // the name from the last one read, since insert replaces the earlier value.
      if (!id.isEmpty()) names.insert(id, member.toObject().value(QStringLiteral("display_name")).toString());
    }
  }
  return names;
}

// The base for every reply: demoScriptFor starts from it too and changes only the requests and the
// answer text, so the tool call and the delay set here hold for those replies as well.
FakeAgentScript demoScript() {
  FakeAgentScript script;
  script.toolCalls.append({.itemId = QStringLiteral("call_1"),
                           .name = QStringLiteral("Bash"),
                           .input = JsonObject{{QStringLiteral("command"), QStringLiteral("ls ~/notes")}},
                           .output = QStringLiteral("todo.md\nideas.md"),
                           .exitCode = 0});
  // Split into four chunks so that the reply can be streamed piece by piece.
  script.answerChunks = {QStringLiteral("收到！"), QStringLiteral("我看了一下你的笔记目录，"),
                         QStringLiteral("里面有 todo.md 和 ideas.md 两个文件。"),
                         QStringLiteral("需要我帮你整理哪一个？")};
  script.stepDelayMs = 150;
  return script;
}

// The demo agent's reply to one message: an approval or a question when the text asks for it.
std::optional<FakeAgentScript> demoScriptFor(const QString& content) {
  // Both phrases may occur in one message. Then both requests are switched on, and the answer text
  // is the one for the approval, since that is tested first below.
  const bool approval = content.contains(QStringLiteral("需要审批"));
  const bool question = content.contains(QStringLiteral("问我问题"));
  // Ordinary text gets no script of its own; the constructor also gives the agent demoScript() as
  // its standing script.
  if (!approval && !question) return std::nullopt;
  FakeAgentScript script = demoScript();
  script.askToolApproval = approval;
  script.askGuidedQuestion = question;
  script.answerChunks = {QStringLiteral("好的，"), approval ? QStringLiteral("审批结果已收到，任务继续进行。")
                                                            : QStringLiteral("我会按你选的方式回答。")};
  return script;
}

}  // namespace

// The members are built in the order the header declares them, and that order matters: the agent
// takes m_delivery and the read state takes m_conversations. Objects created with this as parent
// are deleted by QObject, the other two by their unique_ptr. m_forwarding stays null until the
// constructor body creates it.
SeededAgent::SeededAgent(FakeBackend& backend, FakeRealtimeServer& realtime, QObject* parent)
    : QObject(parent),
      m_conversations(std::make_unique<FakeChatConversations>(&backend)),
      m_account(std::make_unique<FakeChatAccountServer>(&backend)),
      m_delivery(new FakeChatDelivery(&backend, &realtime, kDemoUserId, this)),
      m_agent(new FakeChatAgent(&realtime, m_delivery, kAgentUserId, this)),
      // After the account server: its read receipts replace the account server's.
      m_readState(new FakeChatReadState(&backend, &realtime, m_conversations.get(), kDemoUserId, this)),
      m_forwarding(nullptr) {
  // The client's journal outlives this server: an operation it kept from an earlier run reads as unknown.
  m_account->answerOnlyOwnOperations();
  QList<QJsonObject> conversations = seededConversations();
  // Dated with the moment of construction in UTC instead of a fixed date.
  conversations.append(FakeChatConversations::conversation(kConversationId, QStringLiteral("agent"), kAgentName,
                                                           QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
  m_conversations->setConversations(conversations);
  serveSeededGroupCreation(backend, *m_conversations);
  // Uses the same list that was just given to the conversations fake, so the names cover the
  // members of all listed conversations.
  m_delivery->setDisplayNames(seededMemberNames(conversations));
  seedConversationMessages(*m_delivery);
  // The uploads fake has no meta-object of its own, so it is found by its C++ type.
  for (QObject* child : backend.children()) {
    // The uploads fake must already be a child of the backend when this constructor runs. If none
    // is found, the loop ends quietly and the attachments are left out.
    if (auto* uploads = dynamic_cast<FakeUploadsServer*>(child)) {
      seedConversationAttachments(*uploads, *m_delivery);
      break;
    }
  }
  // After the conversations fake, so that its stored messages serve the history.
  m_delivery->serveLatestHistory();
  // After the seeding: the seeded unread counts stand as listed.
  m_delivery->setStoreSink([this](const JsonObject& message) { m_readState->messageStored(message); });
  // Passes the version reported by the read state on to the account server, replacing its list
  // with that single version.
  m_readState->setSyncHook([this](qint64 version) { m_account->setSyncVersions({version}); });
  m_account->setAppliedHandler([this](const QString& type, const QJsonObject& result) {
    const QString conversationId = result.value(QStringLiteral("conversation_id")).toString();
    // The three operations differ in reach: this one removes just the listed messages, clearing
    // empties the conversation but keeps it listed, and deleting empties it and takes it off the
    // list. Other types change nothing here.
    if (type == u"selected_messages_delete") {
      QStringList ids;
      for (const QJsonValue& id : result.value(QStringLiteral("deleted_message_ids")).toArray()) {
        ids.append(id.toString());
      }
      m_delivery->removeMessages(conversationId, ids);
    } else if (type == u"conversation_history_clear") {
      m_delivery->clearMessages(conversationId);
    } else if (type == u"conversation_delete") {
      m_delivery->clearMessages(conversationId);
      m_conversations->removeConversation(conversationId);
    }
  });
  m_forwarding = new FakeChatForwarding(
      &realtime, m_delivery, kDemoUserId, kDemoUserName,
      [this](const QString& id) -> std::optional<FakeForwardConversation> {
        // Looked up each time it is asked, so a conversation deleted in the meantime gives nullopt
        // and a title is read as it stands now.
        const std::optional<QJsonObject> item = m_conversations->conversationById(id);
        if (!item) return std::nullopt;
        return FakeForwardConversation{item->value(QStringLiteral("title")).toString(),
                                       item->value(QStringLiteral("type")).toString()};
      },
      this);
  m_agent->setDisplayName(kAgentName);
  m_agent->setScript(demoScript());
  m_agent->setScriptChooser(demoScriptFor);
  // Must be the id of the agent conversation listed above.
  m_agent->addConversation(kConversationId);
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs their full definitions. Those two members are destroyed before QObject deletes the
// child objects.
SeededAgent::~SeededAgent() = default;

}  // namespace tovan::testing
