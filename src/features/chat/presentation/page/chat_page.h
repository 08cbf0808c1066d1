#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/domain/history/chat_history_pagination_view_model.h"
#include "features/chat/domain/playback/chat_agent_reply_playback_session.h"
#include "features/chat/domain/timeline/chat_agent_reply_scroll_stability_coordinator.h"
#include "features/chat/domain/timeline/chat_conversation_behavior.h"
#include "features/chat/domain/timeline/message_positions.h"
#include "features/chat/presentation/page/chat_page_context.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace tovan {

class ChatAgentAnswersController;
class ChatAttachmentController;
class ChatDestructiveActionsController;
class ChatForwardingController;
class ChatHistoryLoadStatus;
class ChatMessageMenuController;
class ChatPageSearchController;
class ChatScrollAnchoring;
class ChatPageTranslationController;
class ChatPageHost;
class ChatScreenViewModel;
class ChatTimelineView;

// The screen of one open conversation. It keeps no messages: at every redraw it finds its conversation in the
// host's rows and draws its timeline; it binds to the host's chat store (three subscriptions per store, polling
// every 50 ms while the host has none), marks the conversation as the store's foreground conversation while it
// is open, opens it on the server once through the host, folds bursts of store changes into one rebuild per
// frame and keeps the reader's place (or follows the bottom) across them, and pages older history.
class ChatPage : public QWidget, private ChatPageContext {
  Q_OBJECT
 public:
  static constexpr int kRepositoryWaitMs = 50;

  ChatPage(ChatPageHost* host, QString conversationId, int initialUnreadCount = 0,
           std::optional<QString> highlightedMessageId = std::nullopt, QWidget* parent = nullptr);
  ~ChatPage() override;

  // The composer area's widget (the page owns it from now on); null leaves the slot empty.
  void setComposer(QWidget* composer);
  QWidget* composer() const { return m_composer; }

  // A back arrow (tooltip "返回") at the start of the title bar, for a page pushed over another screen.
  void setBackAction(std::function<void()> onBack);

  // The user sent: follow the bottom, animated, at the next redraw.
  void requestScrollToBottom();
  // The user tapped the composer's text field: follow the bottom at once.
  void requestImmediateScrollToBottom();
  // A redraw that keeps the visible message in place (or follows the bottom when near it).
  void scheduleChatRenderUpdate();
  // The agent reply playback the scroll coordinator follows (none while no reply plays).
  void bindAgentReplyPlayback(ChatReplyPlaybackNotifier* playback);
  const ChatAgentReplyScrollStabilityCoordinator& agentReplyScrollStabilityCoordinator() const;
  // The page's agent reply playback (its controller lives until the conversation, the chat store or the
  // animation setting changes).
  ChatAgentReplyPlaybackSession& agentReplyPlaybackSession() { return m_playbackSession; }
  // The platform asks for no animations: agent replies are shown whole. Applies at the next redraw.
  void setAnimationsDisabled(bool disabled);

  // The page's controllers: timeline scrolling, history search and highlight, forwarding, the message menu,
  // deletion and clearing, and the answers to agents.
  ChatScrollAnchoring* scrollAnchoring() const { return m_scroll.get(); }
  ChatPageSearchController* search() const { return m_search.get(); }
  ChatForwardingController* forwarding() const { return m_forwarding.get(); }
  ChatMessageMenuController* messageMenu() const { return m_messageMenu.get(); }
  ChatDestructiveActionsController* destructiveActions() const { return m_destructive.get(); }
  ChatAgentAnswersController* agentAnswers() const { return m_agentAnswers.get(); }
  // The attachment sheet, pickers, confirm sheet and attachment taps.
  ChatAttachmentController* attachments() const { return m_attachments.get(); }

  // The composer's translation setting, automatic translation and the translations asked for.
  ChatPageTranslationController* translation() const { return m_translation; }
  // The message action "翻译" (the selected text when not blank, else the message's text).
  void translateMessage(const std::shared_ptr<ChatMessage>& message, const std::optional<QString>& selectedText = {});
  // Ends the page: foreground cleared, subscriptions released, paging disposed. The destructor calls it.
  void dispose();

