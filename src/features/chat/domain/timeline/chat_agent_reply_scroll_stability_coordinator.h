#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/timeline/chat_render_stability_controller.h"

namespace tovan {

// The change notification of an agent reply playback: emitted after every reveal step.
class ChatReplyPlaybackNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  void changed();
};

// What the coordinator reads and moves of the chat list.
struct ChatScrollPort {
  // None while the list has no scroll position.
  std::function<std::optional<ChatScrollMetrics>()> metrics;
  std::function<void(double offset)> jumpTo;
};

// Keeps the chat list steady while an agent reply grows: after each reveal step, at the end of the frame, a list
// that was near its bottom is kept at the bottom; otherwise the first visible message is put back where it was
// on screen. A step the user scrolled through is left alone. At most one frame job is pending.
class ChatAgentReplyScrollStabilityCoordinator {
 public:
  ChatAgentReplyScrollStabilityCoordinator(ChatScrollPort scroll, ChatRenderStabilityController& renderStability,
                                           std::function<std::optional<QString>()> anchorKeyOf,
                                           std::function<std::optional<double>(const QString&)> messageTopOf,
                                           ChatRenderStabilityController::FrameQueue queue);
  ~ChatAgentReplyScrollStabilityCoordinator();
  ChatAgentReplyScrollStabilityCoordinator(const ChatAgentReplyScrollStabilityCoordinator&) = delete;
  ChatAgentReplyScrollStabilityCoordinator& operator=(const ChatAgentReplyScrollStabilityCoordinator&) = delete;

  // Follows the playback (none for no playback); the same one again changes nothing. Raises the state error
  // "ChatAgentReplyScrollStabilityCoordinator is disposed." after dispose().
  void bind(ChatReplyPlaybackNotifier* playback);
  void dispose();

  ChatReplyPlaybackNotifier* playback() const { return m_playback; }
  int generation() const { return m_generation; }
  bool framePending() const { return m_framePending; }
  bool isDisposed() const { return m_disposed; }

 private:
  void handlePlaybackChanged();

  ChatScrollPort m_scroll;
  ChatRenderStabilityController& m_renderStability;
  std::function<std::optional<QString>()> m_anchorKeyOf;
  std::function<std::optional<double>(const QString&)> m_messageTopOf;
  ChatRenderStabilityController::FrameQueue m_queue;
  QPointer<ChatReplyPlaybackNotifier> m_playback;
  QMetaObject::Connection m_connection;
  int m_generation = 0;
  bool m_framePending = false;
  bool m_disposed = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace tovan
