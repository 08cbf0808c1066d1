#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/timeline/chat_message_mapper.h"
#include "features/chat/domain/timeline/conversation_message_mapping.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "features/home/domain/home_contacts.h"
#include "features/home/domain/home_group.h"
#include "shared/utils/models/agent_task_runtime_state.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

class Clock;

// Unavailable reasons the conversation list sets itself.
inline constexpr QLatin1StringView kConversationFriendshipRequired("FRIENDSHIP_REQUIRED");
inline constexpr QLatin1StringView kConversationGroupMemberRequired("GROUP_MEMBER_REQUIRED");
inline constexpr QLatin1StringView kConversationAgentUnavailable("AGENT_UNAVAILABLE");

// The home's conversation list: the rows projected from the chat store's snapshots and reconciled with the
// contacts. Rows are mutable Conversation objects changed in place (a row keeps its object across updates, so
// a view can hold it); the list, the groups and the bookkeeping sets are owned here.
//
// Every operation runs on the interface thread. A snapshot re-projects only the rows whose summary, messages or
// context changed since the last projection: an unchanged summary with the same (shared) message list and the
// same contacts costs a hash probe. Code that edits a row directly (the chat screen adding a local message)
// calls invalidateRow so that the next snapshot projects it again. A row's messages are mapped when they are
// first read (the list itself needs only the summaries), with the contacts the row was projected with, by the
// chat screen's mapping (Ports::messages).
class ConversationListProjection {
 public:
  using Rows = QList<std::shared_ptr<Conversation>>;

  struct Ports {
    // The local copy of an attachment this device uploaded.
    ChatMessageMapper::LocalAttachmentPath localAttachmentPath;
    ChatMessageMapper::SenderProfileResolver senderProfileResolver;
    // Told about every direct-message summary whose peer is not the user (the friend identity binding).
    std::function<void(const DmConversationSummary&)> reconcileSummaryIdentity;
    // A row's local id changed from the first to the second: notices that target the old id follow.
    std::function<void(const QString& oldId, const QString& newId)> conversationIdChanged;
    // Makes the chat store's summary of a remote id available again (not awaited).
    std::function<void(const QString& remoteConversationId)> markConversationAvailableLocally;
    // "Now" for the placeholder rows' message ids; the default clock when null.
    Clock* clock = nullptr;
    // The chat screen's mapping, which keeps the mapped messages of the conversation on screen; it outlives the
    // projection. Null: every row maps its messages anew.
    ConversationMessageSource* messages = nullptr;
  };

  ConversationListProjection();
  explicit ConversationListProjection(Ports ports);

  // ---- Inputs ----
  const HomeContacts& contacts() const { return m_contacts; }
  // New contacts re-project every row at the next snapshot.
  void setContacts(HomeContacts contacts);
  // The remote id of the conversation the chat screen shows; its row always has unread 0. The chat screen tells
  // its mapping itself.
  void setVisibleFriendConversationId(const QString& remoteConversationId);
  const QString& visibleFriendConversationId() const { return m_visibleConversationId; }

  // ---- State ----
  const Rows& conversations() const { return m_rows; }
  const QList<HomeGroup>& groups() const { return m_groups; }
  std::shared_ptr<Conversation> conversationById(const QString& localId) const;
  const QString& selectedConversationId() const { return m_selectedId; }
  void setSelectedConversationId(const QString& localId) { m_selectedId = localId; }
  // Remote ids of direct messages whose friend was removed (the friend-removed notice adds them).
  const QSet<QString>& removedContactConversationIds() const { return m_removedContactConversationIds; }
  void addRemovedContactConversationId(const QString& remoteId);
  // Remote ids that vanished from the server after they had been seen, or that the user deleted.
  const QSet<QString>& dismissedConversationIds() const { return m_dismissedConversationIds; }
  void addDismissedConversationId(const QString& remoteId);
  // Agent ids whose access was removed.
  const QSet<QString>& removedAgentIds() const { return m_removedAgentIds; }
  void addRemovedAgentId(const QString& agentId);
  // A removed friend leaves every group's member list.
  void removeGroupMember(const QString& userId);
  // Remote ids of conversations for which an agent task update arrived; a snapshot without the conversation
  // drops its marker.
  const QHash<QString, AgentTaskRuntimeState>& agentTaskRuntimeStates() const { return m_agentTaskRuntimeStates; }
  void markAgentTaskRuntime(const QString& remoteConversationId) {
    m_agentTaskRuntimeStates.insert(remoteConversationId, AgentTaskRuntimeState{});
  }
  // The summary ids of the last applied snapshot.
  const QSet<QString>& snapshotConversationIds() const { return m_snapshotConversationIds; }

