#include "features/chat/data/store/chat_store_conversation_list.h"

#include <algorithm>

#include "core/async/await_guard.h"
#include "core/network/api_exception.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"

namespace tovan {

namespace fields = chat_message_fields;

namespace {

constexpr QLatin1StringView kDm("dm");
constexpr QLatin1StringView kGroup("group");
constexpr QLatin1StringView kAgent("agent");

bool conversationShownBefore(const DmConversationSummary& a, const DmConversationSummary& b) {
  return comparePinnedConversations(a, b) < 0;
}

void sortConversations(QList<DmConversationSummary>& conversations) {
  std::stable_sort(conversations.begin(), conversations.end(), conversationShownBefore);
}

// The list after the summary at `index` changed: when the others are in order (as they are after every change
// here), only that one moves, to where a stable sort would put it; otherwise the whole list is sorted.
void placeChangedConversation(QList<DmConversationSummary>& conversations, qsizetype index) {
  const DmConversationSummary changed = conversations.at(index);
  conversations.removeAt(index);
  const auto& others = std::as_const(conversations);
  if (!std::is_sorted(others.begin(), others.end(), conversationShownBefore)) {
    conversations.insert(index, changed);
    sortConversations(conversations);
    return;
  }
  // Among equal ones it keeps its place relative to them.
  const auto lower = std::lower_bound(others.begin(), others.end(), changed, conversationShownBefore);
  const auto upper = std::upper_bound(lower, others.end(), changed, conversationShownBefore);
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

ChatStoreConversationList::ChatStoreConversationList(std::shared_ptr<ChatApi> api, QString currentUserId, Port port)
    : m_currentUserId(std::move(currentUserId)), m_port(std::move(port)), m_cursorLoader(std::move(api)) {}

ChatStoreConversationList::~ChatStoreConversationList() = default;

std::optional<DmConversationSummary> ChatStoreConversationList::summaryFor(const QString& conversationId) const {
  const FriendDmSnapshot snapshot = m_port.snapshot();
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (summary.conversationId() == conversationId) return summary;
  }
  return std::nullopt;
}

// ---- Paging ----

bool ChatStoreConversationList::canLoadMoreConversations() const {
  return m_pagination.nextCursor.has_value() && !m_pagination.isLoading;
}

bool ChatStoreConversationList::isLoadingMoreConversations() const { return m_pagination.isLoading; }

std::exception_ptr ChatStoreConversationList::loadMoreConversationsError() const { return m_pagination.error; }

QList<DmConversationSummary> ChatStoreConversationList::summariesFromPage(
    const QList<ChatConversationListItem>& items) const {
  QList<DmConversationSummary> summaries;
  summaries.reserve(items.size());
  for (const ChatConversationListItem& item : items) {
    if (isSupportedConversationType(item)) summaries.append(summaryFromConversationListItem(item, std::nullopt));
  }
  return summaries;
}

QCoro::Task<void> ChatStoreConversationList::loadMoreConversations() {
  if (!m_port.isOpen() || m_pagination.isLoading || !m_pagination.nextCursor) co_return;
  const AwaitGuard guard(this);
  const QString cursor = *m_pagination.nextCursor;
  const qint64 load = ++m_nextPageLoad;
  m_pagination.beginLoad();
  m_port.emitSnapshot();
  const ChatReconciliationGenerationToken token = m_port.beginCollection();
  const qint64 capturedCounter = m_reconciler.mutationCounter();

  std::exception_ptr failure;
  bool staleCursor = false;
  try {
    const ChatConversationCursorPage page = co_await m_cursorLoader.loadPage(cursor);
    if (!guard) co_return;
    if (!guard->m_port.isCurrent(token)) {
      guard->endDroppedNextPage(load);
      co_return;
    }
    const QList<DmConversationSummary> summaries = guard->summariesFromPage(page.items);
    guard->m_port.setConversations(
        guard->m_reconciler.appendPage(guard->m_port.snapshot().conversations(), capturedCounter, summaries));
    guard->m_pagination.completeNextPage(cursor, page.nextCursor);
    co_await guard->m_port.persistAndEmit();
    co_return;
  } catch (const ApiException& error) {
    failure = std::current_exception();
    staleCursor = error.code() == QString::number(ChatApi::kStaleCursorCode);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (!guard->m_port.isCurrent(token)) {
    guard->endDroppedNextPage(load);
    co_return;
  }
  if (staleCursor) {
    guard->m_pagination.cancelLoad();
    try {
      co_await guard->m_port.refreshConversations();
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!guard) co_return;
  }
  guard->m_pagination.fail(failure);
  guard->m_port.emitSnapshot();
}

void ChatStoreConversationList::endDroppedNextPage(qint64 load) {
  // A first page or a later next page has taken over the paging state since.
  if (load != m_nextPageLoad) return;
  m_pagination.cancelLoad();
  m_port.emitSnapshot();
}

ChatStoreConversationList::FirstPageRequest ChatStoreConversationList::beginFirstPage() {
  ++m_nextPageLoad;
  m_pagination.cancelLoad();
  const ChatReconciliationGenerationToken token = m_port.beginCollection();
  return FirstPageRequest{.token = token, .listMutationMark = m_reconciler.mutationCounter()};
}

QCoro::Task<ChatConversationCursorPage> ChatStoreConversationList::loadFirstPage(std::function<bool()> isActive) const {
  return m_cursorLoader.loadPage(std::nullopt, std::move(isActive));
}

QList<DmConversationSummary> ChatStoreConversationList::mergeFirstPage(const QList<DmConversationSummary>& current,
                                                                       qint64 listMutationMark,
                                                                       const QList<ChatConversationListItem>& items,
                                                                       const std::optional<QString>& nextCursor) {
  const QList<DmConversationSummary> serverSummaries = summariesFromPage(items);
  QList<DmConversationSummary> merged = m_reconciler.merge(current, listMutationMark, serverSummaries);
  m_pagination.completeFirstPage(nextCursor);
  return merged;
}

// ---- Local changes ----

void ChatStoreConversationList::markLocalMutation(const QString& conversationId) {
  m_reconciler.markLocalMutation(conversationId);
}

void ChatStoreConversationList::forgetLocalMutation(const QString& conversationId) {
  m_reconciler.clearConversation(conversationId);
}

void ChatStoreConversationList::clear() {
  ++m_nextPageLoad;
  m_pagination.reset();
  m_reconciler.clear();
}

void ChatStoreConversationList::clearDetailRefreshes() { m_detailRefreshesInFlight.clear(); }

// ---- Server items ----

bool ChatStoreConversationList::shouldKeepLocalConversationPreview(const std::optional<DmConversationSummary>& existing,
                                                                   const ChatConversationListItem& item) {
  return existing && existing->updatedAt().isAfter(item.updatedAt);
}

bool ChatStoreConversationList::shouldKeepExistingGroupMembers(const std::optional<DmConversationSummary>& existing,
                                                               const ChatConversationListItem& item) {
  return existing && !existing->members().isEmpty() && item.members.isEmpty() && item.type == kGroup;
}

bool ChatStoreConversationList::shouldKeepExistingUnavailableGroupState(
    const std::optional<DmConversationSummary>& existing, const ChatConversationListItem& item) {
  return existing && !isBlankReason(existing->unavailableReason()) && item.type == kGroup && !item.isAvailable &&
         isBlankReason(item.unavailableReason);
}

bool ChatStoreConversationList::isSupportedConversationType(const ChatConversationListItem& item) {
  return item.type == kDm || item.type == kGroup || item.type == kAgent;
}

std::optional<QString> ChatStoreConversationList::normalizedConversationType(const std::optional<QString>& type) {
  if (!type) return std::nullopt;
  const QString normalized = fields::normalized(*type);
  if (normalized == kDm || normalized == kAgent || normalized == kGroup) return normalized;
  return std::nullopt;
}

DmConversationSummary ChatStoreConversationList::summaryFromConversationListItem(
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
  if (item.type == kDm)
    f.friendUserId = item.peerUserId ? item.peerUserId : (existing ? existing->friendUserId() : std::nullopt);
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
  if (keepPreview) {
    f.lastMessagePreview = existing->lastMessagePreview();
    f.lastMessageSenderName = existing->lastMessageSenderName();
    f.updatedAt = existing->updatedAt();
    f.unreadCount = existing->unreadCount();
  } else {
    f.lastMessagePreview = item.lastMessagePreview;
    f.lastMessageSenderName = item.lastMessageSenderName;
    f.updatedAt = item.updatedAt;
    f.unreadCount = m_port.effectiveUnreadCount(item.id, item.type, item.unreadCount);
  }
  if (pinnedOverride && !item.hasPinnedState) {
    f.isPinned = *pinnedOverride;
    if (*pinnedOverride) {
      if (existing && existing->pinnedAt()) {
        f.pinnedAt = existing->pinnedAt();
      } else if (item.pinnedAt) {
        f.pinnedAt = item.pinnedAt;
      } else {
        f.pinnedAt = m_port.now();
      }
    }
  } else if (item.hasPinnedState) {
    f.isPinned = item.isPinned;
    f.pinnedAt = item.pinnedAt;
  } else {
    f.isPinned = existing ? existing->isPinned() : item.isPinned;
    f.pinnedAt = existing && existing->pinnedAt() ? existing->pinnedAt() : item.pinnedAt;
  }
  if (item.hasUnreadMentionCount) {
    f.isMentionedMe = item.unreadMentionCount > 0;
  } else {
    f.isMentionedMe = existing && existing->isMentionedMe();
  }
  return DmConversationSummary(std::move(f));
}

DmConversationSummary ChatStoreConversationList::upsertConversationSummary(const ChatConversationListItem& item,
                                                                           std::optional<bool> pinnedOverride) {
  const DmConversationSummary summary = summaryFromConversationListItem(item, pinnedOverride);
  QList<DmConversationSummary> conversations = m_port.snapshot().conversations();
  const auto found = std::find_if(conversations.begin(), conversations.end(),
                                  [&](const DmConversationSummary& s) { return s.conversationId() == item.id; });
  if (found != conversations.end()) {
    *found = summary;
  } else {
    conversations.append(summary);
  }
  sortConversations(conversations);
  m_port.setConversations(std::move(conversations));
  m_reconciler.markLocalMutation(item.id);
  return summary;
}

// ---- Messages ----

void ChatStoreConversationList::touchConversationForMessage(const QString& conversationId, const QString& preview,
                                                            const Instant& time,
                                                            const std::optional<QString>& conversationType,
                                                            const QString& senderName, bool isMentionedMe) {
  const QString sender = senderName.trimmed();
  const bool isForeground = m_port.isForeground(conversationId);
  QList<DmConversationSummary> conversations = m_port.snapshot().conversations();
  const qsizetype index =
      std::find_if(std::as_const(conversations).begin(), std::as_const(conversations).end(),
                   [&](const DmConversationSummary& s) { return s.conversationId() == conversationId; }) -
      std::as_const(conversations).begin();
  if (index == conversations.size()) {
    const std::optional<QString> type = normalizedConversationType(conversationType);
    if (!type) return;
    DmConversationSummary::Fields f;
    f.conversationId = conversationId;
    f.type = *type;
    f.isOwner = false;
    f.isAvailable = true;
    f.title = sender;
    f.lastMessagePreview = preview;
    f.lastMessageSenderName = sender;
    f.updatedAt = time;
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
    changes.unreadCount = m_port.effectiveUnreadCount(conversationId, found.type(), found.unreadCount());
    changes.isMentionedMe = isForeground ? false : (found.isMentionedMe() || isMentionedMe);
    DmConversationSummary updated = found.copyWith(changes);
    conversations[index] = std::move(updated);
    placeChangedConversation(conversations, index);
  }
  m_port.setConversations(std::move(conversations));
  m_reconciler.markLocalMutation(conversationId);
}

std::optional<QString> ChatStoreConversationList::reliableConversationTypeForMessage(const DmMessage& message) {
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

QString ChatStoreConversationList::senderNameForConversationSummary(const DmMessage& message) {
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

bool ChatStoreConversationList::isCurrentConversationSummaryForMessage(const DmMessage& message) const {
  const std::optional<DmConversationSummary> summary = summaryFor(message.conversationId());
  return summary && summary->updatedAt().isAtSameMomentAs(message.createdAt()) &&
         summary->lastMessagePreview() == chatMessagePreview(message) &&
         summary->lastMessageSenderName() == senderNameForConversationSummary(message);
}

QList<DmConversationSummary> ChatStoreConversationList::clearConversationPreviewLocally(
    const Instant& time, const QString& conversationId) const {
  QList<DmConversationSummary> conversations = m_port.snapshot().conversations();
  for (DmConversationSummary& summary : conversations) {
    if (summary.conversationId() != conversationId) continue;
    DmConversationSummary::Changes changes;
    changes.lastMessagePreview = QString();
    changes.updatedAt = time;
    changes.unreadCount = 0;
    summary = summary.copyWith(changes);
  }
  return conversations;
}

bool ChatStoreConversationList::ensureMessageCreatedSummary(const MessageCreatedEventData& event, bool equivalent,
                                                            bool sameServerId, const DmMessage& storedMessage,
                                                            bool summaryShowsPlaceholder) {
  const FriendDmSnapshot before = m_port.snapshot();
  const std::optional<DmConversationSummary> existing = summaryFor(event.conversationId);
  if (existing) {
    if (event.createdAt.isBefore(existing->updatedAt()) && !summaryShowsPlaceholder) return false;
    if (event.createdAt.isAtSameMomentAs(existing->updatedAt()) && equivalent) return false;
  }
  const bool isNewer = !existing || event.createdAt.isAfter(existing->updatedAt());
  touchConversationForMessage(
      event.conversationId, storedMessage.content(), event.createdAt, reliableConversationTypeForMessage(storedMessage),
      senderNameForConversationSummary(storedMessage), messageMentionsCurrentUser(event.metadata));
  if ((isNewer || !sameServerId) && isHiddenAgentPrivateMessage(event)) {
    m_port.markAgentConversationUnreadLocally(event.conversationId);
  }
  return !m_port.snapshot().sharesDataWith(before);
}

void ChatStoreConversationList::handleConversationUpdated(const ChatRealtimeConversationUpdatedEvent& event) {
  QList<DmConversationSummary> conversations = m_port.snapshot().conversations();
  const auto found = std::find_if(conversations.begin(), conversations.end(), [&](const DmConversationSummary& s) {
    return s.conversationId() == event.conversationId;
  });
  if (found == conversations.end()) return;
  DmConversationSummary::Changes changes;
  changes.updatedAt = event.lastMessageAt;
  *found = found->copyWith(changes);
  sortConversations(conversations);
  m_port.setConversations(std::move(conversations));
  m_reconciler.markLocalMutation(event.conversationId);
}

bool ChatStoreConversationList::messageMentionsCurrentUser(const std::optional<JsonObject>& metadata) const {
  const JsonValue& mentions = fields::valueOf(metadata, QLatin1StringView("mentions"));
  const QString userId = m_currentUserId.trimmed();
  if (!mentions.isArray() || userId.isEmpty()) return false;
  for (const JsonValue& entry : mentions.toArray()) {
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

bool ChatStoreConversationList::isHiddenAgentPrivateMessage(const MessageCreatedEventData& event) const {
  if (m_port.isForeground(event.conversationId)) return false;
  if (!fields::equalsNormalized(event.senderType, kAgent)) return false;
  const std::optional<DmConversationSummary> summary = summaryFor(event.conversationId);
  return (summary && summary->type() == kAgent) || agentOrigin(event.metadata) == QLatin1StringView("agent_private");
}

// ---- Detail ----

QCoro::Task<void> ChatStoreConversationList::refreshConversationDetailSilently(
    QString conversationId, ChatReconciliationGenerationToken token) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty() || m_detailRefreshesInFlight.contains(id)) co_return;
  const AwaitGuard guard(this);
  m_detailRefreshesInFlight.insert(id);
  try {
    co_await m_port.fetchDetail(id, token);
  } catch (...) {
  }
  if (guard) guard->m_detailRefreshesInFlight.remove(id);
}

}  // namespace tovan
