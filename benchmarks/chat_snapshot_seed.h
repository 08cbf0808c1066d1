/*
 * Builds a whole chat snapshot in memory from two counts, without storing anything itself. An
 * outer loop makes one conversation summary per index and an inner loop its messages; both are
 * joined by the conversation id and returned together. Variety comes from remainders of the two
 * indexes and times from a fixed start, not from random numbers or the clock, so the same
 * arguments describe the same account on each run.
 */
#pragma once

// A seeded account for the persistence benchmarks: conversations with server messages, some with mentions and
// attachments, and the newest messages of every tenth conversation still on their way or failed. Avatars are
// addressed under avatarBase ("<base>N.png"); screens served by a local server pass its address.
#include <QList>
#include <QString>

#include "core/time/instant.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan::bench {

inline FriendDmSnapshot seededChatSnapshot(
    int conversationCount, int messagesPerConversation,
    const QString& avatarBase = QStringLiteral("https://cdn.example.com/avatars/")) {
  // Joins base and number without a separator, so the base must bring its own trailing slash.
  const auto avatar = [&avatarBase](int n) -> QString {
    return avatarBase + QString::number(n) + QStringLiteral(".png");
  };
  const qint64 start = Instant::parse(QStringLiteral("2026-01-05T08:30:00Z")).microsSinceEpoch();
  QList<DmConversationSummary> conversations;
  FriendDmSnapshot::MessagesByConversation messages;
  for (int c = 0; c < conversationCount; ++c) {
    // The product is padded to twelve decimal digits, which keeps the id's length steady: c = 3
    // gives 23757 and ends the id in 000000023757.
    const QString conversationId =
        QStringLiteral("conv-%1-7f3a9c2e-4b1d-4e8a-9f00-%2").arg(c).arg(c * 7919, 12, 10, QLatin1Char('0'));
    QList<ChatConversationMember> members;
    // Every fifth conversation is a group with the same four members, user-0 to user-3; for the
    // others the member list stays empty, in step with the type chosen below.
    if (c % 5 == 0) {
      for (int m = 0; m < 4; ++m) {
        members.append({.userId = QStringLiteral("user-%1").arg(m),
                        .displayName = QStringLiteral("成员%1").arg(m),
                        .avatarUrl = avatar(m)});
      }
    }
    conversations.append(DmConversationSummary({
        .conversationId = conversationId,
        .friendUserId = QStringLiteral("user-%1").arg(c),
        .type = c % 5 == 0 ? QStringLiteral("group") : QStringLiteral("dm"),
        .members = members,
        .title = QStringLiteral("会话 %1").arg(c),
        .avatarUrl = avatar(c),
        .lastMessagePreview = QStringLiteral("最后一条消息的预览 %1").arg(c),
        .lastMessageSenderName = QStringLiteral("小明"),
        .updatedAt = Instant::fromMicrosSinceEpoch(start + c * 1'000'123),
        .unreadCount = c % 7,
        .isPinned = c % 50 == 0,
    }));
    QList<DmMessage> list;
    for (int i = 0; i < messagesPerConversation; ++i) {
      const bool mine = i % 2 == 0;
      // The newest two of every tenth conversation: one failed, one still sending (long ago).
      const bool local = c % 10 == 0 && i >= messagesPerConversation - 2;
      // The older of the two local messages is the failed one: in conversation 10 with 50
      // messages, i = 48 has failed and i = 49 is still sending. With a single message per
      // conversation there is only the sending one.
      const bool failed = local && i == messagesPerConversation - 2;
      std::optional<JsonObject> metadata;
      // Messages 0, 3, 6 and so on carry a mention; the rest keep no metadata at all rather than
      // an empty object.
      if (i % 3 == 0) {
        metadata = JsonObject{{QStringLiteral("mentions"),
                               JsonArray{JsonObject{{QStringLiteral("target_type"), QStringLiteral("user")},
                                                    {QStringLiteral("target_id"), QStringLiteral("user-1")},
                                                    {QStringLiteral("display_name"), QStringLiteral("小红")},
                                                    {QStringLiteral("display_text"), QStringLiteral("@小红")}}}},
                              {QStringLiteral("local_outgoing_display_sequence"), i}};
      }
      QList<MessageAttachmentRef> attachments;
      // An attachment also turns the content type below into image. Message 0 and every thirtieth
      // after it have both a mention and an attachment.
      if (i % 10 == 0) {
        attachments.append({.attachmentId = QStringLiteral("att-%1-%2").arg(c).arg(i),
                            .name = QStringLiteral("photo.jpg"),
                            .mimeType = QStringLiteral("image/jpeg"),
                            .kind = QStringLiteral("image"),
                            .sizeBytes = 482133,
                            .accessEndpoint = QStringLiteral("/api/v1/attachments/att-%1-%2").arg(c).arg(i)});
      }
      // Local messages have neither a server id nor a sequence number and are identified by the
      // client id alone; their sender is "me" even where i is odd. Sent ones are numbered from 1.
      // Client ids stay distinct while a conversation has at most 1000 messages: c = 2, i = 15
      // gives 2015.
      list.append(DmMessage({
          .conversationId = conversationId,
          .messageId = local ? std::nullopt : std::optional(QStringLiteral("msg-%1-%2-0e1f2a3b4c5d").arg(c).arg(i)),
          .clientMessageId = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-%1").arg(c * 1000 + i, 12, 10, QLatin1Char('0')),
          .conversationSeq = local ? std::nullopt : std::optional<qint64>(i + 1),
          .senderType = QStringLiteral("user"),
          .senderUserId = local || mine ? QStringLiteral("me") : QStringLiteral("user-%1").arg(c),
          .displayName = mine ? QStringLiteral("我") : QStringLiteral("好友 %1").arg(c),
          .avatarUrl = avatar(mine ? 0 : c),
          .content =
              QStringLiteral("这是一条用于测试的聊天消息，内容长度接近日常对话。Message %1 in %2.").arg(i).arg(c),
          .contentType = attachments.isEmpty() ? QStringLiteral("text") : QStringLiteral("image"),
          .status = failed  ? QStringLiteral("failed")
                    : local ? QStringLiteral("sending")
                            : QStringLiteral("sent"),
          .createdAt = Instant::fromMicrosSinceEpoch(start + (c * messagesPerConversation + i) * 1'000'017),
          .failedReasonCode = failed ? std::optional(QStringLiteral("LOCAL_ACK_TIMEOUT")) : std::nullopt,
          .metadata = metadata,
          .attachments = attachments,
      }));
    }
    // The key must equal the id in the summary, as nothing else ties the list to its conversation.
    messages.insert(conversationId, list);
  }
  return FriendDmSnapshot({.conversations = conversations,
                           .messagesByConversation = messages,
                           .updatedAt = Instant::fromMicrosSinceEpoch(start)});
}

}  // namespace tovan::bench
