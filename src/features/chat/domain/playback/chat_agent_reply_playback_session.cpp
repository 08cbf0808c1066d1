/*
 * Decides how each agent row of a conversation takes part in the playback. Messages are first
 * reduced to row facts; bind then compares these with what earlier binds remembered per task and
 * returns a mode per row together with the controller. The session applies no text itself: it only
 * evicts records and looks them up, so a record seen in a later bind shows that a mode was acted
 * upon. The steps of bind build on each other and must keep their order.
 */
#include "features/chat/domain/playback/chat_agent_reply_playback_session.h"

#include "core/errors/argument_error.h"
#include "core/errors/state_error.h"

namespace tovan {

namespace {

std::optional<QString> factText(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  const QString trimmed = value->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<ChatAgentReplyPlaybackRowFact> ChatAgentReplyPlaybackRowFact::fromMessage(const Inputs& in) {
  if (!in.isAgent) return std::nullopt;
  if (in.clientMessageId && in.clientMessageId->trimmed().startsWith(QStringLiteral("agent-event:"))) {
    return std::nullopt;
  }
  const std::optional<QString> taskId = factText(in.taskId);
  if (!taskId) return std::nullopt;
  const QString status = in.taskStatus.value_or(QString()).trimmed().toLower();
  const std::optional<QString> serverId = factText(in.serverMessageId);
  const std::optional<QString> resultId = factText(in.resultMessageId);
  ChatAgentReplyPlaybackRowKind kind;
  // The order matters. A sent message with a server id is durable whatever its task status says,
  // and a failed or cancelled task ends the playback even while the row is still sending. A
  // completed task with a result id is not terminal here: its row stays transient while sending,
  // and otherwise gives no fact.
  if (in.isSent && serverId) {
    kind = ChatAgentReplyPlaybackRowKind::durableFinal;
  } else if (status == QLatin1String("failed") || status == QLatin1String("cancelled") ||
             (status == QLatin1String("completed") && !resultId)) {
    kind = ChatAgentReplyPlaybackRowKind::nonFinalTerminal;
  } else if (in.isSending) {
    kind = ChatAgentReplyPlaybackRowKind::transient;
  } else {
    return std::nullopt;
  }
  return ChatAgentReplyPlaybackRowFact{in.rowKey, *taskId, resultId, serverId, factText(in.activityRevision), kind};
}

ChatAgentReplyPlaybackSession::~ChatAgentReplyPlaybackSession() { dispose(); }

ChatAgentReplyPlaybackBinding ChatAgentReplyPlaybackSession::bind(
    int generation, const QString& conversationIdIn, bool disableAnimations,
    const QList<ChatAgentReplyPlaybackRowFact>& rowFacts) {
  if (m_disposed) throw StateError(QStringLiteral("ChatAgentReplyPlaybackSession is disposed."));
  const QString conversationId = conversationIdIn.trimmed();
  if (conversationId.isEmpty()) {
    throw ArgumentError(QStringLiteral("conversationId"), QStringLiteral("must not be empty"));
  }
  const bool rebuilt = !m_controller || m_conversationId != conversationId ||
                       m_disableAnimations != disableAnimations || m_generation != generation;
  // What is remembered per task belongs to one controller's records, so it is cleared together
  // with the controller. The old controller is destroyed here, which ends the validity of the
  // pointer in earlier bindings.
  if (rebuilt) {
    if (m_controller) m_controller->dispose();
    m_controller = std::make_unique<ChatAgentReplyPlaybackController>(disableAnimations, m_clock);
    m_conversationId = conversationId;
    m_disableAnimations = disableAnimations;
    m_generation = generation;
    m_resultMessageIdsByTask.clear();
    m_pendingHydrationTaskIds.clear();
    m_activityRevisionsByTask.clear();
  }
  ChatAgentReplyPlaybackController& controller = *m_controller;
  auto keyOf = [&](const QString& taskId) { return ChatAgentReplyPlaybackKey{conversationId, taskId}; };
  QHash<QString, ChatAgentReplyPlaybackRowMode> modes;

  // Terminal tasks go first, so that the steps below no longer find a record for them.
  for (const ChatAgentReplyPlaybackRowFact& fact : rowFacts) {
    if (fact.kind != ChatAgentReplyPlaybackRowKind::nonFinalTerminal) continue;
    controller.evict(keyOf(fact.taskId));
    m_resultMessageIdsByTask.remove(fact.taskId);
    m_pendingHydrationTaskIds.remove(fact.taskId);
  }

  QSet<QString> current;
  for (const ChatAgentReplyPlaybackRowFact& fact : rowFacts) {
    if (fact.kind != ChatAgentReplyPlaybackRowKind::transient) continue;
    const QString& task = fact.taskId;
    current.insert(task);
    // A fact without a result id does not erase one announced earlier. An unknown id is still
    // stored as an empty entry, because the final step needs the task to be present.
    if (fact.resultMessageId || !m_resultMessageIdsByTask.contains(task)) {
      m_resultMessageIdsByTask.insert(task, fact.resultMessageId);
    }
    const bool hadRevision = m_activityRevisionsByTask.contains(task);
    const std::optional<QString> previousRevision = m_activityRevisionsByTask.value(task);
    // After a rebuild there are no records, so the current texts are hydrated as a starting state
    // rather than revealed as new. The task stays pending over later binds until its record
    // exists.
    if (rebuilt) m_pendingHydrationTaskIds.insert(task);
    bool needsHydration = false;
    if (m_pendingHydrationTaskIds.contains(task)) {
      // A lookup that counts as use of the record.
      needsHydration = !controller.snapshotFor(keyOf(task)).has_value();
      if (!needsHydration) m_pendingHydrationTaskIds.remove(task);
    }
    // Live means the revision changed between two binds: going from "3" to "4" is live, "4" again
    // is retained. A task first seen after the rebuild is live too if it has a revision.
    const bool live = !rebuilt && !needsHydration && fact.activityRevision &&
                      (!hadRevision || previousRevision != fact.activityRevision);
    // A live row without a record yet is also marked pending: if no record has appeared by the
    // next bind, the row falls back to hydration.
    if (live && !controller.hasSnapshotFor(keyOf(task))) m_pendingHydrationTaskIds.insert(task);
    m_activityRevisionsByTask.insert(task, fact.activityRevision);
    modes.insert(fact.rowKey, needsHydration ? ChatAgentReplyPlaybackRowMode::hydrateTransient
                              : live         ? ChatAgentReplyPlaybackRowMode::liveTransient
                                             : ChatAgentReplyPlaybackRowMode::retainedTransient);
  }

  // Forgets tasks that no longer have a transient row. Erasing invalidates the iterator, so the
  // loop goes on from the one erase returns.
  for (auto it = m_pendingHydrationTaskIds.begin(); it != m_pendingHydrationTaskIds.end();) {
    it = current.contains(*it) ? std::next(it) : m_pendingHydrationTaskIds.erase(it);
  }
  for (auto it = m_activityRevisionsByTask.begin(); it != m_activityRevisionsByTask.end();) {
    it = current.contains(it.key()) ? std::next(it) : m_activityRevisionsByTask.erase(it);
  }
  for (auto it = m_resultMessageIdsByTask.begin(); it != m_resultMessageIdsByTask.end();) {
    // Kept longer than the other two: the transient row may vanish before its durable message
    // arrives, and the id is needed to match them as long as the record lives.
    const bool keep = current.contains(it.key()) || controller.hasSnapshotFor(keyOf(it.key()));
    it = keep ? std::next(it) : m_resultMessageIdsByTask.erase(it);
  }

  for (const ChatAgentReplyPlaybackRowFact& fact : rowFacts) {
    if (fact.kind != ChatAgentReplyPlaybackRowKind::durableFinal || !fact.serverMessageId) continue;
    const QString& task = fact.taskId;
    const ChatAgentReplyPlaybackKey key = keyOf(task);
    if (!controller.hasSnapshotFor(key) || !m_resultMessageIdsByTask.contains(task)) continue;
    const std::optional<QString> announced = m_resultMessageIdsByTask.value(task);
    // An announced id must equal the server id; a task whose id was not announced accepts the
    // durable message of the same task.
    if (announced && *announced != *fact.serverMessageId) continue;
    if (controller.liveSeen(key).value_or(false)) {
      modes.insert(fact.rowKey, ChatAgentReplyPlaybackRowMode::matchingFinal);
    } else {
      // Text that was only hydrated has no running reveal to finish, so the record is dropped and
      // the row gets no mode.
      controller.evict(key);
      m_resultMessageIdsByTask.remove(task);
      m_pendingHydrationTaskIds.remove(task);
    }
  }
  return {m_controller.get(), modes};
}

void ChatAgentReplyPlaybackSession::dispose() {
  if (m_disposed) return;
  // Final: a later bind throws StateError, while a second dispose, such as the destructor's,
  // returns above.
  m_disposed = true;
  if (m_controller) m_controller->dispose();
  m_controller.reset();
  m_conversationId.reset();
  m_disableAnimations.reset();
  m_generation.reset();
  m_resultMessageIdsByTask.clear();
  m_pendingHydrationTaskIds.clear();
  m_activityRevisionsByTask.clear();
}

}  // namespace tovan
