#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

class ChatLocalStore;

// Reads the stored messages of conversations the restored snapshot left on disk (its
// unloadedMessageConversationIds), one read per conversation at a time, awaited by every reader.
//
// A read list is merged with what arrived for the conversation meanwhile, and only while the conversation is still
// unloaded: a history clear or removal that dropped it wins. The snapshot's unloadedDeletedMessageIds of the
// conversation are left out of the read list.
// A damaged list (the local store then removed the user's stored chat) clears every unloaded mark, so the next
// save writes what is in memory.
class ChatStoredMessagesLoader final : public QObject {
  Q_OBJECT
 public:
  struct Port {
    std::function<FriendDmSnapshot()> snapshot;
    // Replaces each conversation's messages by its merged list and clears its unloaded mark.
    std::function<void(FriendDmSnapshot::MessagesByConversation merged)> merge;
    // Publishes the snapshot after one or more merges.
    std::function<void()> publish;
    // The stored lists prepared as a restored snapshot's lists are (sanitized, display order reconciled).
    std::function<FriendDmSnapshot::MessagesByConversation(FriendDmSnapshot::MessagesByConversation stored)>
        prepareRestored;
    // Clears every unloaded mark; emits.
    std::function<void()> forgetStoredLists;
  };

  ChatStoredMessagesLoader(QString userId, std::shared_ptr<ChatLocalStore> localStore, Port port);
  ~ChatStoredMessagesLoader() override;

  // Reads the conversation's stored messages into the snapshot unless they are there already.
  QCoro::Task<void> load(QString conversationId);
  // The same for every unloaded conversation, several at a time, published once per batch.
  QCoro::Task<void> loadAll();
  // The unloaded conversations whose stored list holds a message still being sent, in one read, published once.
  // True when preparing changed a read list (a send timed out meanwhile): the stored lists are then out of date.
  QCoro::Task<bool> loadSendsInFlight();
  // Starts load() without waiting.
  void loadDetached(const QString& conversationId);
  // Runs apply once the conversation's stored list is read, after every step queued before it for the conversation;
  // at once when nothing is queued and the list is not on disk. reset() drops what is queued.
  void whenLoaded(const QString& conversationId, std::function<void()> apply);
  // Whether steps wait for the conversation's read.
  bool hasQueued(const QString& conversationId) const { return m_queued.contains(conversationId); }
  // Drops the steps waiting for the conversation's read (its history was cleared or it was removed: they came
  // before that and would bring back what it took).
  void dropQueued(const QString& conversationId) { m_queued.remove(conversationId); }
  // Forgets reads in flight (a new session state); their results are dropped.
  void reset();

 private:
  QCoro::Task<void> run(QString conversationId, OneShot<bool> done, quint64 generation);
  // Loads the conversations several at a time, published once per batch.
  QCoro::Task<void> loadBatched(QStringList ids);
  // Merges read lists (none: damaged) into the snapshot, for the conversations still unloaded; true when preparing
  // changed one of them.
  bool applyRead(const QHash<QString, std::optional<QList<DmMessage>>>& read);
  QCoro::Task<void> runQueued(QString conversationId, quint64 generation);
  void publishMerged();

  QString m_userId;
  std::shared_ptr<ChatLocalStore> m_localStore;
  Port m_port;
  QHash<QString, OneShot<bool>> m_inFlight;
  QHash<QString, QList<std::function<void()>>> m_queued;
  quint64 m_generation = 0;
  // While loadAll runs, merges are published once per batch.
  int m_batching = 0;
  bool m_mergedUnpublished = false;
};

}  // namespace tovan
