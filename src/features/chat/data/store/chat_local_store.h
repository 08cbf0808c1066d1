#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

// Where the chat snapshot of an account is kept between runs.
class ChatLocalStore {
 public:
  virtual ~ChatLocalStore() = default;

  // The stored snapshot of the user, none when nothing (usable) is stored. A conversation's messages may be left
  // on disk: it is then named in unloadedMessageConversationIds and readMessages gives them.
  virtual QCoro::Task<std::optional<FriendDmSnapshot>> read(QString userId) = 0;
  // The stored messages of one conversation left unread by read(): empty when none are stored, none when the
  // stored list is damaged (every stored key of the user is then removed, as read() does for a damaged value).
  virtual QCoro::Task<std::optional<QList<DmMessage>>> readMessages(QString userId, QString conversationId) {
    Q_UNUSED(userId);
    Q_UNUSED(conversationId);
    co_return QList<DmMessage>();
  }
  // readMessages of several conversations at once; the answer holds every id asked for. None for every id when a
  // stored list is damaged (the stored keys of the user are then gone).
  virtual QCoro::Task<QHash<QString, std::optional<QList<DmMessage>>>> readMessagesOf(QString userId,
                                                                                      QStringList conversationIds) {
    QHash<QString, std::optional<QList<DmMessage>>> read;
    for (const QString& id : std::as_const(conversationIds)) {
      QCoro::Task<std::optional<QList<DmMessage>>> reading = readMessages(userId, id);
      read.insert(id, co_await std::move(reading));
    }
    co_return read;
  }
  // The conversations the last read() of the user left on disk whose stored list holds a message still being sent,
  // sorted; the start reads them right after its first snapshot, so their sends are watched from the start.
  virtual QStringList unloadedSendsInFlight(const QString& userId) const {
    Q_UNUSED(userId);
    return {};
  }
  // Stores the snapshot; throws when it could not be written. The stored list of a conversation in
  // unloadedMessageConversationIds is kept, merged with what the snapshot holds for it and without its
  // unloadedDeletedMessageIds.
  virtual QCoro::Task<void> save(FriendDmSnapshot snapshot, QString userId) = 0;
  // Removes the stored snapshot of the user.
  virtual QCoro::Task<void> clear(QString userId) = 0;
};

}  // namespace tovan
