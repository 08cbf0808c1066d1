#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/events/message_created_event_data.h"
#include "features/chat/model/friend_dm_snapshot.h"

// How the store applies one "message.created" fact (its handler, step by step):
//  1. isDroppedAgentOrganizingMessage(event): drop the event, its sequence included.
//  2. Observe event.conversationSeq for event.conversationId on the sequence tracker; a gap requests sync
//     recovery.
//  3. outcome = applyMessageCreatedFact(snapshot, event, currentUserId, now). When outcome.ignored, stop
//     (a cancelled task's fact; nothing changed).
//  4. When outcome.upserted: publish outcome.snapshot as the current snapshot and pass the loaded message ids of
//     outcome.conversationMessages to the history pagination coordinator.
//  5. When outcome.acknowledgement: cancel the ack watchdog and confirmDurableSent on the delivery reconciler,
//     both for (event.clientMessageId, event.conversationId).
//  6. With outcome.terminalTaskId: mark the task terminal in the terminal barrier and the task progression and
//     record a task mutation.
//  7. summaryShowsPlaceholder = outcome.acknowledgesLocalPlaceholder && the conversation's summary currently
//     shows *outcome.existing; then the message-created summary update (event, outcome.equivalent,
//     outcome.sameServerId, outcome.message, summaryShowsPlaceholder).
//  8. Changed = outcome.upserted || the summary update changed the snapshot. Unchanged (an identical repeated
//     fact) means nothing is emitted or saved.
namespace tovan {

// An agent's transient organising notice: sender type "agent", content type "text", status "sending" (each
// trimmed, case-insensitive) and the trimmed content exactly "正在整理中".
bool isDroppedAgentOrganizingMessage(const MessageCreatedEventData& event);

// What one fact does to the snapshot's messages.
struct ChatMessageCreatedOutcome {
  // The fact belongs to a cancelled agent task and is ignored; nothing below is meaningful.
  bool ignored = false;
  // A "user" fact that acknowledges the current user's outgoing message (its sender id, or in a dm or agent
  // conversation without a sender id the current user's placeholder with the same client id).
  bool acknowledgement = false;
  // The local counterpart the fact was matched to, before the merge.
  std::optional<DmMessage> existing;
  // The agent task placeholder the fact completes.
  std::optional<DmMessage> agentPlaceholder;
  // An acknowledgement of a message that had no server id yet: the summary may show the local placeholder.
  bool acknowledgesLocalPlaceholder = false;
  // The merged message ("sent").
  DmMessage message;
  // The fact's server id is the existing message's.
  bool sameServerId = false;
  // Same server id and the same facts: the message was not written again.
  bool equivalent = false;
  bool upserted = false;
  // The snapshot after the upsert (updated_at = now); the input snapshot when nothing was written.
  FriendDmSnapshot snapshot;
  // The conversation's messages after the upsert, in display order (the current ones when nothing was written).
  QList<DmMessage> conversationMessages;
  // The agent task the fact finishes.
  std::optional<QString> terminalTaskId;
};

// Matches the fact to its local counterpart (the agent task placeholder, the current user's outgoing message by
// client id, or the same server id), merges the two and upserts the result unless it is an identical repeat.
// Does not observe sequences, touch summaries, watchdogs, the reconciler or agent task state: the caller does.
ChatMessageCreatedOutcome applyMessageCreatedFact(const FriendDmSnapshot& snapshot,
                                                  const MessageCreatedEventData& event, const QString& currentUserId,
                                                  const Instant& now);

// Every conversation's conversation_seq values in list order, for the sequence tracker's batch observation of
// a restored snapshot.
QMap<QString, QList<std::optional<qint64>>> chatSnapshotMessageSequences(const FriendDmSnapshot& snapshot);

}  // namespace tovan
