/*
 * Follows an outgoing message from its local creation to the state the server confirms: building
 * and sending it, local failures and retries, forwarding, status events and the check against a
 * history page. Most tests build a small snapshot of conversation c1, call one function and
 * inspect the values it returns, since changes come back as a new snapshot or result. The
 * exception is the delivery reconciler, which remembers pending attempts. An attempt has to be
 * registered with it before a status or history page arrives, or the same input leads to a
 * different decision.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "core/errors/argument_error.h"
#include "core/identity/uuid_v4.h"
#include "features/chat/data/store/chat_outgoing_delivery_reconciliation_coordinator.h"
#include "features/chat/data/store/chat_send_log.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/domain/outgoing/chat_forward_request.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_status.h"
#include "features/chat/domain/outgoing/chat_outgoing_status_rules.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"
#include "features/chat/model/chat_local_failure_codes.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "scoped_network_settings.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;
using namespace tovan::chat_metadata_keys;

using Action = ChatOutgoingDeliveryAction;
using Kind = ChatOutgoingStatusDecision::Kind;

namespace {

const QString kMe = u"me"_s;

DmConversationSummary summary(const QString& id, const QString& type) {
  return DmConversationSummary({.conversationId = id, .type = type});
}

// Sequence and creation second are the same number, so these messages sort alike by either. Sent
// by "you", they never count as the current user's own.
DmMessage serverMessage(const QString& id, qint64 seq) {
  return chatMessage({.messageId = id,
                      .clientMessageId = id,
                      .conversationSeq = seq,
                      .senderUserId = u"you"_s,
                      .createdAt = atSecond(seq)});
}

// The current user's message in c1 with the given client id, server id ("" for none) and status.
DmMessage mine(const QString& clientId, const QString& serverId, const QString& status,
               const std::optional<QString>& code = std::nullopt, qint64 second = 10) {
  // An empty server id becomes an absent one. The display anchor 2 and the live order mark are
  // there so that tests can see them kept, replaced or removed.
  return chatMessage({.messageId = serverId.isEmpty() ? std::nullopt : std::optional<QString>(serverId),
                      .clientMessageId = clientId,
                      .senderUserId = kMe,
                      .content = u"hello"_s,
                      .status = status,
                      .createdAt = atSecond(second),
                      .failedReasonCode = code,
                      .metadata = JsonObject{{QString(kLocalOutgoingDisplayAnchorSequence), 2},
                                             {QString(kLocalOutgoingLiveOrder), true}}});
}

FriendDmSnapshot snapshotOf(const QList<DmMessage>& messages, const QString& type = u"dm"_s) {
  return FriendDmSnapshot({.conversations = {summary(u"c1"_s, type)}, .messagesByConversation = {{u"c1"_s, messages}}});
}

MessageAttachmentRef attachment(const QString& kind, const QString& name) {
  return {.attachmentId = name, .name = name, .kind = kind};
}

// A sent message as a history page lists it. It shares its text with mine(), and its metadata
// carries the agent target mark, which must not survive into the stored copy.
ChatHistoryMessageItem sentItem(const QString& clientId, const QString& serverId, const QString& sender = kMe) {
  return {.id = serverId,
          .conversationId = u"c1"_s,
          .clientMessageId = clientId,
          .conversationSeq = 9,
          .senderType = u"user"_s,
          .senderUserId = sender,
          .contentType = u"text"_s,
          .content = u"hello"_s,
          .status = u"sent"_s,
          .createdAt = atSecond(12),
          .metadata = JsonObject{{QString(kLocalOutgoingAgentTarget), JsonObject()}}};
}

// A coordinator for the steps that need no server.
struct Reconciliation {
  // Has to stay declared before the coordinator, whose initializer uses it; members are
  // initialized in order of declaration. Tests reach the same object through this pointer to
  // register attempts.
  std::shared_ptr<ChatOutgoingDeliveryReconciler> reconciler = std::make_shared<ChatOutgoingDeliveryReconciler>();
  ChatOutgoingDeliveryReconciliationCoordinator coordinator{nullptr, kMe, reconciler};
};

}  // namespace

class ChatOutgoingDeliveryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Sending starts in two steps: the preparation reads the snapshot, then the builder makes the
  // message from it. Client id and time are passed in, so the result is fully predictable.
  void localTextMessage() {
    const FriendDmSnapshot snapshot = snapshotOf({serverMessage(u"s1"_s, 1), serverMessage(u"s3"_s, 3)});
    const QString clientId = newUuidV4();
    const ChatOutgoingPreparation prepared = prepareOutgoingMessage(snapshot, u"c1"_s, {});
    const DmMessage message =
        buildLocalOutgoingMessage(u"c1"_s, u"  你好 \n"_s, {}, prepared, kMe, clientId, atSecond(20));
    QVERIFY(!prepared.agentDirected);
    QCOMPARE(message.conversationId(), u"c1"_s);
    QCOMPARE(message.clientMessageId(), clientId);
    QCOMPARE(message.messageId(), std::nullopt);
    QCOMPARE(message.senderType(), u"user"_s);
    QCOMPARE(message.senderUserId(), kMe);
    QCOMPARE(message.content(), u"你好"_s);
    QCOMPARE(message.contentType(), u"text"_s);
    QCOMPARE(message.status(), u"sending"_s);
    QCOMPARE(message.createdAt(), atSecond(20));
    QCOMPARE(message.avatarUrl(), QString());
    // The anchor 3 is the higher of the sequences 1 and 3 in c1; it places the new message, which
    // has no sequence of its own yet.
    QCOMPARE(message.metadata(),
             jsonObjectOrNone(R"({"local_outgoing_display_anchor_sequence":3,"local_outgoing_live_order":true})"));
    QVERIFY(!message.conversationSeq() && !message.displayName() && !message.failedReasonCode());
    QCOMPARE(chatMessagePreview(message), u"你好"_s);

    const ChatCommandEnvelope command = messageSendCommand(message, std::nullopt, {});
    QCOMPARE(command.command(), u"message.send"_s);
    // An exact comparison, so one extra key would fail. The local display metadata stays out of
    // the payload, while empty attachments and mentions are still sent as empty arrays.
    QCOMPARE(command.payload().toJson(), (JsonObject{{u"conversation_id"_s, u"c1"_s},
                                                     {u"client_message_id"_s, clientId},
                                                     {u"content"_s, u"你好"_s},
                                                     {u"content_type"_s, u"text"_s},
                                                     {u"attachments"_s, JsonArray()},
                                                     {u"mentions"_s, JsonArray()}}));
  }

  void agentTargeting_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("mentionType");  // "" for no mention
    QTest::addColumn<bool>("agentDirected");
    // Padded and differently cased values here and in the next row show that both the conversation
    // type and the mention type are normalized before they are compared.
    QTest::newRow("agent conversation") << u" Agent "_s << QString() << true;
    QTest::newRow("group mentioning an agent") << u"group"_s << u" AGENT"_s << true;
    QTest::newRow("group mentioning people") << u"group"_s << u"user"_s << false;
    QTest::newRow("dm") << u"dm"_s << QString() << false;
  }

  // A message is directed at an agent through its conversation's type or through a mention. The
  // choice is stored as a mark in the metadata, and reading it back must give the mentions again.
  void agentTargeting() {
    QFETCH(QString, type);
    QFETCH(QString, mentionType);
    QFETCH(bool, agentDirected);
    QList<MessageMentionTarget> mentions;
    if (!mentionType.isEmpty()) mentions.append({mentionType, u"t1"_s, u"助手"_s, u"@助手"_s});
    const ChatOutgoingPreparation prepared = prepareOutgoingMessage(snapshotOf({}, type), u"c1"_s, mentions);
    QCOMPARE(prepared.agentDirected, agentDirected);
    QCOMPARE(prepared.metadata.contains(kLocalOutgoingAgentTarget), agentDirected);
    const DmMessage message = buildLocalOutgoingMessage(u"c1"_s, u"hi"_s, {}, prepared, kMe, u"k1"_s, atSecond(1));
    const ChatOutgoingTargeting targeting = readLocalOutgoingTargeting(message.metadata());
    // In the "people" row a mention was given, yet none comes back, because no mark was written.
    // In the agent conversation the mark exists but holds an empty list.
    QCOMPARE(targeting.mentionTargets, agentDirected ? mentions : QList<MessageMentionTarget>());
    // A retry after a local failure sends the mark's mentions: none without the mark.
    const ChatCommandEnvelope resend = messageSendCommand(message, targeting.agentContext, targeting.mentionTargets);
    QCOMPARE(resend.payload().toJson().value(u"mentions"_s).toArray().size(), agentDirected ? mentions.size() : 0);
  }

  void attachments_data() {
    QTest::addColumn<QList<MessageAttachmentRef>>("attachments");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("preview");
    const MessageAttachmentRef image = attachment(u"image"_s, u"a.png"_s);
    const MessageAttachmentRef pdf = attachment(u"file"_s, u"b.pdf"_s);
    // Attachments of one kind give that kind as the content type, and a mixture gives
    // "multimodal". The preview follows the first attachment: image, image, pdf reads as a
    // picture, while pdf, image, image shows the file name.
    QTest::newRow("images") << QList{image, image} << u"image"_s << u"[图片]"_s;
    QTest::newRow("image first") << QList{image, image, pdf} << u"multimodal"_s << u"[图片]"_s;
    QTest::newRow("pdf first") << QList{pdf, image, image} << u"multimodal"_s << u"[文件] b.pdf"_s;
    // The two rules compare differently: the content type ignores case and padding, the preview
    // takes " Image " literally and falls back to the file form.
    QTest::newRow("kind Image counts as image, previews as file")
        << QList{attachment(u" Image "_s, u"c.png"_s)} << u"image"_s << u"[文件] c.png"_s;
  }

  void attachments() {
    QFETCH(QList<MessageAttachmentRef>, attachments);
    QFETCH(QString, contentType);
    QFETCH(QString, preview);
    const DmMessage message =
        buildLocalOutgoingMessage(u"c1"_s, u" caption "_s, attachments, {}, kMe, u"k1"_s, atSecond(1));
    QCOMPARE(message.contentType(), contentType);
    QCOMPARE(message.content(), u"caption"_s);
    QCOMPARE(message.attachments(), attachments);
    // The caption is stored as the content but does not appear in the preview when there are
    // attachments.
    QCOMPARE(chatMessagePreview(message), preview);
  }

  void retry_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<QString>("command");  // "" when it cannot be retried
    // Whether a retry is possible depends on the status; which command it uses depends on the
    // server id. Without one the server may not know the message, so it is sent anew.
    QTest::newRow("failed without server id") << u"failed"_s << QString() << u"message.send"_s;
    QTest::newRow("failed with server id") << u" Failed "_s << u" s7 "_s << u"message.retry"_s;
    QTest::newRow("not sent") << u"not_sent"_s << QString() << QString();
    QTest::newRow("sent") << u"sent"_s << u"s7"_s << QString();
    QTest::newRow("sending") << u"sending"_s << QString() << QString();
  }

  void retry() {
    QFETCH(QString, status);
    QFETCH(QString, serverId);
    QFETCH(QString, command);
    // Starts with a failure code, second 5 and anchor 2, so the checks below can tell that the
    // retry replaced all three.
    const DmMessage failed = mine(u"k1"_s, serverId, status, QString(chat_failure_codes::kAckTimeout), 5);
    const FriendDmSnapshot snapshot = snapshotOf({serverMessage(u"s1"_s, 1), failed, serverMessage(u"s4"_s, 4)});
    const std::optional<DmMessage> found = findChatMessageByClientMessageId(snapshot, u"k1"_s, u"c1"_s);
    QCOMPARE(isRetryableOutgoingMessage(found), !command.isEmpty());
    // An unknown client id yields no message, and that has to count as not retryable rather than
    // crash.
    QVERIFY(!isRetryableOutgoingMessage(findChatMessageByClientMessageId(snapshot, u"k9"_s, u"c1"_s)));
    if (command.isEmpty()) return;
    const DmMessage retried =
        prepareOutgoingRetryMessage(snapshot.messagesByConversation().value(u"c1"_s), *found, atSecond(30));
    QCOMPARE(retried.status(), u"sending"_s);
    QCOMPARE(retried.failedReasonCode(), std::nullopt);
    QCOMPARE(retried.createdAt(), atSecond(30));
    // The client id must not change, since it ties the retry to the entry already in the list.
    QCOMPARE(retried.clientMessageId(), u"k1"_s);
    // Moves from 2 to 4, the highest sequence now in the conversation, so the retried message
    // shows up after s4 instead of at its old place.
    QCOMPARE(retried.metadata()->value(kLocalOutgoingDisplayAnchorSequence), JsonValue(4));
    QVERIFY(retried.metadata()->contains(kLocalOutgoingDisplayRetryAt));
    QCOMPARE(hasOutgoingServerId(retried), command == "message.retry"_L1);
    if (hasOutgoingServerId(retried)) {
      const ChatCommandEnvelope envelope = messageRetryCommand(retried);
      QCOMPARE(envelope.command(), command);
      // A retry names the message and does not repeat its content. The id was stored as " s7 " and
      // leaves trimmed.
      QCOMPARE(
          envelope.payload().toJson(),
          (JsonObject{{u"conversation_id"_s, u"c1"_s}, {u"message_id"_s, u"s7"_s}, {u"client_message_id"_s, u"k1"_s}}));
    }
  }

  // Failures found on this device go through the same status update as later server news: the
  // message is found by client id and replaced in place, so the list keeps its two entries.
  void localFailures() {
    const DmMessage sending = mine(u"k1"_s, QString(), u"sending"_s);
    QCOMPARE(withLocalSendFailure(sending, chat_failure_codes::kSocketUnavailable).failedReasonCode(),
             u"LOCAL_SOCKET_UNAVAILABLE"_s);
    QCOMPARE(withLocalSendFailure(sending, chat_failure_codes::kSocketUnavailable).status(), u"failed"_s);

    const FriendDmSnapshot snapshot = snapshotOf({serverMessage(u"s1"_s, 1), sending});
    // The two optional strings are easy to swap: the failure code comes first and the server id
    // second.
    const std::optional<ChatMessageUpsertResult> failed = updateOutgoingMessageStatus(
        snapshot, u"k1"_s, u"c1"_s, QString(chat_failure_codes::kSendFailed), std::nullopt, u"failed"_s, atSecond(40));
    QVERIFY(failed);
    QCOMPARE(failed->conversationMessages.size(), 2);
    const DmMessage& stamped = failed->conversationMessages[1];
    QCOMPARE(stamped.status(), u"failed"_s);
    QCOMPARE(stamped.failedReasonCode(), u"LOCAL_SEND_FAILED"_s);
    QCOMPARE(stamped.messageId(), std::nullopt);
    QCOMPARE(failed->snapshot.updatedAt(), atSecond(40));

    // A later status with a server id takes it and clears the code.
    const std::optional<ChatMessageUpsertResult> delivered = updateOutgoingMessageStatus(
        failed->snapshot, u"k1"_s, u"c1"_s, std::nullopt, u"s2"_s, u"delivered"_s, atSecond(41));
    QCOMPARE(delivered->conversationMessages.size(), 2);
    QCOMPARE(delivered->conversationMessages[1].messageId(), u"s2"_s);
    QCOMPARE(delivered->conversationMessages[1].failedReasonCode(), std::nullopt);

    // No message has the client id k9. The result is empty, and no entry is made up for it.
    QVERIFY(!updateOutgoingMessageStatus(snapshot, u"k9"_s, u"c1"_s, std::nullopt, std::nullopt, u"failed"_s,
                                         atSecond(40)));
    QCOMPARE(chatSocketUnavailableLogText(u"message.send"), u"本地 WebSocket 未连接，消息未发送到服务端。"_s);
    QCOMPARE(chatSocketUnavailableLogText(u"message.retry"), u"本地 WebSocket 未连接，消息重试未发送到服务端。"_s);
  }

  void discardNotSent() {
    // Upper case and padding, to show that the status is normalized before the comparison.
    const DmMessage notSent = mine(u"k1"_s, QString(), u" NOT_SENT "_s);
    const FriendDmSnapshot mixed = snapshotOf({serverMessage(u"s1"_s, 1), notSent});
    const std::optional<FriendDmSnapshot> kept = discardNotSentMessages(mixed, u"c1"_s, atSecond(50));
    QVERIFY(kept);
    QCOMPARE(kept->messagesByConversation().value(u"c1"_s), QList{serverMessage(u"s1"_s, 1)});
    QCOMPARE(kept->updatedAt(), atSecond(50));
    const std::optional<FriendDmSnapshot> emptied =
        discardNotSentMessages(snapshotOf({notSent}), u"c1"_s, atSecond(50));
    // When the last message goes, the conversation's key disappears from the map as well, so no
    // empty list stays behind.
    QVERIFY(emptied && !emptied->messagesByConversation().contains(u"c1"_s));
    // An empty result means that nothing changed, here because no message was unsent and below
    // because c2 is not in the snapshot. A caller can skip saving in that case.
    QVERIFY(!discardNotSentMessages(snapshotOf({serverMessage(u"s1"_s, 1)}), u"c1"_s, atSecond(50)));
    QVERIFY(!discardNotSentMessages(mixed, u"c2"_s, atSecond(50)));
  }

  void forwardChecks_data() {
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("failingArgument");  // "" when valid
    QStringList ten, eleven, fifty, fiftyOne;
    // Builds the limits and the values one past them in a single pass: 10 and 11 targets, 50 and
    // 51 sources.
    for (int i = 0; i < 51; ++i) {
      if (i < 10) ten.append(u"c%1"_s.arg(i));
      if (i < 11) eleven.append(u"c%1"_s.arg(i));
      if (i < 50) fifty.append(u"m%1"_s.arg(i));
      fiftyOne.append(u"m%1"_s.arg(i));
    }
    QTest::newRow("10 targets, 50 sources") << ten << fifty << u" merged "_s << u" k1 "_s << QString();
    QTest::newRow("one by one") << QStringList{u"c1"_s} << QStringList{u"m1"_s} << u"one_by_one"_s << u"k1"_s
                                << QString();
    QTest::newRow("11 targets") << eleven << fifty << u"merged"_s << u"k1"_s << u"targetConversationIds"_s;
    // The limits apply after blank ids are dropped, so a list of blanks counts as empty and is
    // refused.
    QTest::newRow("blank targets only") << QStringList{u" "_s, QString()} << fifty << u"merged"_s << u"k1"_s
                                        << u"targetConversationIds"_s;
    QTest::newRow("51 sources") << ten << fiftyOne << u"merged"_s << u"k1"_s << u"sourceMessageIds"_s;
    QTest::newRow("blank sources only") << ten << QStringList{u"  "_s} << u"merged"_s << u"k1"_s
                                        << u"sourceMessageIds"_s;
    // All four arguments are invalid here; the error has to name the targets, which fixes the
    // order of the checks.
    QTest::newRow("targets checked before sources")
        << eleven << QStringList() << u"x"_s << QString() << u"targetConversationIds"_s;
    // The mode is trimmed but its case counts: " merged " passes above, "Merged" does not.
    QTest::newRow("unknown mode") << ten << fifty << u"Merged"_s << u"k1"_s << u"mode"_s;
    QTest::newRow("blank client id") << ten << fifty << u"merged"_s << u"  "_s << u"clientMessageId"_s;
  }

  void forwardChecks() {
    QFETCH(QStringList, targets);
    QFETCH(QStringList, sources);
    QFETCH(QString, mode);
    QFETCH(QString, clientId);
    QFETCH(QString, failingArgument);
    try {
      // Sources come before targets here, the reverse of the table's columns. Both are string
      // lists, so the compiler would not notice a swap.
      const ChatForwardRequest request = ChatForwardRequest::validate(clientId, mode, sources, targets);
      // Getting this far means nothing was thrown, which is right only for rows without a failing
      // argument. In a valid row an unexpected error ends in the catch, where its name does not
      // match the empty string.
      QVERIFY2(failingArgument.isEmpty(), "expected an ArgumentError");
      QCOMPARE(request.mode, mode.trimmed());
      QCOMPARE(request.clientMessageId, clientId.trimmed());
      QCOMPARE(request.command().command(), u"message.forward"_s);
    } catch (const ArgumentError& error) {
      QCOMPARE(error.name(), failingArgument);
    }
  }

  void forwardCleansTheLists() {
    const ChatForwardRequest request =
        ChatForwardRequest::validate(u"k1"_s, u"merged"_s, {u" m2 "_s, u""_s, u"m1"_s}, {u" "_s, u"c2 "_s, u"c1"_s});
    // Cleaning trims the ids and drops blank ones but does not sort: c2 stays ahead of c1, and m2
    // ahead of m1.
    QCOMPARE(request.targetConversationIds, (QStringList{u"c2"_s, u"c1"_s}));
    QCOMPARE(request.sourceMessageIds, (QStringList{u"m2"_s, u"m1"_s}));
    QCOMPARE(request.command().payload().toJson(),
             (JsonObject{{u"target_conversation_ids"_s, JsonArray{u"c2"_s, u"c1"_s}},
                         {u"source_message_ids"_s, JsonArray{u"m2"_s, u"m1"_s}},
                         {u"mode"_s, u"merged"_s},
                         {u"client_message_id"_s, u"k1"_s}}));
    try {
      ChatForwardRequest::validate(u"k1"_s, u"merged"_s, {u"m1"_s}, {u" "_s});
      QFAIL("expected an ArgumentError");
    } catch (const ArgumentError& error) {
      QVERIFY2(error.message().contains(uR"([" "])"_s), qPrintable(error.message()));  // the list of the call
    }
  }

  void sendLog() {
    QStringList printed;
    const auto sink = [&](const QString& line) { printed.append(line); };
    const DmMessage message = mine(u"k1"_s, QString(), u"failed"_s);
    // The error text contains a line break, which shows up below as two separate printed lines.
    const ChatSendLogEntry failed = ChatSendLogEntry::of(u"message.send"_s, message, u"failed"_s,
                                                         u"LOCAL_SEND_FAILED"_s, u"seal failed\nbad key"_s);
    {
      // Default settings leave the log off. The inner block restores them before the next scope
      // switches the log on, so the two overrides do not overlap.
      ScopedDevDebugSettings off(DevDebugSettings{});
      printChatSendLog(failed, sink);
      QVERIFY(printed.isEmpty());
    }
    DevDebugSettings settings;
    settings.chatSendLogEnabled = true;
    ScopedDevDebugSettings on(settings);
    printChatSendLog(failed, sink);
    QCOMPARE(printed, (QStringList{
                          u"*****************ChatSendLog****************"_s,
                          u"日志类型: 消息发送结果"_s,
                          u"命令类型: message.send"_s,
                          u"会话 ID: c1"_s,
                          u"消息 ID: 无"_s,
                          u"客户端消息 ID: k1"_s,
                          u"消息内容: hello"_s,
                          u"发送状态: failed"_s,
                          u"失败原因: LOCAL_SEND_FAILED"_s,
                          u"错误信息: seal failed"_s,
                          u"bad key"_s,
                          u"*****************ChatSendLog end****************"_s,
                      }));
    printed.clear();
    printChatSendLog(ChatSendLogEntry::of(u"message.retry"_s, mine(u"k1"_s, u"s7"_s, u"failed"_s), u"sending"_s), sink);
    // Position 4 is the server id line, counting from the header at 0. value() gives an empty
    // string for a position out of range, so a short log fails the comparison instead of crashing.
    QCOMPARE(printed.value(4), u"消息 ID: s7"_s);
    QCOMPARE(printed.value(8), u"失败原因: 无"_s);
    QCOMPARE(printed.value(9), u"错误信息: 无"_s);
  }

  void statusDecisions_data() {
    QTest::addColumn<QString>("localStatus");
    QTest::addColumn<bool>("retrying");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("payloadClientId");  // null for none
    QTest::addColumn<QString>("payloadServerId");  // null for none
    // Held as an int, a type QtTest can fetch and print without registration.
    QTest::addColumn<int>("kind");
    // This row and the next differ in the registered retry, apart from the spelling of the status.
    // A plain "sent" event is ignored for a first send, while for a retry it is the confirmation.
    QTest::newRow("sent for a first send")
        << u"sending"_s << false << u"sent"_s << u"k1"_s << u"s5"_s << int(Kind::ignore);
    QTest::newRow("sent for a retry") << u"sending"_s << true << u" SENT"_s << u"k1"_s << u"s5"_s
                                      << int(Kind::confirmRetrySent);
    QTest::newRow("failed") << u"sending"_s << false << u"failed"_s << u"k1"_s << u"s5"_s << int(Kind::serverFailure);
    // A late failure must not take back a message already shown as sent.
    QTest::newRow("failed for the user's sent message")
        << u"sent"_s << false << u"failed"_s << u"k1"_s << u"s5"_s << int(Kind::ignore);
    QTest::newRow("other status") << u"sending"_s << false << u"Delivered"_s << u"k1"_s << u"s5"_s
                                  << int(Kind::applyStatus);
    QTest::newRow("unknown message") << u"sending"_s << false << u"failed"_s << u"k9"_s << u"s9"_s << int(Kind::ignore);
    // The stored message has the server id s5. It is therefore not matched by its client id alone,
    // although k1 is correct.
    QTest::newRow("client id of a durable message alone finds nothing")
        << u"sending"_s << false << u"failed"_s << u"k1"_s << QString() << int(Kind::ignore);
    // The event names just s5; the decision has to fill in k1 from the stored message, because
    // later steps look it up by client id.
    QTest::newRow("client id from the message")
        << u"sending"_s << false << u"failed"_s << QString() << u"s5"_s << int(Kind::serverFailure);
  }

  void statusDecisions() {
    QFETCH(QString, localStatus);
    QFETCH(bool, retrying);
    QFETCH(QString, status);
    QFETCH(QString, payloadClientId);
    QFETCH(QString, payloadServerId);
    QFETCH(int, kind);
    ChatOutgoingDeliveryReconciler reconciler;
    // Has to come before the decision, which asks the reconciler whether a retry is pending.
    if (retrying) reconciler.registerRetryAttempt(u"k1"_s, u"c1"_s);
    const FriendDmSnapshot snapshot = snapshotOf({mine(u"k1"_s, u"s5"_s, localStatus)});
    const MessageStatusUpdatedEventData payload{
        .conversationId = u"c1"_s,
        .messageId = payloadServerId.isNull() ? std::nullopt : std::optional<QString>(payloadServerId),
        .clientMessageId = payloadClientId.isNull() ? std::nullopt : std::optional<QString>(payloadClientId),
        .status = status};
    const ChatOutgoingStatusDecision decision =
        decideOutgoingStatusUpdate(snapshot, payload, atSecond(60), kMe, reconciler);
    QCOMPARE(int(decision.kind), kind);
    if (decision.kind != Kind::ignore) QCOMPARE(decision.clientMessageId, u"k1"_s);
    if (decision.kind == Kind::confirmRetrySent) {
      // Deciding also changes the reconciler: the pending attempt is used up, so a repeated "sent"
      // event would no longer find it.
      QVERIFY(!reconciler.isPending(u"k1"_s, u"c1"_s));
      QCOMPARE(decision.message->status(), u"sent"_s);
      QCOMPARE(decision.message->createdAt(), atSecond(60));
    }
  }

  // Compares two confirmations of one message. mine() gives it anchor 2 but no retry time, so the
  // first confirmation drops the anchor and the message takes its normal place. After
  // prepareOutgoingRetryMessage() a retry time is present, and the anchor is kept.
  void confirmedRetryKeepsItsPlaceOnlyWithARetryTime() {
    const DmMessage plain = mine(u"k1"_s, QString(), u"sending"_s, u"LOCAL_ACK_TIMEOUT"_s);
    const DmMessage confirmed = confirmedRetrySentMessage(plain, u"s8"_s, atSecond(70));
    QCOMPARE(confirmed.messageId(), u"s8"_s);
    QCOMPARE(confirmed.status(), u"sent"_s);
    QCOMPARE(confirmed.failedReasonCode(), std::nullopt);
    QCOMPARE(confirmed.createdAt(), atSecond(70));
    QVERIFY(!confirmed.metadata()->contains(kLocalOutgoingDisplayAnchorSequence));
    const DmMessage retried = prepareOutgoingRetryMessage({}, plain, atSecond(65));
    QVERIFY(confirmedRetrySentMessage(retried, std::nullopt, atSecond(70))
                .metadata()
                ->contains(kLocalOutgoingDisplayAnchorSequence));
  }

  // Applies each action to one sending message. The result says whether the snapshot changed,
  // whether the watchdog can stop and whether a durable sent copy was found, and leaves it to the
  // caller to act on the flags.
  void deliveryResults() {
    const DmMessage sending = mine(u"k1"_s, QString(), u"sending"_s);
    const FriendDmSnapshot snapshot = snapshotOf({serverMessage(u"s1"_s, 1), sending});

    const ChatOutgoingDeliveryApplication sent =
        applyOutgoingDeliveryResult(snapshot, sending, {Action::markSent, sentItem(u"k1"_s, u"s9"_s)}, std::nullopt,
                                    std::nullopt, kMe, atSecond(80));
    // The watchdog has to be cancelled along with the change, or its timeout could later mark the
    // sent message as failed.
    QVERIFY(sent.changed && sent.cancelWatchdog && !sent.confirmDurableSent);
    QCOMPARE(sent.upserted->conversationMessages.size(), 2);
    const DmMessage& copy = sent.upserted->conversationMessages[1];
    QCOMPARE(copy.messageId(), u"s9"_s);
    QCOMPARE(copy.status(), u"sent"_s);
    // With the mark removed from the server item nothing is left, and the metadata is absent
    // instead of an empty object. The local anchor and live order are gone too.
    QCOMPARE(copy.metadata(), std::nullopt);  // the targeting mark is dropped

    const ChatOutgoingDeliveryApplication failed = applyOutgoingDeliveryResult(
        snapshot, sending, {Action::markFailed, std::nullopt}, u"s9"_s, u"AGENT_OFFLINE"_s, kMe, atSecond(80));
    QVERIFY(failed.changed && failed.cancelWatchdog);
    const DmMessage& stamped = failed.upserted->conversationMessages[1];
    QCOMPARE(stamped.status(), u"failed"_s);
    QCOMPARE(stamped.messageId(), u"s9"_s);
    QCOMPARE(stamped.failedReasonCode(), u"AGENT_OFFLINE"_s);

    // A durable sent copy wins over a late failure.
    const FriendDmSnapshot withCopy = snapshotOf({sending, mine(u"k1"_s, u"s9"_s, u"sent"_s)});
    const ChatOutgoingDeliveryApplication dropped = applyOutgoingDeliveryResult(
        withCopy, sending, {Action::markFailed, std::nullopt}, u"s9"_s, u"X"_s, kMe, atSecond(80));
    // Nothing is written, yet the watchdog still stops, and the flag tells the caller that the
    // message is known to be sent.
    QVERIFY(!dropped.changed && dropped.cancelWatchdog && dropped.confirmDurableSent && !dropped.upserted);

    // These actions leave the message waiting. A server id and a failure code are passed on
    // purpose, to show that they are not applied, and the watchdog keeps running.
    for (const Action action : {Action::ignore, Action::keepSending, Action::reconcileLatestHistory}) {
      const ChatOutgoingDeliveryApplication none =
          applyOutgoingDeliveryResult(snapshot, sending, {action, std::nullopt}, u"s9"_s, u"X"_s, kMe, atSecond(80));
      QVERIFY(!none.changed && !none.cancelWatchdog && !none.upserted);
    }
  }

  // The page-one refresh around a latest page: capture, confirm, merge, settle.
  void pendingMessagesAgainstTheLatestPage() {
    Reconciliation r;
    const DmMessage plain = mine(u"plain"_s, QString(), u"sending"_s);
    const DmMessage agentSent = mine(u"agent-sent"_s, QString(), u"sending"_s);
    const DmMessage agentLost = mine(u"agent-lost"_s, QString(), u"sending"_s);
    const DmMessage agentWaiting = mine(u"agent-waiting"_s, QString(), u"sending"_s);
    const DmMessage done = mine(u"done"_s, u"s0"_s, u"sent"_s);
    for (const QString& id : {u"agent-sent"_s, u"agent-lost"_s, u"agent-waiting"_s}) {
      r.reconciler->registerInitialAgentSend(id, u"c1"_s);
    }
    // The first two had their history check fail earlier; the third had none yet.
    for (const QString& id : {u"agent-sent"_s, u"agent-lost"_s}) {
      // A check has to be begun before it can fail. This puts the two messages in the state where
      // the next page decides their fate.
      r.reconciler->beginServerFailureReconciliation(id, u"c1"_s);
      r.reconciler->failHistoryReconciliation(id, u"c1"_s);
    }
    FriendDmSnapshot snapshot = snapshotOf({done, plain, agentSent, agentLost, agentWaiting}, u"agent"_s);

    // Captured before the page is applied, as that could change the list. "done" is left out
    // because it is already sent; "plain" is included although it was never registered.
    const QList<DmMessage> captured = capturePendingOutgoingMessages(snapshot, u"c1"_s, *r.reconciler, kMe);
    QCOMPARE(captured, (QList{plain, agentSent, agentLost, agentWaiting}));

    // The item for "agent-lost" has the right client id but another sender, and "agent-waiting" is
    // not on the page at all.
    const QList<ChatHistoryMessageItem> page{sentItem(u"plain"_s, u"s1"_s), sentItem(u"agent-sent"_s, u"s2"_s),
                                             sentItem(u"agent-lost"_s, u"s3"_s, u"you"_s)};
    const QList<DmMessage> confirmed = confirmedOutgoingFromHistory(captured, page, kMe);
    // A match needs both the client id and the current user as sender, so the item from "you"
    // confirms nothing.
    QCOMPARE(confirmed, (QList{plain, agentSent}));

    const ChatPendingOutgoingReconciliation settled =
        reconcilePendingOutgoingFromHistory(snapshot, captured, page, r.coordinator, *r.reconciler, atSecond(90));
    // Three outcomes for the agent messages: found on the page means sent; not found after a
    // failed check means failed; not found without such a check means keep waiting.
    QVERIFY(settled.changed);
    // The caller has to stop exactly these two timers. "agent-waiting" and "plain" still rely on
    // theirs.
    QCOMPARE(settled.cancelledWatchdogs,
             (QList<QPair<QString, QString>>{{u"agent-sent"_s, u"c1"_s}, {u"agent-lost"_s, u"c1"_s}}));
    const auto statusOf = [&](const QString& clientId) {
      // Dereferences the lookup directly, which is fine only for client ids that are in c1.
      return findChatMessageByClientMessageId(settled.snapshot, clientId, u"c1"_s)->status();
    };
    QCOMPARE(statusOf(u"agent-sent"_s), u"sent"_s);
    QCOMPARE(statusOf(u"agent-lost"_s), u"failed"_s);
    QCOMPARE(statusOf(u"agent-waiting"_s), u"sending"_s);
    QCOMPARE(statusOf(u"plain"_s), u"sending"_s);  // settled by its own acknowledgement or watchdog
    // Settled attempts leave the reconciler, whichever way they ended, so a later page does not
    // settle them again.
    QVERIFY(!r.reconciler->isPending(u"agent-sent"_s, u"c1"_s));
    QVERIFY(!r.reconciler->isPending(u"agent-lost"_s, u"c1"_s));
    QVERIFY(r.reconciler->isPending(u"agent-waiting"_s, u"c1"_s));

    const FriendDmSnapshot twoConversations(
        {.messagesByConversation = {{u"c1"_s, {agentWaiting}}, {u"c2"_s, {done}}, {u"c3"_s, {agentWaiting}}}});
    // c2 holds nothing but a sent message, and c3 is the id passed in to be left out, so c1
    // remains.
    QCOMPARE(conversationsWithPendingOutgoing(twoConversations, *r.reconciler, u"c3"_s), QStringList{u"c1"_s});
  }
};

QTEST_GUILESS_MAIN(ChatOutgoingDeliveryTest)
#include "tst_chat_outgoing_delivery.moc"
