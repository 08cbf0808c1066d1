#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "features/chat/data/chat_repository.h"
#include "features/chat/data/dm_conversation_summary.h"
#include "features/chat/data/friend_dm_snapshot.h"

namespace tovan {

// The number of group chats the signed-in user still takes part in, kept live from the chat store's snapshots.
// Every group seen stays counted with its last state: a group that vanishes from a later snapshot keeps its
// flag. changed() is emitted only when the count changes (and by markGroupUnavailable when it changes a flag).
class ProfileGroupMetricsViewModel : public QObject {
  Q_OBJECT

 public:
  // Applies the store's current snapshot silently, then follows its snapshots. A null store is allowed.
  ProfileGroupMetricsViewModel(const QString& currentUserId, ChatRepository* store, QObject* parent = nullptr);
  // Without a store: applies the given snapshot silently.
  ProfileGroupMetricsViewModel(const QString& currentUserId, const FriendDmSnapshot& initial,
                               QObject* parent = nullptr);

  int activeGroupCount() const { return m_activeCount; }

  // Applies one snapshot; ignored once disposing.
  void applySnapshot(const FriendDmSnapshot& snapshot);
  // Applies the one summary a page has just refreshed; ignored once disposing.
  void updateConversationSummary(const DmConversationSummary& summary);
  // A notice says the user can no longer use this group: an active known group becomes inactive.
  void markGroupUnavailable(const QString& conversationId);

  // Stops following the store (once); later calls return at once.
  QCoro::Task<void> disposeAsync();
  void dispose();
  bool isDisposed() const { return m_disposed; }

 Q_SIGNALS:
  void changed();

 private:
  void consumeSnapshot(const FriendDmSnapshot& snapshot, bool notify);
  void applySummary(const DmConversationSummary& summary);
  bool isActiveGroup(const DmConversationSummary& summary) const;
  void startDispose();

  QString m_userId;
  QHash<QString, bool> m_groupActivity;
  int m_activeCount = 0;
  QMetaObject::Connection m_subscription;
  bool m_disposing = false;
  bool m_disposed = false;
};

}  // namespace tovan
