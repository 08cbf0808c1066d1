/*
 * Answers "message.forward" commands for tests, turning one command into stored copies and a
 * single closing report. Each command from the realtime server is checked as a whole, then handled
 * target by target. Source messages are looked up in the delivery fake, and the copies are stored
 * and announced through it too, so forwarded messages share its ids and sequences. The report goes
 * out only after the last target is done. The anonymous helpers read trimmed fields and build the
 * preview texts of a merged bundle.
 */
#include "fake_chat_forwarding.h"

#include <QSet>

#include "core/time/clock.h"
#include "core/time/instant.h"
#include "fake_chat_delivery.h"
#include "fake_realtime_server.h"

namespace tovan::testing {

namespace {

// A missing key or a value that is not a string gives an empty text, so onCommand needs no
// separate presence checks: a command without "mode" simply fails the mode test.
QString forwardField(const JsonObject& data, const char* key) {
  const JsonValue& value = data.value(QLatin1StringView(key));
  return value.isString() ? value.toString().trimmed() : QString();
}

// Blank entries are dropped here, so the size limits in onCommand count only usable ids. Repeated
// ids are kept.
QStringList forwardTexts(const JsonObject& data, const char* key) {
  QStringList out;
  for (const JsonValue& value : data.value(QLatin1StringView(key)).toArray()) {
    const QString text = value.toString().trimmed();
    if (!text.isEmpty()) out.append(text);
  }
  return out;
}

// Without a display name, every sender type other than "agent" is labelled as a user.
QString forwardSenderLabel(const JsonObject& message) {
  const QString name = forwardField(message, "display_name");
  if (!name.isEmpty()) return name;
  return forwardField(message, "sender_type") == QLatin1StringView("agent") ? QStringLiteral("智能体")
                                                                            : QStringLiteral("用户");
}

// The placeholder stands in only when the trimmed content is empty and there are attachments. An
// unnamed agent's file message becomes "智能体：[文件]".
QString forwardSummary(const JsonObject& message) {
  QString content = forwardField(message, "content");
  if (content.isEmpty() && !message.value(QLatin1StringView("attachments")).toArray().isEmpty()) {
    content = QStringLiteral("[文件]");
  }
  return forwardSenderLabel(message) + QStringLiteral("：") + content;
}

}  // namespace

FakeChatForwarding::FakeChatForwarding(FakeRealtimeServer* realtime, FakeChatDelivery* delivery, QString currentUserId,
                                       QString currentUserName, ConversationLookup conversations, QObject* parent)
    : QObject(parent),
      m_realtime(realtime),
      m_delivery(delivery),
      m_currentUserId(std::move(currentUserId)),
      m_currentUserName(std::move(currentUserName)),
      m_conversations(std::move(conversations)) {
  // Both fakes are kept as plain pointers and not owned; they have to be alive whenever a command
  // arrives.
  connect(m_realtime, &FakeRealtimeServer::commandReceived, this, &FakeChatForwarding::onCommand);
}

void FakeChatForwarding::onCommand(const RecordedCommand& command) {
  if (command.command != QLatin1StringView("message.forward")) return;
  // Counted before validation, so a refused command counts as well.
  ++m_forwardCount;
  const JsonObject data = command.plainData();
  const QString mode = forwardField(data, "mode");
  const QStringList targets = forwardTexts(data, "target_conversation_ids");
  const QStringList sourceIds = forwardTexts(data, "source_message_ids");
  QList<JsonObject> sources;
  for (const QString& id : sourceIds) {
    // Ids without a stored message are skipped silently. With 4 ids of which 3 are found, 3
    // messages are forwarded and nothing is reported for the fourth.
    if (std::optional<JsonObject> message = m_delivery->findMessage(id)) sources.append(*message);
  }
  const bool validMode = mode == QLatin1StringView("merged") || mode == QLatin1StringView("one_by_one");
  // The limits apply to the lists before repeated targets are collapsed: the same target sent 11
  // times is invalid, yet yields one failure entry.
  const bool valid =
      validMode && !targets.isEmpty() && targets.size() <= 10 && !sourceIds.isEmpty() && sourceIds.size() <= 50;

  JsonArray succeeded;
  JsonArray failed;
  auto fail = [&failed](const QString& conversationId, const QString& code, const QString& message) {
    failed.append(JsonObject{{QStringLiteral("conversation_id"), conversationId},
                             {QStringLiteral("code"), code},
                             {QStringLiteral("message"), message}});
  };
  // Each distinct target is handled once, and the size of this set becomes "total_targets".
  // Targets c1, c1, c2 give 2, which equals the succeeded and failed entries together.
  QSet<QString> seen;
  for (const QString& target : targets) {
    if (seen.contains(target)) continue;
    seen.insert(target);
    // The checks run from the command to the target to the sources, so a target gets one failure
    // code, the first that applies. An empty target list skips the loop and is answered with two
    // empty lists.
    if (!valid) {
      fail(target, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("转发参数无效"));
      continue;
    }
    if (!m_conversations(target)) {
      fail(target, QStringLiteral("CONVERSATION_NOT_FOUND"), QStringLiteral("会话不存在或已不可用"));
      continue;
    }
    if (sources.isEmpty()) {
      fail(target, QStringLiteral("MESSAGE_NOT_FOUND"), QStringLiteral("原消息不存在或已被删除"));
      continue;
    }
    JsonArray created;
    // The copy is sent by the current user, so it carries that user's name and not the original
    // sender's.
    const JsonObject sender{{QStringLiteral("display_name"), m_currentUserName}};
    if (mode == QLatin1StringView("one_by_one")) {
      for (const JsonObject& source : std::as_const(sources)) {
        JsonObject extra = sender;
        // These keys replace the defaults of the new message, so a forwarded file keeps its type
        // and attachments.
        extra.insert(QStringLiteral("content_type"), source.value(QLatin1StringView("content_type")));
        extra.insert(QStringLiteral("attachments"), source.value(QLatin1StringView("attachments")));
        const JsonObject stored = m_delivery->broadcastMessage(target, m_currentUserId, forwardField(source, "content"),
                                                               QStringLiteral("user"), extra);
        created.append(stored.value(QLatin1StringView("id")));
      }
    } else {
      JsonObject extra = sender;
      extra.insert(QStringLiteral("metadata"), JsonObject{{QStringLiteral("forward_bundle"), bundleOf(sources)}});
      const JsonObject stored = m_delivery->broadcastMessage(target, m_currentUserId,
                                                             QStringLiteral("[聊天记录] %1条消息").arg(sources.size()),
                                                             QStringLiteral("user"), extra);
      created.append(stored.value(QLatin1StringView("id")));
    }
    succeeded.append(JsonObject{{QStringLiteral("conversation_id"), target}, {QStringLiteral("message_ids"), created}});
  }
  const JsonObject result{{QStringLiteral("client_message_id"), forwardField(data, "client_message_id")},
                          {QStringLiteral("mode"), mode},
                          {QStringLiteral("total_targets"), qint64(seen.size())},
                          {QStringLiteral("succeeded_targets"), succeeded},
                          {QStringLiteral("failed_targets"), failed}};
  // Pushed after every broadcastMessage call, so the result names message ids already announced by
  // "message.created". The counter keeps event ids distinct.
  m_realtime->push(FakeRealtimeServer::eventFrame(QStringLiteral("message.forward_result"), result,
                                                  QStringLiteral("forward-evt-%1").arg(++m_nextEvent)));
}

// Needs at least one source, because first() is read without a check; onCommand has already failed
// the target when none was found. The first source alone decides the source conversation, and its
// title and type stay empty if the lookup does not know it.
JsonObject FakeChatForwarding::bundleOf(const QList<JsonObject>& sources) const {
  const QString sourceConversation = forwardField(sources.first(), "conversation_id");
  const std::optional<FakeForwardConversation> conversation = m_conversations(sourceConversation);
  JsonArray previews;
  JsonArray items;
  for (const JsonObject& source : sources) {
    // Previews stop at 3 while items hold everything: 5 sources give 3 previews, 5 items and a
    // "message_count" of 5.
    if (previews.size() < 3) previews.append(JsonObject{{QStringLiteral("summary"), forwardSummary(source)}});
    items.append(JsonObject{{QStringLiteral("sender_display"), forwardSenderLabel(source)},
                            {QStringLiteral("source_created_at"), source.value(QLatin1StringView("created_at"))},
                            {QStringLiteral("content"), source.value(QLatin1StringView("content"))},
                            {QStringLiteral("attachments"), source.value(QLatin1StringView("attachments"))}});
  }
  return {{QStringLiteral("source_conversation_id"), sourceConversation},
          {QStringLiteral("source_conversation_title"), conversation ? conversation->title : QString()},
          {QStringLiteral("source_conversation_type"), conversation ? conversation->type : QString()},
          {QStringLiteral("forwarded_by_display_name"), m_currentUserName},
          {QStringLiteral("message_count"), qint64(sources.size())},
          {QStringLiteral("preview_items"), previews},
          {QStringLiteral("items"), items}};
}

}  // namespace tovan::testing
