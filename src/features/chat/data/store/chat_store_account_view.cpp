#include "features/chat/data/store/chat_store_account_view.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/format_exception.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/domain/account_view/chat_account_view_rules.h"

namespace tovan {

namespace {

constexpr QLatin1StringView kAgentConversationType("agent");

}  // namespace

ChatStoreAccountView::ChatStoreAccountView(std::shared_ptr<ChatApi> api, QString currentUserId, Port port)
    : m_api(std::move(api)), m_currentUserId(std::move(currentUserId)), m_port(std::move(port)) {}

ChatStoreAccountView::~ChatStoreAccountView() = default;

QCoro::Task<void> ChatStoreAccountView::handleUnreadUpdated(ChatRealtimeConversationUnreadUpdatedEvent event) {
  if (event.userId != m_currentUserId) co_return;
  // Decided at once, so that events are taken in arrival order even when their applications overlap.
  const ChatAccountViewEventDecision decision =
      m_versions.acceptUnread(event.conversationId, event.stateVersion, event.syncVersion);
  if (!canApply(decision)) co_return;
  bool changed = false;
  if (const std::optional<ChatReadReceiptData> receipt = readReceiptFromUnreadEvent(event)) {
    m_versions.acceptReadReceipt(*receipt);
    changed = applyAuthoritativeReadReceipt(*receipt);
  } else {
    changed = applyAuthoritativeUnreadCount(event);
  }
  const AwaitGuard guard(this);
  if (changed) co_await m_port.persistAndEmit();
  if (!guard) co_return;
  // A conversation on screen is read again as soon as the server counts it unread.
  if (guard->m_port.isForeground(event.conversationId) && event.unreadCount > 0) {
    runDetached(guard->markConversationRead(event.conversationId), QStringLiteral("chat read receipt"));
  }
}

bool ChatStoreAccountView::acceptView(const ChatRealtimeConversationViewUpdatedEvent& event) {
  return event.userId == m_currentUserId && canApply(m_versions.acceptView(event));
}

bool ChatStoreAccountView::acceptHistory(const ChatRealtimeConversationHistoryUpdatedEvent& event) {
  return event.userId == m_currentUserId && canApply(m_versions.acceptHistory(event));
}

QCoro::Task<void> ChatStoreAccountView::markConversationRead(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty() || m_readReceiptsInFlight.contains(id)) co_return;
  m_readReceiptsInFlight.insert(id);
  const AwaitGuard guard(this);
  const std::shared_ptr<ChatApi> client = m_api;
  try {
    const ChatReadReceiptEnvelope envelope = co_await client->markConversationRead(id);
    if (guard && envelope.code == 0 && envelope.data) {
      if (envelope.data->conversationId != id) {
        throw FormatException(QStringLiteral("Read receipt conversation does not match request"));
      }
      if (guard->m_versions.acceptReadReceipt(*envelope.data) && guard->applyAuthoritativeReadReceipt(*envelope.data)) {
        co_await guard->m_port.persistAndEmit();
      }
    }
  } catch (...) {
    // The summary stays as it was; the next trigger tries again.
  }
  if (guard) guard->m_readReceiptsInFlight.remove(id);
}

void ChatStoreAccountView::markAgentConversationUnreadLocally(const QString& conversationId) {
  m_locallyUnreadAgentConversations.insert(conversationId);
  const std::optional<DmConversationSummary> summary = m_port.summaryFor(conversationId);
  if (!summary || summary->unreadCount() >= 1) return;
  DmConversationSummary::Changes changes;
  changes.unreadCount = 1;
  m_port.replaceSummary(summary->copyWith(changes));
}

qint64 ChatStoreAccountView::effectiveUnreadCount(const QString& conversationId, const QString& type,
                                                  qint64 count) const {
  if (type == kAgentConversationType && count < 1 && m_locallyUnreadAgentConversations.contains(conversationId)) {
    return 1;
  }
  return count;
}

void ChatStoreAccountView::clear() {
  m_versions.clear();
  m_readReceiptsInFlight.clear();
  m_locallyUnreadAgentConversations.clear();
}

bool ChatStoreAccountView::canApply(ChatAccountViewEventDecision decision) {
  if (decision == ChatAccountViewEventDecision::recover) m_port.requestSyncRecovery();
  return decision == ChatAccountViewEventDecision::apply;
}

bool ChatStoreAccountView::applyAuthoritativeUnreadCount(const ChatRealtimeConversationUnreadUpdatedEvent& event) {
  const std::optional<DmConversationSummary> summary = m_port.summaryFor(event.conversationId);
  if (!summary) return false;
  const qint64 count = effectiveUnreadCount(event.conversationId, summary->type(), event.unreadCount);
  const auto updated = tovan::applyAuthoritativeUnreadCount(*summary, count, event.unreadMentionCount);
  if (!updated) return false;
  m_port.replaceSummary(*updated);
  return true;
}

bool ChatStoreAccountView::applyAuthoritativeReadReceipt(const ChatReadReceiptData& receipt) {
  const std::optional<DmConversationSummary> summary = m_port.summaryFor(receipt.conversationId);
  if (!summary) return false;
  const auto updated = tovan::applyAuthoritativeReadReceipt(*summary, receipt);
  if (!updated) return false;
  m_locallyUnreadAgentConversations.remove(receipt.conversationId);
  m_port.replaceSummary(*updated);
  return true;
}

}  // namespace tovan
