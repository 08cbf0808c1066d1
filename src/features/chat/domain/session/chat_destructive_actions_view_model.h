#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/async/one_shot.h"
#include "features/chat/domain/session/chat_destructive_action_result.h"

namespace tovan {

// How a destructive action ended for its caller: applied (the server confirmed, the change is local too) or
// pending (journaled; it finishes on its own later and the caller tells the user so).
enum class ChatDestructiveActionOutcome { applied, pending };

// The one entry for deleting selected messages, clearing a conversation's history and deleting a
// conversation. Each runs the chat store's journaled operation, at most one at a time per operation key: a
// second request for the same key while the first runs gets the first one's outcome (or its error) and starts
// nothing. Errors reach the caller unchanged; the view model keeps no error state.
class ChatDestructiveActionsViewModel : public QObject {
  Q_OBJECT
 public:
  // The chat store's three journaled operations (the home binds them to its store).
  struct Operations {
    std::function<QCoro::Task<ChatDestructiveActionResult>(QString conversationId, QStringList messageIds)>
        deleteMessages;
    std::function<QCoro::Task<ChatDestructiveActionResult>(QString conversationId)> clearConversation;
    std::function<QCoro::Task<ChatDestructiveActionResult>(QString conversationId)> deleteConversation;
  };

  explicit ChatDestructiveActionsViewModel(Operations operations, QObject* parent = nullptr);

  // The ids trimmed, blanks dropped, duplicates removed, sorted by code unit.
  static QStringList normalizedMessageIds(const QStringList& messageIds);
  static QString deleteMessagesKey(const QString& conversationId, const QStringList& messageIds);
  static QString clearConversationKey(const QString& conversationId);
  static QString deleteConversationKey(const QString& conversationId);

  QCoro::Task<ChatDestructiveActionOutcome> deleteMessages(QString conversationId, QStringList messageIds);
  QCoro::Task<ChatDestructiveActionOutcome> clearConversation(QString conversationId);
  QCoro::Task<ChatDestructiveActionOutcome> deleteConversation(QString conversationId);

  bool isRunning(const QString& key) const { return m_running.contains(key); }
  QSet<QString> runningKeys() const { return m_running; }
  // Stops notifying; running operations finish and resolve their callers silently.
  void dispose();
  bool isDisposed() const { return m_disposed; }

 Q_SIGNALS:
  // A key started or ended.
  void changed();

 private:
  using Operation = std::function<QCoro::Task<ChatDestructiveActionResult>()>;
  QCoro::Task<ChatDestructiveActionOutcome> run(QString key, Operation operation);
  static QCoro::Task<void> drive(QPointer<ChatDestructiveActionsViewModel> self, QString key, Operation operation,
                                 OneShot<ChatDestructiveActionOutcome> outcome);
  void finish(const QString& key);

  Operations m_operations;
  QHash<QString, OneShot<ChatDestructiveActionOutcome>> m_inFlight;
  QSet<QString> m_running;
  bool m_disposed = false;
};

}  // namespace tovan