  // ---- Snapshot projection ----
  // Applies a whole snapshot: drops vanished rows, upserts every summary, refreshes agent rows that only have
  // messages, merges duplicate friend rows, sorts and keeps the selection valid.
  void applySnapshot(const FriendDmSnapshot& snapshot);
  // A saved list shown until the chat store's first snapshot replaces it: only its first `rows` conversations in
  // display order are projected, so the cost does not grow with the list. Answers whether any conversation of the
  // whole list has unread messages.
  bool applyPreview(const FriendDmSnapshot& list, qsizetype rows);
  // Projects one summary with its messages (realtime updates, group creation, opening an agent chat).
  void upsertConversationFromSnapshot(const QList<DmMessage>& messages, const DmConversationSummary& summary);
  // A group's detail fetched after its chat was opened: its group record, and its row's title, member count,
  // avatar and unavailable reason. False when no group row has that remote id.
  bool applyOpenedGroupDetail(const DmConversationSummary& summary);
  // Adds a row the home built itself (a placeholder, a read-only chat).
  void appendConversation(std::shared_ptr<Conversation> row);
  // Removes the row with this local id; true when there was one.
  bool removeConversation(const QString& localId);
  // The next snapshot projects this row again (after an edit of its messages from outside).
  void invalidateRow(const QString& localId);

  // A local outgoing message whose upload failed: it becomes a retryable failure and survives snapshots until
  // it is retried. False when the row or the message is unknown.
  bool markLocalMessageFailed(const QString& localId, const QString& clientMessageId);

  // A message the home shows before the chat store has it (an attachment message while it uploads, or one that
  // failed before the store took it): snapshots keep it in its row until one of them brings the store's copy of
  // the same client message id, which then replaces it.
  void holdLocalMessage(const QString& clientMessageId);
  bool isHeldLocalMessage(const QString& clientMessageId) const;

  void sortConversationsForPinnedDisplay();
  // Negative when a is shown before b.
  static int compareConversationsForPinnedDisplay(const Conversation& a, const Conversation& b);
  static QString conversationSortKey(const Conversation& row);
  void ensureValidSelectedConversation();

  // ---- Contacts ----
  void reconcileFriendDmConversationsInPlace();
  void applyFriendIdentityToConversation(Conversation& row, const Friend& friendContact);
  // After a friends reload: previousServerFriendIds are the friends known before it.
  void syncFriendConversations(const QList<Friend>& friends, const QSet<QString>& previousServerFriendIds);
  void restoreAgentPrivateConversationsForContacts(const QList<AgentConfig>& agents);
  // The group rows' message texts recomputed with the current contacts from the store's current messages.
  void refreshChatDisplayNamesFromCurrentContacts(const FriendDmSnapshot& current);

  // ---- Lookups and per-row helpers ----
  const HomeGroup* groupForConversation(const Conversation& row) const;
  const HomeGroup* groupForRemoteConversationId(const QString& remoteId) const;
  std::shared_ptr<ChatMessage> mapMessageForConversation(const Conversation& row, const DmMessage& message) const;
  // A message found by the chat screen's search, merged into the row's messages.
  void mergeSearchResultMessageIntoConversation(Conversation& row, const DmMessage& message);
  QList<AgentConfig> mentionableAgentsForConversation(const Conversation& row) const;
  const ChatMessageMapper& mapper() const { return *m_mapper; }
  // The row is read-only: not available, or a reason is set.
  static bool isUnavailableConversation(const Conversation& row);
  // "friend-" + peer when the peer is not blank, else "dm-" + remote id.
  static QString dmConversationId(const QString& peer, const QString& remoteId);
  static QString friendConversationId(const Friend& friendContact);
  // The agent's private conversation: the row tied to the agent's id, else a row tied to no agent whose trimmed
  // title is the agent's contact name, name or remark and no other agent contact is called so. A row tied to
  // another agent is never taken over, so two agents called alike keep their own conversations.
  std::shared_ptr<Conversation> existingAgentPrivateConversation(const AgentConfig& agent) const;
  // The row whose trimmed remote id is this one, of any kind.
  std::shared_ptr<Conversation> conversationByRemoteId(const QString& remoteId) const;
  // A conversation the server opened outside a snapshot: no longer dismissed, and counted as seen. Its row stays
  // until a snapshot has listed it: the chat store learns of it only later.
  void admitOpenedConversation(const QString& remoteId);
  // The remote id is no longer dismissed (its row may be listed again).
  void restoreDismissedConversation(const QString& remoteId) { m_dismissedConversationIds.remove(remoteId); }
  // A new placeholder row for a friend without a conversation yet.
  std::shared_ptr<Conversation> friendPlaceholderConversation(const Friend& friendContact) const;

