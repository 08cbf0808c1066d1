#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/json/json_value.h"

namespace tovan::testing {

class FakeChatDelivery;
class FakeRealtimeServer;
struct RecordedCommand;

// What the forwarding side knows of one conversation.
struct FakeForwardConversation {
  QString title;
  QString type;
};

// The forwarding side of the chat server. Answers "message.forward" as the server does: for each target
// conversation it stores the forwarded copies as messages of the current user (one per source message for
// "one_by_one", one "[聊天记录]" message carrying a "forward_bundle" for "merged"), pushes their
// "message.created", then pushes one "message.forward_result" with the succeeded and failed targets. A target
// that is not a known conversation fails with "CONVERSATION_NOT_FOUND"; when no source message is stored every
// target fails with "MESSAGE_NOT_FOUND"; a command outside the bounds (1 to 10 targets, 1 to 50 sources, mode
// "merged" or "one_by_one") fails every target with "INVALID_ARGUMENT".
class FakeChatForwarding : public QObject {
 public:
  using ConversationLookup = std::function<std::optional<FakeForwardConversation>(const QString& conversationId)>;

  FakeChatForwarding(FakeRealtimeServer* realtime, FakeChatDelivery* delivery, QString currentUserId,
                     QString currentUserName, ConversationLookup conversations, QObject* parent = nullptr);

  int forwardCount() const { return m_forwardCount; }

 private:
  void onCommand(const RecordedCommand& command);
  JsonObject bundleOf(const QList<JsonObject>& sources) const;

  FakeRealtimeServer* m_realtime;
  FakeChatDelivery* m_delivery;
  QString m_currentUserId;
  QString m_currentUserName;
  ConversationLookup m_conversations;
  int m_forwardCount = 0;
  int m_nextEvent = 0;
};

}  // namespace tovan::testing
