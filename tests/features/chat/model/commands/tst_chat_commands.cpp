/*
 * Checks the JSON that chat commands put on the wire: the keys of the payloads, their order, and
 * the frame around them. A payload goes into an envelope through of, and the coroutine toWireJson
 * turns that into a frame of command name and data, sending the data through a sealer first when
 * the command is a protected one. Two fake sealers serve here: one wraps the data so that it can
 * be opened again, the other throws. The last test covers the results a send can report and needs
 * no socket.
 */
#include <QtTest>
#include <stdexcept>

#include "core/json/json_text.h"
#include "features/chat/data/wire/agent_task_cancel_send_result.h"
#include "features/chat/data/wire/chat_command_send_result.h"
#include "features/chat/model/commands/agent_question_answer_command_payload.h"
#include "features/chat/model/commands/agent_task_cancel_command_payload.h"
#include "features/chat/model/commands/agent_tool_approval_answer_command_payload.h"
#include "features/chat/model/commands/chat_command_envelope.h"
#include "features/chat/model/commands/message_forward_command_payload.h"
#include "features/chat/model/commands/message_retry_command_payload.h"
#include "features/chat/model/commands/message_send_command_payload.h"
#include "task_runner.h"

using namespace tovan;
using tovan::testing::runTask;

namespace {

// The keys come in the order the object holds them, so comparing with a list checks the order as
// well as the names.
QStringList keysOf(const JsonObject& map) { return map.keys(); }

// Stands in for the payload-protection codec: wraps the data's JSON text so a test can open it again.
QCoro::Task<JsonObject> fakeSeal(JsonObject data) {
  // Nothing is encrypted: payload is the Base64 form of the JSON text, and the other three values
  // are fixed. The frame test looks for just these four keys in this order.
  co_return JsonObject{{QStringLiteral("enc"), QStringLiteral("A256GCM")},
                       {QStringLiteral("kid"), QStringLiteral("test-key")},
                       {QStringLiteral("iv"), QStringLiteral("AAAAAAAAAAAAAAAA")},
                       {QStringLiteral("payload"), QString::fromLatin1(toJsonText(data).toBase64())}};
}

// A type of its own lets the test tell this failure from any other runtime error.
class ProtectionNotConfigured : public std::runtime_error {
 public:
  ProtectionNotConfigured() : std::runtime_error("Protection config is not configured.") {}
};

QCoro::Task<JsonObject> unconfiguredSeal(JsonObject) {
  throw ProtectionNotConfigured();
  // Not reached, but a co_return is what makes this function a coroutine. The exception is
  // therefore stored in the task and comes out where the task is awaited; without this line it
  // would leave the call before there was a task.
  co_return JsonObject();
}

JsonObject openFakeSeal(const JsonObject& sealed) {
  // Undoes fakeSeal step by step: Base64 text to bytes, bytes to JSON, JSON to an object.
  return parseJsonText(QByteArray::fromBase64(sealed.value(QStringLiteral("payload")).toString().toLatin1()))
      .toObject();
}

MessageSendCommandPayload sendPayload(std::optional<MessageAgentContext> context) {
  // Everything but the context is fixed, so two payloads from here differ in the agent context
  // alone. The attachment sets two fields and leaves the others at their defaults, which show up
  // in the full JSON text below as empty texts, 0 and false.
  return MessageSendCommandPayload(
      QStringLiteral("c1"), QStringLiteral("k1"), QStringLiteral("你好"), QStringLiteral("text"), std::move(context),
      {MessageAttachmentRef{.attachmentId = QStringLiteral("a1"), .name = QStringLiteral("n")}},
      {MessageMentionTarget{QStringLiteral("user"), QStringLiteral("u2"), QStringLiteral("红"),
                            QStringLiteral("@红")}});
}

}  // namespace

// The data tables carry envelopes inside QVariant, which needs the type known to Qt's meta-type
// system. The macro has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(tovan::ChatCommandEnvelope)

class ChatCommandsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void messageSendKeys() {
    // Without a context its key is left out, not written as null, so six keys remain.
    const JsonObject plain = sendPayload(std::nullopt).toJson();
    QCOMPARE(keysOf(plain), (QStringList{QStringLiteral("conversation_id"), QStringLiteral("client_message_id"),
                                         QStringLiteral("content"), QStringLiteral("content_type"),
                                         QStringLiteral("attachments"), QStringLiteral("mentions")}));
    const JsonObject withAgent =
        sendPayload(MessageAgentContext{QStringLiteral("agent_private"), QStringLiteral("c1")}).toJson();
    QCOMPARE(keysOf(withAgent).size(), 7);
    // Index 4 puts the context between content_type and attachments. A key merely added at the end
    // would be at index 6.
    QCOMPARE(keysOf(withAgent).indexOf(QStringLiteral("agent_context")), 4);
    // Comparing the whole text also fixes what the key lists cannot show: the order inside nested
    // objects, the defaults of the attachment, and Chinese characters written as they are instead
    // of as escapes.
    QCOMPARE(toJsonText(withAgent),
             QByteArray(
                 R"({"conversation_id":"c1","client_message_id":"k1","content":"你好","content_type":"text",)"
                 R"("agent_context":{"kind":"agent_private","conversation_id":"c1"},)"
                 R"("attachments":[{"attachment_id":"a1","name":"n","mime_type":"","kind":"","size_bytes":0,)"
                 R"("model_input_required":false}],)"
                 R"("mentions":[{"target_type":"user","target_id":"u2","display_name":"红","display_text":"@红"}]})"));
  }

  void questionAnswerKeys() {
    const AgentQuestionAnswerCommandPayload empty(QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("k"),
                                                  QStringLiteral("A"));
    // No answers means no key, not an empty object.
    QVERIFY(!empty.toJson().contains(QStringLiteral("answers")));
    // Each entry of answers has the question's text as its key, so that text must pass through
    // unchanged, full-width question mark included.
    const AgentQuestionAnswerCommandPayload answered(QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("k"),
                                                     QStringLiteral("A"),
                                                     {{QStringLiteral("哪个？"), QStringLiteral("A")}});
    QCOMPARE(toJsonText(answered.toJson()),
             QByteArray(R"({"conversation_id":"c","task_id":"t","client_message_id":"k","content":"A",)"
                        R"("answers":{"哪个？":"A"}})"));
  }

  void otherCommandKeys() {
    // No command name is passed in: of takes it from the payload's type.
    QCOMPARE(toJsonText(ChatCommandEnvelope::of(
                            MessageRetryCommandPayload(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("k")))
                            .toJson()),
             QByteArray(R"({"command":"message.retry","data":{"conversation_id":"c","message_id":"m",)"
                        R"("client_message_id":"k"}})"));
    // Both id lists are written as arrays, also the one with a single entry.
    QCOMPARE(
        toJsonText(MessageForwardCommandPayload({QStringLiteral("c2"), QStringLiteral("c3")}, {QStringLiteral("m1")},
                                                QStringLiteral("one_by_one"), QStringLiteral("k"))
                       .toJson()),
        QByteArray(R"({"target_conversation_ids":["c2","c3"],"source_message_ids":["m1"],"mode":"one_by_one",)"
                   R"("client_message_id":"k"})"));
    QCOMPARE(
        keysOf(AgentTaskCancelCommandPayload(QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("x")).toJson()),
        (QStringList{QStringLiteral("conversation_id"), QStringLiteral("task_id"),
                     QStringLiteral("client_action_id")}));
    // Just the keys and their order are checked for this payload and the one before it, not the
    // values.
    QCOMPARE(keysOf(AgentToolApprovalAnswerCommandPayload(QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("r"),
                                                          QStringLiteral("x"), QStringLiteral("allow_once"))
                        .toJson()),
             (QStringList{QStringLiteral("conversation_id"), QStringLiteral("task_id"),
                          QStringLiteral("approval_request_id"), QStringLiteral("client_action_id"),
                          QStringLiteral("decision")}));
  }

  void wireFrames_data() {
    QTest::addColumn<ChatCommandEnvelope>("envelope");
    QTest::addColumn<bool>("sealed");
    // Row names are part of the test: each is compared with the command in the frame, so a row has
    // to be named exactly after its command.
    QTest::newRow("message.send") << ChatCommandEnvelope::of(sendPayload(std::nullopt)) << true;
    // Retry and forward are the two rows expected in clear.
    QTest::newRow("message.retry") << ChatCommandEnvelope::of(MessageRetryCommandPayload(
                                          QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("k")))
                                   << false;
    QTest::newRow("message.forward") << ChatCommandEnvelope::of(
                                            MessageForwardCommandPayload({QStringLiteral("c2")}, {QStringLiteral("m1")},
                                                                         QStringLiteral("merged"), QStringLiteral("k")))
                                     << false;
    QTest::newRow("agent_task.cancel") << ChatCommandEnvelope::of(AgentTaskCancelCommandPayload(
                                              QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("x")))
                                       << true;
    QTest::newRow("agent_question.answer")
        << ChatCommandEnvelope::of(AgentQuestionAnswerCommandPayload(QStringLiteral("c"), QStringLiteral("t"),
                                                                     QStringLiteral("k"), QStringLiteral("A")))
        << true;
    QTest::newRow("agent_tool_approval.answer") << ChatCommandEnvelope::of(AgentToolApprovalAnswerCommandPayload(
                                                       QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("r"),
                                                       QStringLiteral("x"), QStringLiteral("deny")))
                                                << true;
  }

  // The name is always in clear; the four protected commands carry the sealed envelope of their payload.
  void wireFrames() {
    QFETCH(ChatCommandEnvelope, envelope);
    QFETCH(bool, sealed);
    // Notes what reaches the sealer, to show that a clear command does not call it and a protected
    // one calls it once.
    QList<JsonObject> sealerInputs;
    // Not a coroutine itself: it records the data and passes on the task of fakeSeal. It holds
    // sealerInputs by reference, so the list has to outlive the frame being made.
    ChatCommandSealer sealer = [&sealerInputs](JsonObject data) {
      sealerInputs.append(data);
      return fakeSeal(data);
    };
    QCOMPARE(envelope.isSealed(), sealed);
    // Runs the coroutine to its end, so the checks below see a finished frame.
    const JsonObject frame = runTask(ChatCommandEnvelope::toWireJson(envelope, sealer));
    QCOMPARE(keysOf(frame), (QStringList{QStringLiteral("command"), QStringLiteral("data")}));
    QCOMPARE(frame.value(QStringLiteral("command")).toString(), QString::fromLatin1(QTest::currentDataTag()));
    const JsonObject data = frame.value(QStringLiteral("data")).toObject();
    if (!sealed) {
      QVERIFY(sealerInputs.isEmpty());
      // In clear, data is the payload itself with nothing wrapped around it.
      QCOMPARE(data, envelope.payload().toJson());
      return;
    }
    QCOMPARE(sealerInputs.size(), 1);
    // The sealer gets the payload alone, without the command name around it.
    QCOMPARE(sealerInputs[0], envelope.payload().toJson());
    QCOMPARE(keysOf(data), (QStringList{QStringLiteral("enc"), QStringLiteral("kid"), QStringLiteral("iv"),
                                        QStringLiteral("payload")}));
    // Opening the data gives back the payload, so the frame carries what the sealer returned.
    QCOMPARE(openFakeSeal(data), envelope.payload().toJson());
  }

  void sealingFailurePropagates() {
    const ChatCommandSealer unconfigured = [](JsonObject data) { return unconfiguredSeal(std::move(data)); };
    // The failure has to come out with its own type. Falling back to a frame in clear would make
    // this check fail, because nothing would be thrown.
    QVERIFY_THROWS_EXCEPTION(
        ProtectionNotConfigured,
        runTask(ChatCommandEnvelope::toWireJson(ChatCommandEnvelope::of(sendPayload(std::nullopt)), unconfigured)));
    // A command in clear never needs the key.
    const JsonObject retry =
        runTask(ChatCommandEnvelope::toWireJson(ChatCommandEnvelope::of(MessageRetryCommandPayload(
                                                    QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("k"))),
                                                unconfigured));
    // The sealer passed in throws when called, so a finished frame proves that it was left alone.
    QCOMPARE(retry.value(QStringLiteral("command")).toString(), QStringLiteral("message.retry"));
  }

  void sealedNamesAreTrimmed() {
    // Blanks around a name are ignored but letter case is not, as the last check with its capital
    // M shows.
    QVERIFY(ChatCommandEnvelope::isSealedCommand(u" message.send "));
    QVERIFY(ChatCommandEnvelope::isSealedCommand(u"agent_task.cancel"));
    QVERIFY(!ChatCommandEnvelope::isSealedCommand(u"message.retry"));
    QVERIFY(!ChatCommandEnvelope::isSealedCommand(u"message.forward"));
    QVERIFY(!ChatCommandEnvelope::isSealedCommand(u"Message.send"));
  }

  void sendResults() {
    // Success leaves both the code and the message absent, not empty.
    QCOMPARE(ChatCommandSendResult::success(), (ChatCommandSendResult{true, std::nullopt, std::nullopt}));
    // A missing connection has a fixed code, and its message names what was not sent. The
    // approval, the question and the cancellation thus share one code and differ in their text.
    QCOMPARE(ChatCommandSendResult::toolApprovalSocketUnavailable(),
             (ChatCommandSendResult{false, QStringLiteral("LOCAL_SOCKET_UNAVAILABLE"),
                                    QStringLiteral("本地 WebSocket 未连接，工具审批未发送到服务端。")}));
    QCOMPARE(ChatCommandSendResult::guidedQuestionSocketUnavailable().failureMessage,
             std::optional(QStringLiteral("本地 WebSocket 未连接，智能体问题回答未发送到服务端。")));
    // A send that fails keeps the text it is given as its message and gets a code of its own,
    // apart from that of a missing connection.
    QCOMPARE(ChatCommandSendResult::sendFailed(QStringLiteral("boom")),
             (ChatCommandSendResult{false, QStringLiteral("LOCAL_SEND_FAILED"), QStringLiteral("boom")}));
    // Cancelling has a result type of its own with the same two code strings.
    QCOMPARE(AgentTaskCancelSendResult::socketUnavailable(),
             (AgentTaskCancelSendResult{false, QStringLiteral("LOCAL_SOCKET_UNAVAILABLE"),
                                        QStringLiteral("本地 WebSocket 未连接，智能体任务取消未发送到服务端。")}));
    QVERIFY(AgentTaskCancelSendResult::success().succeeded);
    QCOMPARE(AgentTaskCancelSendResult::sendFailed(QStringLiteral("x")).failureCode,
             std::optional(QStringLiteral("LOCAL_SEND_FAILED")));
  }
};

// No widget is made here, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(ChatCommandsTest)
#include "tst_chat_commands.moc"
