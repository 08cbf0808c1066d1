/*
 * Keeps the conversation list of the snapshot up to date from server items and live messages. A
 * server item is blended with the summary already held, since it may be older or leave out fields.
 * The methods that store a change copy the list, edit one summary, restore the order and mark the
 * conversation as changed locally for the first-page merge to consider. The coroutines at the end
 * reload one conversation's details or newest messages, and use generation tokens to drop outdated
 * answers.
 */
#include <algorithm>

#include "core/async/detached.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"

namespace tovan {

namespace fields = chat_message_fields;

namespace {

// Server items are compared with these exactly, while types found in messages are normalized
// first. The last one also serves as a sender type.
constexpr QLatin1StringView kDm("dm");
constexpr QLatin1StringView kGroup("group");
constexpr QLatin1StringView kAgent("agent");

bool conversationShownBefore(const DmConversationSummary& a, const DmConversationSummary& b) {
  return comparePinnedConversations(a, b) < 0;
}

// The sort is stable so that conversations that compare equal do not swap places from one change
// to the next.
void sortConversations(QList<DmConversationSummary>& conversations) {
  std::stable_sort(conversations.begin(), conversations.end(), conversationShownBefore);
}

// The list after the summary at `index` changed: when the others are in order (as they are after every change
// here), only that one moves, to where a stable sort would put it; otherwise the whole list is sorted.
void placeChangedConversation(QList<DmConversationSummary>& conversations, qsizetype index) {
  // A copy, because removeAt destroys the element. The const view below keeps the searches from
  // detaching the list.
  const DmConversationSummary changed = conversations.at(index);
  conversations.removeAt(index);
  const auto& others = std::as_const(conversations);
  if (!std::is_sorted(others.begin(), others.end(), conversationShownBefore)) {
    // Put back at its old place first, so the stable sort sees the original order among equal
    // ones.
    conversations.insert(index, changed);
    sortConversations(conversations);
    return;
  }
  // Among equal ones it keeps its place relative to them.
  const auto lower = std::lower_bound(others.begin(), others.end(), changed, conversationShownBefore);
  const auto upper = std::upper_bound(lower, others.end(), changed, conversationShownBefore);
  // With `lower` at 1 and `upper` at 3, an old index of 0 becomes 1, 2 stays 2 and 5 becomes 3.
  const qsizetype at = std::clamp(index, qsizetype(lower - others.begin()), qsizetype(upper - others.begin()));
  conversations.insert(at, changed);
}

bool isBlankReason(const std::optional<QString>& reason) { return fields::isBlank(reason); }

// metadata.agent.origin, trimmed and lower-cased; "" when absent.
QString agentOrigin(const std::optional<JsonObject>& metadata) {
  const std::optional<JsonObject> agent = fields::mapValue(metadata, QLatin1StringView("agent"));
  return fields::normalized(chat_agent_json::text(fields::valueOf(agent, QLatin1StringView("origin"))));
}

}  // namespace

// ---- Server items ----

bool LiveChatRepository::Private::shouldKeepLocalConversationPreview(
    const std::optional<DmConversationSummary>& existing, const ChatConversationListItem& item) {
  // Strictly later wins: a local time of 10:05 beats an item of 10:04, but at equal times the
  // server's preview is taken.
  return existing && existing->updatedAt().isAfter(item.updatedAt);
}

// An empty member list in a group item is read as left out, not as a group without members, so the
// known members survive.
bool LiveChatRepository::Private::shouldKeepExistingGroupMembers(const std::optional<DmConversationSummary>& existing,
                                                                 const ChatConversationListItem& item) {
  return existing && !existing->members().isEmpty() && item.members.isEmpty() && item.type == kGroup;
}

// Holds on to the known reason while the server still reports the group unavailable without giving
// one. An item that is available again, or brings its own reason, takes over.
bool LiveChatRepository::Private::shouldKeepExistingUnavailableGroupState(
    const std::optional<DmConversationSummary>& existing, const ChatConversationListItem& item) {
  return existing && !isBlankReason(existing->unavailableReason()) && item.type == kGroup && !item.isAvailable &&
         isBlankReason(item.unavailableReason);
}

bool LiveChatRepository::Private::isSupportedConversationType(const ChatConversationListItem& item) {
  return item.type == kDm || item.type == kGroup || item.type == kAgent;
}

// More lenient than the exact check above: " Group " gives "group". An unknown word gives no type
// rather than a default.
std::optional<QString> LiveChatRepository::Private::normalizedConversationType(const std::optional<QString>& type) {
  if (!type) return std::nullopt;
  const QString normalized = fields::normalized(*type);
  if (normalized == kDm || normalized == kAgent || normalized == kGroup) return normalized;
  return std::nullopt;
}

// Computes the merged summary without storing it. The three keep flags are settled first against
// the existing summary, and each governs its own group of fields; the remaining fields come from
// the item or fall back one by one.
DmConversationSummary LiveChatRepository::Private::summaryFromConversationListItem(
    const ChatConversationListItem& item, std::optional<bool> pinnedOverride) const {
  const std::optional<DmConversationSummary> existing = summaryFor(item.id);
  const bool keepPreview = shouldKeepLocalConversationPreview(existing, item);
  const bool keepMembers = shouldKeepExistingGroupMembers(existing, item);
  const bool keepUnavailable = shouldKeepExistingUnavailableGroupState(existing, item);

  DmConversationSummary::Fields f;
  f.conversationId = item.id;
  f.type = item.type;
  f.isAvailable = item.isAvailable;
  f.title = item.title;
  f.source = item.source;
  f.avatarUrl = item.avatarUrl;
  // Other types leave the friend id unset. An item without a peer id does not erase the one
  // already known.
  if (item.type == kDm)
    f.friendUserId = item.peerUserId ? item.peerUserId : (existing ? existing->friendUserId() : std::nullopt);
  // Both flags imply an existing summary, so it can be read here without a test. Ownership travels
  // with the member list it belongs to.
  if (keepUnavailable || keepMembers) {
    f.isOwner = existing->isOwner();
    f.members = existing->members();
  } else {
    f.isOwner = item.isOwner;
    f.members = item.members;
  }
  f.unavailableReason = keepUnavailable ? existing->unavailableReason() : item.unavailableReason;
  if (!item.groupAvatarUrls.isEmpty()) {
    f.groupAvatarUrls = item.groupAvatarUrls;
  } else if (existing) {
    f.groupAvatarUrls = existing->groupAvatarUrls();
  }
  // Preview, sender, time and unread count are taken from one side together, so a row does not
  // pair one message's text with the time of another.
  if (keepPreview) {
    f.lastMessagePreview = existing->lastMessagePreview();
    f.lastMessageSenderName = existing->lastMessageSenderName();
    f.updatedAt = existing->updatedAt();
    f.unreadCount = existing->unreadCount();
  } else {
    f.lastMessagePreview = item.lastMessagePreview;
    f.lastMessageSenderName = item.lastMessageSenderName;
    f.updatedAt = item.updatedAt;
    f.unreadCount = accountView->effectiveUnreadCount(item.id, item.type, item.unreadCount);
  }
  // The override counts only when the item itself says nothing about pinning. The earliest source
  // with a pin time is used, so pinning a conversation again keeps its old time; unpinning leaves
  // the time empty.
  if (pinnedOverride && !item.hasPinnedState) {
    f.isPinned = *pinnedOverride;
    if (*pinnedOverride) {
      if (existing && existing->pinnedAt()) {
        f.pinnedAt = existing->pinnedAt();
      } else if (item.pinnedAt) {
        f.pinnedAt = item.pinnedAt;
      } else {
        f.pinnedAt = now();
      }
    }
  } else if (item.hasPinnedState) {
    f.isPinned = item.isPinned;
    f.pinnedAt = item.pinnedAt;
  } else {
    // With neither an override nor a server state, the pin already known stays.
    f.isPinned = existing ? existing->isPinned() : item.isPinned;
    f.pinnedAt = existing && existing->pinnedAt() ? existing->pinnedAt() : item.pinnedAt;
  }
  // A count of 0 clears the mention, while a missing count leaves the flag as it was.
  if (item.hasUnreadMentionCount) {
    f.isMentionedMe = item.unreadMentionCount > 0;
  } else {
    f.isMentionedMe = existing && existing->isMentionedMe();
  }
  return DmConversationSummary(std::move(f));
}

// Stores the merged summary and returns it. The whole list is sorted, because the row may be new
// or its pin may have changed.
DmConversationSummary LiveChatRepository::Private::upsertConversationSummary(const ChatConversationListItem& item,
                                                                             std::optional<bool> pinnedOverride) {
  const DmConversationSummary summary = summaryFromConversationListItem(item, pinnedOverride);
  QList<DmConversationSummary> conversations = snapshot.conversations();
  const auto found = std::find_if(conversations.begin(), conversations.end(),
                                  [&](const DmConversationSummary& s) { return s.conversationId() == item.id; });
  if (found != conversations.end()) {
    *found = summary;
  } else {
    conversations.append(summary);
  }
  sortConversations(conversations);
  setConversations(std::move(conversations));
  // Tells a first-page load already under way that this conversation changed after its request
  // left.
  conversationList.conversationListReconciler.markLocalMutation(item.id);
  return summary;
}

// ---- Messages ----

void LiveChatRepository::Private::touchConversationForMessage(const QString& conversationId, const QString& preview,
                                                              const Instant& time,
                                                              const std::optional<QString>& conversationType,
                                                              const QString& senderName, bool isMentionedMe) {
  const QString sender = senderName.trimmed();
  // With no conversation in the foreground the optional is empty and equals no id, so this is
  // false.
  const bool isForeground = foregroundConversationId == conversationId;
  QList<DmConversationSummary> conversations = snapshot.conversations();
  const qsizetype index =
      std::find_if(std::as_const(conversations).begin(), std::as_const(conversations).end(),
                   [&](const DmConversationSummary& s) { return s.conversationId() == conversationId; }) -
      std::as_const(conversations).begin();
  if (index == conversations.size()) {
    const std::optional<QString> type = normalizedConversationType(conversationType);
    // Without a recognizable type no row is made, and the snapshot stays untouched.
    if (!type) return;
    DmConversationSummary::Fields f;
    f.conversationId = conversationId;
    f.type = *type;
    f.isOwner = false;
    f.isAvailable = true;
    // A message carries no conversation title, so the sender's name stands in until a server item
    // replaces it.
    f.title = sender;
    f.lastMessagePreview = preview;
    f.lastMessageSenderName = sender;
    f.updatedAt = time;
    // Starts at 0 even for a hidden agent message; ensureMessageCreatedSummary marks that one
    // unread afterwards.
    f.unreadCount = 0;
    f.isPinned = false;
    f.isMentionedMe = isForeground ? false : isMentionedMe;
    conversations.append(DmConversationSummary(std::move(f)));
    sortConversations(conversations);
  } else {
    const DmConversationSummary& found = conversations.at(index);
    DmConversationSummary::Changes changes;
    changes.lastMessagePreview = preview;
    changes.lastMessageSenderName = sender;
    changes.updatedAt = time;
    changes.unreadCount = accountView->effectiveUnreadCount(conversationId, found.type(), found.unreadCount());
    // A mention sticks: later messages without one do not clear it, but a message in the
    // foreground conversation does.
    changes.isMentionedMe = isForeground ? false : (found.isMentionedMe() || isMentionedMe);
    // Finished before the list is written to: the non-const access below may detach the list,
    // leaving `found` pointing into the old storage.
    DmConversationSummary updated = found.copyWith(changes);
    conversations[index] = std::move(updated);
    placeChangedConversation(conversations, index);
  }
  setConversations(std::move(conversations));
  conversationList.conversationListReconciler.markLocalMutation(conversationId);
}

// Takes the strongest hint first: the agent's origin, then the declared type, then the sender
// type. An agent's message with the origin "group_mention" is therefore filed as a group although
// its sender is an agent. No hint gives no type, and then no row is created for an unlisted
// conversation.
std::optional<QString> LiveChatRepository::Private::reliableConversationTypeForMessage(const DmMessage& message) {
  const QString origin = agentOrigin(message.metadata());
  if (origin == QLatin1StringView("group_mention")) return QString(kGroup);
  if (origin == QLatin1StringView("agent_private") || origin == QLatin1StringView("retry")) return QString(kAgent);
  const JsonValue& declared = fields::valueOf(message.metadata(), QLatin1StringView("conversation_type"));
  if (declared.isString()) {
    if (std::optional<QString> type = normalizedConversationType(declared.toString())) return type;
  }
  if (fields::hasSenderType(message, kAgent)) return QString(kAgent);
  return std::nullopt;
}

// The names in the metadata come before the message's own, and blank ones are passed over: a blank
// nickname with a filled remark gives the remark. The result is empty when no name is found.
QString LiveChatRepository::Private::senderNameForConversationSummary(const DmMessage& message) {
  const bool isAgent = fields::hasSenderType(message, kAgent);
  const std::optional<JsonObject> sender =
      fields::mapValue(message.metadata(), isAgent ? QLatin1StringView("agent") : QLatin1StringView("user"));
  for (const QLatin1StringView key :
       {QLatin1StringView("nickname"), QLatin1StringView("remark"), QLatin1StringView("display_name")}) {
    if (std::optional<QString> name = fields::nonBlankTrimmedString(fields::valueOf(sender, key))) return *name;
  }
  if (std::optional<QString> name = fields::nonBlankTrimmed(message.remark())) return *name;
  if (std::optional<QString> name = fields::nonBlankTrimmed(message.displayName())) return *name;
  return QString();
}

// The time alone is not enough, since two messages can share it; preview and sender must match as
// well.
bool LiveChatRepository::Private::isCurrentConversationSummaryForMessage(const DmMessage& message) const {
  const std::optional<DmConversationSummary> summary = summaryFor(message.conversationId());
  return summary && summary->updatedAt().isAtSameMomentAs(message.createdAt()) &&
         summary->lastMessagePreview() == chatMessagePreview(message) &&
         summary->lastMessageSenderName() == senderNameForConversationSummary(message);
}

// Returns an edited copy and leaves storing it to the caller. The rows keep their positions here,
// although the time has changed.
QList<DmConversationSummary> LiveChatRepository::Private::clearConversationPreviewLocally(
    const Instant& time, const QString& conversationId) const {
  QList<DmConversationSummary> conversations = snapshot.conversations();
  for (DmConversationSummary& summary : conversations) {
    if (summary.conversationId() != conversationId) continue;
    DmConversationSummary::Changes changes;
    changes.lastMessagePreview = QString();
    // The new time also protects the blank preview: a server item older than it will not bring the
    // old text back.
    changes.updatedAt = time;
    changes.unreadCount = 0;
    summary = summary.copyWith(changes);
  }
  return conversations;
}

// Brings the conversation's row in line with a created message and reports whether the snapshot
// changed. It first turns away messages that would move the row back in time or merely repeat what
// it shows.
bool LiveChatRepository::Private::ensureMessageCreatedSummary(const MessageCreatedEventData& event, bool equivalent,
                                                              bool sameServerId, const DmMessage& storedMessage,
                                                              bool summaryShowsPlaceholder) {
  // Shares its data with the snapshot until something replaces it, which is how the return value
  // detects a change.
  const FriendDmSnapshot before = snapshot;
  const std::optional<DmConversationSummary> existing = summaryFor(event.conversationId);
  if (existing) {
    // An older message may still take the row when the row shows a placeholder, whose time can be
    // later than that of the message.
    if (event.createdAt.isBefore(existing->updatedAt()) && !summaryShowsPlaceholder) return false;
    if (event.createdAt.isAtSameMomentAs(existing->updatedAt()) && equivalent) return false;
  }
  const bool isNewer = !existing || event.createdAt.isAfter(existing->updatedAt());
  touchConversationForMessage(
      event.conversationId, storedMessage.content(), event.createdAt, reliableConversationTypeForMessage(storedMessage),
      senderNameForConversationSummary(storedMessage), messageMentionsCurrentUser(event.metadata));
  // A message with the same server id that is not newer is not marked unread a second time.
  if ((isNewer || !sameServerId) && isHiddenAgentPrivateMessage(event)) {
    accountView->markAgentConversationUnreadLocally(event.conversationId);
  }
  return !snapshot.sharesDataWith(before);
}

// Takes over only the time and keeps the old preview, and ignores a conversation that is not in
// the list. With the later time, an older server item no longer overwrites the local preview.
void LiveChatRepository::Private::handleConversationUpdated(const ChatRealtimeConversationUpdatedEvent& event) {
  QList<DmConversationSummary> conversations = snapshot.conversations();
  const auto found = std::find_if(conversations.begin(), conversations.end(), [&](const DmConversationSummary& s) {
    return s.conversationId() == event.conversationId;
  });
  if (found == conversations.end()) return;
  DmConversationSummary::Changes changes;
  changes.updatedAt = event.lastMessageAt;
  *found = found->copyWith(changes);
  sortConversations(conversations);
  setConversations(std::move(conversations));
  conversationList.conversationListReconciler.markLocalMutation(event.conversationId);
}

bool LiveChatRepository::Private::messageMentionsCurrentUser(const std::optional<JsonObject>& metadata) const {
  const JsonValue& mentions = fields::valueOf(metadata, QLatin1StringView("mentions"));
  const QString userId = currentUserId.trimmed();
  // A blank user id ends the search here, so it cannot match an entry whose target id is empty.
  if (!mentions.isArray() || userId.isEmpty()) return false;
  for (const JsonValue& entry : mentions.toArray()) {
    // Malformed entries and mentions of other kinds are skipped, so one of them does not hide a
    // valid mention further on.
    if (!entry.isObject()) continue;
    const JsonObject& target = entry.toObject();
    if (fields::normalized(chat_agent_json::text(target.value(QLatin1StringView("target_type")))) !=
        QLatin1StringView("user")) {
      continue;
    }
    if (chat_agent_json::text(target.value(QLatin1StringView("target_id"))) == userId) return true;
  }
  return false;
}

// True for an agent's message in a private agent conversation that is not in the foreground. The
// metadata is consulted as well as the row, so the first message of an unlisted conversation
// counts too.
bool LiveChatRepository::Private::isHiddenAgentPrivateMessage(const MessageCreatedEventData& event) const {
  if (foregroundConversationId == event.conversationId) return false;
  if (!fields::equalsNormalized(event.senderType, kAgent)) return false;
  const std::optional<DmConversationSummary> summary = summaryFor(event.conversationId);
  return (summary && summary->type() == kAgent) || agentOrigin(event.metadata) == QLatin1StringView("agent_private");
}

// ---- Refresh ----

QCoro::Task<void> LiveChatRepository::Private::refreshConversationDetailSilently(
    QString conversationId, ChatReconciliationGenerationToken token) {
  const QString id = conversationId.trimmed();
  // One detail request runs per conversation at a time. A second call returns at once and does not
  // wait for the first. The trimmed id is the key, so " c1 " and "c1" count as the same.
  if (id.isEmpty() || conversationList.detailRefreshesInFlight.contains(id)) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  conversationList.detailRefreshesInFlight.insert(id);
  try {
    co_await fetchConversationDetailForGeneration(id, token);
  } catch (...) {
  }
  // Reached after success and failure alike, since failures are swallowed above; an id left in the
  // set would block further detail refreshes. The guard is needed because the set belongs to the
  // repository.
  if (guard) conversationList.detailRefreshesInFlight.remove(id);
}

QCoro::Task<void> LiveChatRepository::Private::refreshConversationPageOne(
    QString conversationId, std::optional<ChatConversationOpenTarget> openTarget, qint64 initialUnreadCount,
    std::function<bool()> isActive) {
  const AwaitGuard<LiveChatRepository> guard(q);
  // Captures by reference hold across the waits because the guard and parameters live in the
  // coroutine's frame. `active` asks whether the result is still wanted, `current` whether a newer
  // refresh of this conversation has started; an empty isActive sets no limit.
  const auto active = [&]() { return guard && (!isActive || isActive()); };
  if (!active()) co_return;
  const ChatReconciliationGenerationToken token = history->generations().beginLatest(conversationId);
  const auto current = [&]() { return guard && history->generations().isCurrent(token); };

  if (openTarget && !openTarget->targetId.trimmed().isEmpty()) {
    OpenPrivateConversationRequest request;
    request.targetType = openTarget->targetType;
    request.targetId = openTarget->targetId.trimmed();
    try {
      // Holds the client for the length of the request, even if the repository lets go of it.
      std::shared_ptr<ChatApi> client = api;
      const ChatConversationEnvelope envelope = co_await client->openPrivateConversation(request);
      if (!active()) co_return;
      if (envelope.data) {
        if (!current()) co_return;
        upsertConversationSummary(*envelope.data);
        if (!active()) co_return;
        co_await persistAndEmit();
        if (!active()) co_return;
      }
    } catch (...) {
    }
  }
  if (!active() || !current()) co_return;

  if (!isActive) {
    co_await ensureGroupMembersLoaded(conversationId, token);
    if (!active() || !current()) co_return;
  }

  const QList<DmMessage> captured = outgoing->capturePending(conversationId);
  const ChatAgentTaskMutationGenerationToken taskToken = agentTasks->captureConversation(conversationId);
  const ChatHistoryMessagesPage page = co_await history->loadLatestWindow(conversationId);
  if (!active() || !current()) co_return;
  const Instant loadedAt = now();

  // Pending messages are confirmed before the merge and reconciled after the new list is in place,
  // both times against the list captured before the load.
  outgoing->confirmDurableFromHistory(conversationId, page.items, captured);
  history->restartPaging(conversationId);
  const ChatHistoryDataResult merged = history->mergeLatestPage(conversationId, page);
  replaceConversationMessages(conversationId, merged.messages);
  outgoing->reconcilePendingFromHistory(conversationId, page.items, captured);
  // The token from before the request and the time of the answer go along, so task changes made
  // during the load can be told from older ones.
  agentTasks->restoreTaskDisplays(conversationId, page.agentTaskDisplays, loadedAt, taskToken);

  // The merged messages stay in the snapshot even if the result is no longer wanted; just the
  // emit, the save and the receipt are skipped.
  if (!active()) co_return;
  co_await persistAndEmit();
  if (active() && initialUnreadCount > 0) {
    // Detached, so the refresh completes without waiting for the receipt.
    runDetached(accountView->markConversationRead(conversationId), QStringLiteral("chat read receipt"));
  }
}

QCoro::Task<void> LiveChatRepository::Private::refreshConversationPageOneSilently(QString conversationId,
                                                                                  std::function<bool()> isActive) {
  // Here a missing check means not running at all, whereas the method above takes it as no limit.
  if (!isActive || !isActive()) co_return;
  try {
    co_await refreshConversationPageOne(conversationId, std::nullopt, 0, isActive);
  } catch (...) {
  }
}

}  // namespace tovan