 private:
  struct RowCache;
  class RowKeyIndex;
  struct ApplyIndex;

  void upsertDm(const QList<DmMessage>& messages, const DmConversationSummary& summary);
  void upsertGroup(const QList<DmMessage>& messages, const DmConversationSummary& summary);
  void upsertAgentPrivate(const QList<DmMessage>& messages, const DmConversationSummary& summary);
  HomeGroup& ensureGroupForSummary(const DmConversationSummary& summary);
  std::optional<QString> groupUnavailableReasonForSummary(const DmConversationSummary& summary) const;
  QString conversationPreviewForSummary(const DmConversationSummary& summary, const QList<DmMessage>& messages) const;
  QString agentPrivateAvatarUrlForSummary(const AgentConfig* agent, const DmConversationSummary& summary) const;
  const AgentConfig* agentForAgentSummary(const DmConversationSummary& summary, const Conversation* existing) const;
  bool isSuppressed(const DmConversationSummary& summary) const;
  bool isContactBacked(const Conversation& row) const;
  // A message of the row that a snapshot without it keeps: an upload that never finished, or a held message.
  bool isKeptLocalMessage(const ChatMessage& message) const;
  // The row's messages become the mapped ones, built on the first read; the row's local messages that the
  // snapshot does not know are kept.
  void replaceConversationMessages(Conversation& row, Conversation::MessageSource mapped,
                                   Conversation::LastMessageSource last = {});
  void syncAgentPrivateConversationsFromMessageOnlySnapshot(const FriendDmSnapshot& snapshot);
  void repointConversationReferences(const QString& oldId, const QString& newId);
  void contextChanged();
  // Merges duplicate friend rows of the friends given, or of every friend when null.
  void reconcileFriendRows(const QList<const Friend*>* only);
  // The merge after a snapshot: only the friends whose rows changed, or all when the context changed.
  void reconcileChangedFriendRows();
  bool cachedRowIsCurrent(const QString& remoteId, const DmConversationSummary& summary,
                          const QList<DmMessage>& messages) const;
  void rememberRow(const QString& remoteId, const DmConversationSummary& summary, const QList<DmMessage>& messages,
                   const std::shared_ptr<Conversation>& row);
  std::shared_ptr<Conversation> findRow(const std::function<bool(const Conversation&)>& test) const;
  void removeRowsIf(const std::function<bool(const Conversation&)>& test);
  Conversation::MessageSource mappedMessages(const QString& remoteId, const QList<DmMessage>& messages,
                                             ConversationMessageSource::MapperPointer mapper);
  void forgetMappedMessages(const QString& remoteId);

  Ports m_ports;
  HomeContacts m_contacts;
  // Shared with the deferred message lists of the rows, which map with the contacts of their projection.
  std::shared_ptr<const ChatMessageMapper> m_mapper;
  Rows m_rows;
  QList<HomeGroup> m_groups;
  QHash<QString, qsizetype> m_groupIndexById;
  QString m_selectedId;
  QString m_visibleConversationId;
  QSet<QString> m_removedContactConversationIds;
  QSet<QString> m_dismissedConversationIds;
  QSet<QString> m_removedAgentIds;
  // Client message ids of the messages held by holdLocalMessage.
  QSet<QString> m_heldLocalMessageIds;
  QHash<QString, AgentTaskRuntimeState> m_agentTaskRuntimeStates;
  QSet<QString> m_snapshotConversationIds;
  // Conversations opened through admitOpenedConversation that no snapshot has listed yet.
  QSet<QString> m_openedConversationIdsNotListed;
  // The summary ids of the snapshot being applied.
  QSet<QString> m_snapshotConversationIdsPending;
  // Projection inputs of each row, by remote conversation id.
  QHash<QString, std::shared_ptr<RowCache>> m_rowCache;
  quint64 m_contextRevision = 1;
  // Moves with m_contextRevision, except for what rows read but their messages' mapping does not.
  quint64 m_mappingRevision = 1;
  // What changed since the last merge of duplicate friend rows: the ids of rows projected or edited, or
  // everything (new contacts or context, removed rows).
  QSet<QString> m_changedFriendRowIds;
  bool m_reconcileAllFriendRows = true;
  // Lookups of the rows while a snapshot is applied; null otherwise.
  ApplyIndex* m_applyIndex = nullptr;
};

}  // namespace tovan
