#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/data/store/chat_local_store.h"
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"

namespace tovan {

class PreferenceStore;

// The chat snapshot in the key-value preference store, spread over keys so that a save writes only what changed.
//
// Per user: keyForUser holds the layout (conversation order, which conversations have messages, retention);
// each conversation's summary and message list have a key of their own (kept on disk: the preference store does not
// load them when it opens, and the lists stay there until read), and the snapshot's update time one more. The list
// preview names the list's first rows (and enough unread conversations to tell whether any is unread), so that a start
// reads a bounded part of a long list. A save writes the changed conversations' keys first, then the list preview and
// the layout, and removes keys only after the layout that drops them is written, so a save cut off at any step leaves
// every conversation as either its last or its new saved state. A value stored as one whole snapshot (the former form)
// is read and moved into this form once.
class PreferencesChatLocalStore final : public ChatLocalStore {
 public:
  // Over the process-wide preference store, opening it first.
  static QCoro::Task<std::shared_ptr<PreferencesChatLocalStore>> create();
  explicit PreferencesChatLocalStore(PreferenceStore& store);
  ~PreferencesChatLocalStore() override;

  static QString keyForUser(const QString& userId);
  // The conversation list of a snapshot stored whole, without messages (the former form; removed when moved).
  static QString listKeyForUser(const QString& userId);
  static QString updatedAtKeyForUser(const QString& userId);
  // The layout of the list's first kListPreviewRows rows, in the layout's form, written with the layout.
  static QString listPreviewKeyForUser(const QString& userId);
  // The rows shown before the store's snapshot is in.
  static constexpr qsizetype kListPreviewRows = 64;
  static QString conversationKeyForUser(const QString& userId, const QString& conversationId);
  static QString messagesKeyForUser(const QString& userId, const QString& conversationId);

  // A stored value that is not a JSON object, or not a readable snapshot, is removed and read as none. The
  // message lists stay on disk (named in unloadedMessageConversationIds) until readMessages.
  QCoro::Task<std::optional<FriendDmSnapshot>> read(QString userId) override;
  QCoro::Task<std::optional<QList<DmMessage>>> readMessages(QString userId, QString conversationId) override;
  QCoro::Task<QHash<QString, std::optional<QList<DmMessage>>>> readMessagesOf(QString userId,
                                                                              QStringList conversationIds) override;
  QStringList unloadedSendsInFlight(const QString& userId) const override;
  // read() with every conversation's messages decoded.
  QCoro::Task<std::optional<FriendDmSnapshot>> readWhole(QString userId);
  // Throws PreferenceWriteException when a value did not reach the disk.
  QCoro::Task<void> save(FriendDmSnapshot snapshot, QString userId) override;
  QCoro::Task<void> clear(QString userId) override;

  // The snapshot of the last save with its retention fields, no messages, and the conversations its list preview
  // names (every conversation where none is stored); none when nothing readable is stored. Only for showing the
  // list until the whole snapshot is read: a damaged conversation the preview does not name is found by that read.
  QCoro::Task<std::optional<FriendDmSnapshot>> readList(QString userId);
  // readList over the process-wide preference store.
  static QCoro::Task<std::optional<FriendDmSnapshot>> readSavedList(QString userId);
  // readList straight from a preference file, through a read-only connection of the calling thread, for a worker
  // while the store itself is still being opened. What does not read answers none and is left as it is: the
  // store's own read removes it.
  static std::optional<FriendDmSnapshot> readListFromFile(const QString& filePath, const QString& userId);

  // Asked before every write or removal with its position in the current save (from 0); answering false fails
  // that step as a failed disk write would. For tests that cut a save off part way.
  using WriteGate = std::function<bool(int step)>;
  void setWriteGate(WriteGate gate) { m_writeGate = std::move(gate); }

  // What the keys of one user hold, as the last read or save of this object left them.
  struct Stored {
    QString userId;
    QString layoutText;
    QString updatedAtText;
    QString listPreviewText;
    QHash<QString, DmConversationSummary> summaries;
    // Summaries stored in memory by a former build: written again by the next save, to be kept on disk.
    QSet<QString> summariesInMemory;
    // The lists as the snapshot last saved or read held them; for an unloaded conversation only what arrived.
    FriendDmSnapshot::MessagesByConversation messages;
    // Conversations whose stored list is not in messages.
    QSet<QString> unloaded;
    // The snapshot's deletions from unloaded conversations, applied to their stored lists.
    QHash<QString, QSet<QString>> deleted;
    // The conversations holding a message being sent: of messages, and of unloaded as their stored layout named them.
    QSet<QString> pendingSend;
  };

 private:
  PreferenceStore& store() const;
  // Writes the snapshot: every key when stored is none (and then removes every other key of the user), else only
  // what differs from stored.
  QCoro::Task<void> write(FriendDmSnapshot snapshot, QString userId, std::optional<Stored> stored);
  enum class LayoutRead { list, summaries, whole };
  QCoro::Task<std::optional<FriendDmSnapshot>> readStored(QString userId, LayoutRead mode);
  QCoro::Task<std::optional<FriendDmSnapshot>> readLayout(QString userId, QByteArray layoutText, LayoutRead mode);
  // Removes every key of the user but those kept.
  QCoro::Task<void> removeUserKeys(QString userId, QSet<QString> keep);
  // Removes the keys that exist, all handed to the store at once; answers those that could not be removed.
  QCoro::Task<QStringList> removeKeys(QStringList keys);
  // The user's conversation and message keys held by the store.
  QStringList conversationKeysOf(const QString& userId) const;

  QPointer<PreferenceStore> m_store;
  // Cuts a stored list merged with what arrived, as every saved list is cut.
  ChatSnapshotCachePolicy m_cachePolicy;
  std::optional<Stored> m_stored;
  quint64 m_operation = 0;
  WriteGate m_writeGate;
};

}  // namespace tovan
