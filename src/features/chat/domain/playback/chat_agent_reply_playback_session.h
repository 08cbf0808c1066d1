#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "features/chat/domain/playback/chat_agent_reply_playback_controller.h"

namespace tovan {

class Clock;

enum class ChatAgentReplyPlaybackRowKind { durableFinal, nonFinalTerminal, transient };

// One agent reply row of the open conversation, condensed for the playback session.
struct ChatAgentReplyPlaybackRowFact {
  QString rowKey;
  QString taskId;
  std::optional<QString> resultMessageId;
  std::optional<QString> serverMessageId;
  std::optional<QString> activityRevision;
  ChatAgentReplyPlaybackRowKind kind = ChatAgentReplyPlaybackRowKind::transient;

  struct Inputs {
    std::optional<QString> activityRevision;
    std::optional<QString> clientMessageId;
    bool isAgent = false;
    bool isSending = false;
    bool isSent = false;
    std::optional<QString> resultMessageId;
    QString rowKey;
    std::optional<QString> serverMessageId;
    std::optional<QString> taskId;
    std::optional<QString> taskStatus;
  };
  // None for a row that is never played back: not an agent's, an agent event row, without task, or neither
  // delivered, terminal nor sending.
  static std::optional<ChatAgentReplyPlaybackRowFact> fromMessage(const Inputs& inputs);
};

// The controller and each reply row's instruction for one build of the page.
struct ChatAgentReplyPlaybackBinding {
  ChatAgentReplyPlaybackController* controller = nullptr;
  QHash<QString, ChatAgentReplyPlaybackRowMode> modes;
  std::optional<ChatAgentReplyPlaybackRowMode> modeForRow(const QString& rowKey) const {
    const auto it = modes.constFind(rowKey);
    if (it == modes.constEnd()) return std::nullopt;
    return *it;
  }
};

// Owns the page's playback controller and decides, at every build, how each reply row feeds it: show a
// restored live text at once, animate new live text, keep what is there, or let the matching result catch up.
// A new conversation, animation setting or chat-store generation builds a new controller.
class ChatAgentReplyPlaybackSession {
 public:
  explicit ChatAgentReplyPlaybackSession(Clock* clock = nullptr) : m_clock(clock) {}
  ~ChatAgentReplyPlaybackSession();
  ChatAgentReplyPlaybackSession(const ChatAgentReplyPlaybackSession&) = delete;
  ChatAgentReplyPlaybackSession& operator=(const ChatAgentReplyPlaybackSession&) = delete;

  // Raises StateError "ChatAgentReplyPlaybackSession is disposed." after dispose, ArgumentError
  // "conversationId" / "must not be empty" for a blank id.
  ChatAgentReplyPlaybackBinding bind(int generation, const QString& conversationId, bool disableAnimations,
                                     const QList<ChatAgentReplyPlaybackRowFact>& rowFacts);
  void dispose();
  ChatAgentReplyPlaybackController* controller() const { return m_controller.get(); }
  bool isDisposed() const { return m_disposed; }

 private:
  Clock* m_clock;
  std::unique_ptr<ChatAgentReplyPlaybackController> m_controller;
  std::optional<QString> m_conversationId;
  std::optional<bool> m_disableAnimations;
  std::optional<int> m_generation;
  QHash<QString, std::optional<QString>> m_resultMessageIdsByTask;
  QSet<QString> m_pendingHydrationTaskIds;
  QHash<QString, std::optional<QString>> m_activityRevisionsByTask;
  bool m_disposed = false;
};

}  // namespace tovan