  const QString& activeConversationId() const;
  // The screen's state: its conversation view, the composer's draft and the send path.
  ChatScreenViewModel* screen() const { return m_screen; }
  std::shared_ptr<Conversation> tryResolveConversation();
  // The conversation, or the state error "No active chat conversation.".
  std::shared_ptr<Conversation> resolveConversation();
  LiveChatRepository* boundRepository() const { return m_boundStore; }
  int bindingGeneration() const { return m_bindingGeneration; }
  int rebuildCount() const { return m_rebuildCount; }
  ChatTimelineView* timeline() const { return m_timeline; }
  ChatHistoryLoadStatus* historyStatus() const { return m_historyStatus; }
  ChatHistoryPaginationViewModel* historyViewModel() const { return m_history.viewModel(); }
  const ChatHistoryLoadTrigger& historyTrigger() const { return m_historyTrigger; }
  const std::optional<QString>& highlightedMessageId() const;
  // Scrolls to the message (by ChatMessage::id) and highlights it for a moment.
  void highlightMessage(const QString& messageId);
  std::optional<QString> bannerText() const { return m_bannerText; }
  std::optional<QString> disabledComposerText() const { return m_disabledText; }
  QString inputHint() const { return m_inputHint; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class PagingSource;

  // ChatPageContext
  QWidget* pageWidget() override { return this; }
  ChatPageHost* pageHost() const override { return m_host; }
  bool isPageOpen() const override { return isShown(); }
  std::shared_ptr<Conversation> pageConversation() override { return tryResolveConversation(); }
  QWidget* pageComposer() const override { return m_composer; }
  void redrawPage() override { redraw(); }
  void rebuildPage() override { rebuild(); }
  void refreshComposerArea() override { updateComposerArea(m_disabledText); }

  void buildControllers(QVBoxLayout* column);
  void redraw();
  void rebuild();
  void ensureStreamsBound();
  void releaseStreams();
  void waitForRepository();
  void syncForeground(const Conversation& conversation);
  void clearForeground();
  void scheduleOpenConversation(const std::shared_ptr<Conversation>& conversation);
  QCoro::Task<void> openRemoteConversation(std::shared_ptr<Conversation> conversation, QString remoteId);
  void updateHeader(const Conversation& conversation);
  void updateBanner(const std::optional<QString>& text);
  void updateMessageArea(const Conversation& conversation);
  void bindAgentReplyPlaybackFor(const Conversation& conversation);
  void updateComposerArea(const std::optional<QString>& disabledText);
  void placeHistoryStatus();
  bool isShown() const { return !m_closed; }

  ChatPageHost* m_host;
  ChatScreenViewModel* m_screen;
  int m_initialUnreadCount;
  std::optional<QString> m_initialHighlight;
  bool m_closed = false;
  int m_rebuildCount = 0;
  bool m_redrawQueued = false;
  bool m_rebuildWhenShown = false;
  // The timeline items revision after this page last set them; another setter makes the page build them afresh.
  quint64 m_timelineItemsRevision = ~quint64(0);
  // The agent's messages among those the last playback binding read (a message's kind is set when it is built).
  MessagePositions m_playbackAgentMessages;

  // Chat store binding.
  QPointer<LiveChatRepository> m_boundStore;
  int m_bindingGeneration = 0;
  QMetaObject::Connection m_snapshotSubscription;
  QMetaObject::Connection m_connectionStateSubscription;
  QMetaObject::Connection m_realtimeSubscription;
  QTimer m_repositoryWait;
  bool m_waitingForRepository = false;

  // Server open.
  std::optional<QString> m_openingRemoteId;
  std::optional<QString> m_openedRemoteId;
  QSet<QString> m_failedRemoteIds;

  std::unique_ptr<PagingSource> m_pagingSource;
  ChatHistoryPaginationBinding m_history;
  ChatHistoryLoadTrigger m_historyTrigger;
  ChatAgentReplyPlaybackSession m_playbackSession;
  bool m_animationsDisabled = false;
  ChatPageTranslationController* m_translation = nullptr;

  // Views.
  QWidget* m_header;
  QHBoxLayout* m_headerLayout;
  QWidget* m_back = nullptr;
  QWidget* m_title = nullptr;
  QString m_titleShown;
  QString m_subtitleShown;
  int m_titleKindShown = -1;
  QWidget* m_searchButton;
  QWidget* m_settingsMenu = nullptr;
  QStringList m_settingsShown;
  QWidget* m_bannerBox;
  QWidget* m_banner = nullptr;
  std::optional<QString> m_bannerText;
  QStackedWidget* m_messageArea;
  QWidget* m_emptyState = nullptr;
  int m_emptyKindShown = -1;
  ChatTimelineView* m_timeline;
  ChatHistoryLoadStatus* m_historyStatus;
  QWidget* m_composerSlot;
  QVBoxLayout* m_composerLayout;
  QWidget* m_composer = nullptr;
  QLabel* m_disabledLabel;
  std::optional<QString> m_disabledText;
  QString m_inputHint;
  QWidget* m_content;

  // Controllers (declared after the views they point at, so they go first).
  std::unique_ptr<ChatScrollAnchoring> m_scroll;
  std::unique_ptr<ChatPageSearchController> m_search;
  std::unique_ptr<ChatForwardingController> m_forwarding;
  std::unique_ptr<ChatDestructiveActionsController> m_destructive;
  std::unique_ptr<ChatMessageMenuController> m_messageMenu;
  std::unique_ptr<ChatAttachmentController> m_attachments;
  std::unique_ptr<ChatAgentAnswersController> m_agentAnswers;
};

}  // namespace tovan
