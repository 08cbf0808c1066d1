/*
 * Turns a permission-scope notice into a temporary chat that can be read but is marked
 * unavailable. open checks the notice, resolves the agents repository, loads the relationship and
 * its messages through a view model, and has conversation and message map them to the chat models.
 * The resulting row goes into the home's projection first, because the chat page is given just its
 * local id and the home's chat screen. The route is then pushed and awaited, and the row is
 * removed once the route closes. Context and host are weak pointers that are checked again after
 * the awaits.
 */
#include "app/src/home/home_permission_scope_chat.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/src/home/home_screen_state.h"
#include "core/async/await_guard.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/data/relationships/repository_agent_relationship_management.h"
#include "features/agents/domain/relationships/agent_permission_scope_notification.h"
#include "features/agents/presentation/relationships/agent_permission_scope_chat_view_model.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/home/domain/home_contact_mapping.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan::home_permission_scope_chat {
namespace {

// The chat page with a back arrow in its title bar, on the page background; Escape closes it.
class ReadOnlyChatRoute : public QWidget {
 public:
  ReadOnlyChatRoute(HomeScreenState* host, const QString& conversationId) {
    setObjectName(QStringLiteral("permissionScopeChat"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* page = new ChatPage(&host->chatScreen(), conversationId, 0, std::nullopt, this);
    page->setObjectName(QStringLiteral("chat-") + conversationId);
    page->setComposer(new ChatComposer);
    page->setBackAction([this] { close(); });
    layout->addWidget(page, 1);
    followAppearance(this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      event->accept();
      return;
    }
    // Other keys go on to the base class, which ignores what it does not handle so that the
    // parents get it.
    QWidget::keyPressEvent(event);
  }

 private:
  void close() {
    if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
  }
};

}  // namespace

// Maps one history entry to a chat message. The sender type is compared trimmed and in lower case,
// so " Agent " counts as "agent"; an unknown type keeps the friend_ kind set at the start.
std::shared_ptr<ChatMessage> message(const AgentRelationshipMessage& message, const AgentRelationship& relationship) {
  const QString sender = message.senderType.trimmed().toLower();
  MessageKind kind = MessageKind::friend_;
  if (sender == QLatin1String("agent")) {
    kind = MessageKind::agent;
  } else if (sender == QLatin1String("system")) {
    kind = MessageKind::system;
  } else if (sender == QLatin1String("user")) {
    // The same sender type gives two kinds: "user" becomes mine in a friend relationship and
    // friend_ in any other, such as a group.
    kind = relationship.isFriend() ? MessageKind::mine : MessageKind::friend_;
  }
  ChatMessage::Init init;
  QDateTime time = QDateTime::fromString(message.createdAt.trimmed(), Qt::ISODateWithMs);
  // A missing or malformed time falls back to the epoch, 1970-01-01 00:00 UTC in local time, so
  // the message still carries a valid date.
  init.time = time.isValid() ? time.toLocalTime() : QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
  init.state = ChatMessageDeliveryState::sent;
  init.serverMessageId = message.id;
  init.senderAvatarUrl = message.senderAvatarUrl;
  return std::make_shared<ChatMessage>(message.id, message.senderName, message.displayText(), kind, std::move(init));
}

std::shared_ptr<Conversation> conversation(const QList<AgentRelationshipMessage>& messages, const Notice& notice,
                                           const AgentRelationship& relationship) {
  // The id depends on the notice alone: notice "42" gives "permission-scope:42". open relies on
  // this to find and remove the row of an earlier tap.
  auto row = std::make_shared<Conversation>(
      kLocalIdPrefix + notice.id, relationship.isGroup() ? ConversationKind::group : ConversationKind::friend_);
  row->title = relationship.name;
  row->subtitle = kSubtitle;
  row->avatarIndex = home_contacts::stableAvatarIndex(relationship.relationshipId);
  row->avatarUrl = relationship.avatarUrl;
  row->peerId = relationship.targetUserId;
  // These fields mark the row as read-only and keep it from showing an unread count or a preview.
  row->isAvailable = false;
  row->unavailableReason = QString(kUnavailableOwnerReadOnly);
  row->unreadCount = 0;
  row->lastMessagePreview = QString();
  Conversation::Messages mapped;
  mapped.reserve(messages.size());
  for (const AgentRelationshipMessage& item : messages) mapped.append(message(item, relationship));
  row->setMessages(std::move(mapped));
  return row;
}

// The parameters are taken by value because they must live in the coroutine's frame across the
// awaits; references to the caller's objects could dangle.
QCoro::Task<void> open(QPointer<QWidget> context, QPointer<HomeScreenState> host, Notice notice,
                       std::function<void(const QString&)> toast) {
  // The captured reference is to the coroutine's own parameter and stays valid across the awaits.
  // With the context gone or no callback given, the text is dropped.
  const auto scopeToast = [&toast](const QPointer<QWidget>& shownContext, const QString& text) {
    if (shownContext && toast) toast(text);
  };
  if (!notice.targetAvailable) {
    const QString reason = notice.targetUnavailableReason.value_or(QString()).trimmed();
    scopeToast(context, reason.isEmpty()
                            ? AgentPermissionScopeChatViewModel::kUnavailable
                            : AgentPermissionScopeChatViewModel::kUnavailable + QStringLiteral("：") + reason);
    co_return;
  }
  // Metadata that names no usable target ends in the same text as an unavailable one, before
  // anything is requested.
  const std::optional<AgentPermissionScopeChatTarget> target =
      AgentPermissionScopeChatTarget::fromMetadata(notice.metadata);
  if (!target || !host) {
    scopeToast(context, AgentPermissionScopeChatViewModel::kUnavailable);
    co_return;
  }
  std::shared_ptr<AgentsRepository> agents;
  try {
    QCoro::Task<std::shared_ptr<AgentsRepository>> resolving = host->resolveAgentsRepository();
    agents = co_await std::move(resolving);
  } catch (...) {
    // A failed resolve is treated like a null repository and reported below, after the check that
    // the context is still there.
    agents.reset();
  }
  if (!context || !host) co_return;
  if (!agents) {
    scopeToast(context, AgentPermissionScopeChatViewModel::kLoadFailed);
    co_return;
  }
  auto repository = std::make_shared<RepositoryAgentRelationshipManagement>(agents, nullptr);
  auto viewModel = std::make_unique<AgentPermissionScopeChatViewModel>(repository, *target);
  QCoro::Task<void> loading = viewModel->load();
  co_await std::move(loading);
  // The result is copied out before dispose, so the rest of the routine no longer depends on the
  // view model.
  const AgentPermissionScopeChatState state = viewModel->state();
  viewModel->dispose();
  if (!context || !host) co_return;
  // A load without an error can still bring no relationship; the general unavailable text stands
  // in for the missing error then.
  if (!state.relationship || state.error) {
    scopeToast(context, state.error.value_or(AgentPermissionScopeChatViewModel::kUnavailable));
    co_return;
  }
  // The home's page host decides which route stack is used; the tapped widget serves as the
  // starting point when the host has none.
  QWidget* pageHost = host->pageHost();
  Navigator* navigator = nearestNavigator(pageHost ? pageHost : context.data());
  if (!navigator) co_return;
  const std::shared_ptr<Conversation> row = conversation(state.messages, notice, *state.relationship);
  const QString localId = row->id;
  // A second tap on the same notice replaces the row it left behind.
  host->refresh([&] {
    host->projection().removeConversation(localId);
    host->projection().appendConversation(row);
  });
  auto* route = new ReadOnlyChatRoute(host, localId);
  const QPointer<QWidget> shownRoute(route);
  // The push begins here, but its task finishes when the route closes. Awaiting it later leaves
  // room to show the truncation note over the open page.
  QCoro::Task<QVariant> shown = navigator->push(route);
  if (state.truncated && shownRoute) {
    AppToast::showWithContext(shownRoute, AgentPermissionScopeChatViewModel::kTruncatedNote);
  }
  co_await std::move(shown);
  if (!host) co_return;
  // The host is checked again because the chat may have stayed open for long. Without this removal
  // the temporary row would remain in the home's list.
  host->refresh([&] { host->projection().removeConversation(localId); });
}

}  // namespace tovan::home_permission_scope_chat
