#pragma once

#include <QObject>

#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

// What the local searches read of the chat store: its current snapshot, whether searching is allowed, and every
// new snapshot.
class ChatLocalSearchSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ChatLocalSearchSource() override = default;

  virtual FriendDmSnapshot currentSnapshot() const = 0;
  // False while the store shows a retained cache read-only.
  virtual bool isSearchEnabled() const = 0;
  // Asks for the messages still on disk of the conversation (of every one for an empty id); they arrive with a
  // later snapshot.
  virtual void requestStoredMessages(const QString& conversationId) { Q_UNUSED(conversationId); }

 Q_SIGNALS:
  void snapshotPublished(const tovan::FriendDmSnapshot& snapshot);
};

}  // namespace tovan
