#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/model/forward_models.h"
#include "shared/utils/models/chat_message.h"

namespace tovan {

class Clock;
class ClockTimer;
class LiveChatRepository;
struct MessageForwardResultEventData;

// The forwards sent through the chat store and waiting for their result event (kForwardResultWaitMs at most):
// the result becomes a toast ("已转发到 N 个会话") or, with failed targets, the result sheet's data, which may
// retry them. Its owner clears it when the store binding ends.
class ChatForwardCommands final : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kForwardResultWaitMs = 60'000;

  struct Ports {
    // The bound chat store, null while there is none.
    std::function<LiveChatRepository*()> store;
    // False once the owner no longer shows anything (a failed send then says nothing).
    std::function<bool()> isMounted;
  };

  ChatForwardCommands(Ports ports, Clock& clock, QObject* parent = nullptr);
  ~ChatForwardCommands() override;

  // Answers the forward's client message id, none when nothing was sent (the reason is a toast).
  QCoro::Task<std::optional<QString>> forwardSelectedMessages(QList<std::shared_ptr<ChatMessage>> messages,
                                                              ForwardMode mode, QList<ForwardTarget> targets);
  // Forwards the command's messages again to the failed targets.
  QCoro::Task<std::optional<QString>> retryFailedForwardTargets(QStringList failedIds, PendingForwardCommand command);
  void handleMessageForwardResult(const MessageForwardResultEventData& result);
  void clear();
  void remove(const QString& clientMessageId);
  bool hasPending(const QString& clientMessageId) const { return m_pending.contains(clientMessageId); }

 Q_SIGNALS:
  void toastRequested(const QString& message);
  // The server reported failed forward targets: the sheet shows them and may retry.
  void resultReady(const tovan::ForwardResultViewData& data, const QStringList& failedIds,
                   const tovan::PendingForwardCommand& command);

 private:
  struct Pending {
    PendingForwardCommand command;
    std::shared_ptr<ClockTimer> timer;
  };

  QCoro::Task<std::optional<QString>> forwardSourceMessages(ForwardMode mode, QStringList sourceIds,
                                                            QList<ForwardTarget> targets);

  Ports m_ports;
  Clock& m_clock;
  QHash<QString, Pending> m_pending;
};

}  // namespace tovan
