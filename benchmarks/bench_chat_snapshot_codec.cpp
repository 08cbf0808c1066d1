// Decode and encode of a chat snapshot of 500 conversations x 50 messages, the stored snapshot's JSON text.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>

#include "core/json/json_text.h"
#include "features/chat/data/friend_dm_snapshot.h"

using namespace tovan;

namespace {

constexpr int kConversations = 500;
constexpr int kMessagesPerConversation = 50;
constexpr int kRounds = 9;

FriendDmSnapshot buildSnapshot() {
  const qint64 start = Instant::parse(QStringLiteral("2026-01-05T08:30:00Z")).microsSinceEpoch();
  QList<DmConversationSummary> conversations;
  FriendDmSnapshot::MessagesByConversation messages;
  for (int c = 0; c < kConversations; ++c) {
    const QString conversationId =
        QStringLiteral("conv-%1-7f3a9c2e-4b1d-4e8a-9f00-%2").arg(c).arg(c * 7919, 12, 10, QLatin1Char('0'));
    QList<ChatConversationMember> members;
    if (c % 5 == 0) {
      for (int m = 0; m < 4; ++m) {
        members.append({.userId = QStringLiteral("user-%1").arg(m),
                        .displayName = QStringLiteral("成员%1").arg(m),
                        .avatarUrl = QStringLiteral("https://cdn.example.com/avatars/%1.png").arg(m)});
      }
    }
    conversations.append(DmConversationSummary({
        .conversationId = conversationId,
        .friendUserId = QStringLiteral("user-%1").arg(c),
        .type = c % 5 == 0 ? QStringLiteral("group") : QStringLiteral("dm"),
        .members = members,
        .title = QStringLiteral("会话 %1").arg(c),
        .avatarUrl = QStringLiteral("https://cdn.example.com/avatars/%1.png").arg(c),
        .lastMessagePreview = QStringLiteral("最后一条消息的预览 %1").arg(c),
        .lastMessageSenderName = QStringLiteral("小明"),
        .updatedAt = Instant::fromMicrosSinceEpoch(start + c * 1'000'123),
        .unreadCount = c % 7,
        .isPinned = c % 50 == 0,
    }));
    QList<DmMessage> list;
    for (int i = 0; i < kMessagesPerConversation; ++i) {
      const bool mine = i % 2 == 0;
      std::optional<JsonObject> metadata;
      if (i % 3 == 0) {
        metadata = JsonObject{{QStringLiteral("mentions"),
                               JsonArray{JsonObject{{QStringLiteral("target_type"), QStringLiteral("user")},
                                                    {QStringLiteral("target_id"), QStringLiteral("user-1")},
                                                    {QStringLiteral("display_name"), QStringLiteral("小红")},
                                                    {QStringLiteral("display_text"), QStringLiteral("@小红")}}}},
                              {QStringLiteral("local_outgoing_display_sequence"), i}};
      }
      QList<MessageAttachmentRef> attachments;
      if (i % 10 == 0) {
        attachments.append({.attachmentId = QStringLiteral("att-%1-%2").arg(c).arg(i),
                            .name = QStringLiteral("photo.jpg"),
                            .mimeType = QStringLiteral("image/jpeg"),
                            .kind = QStringLiteral("image"),
                            .sizeBytes = 482133,
                            .accessEndpoint = QStringLiteral("/api/v1/attachments/att-%1-%2").arg(c).arg(i)});
      }
      list.append(DmMessage({
          .conversationId = conversationId,
          .messageId = QStringLiteral("msg-%1-%2-0e1f2a3b4c5d").arg(c).arg(i),
          .clientMessageId = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-%1").arg(c * 100 + i, 12, 10, QLatin1Char('0')),
          .conversationSeq = i + 1,
          .senderType = QStringLiteral("user"),
          .senderUserId = mine ? QStringLiteral("me") : QStringLiteral("user-%1").arg(c),
          .displayName = mine ? QStringLiteral("我") : QStringLiteral("好友 %1").arg(c),
          .avatarUrl = QStringLiteral("https://cdn.example.com/avatars/%1.png").arg(mine ? 0 : c),
          .content =
              QStringLiteral("这是一条用于测试的聊天消息，内容长度接近日常对话。Message %1 in %2.").arg(i).arg(c),
          .contentType = attachments.isEmpty() ? QStringLiteral("text") : QStringLiteral("image"),
          .status = QStringLiteral("sent"),
          .createdAt = Instant::fromMicrosSinceEpoch(start + (c * kMessagesPerConversation + i) * 1'000'017),
          .metadata = metadata,
          .attachments = attachments,
      }));
    }
    messages.insert(conversationId, list);
  }
  return FriendDmSnapshot({.conversations = conversations,
                           .messagesByConversation = messages,
                           .updatedAt = Instant::fromMicrosSinceEpoch(start)});
}

struct Timing {
  double medianMs;
  double minMs;
};

// Times fn; the value it returns is destroyed outside the timing, as a caller would keep it.
template <typename Fn>
Timing measure(Fn&& fn) {
  QList<double> samples;
  for (int round = 0; round < kRounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    auto result = fn();
    samples.append(timer.nsecsElapsed() / 1e6);
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.first()};
}

void report(const char* what, Timing timing, qsizetype bytes) {
  qInfo("%-28s median %8.2f ms  min %8.2f ms  %8.1f MB/s", what, timing.medianMs, timing.minMs,
        bytes / 1e6 / (timing.medianMs / 1e3));
}

}  // namespace

class BenchChatSnapshotCodec : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void decodeAndEncode() {
    const FriendDmSnapshot snapshot = buildSnapshot();
    const QByteArray text = toJsonText(snapshot.toJson());
    QVERIFY(FriendDmSnapshot::fromJson(parseJsonText(text).toObject()) == snapshot);
    qInfo("snapshot: %d conversations x %d messages, %.2f MB of JSON text", kConversations, kMessagesPerConversation,
          text.size() / 1e6);

    const JsonObject parsed = parseJsonText(text).toObject();
    const JsonObject built = snapshot.toJson();
    // Decoding includes freeing the intermediate JSON tree.
    report("decode (text -> snapshot)",
           measure([&] { return FriendDmSnapshot::fromJson(parseJsonText(text).toObject()); }), text.size());
    report("  of which JSON parse", measure([&] { return parseJsonText(text); }), text.size());
    report("  of which record read", measure([&] { return FriendDmSnapshot::fromJson(parsed); }), text.size());
    report("encode (snapshot -> text)", measure([&] { return toJsonText(snapshot.toJson()); }), text.size());
    report("  of which record write", measure([&] { return snapshot.toJson(); }), text.size());
    report("  of which JSON write", measure([&] { return toJsonText(built); }), text.size());
    const QByteArray encoded = toJsonText(snapshot.toJson());
    QCOMPARE(encoded, text);
  }
};

QTEST_GUILESS_MAIN(BenchChatSnapshotCodec)
#include "bench_chat_snapshot_codec.moc"
