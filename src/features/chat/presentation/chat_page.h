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
#include "features/chat/domain/agent_interaction/guided_question_submission.h"
#include "features/chat/domain/agent_interaction/tool_approval_snapshot.h"
#include "features/chat/domain/history/chat_history_pagination_view_model.h"
#include "features/chat/domain/playback/chat_agent_reply_playback_session.h"
#include "features/chat/presentation/agent_task_cancel_view_model.h"
#include "features/chat/domain/timeline/chat_agent_reply_scroll_stability_coordinator.h"
#include "features/chat/domain/timeline/chat_conversation_behavior.h"
#include "features/chat/domain/timeline/chat_render_stability_controller.h"
#include "features/chat/model/forward_models.h"
#include "features/chat/presentation/message_bubble_facts.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace tovan {

class ChatHistoryLoadStatus;
class ChatPageTranslationController;
class ChatPageHost;
class ChatScreenViewModel;
class ChatTimelineView;

// The screen of one open conversation. It keeps no messages: at every redraw it finds its conversation in the
// host's rows and draws its timeline; it binds to the host's chat store (three subscriptions per store, polling
// every 50 ms while the host has none), marks the conversation as the store's foreground conversation while it
// is open, opens it on the server once through the host, folds bursts of store changes into one rebuild per
// frame and keeps the reader's place (or follows the bottom) across them, and pages older history.
class ChatPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRepositoryWaitMs = 50;
  static constexpr int kSendScrollMs = 220;
  static constexpr int kHighlightScrollMs = 360;
  static constexpr int kHighlightClearMs = 1600;
  // A highlight that matches no message is looked for this many frames (about one second), then dropped.
  static constexpr int kHighlightMaxFrames = 60;
  static constexpr int kFrameMs = 16;

  ChatPage(ChatPageHost* host, QString conversationId, int initialUnreadCount = 0,
           std::optional<QString> highlightedMessageId = std::nullopt, QWidget* parent = nullptr);
  ~ChatPage() override;

  // The composer area's widget (the page owns it from now on); null leaves the slot empty.
  void setComposer(QWidget* composer);
  QWidget* composer() const { return m_composer; }

  // The user sent: follow the bottom, animated, at the next redraw.
  void requestScrollToBottom();
  // The user tapped the composer's text field: follow the bottom at once.
  void requestImmediateScrollToBottom();
  // A redraw that keeps the visible message in place (or follows the bottom when near it).
  void scheduleChatRenderUpdate();
  // The agent reply playback the scroll coordinator follows (none while no reply plays).
  void bindAgentReplyPlayback(ChatReplyPlaybackNotifier* playback);
  const ChatAgentReplyScrollStabilityCoordinator& agentReplyScrollStabilityCoordinator() const { return *m_replyScroll; }
  // The page's agent reply playback (its controller lives until the conversation, the chat store or the
  // animation setting changes).
  ChatAgentReplyPlaybackSession& agentReplyPlaybackSession() { return m_playbackSession; }
  // The platform asks for no animations: agent replies are shown whole. Applies at the next redraw.
  void setAnimationsDisabled(bool disabled);

  // Agent answers. A tool approval answer fails when it was not sent (the card shows its own error line); a
  // guided answer reports a failed send as a toast. Without a chat store both show "聊天连接不可用，请稍后重试。"
  // and fail, so the card never takes an unsent answer for a sent one.
  QCoro::Task<void> submitToolApprovalAnswer(ToolApprovalSnapshot snapshot, QString decision);
  QCoro::Task<void> submitGuidedQuestionAnswer(GuidedQuestionSnapshot snapshot, GuidedQuestionSubmission submission);
  // The newest open question without structured questions (the composer answers it), none when there is none.
  static std::optional<GuidedQuestionSnapshot> activeUnstructuredGuidedQuestion(const Conversation& conversation);
  // The cancellable agent tasks of the open conversation (none without a chat store or ids) and the sheet that
  // lists them (opens only when there are tasks).
  AgentTaskCancelViewModel* agentTaskCancelViewModel() const { return m_cancelViewModel.get(); }
  void openAgentTaskCancelSheet();
  // Pushes the tool-call page of a reply onto the window's navigator (nothing without one); answers the page.
  QWidget* openToolTraceDetail(const std::shared_ptr<ChatMessage>& message);
  // ---- Message actions ----
  // The translation of a message the user asked for (the selected text, or "" for the whole message). Without
  // a handler the menus offer no "翻译".
  using TranslateHandler = std::function<void(std::shared_ptr<ChatMessage> message, QString selectedText)>;
  void setTranslateHandler(TranslateHandler handler) { m_translateHandler = std::move(handler); }
  // The actions a message's menu offers: the bubble's list for its text or its attachment, less "翻译" without a
  // translate handler.
  QList<ChatMessageMenuAction> menuActionsFor(const ChatMessage& message, bool onAttachment) const;
  // Opens the message menu pointing at the anchor (window coordinates), closing one that is open; nothing
  // without actions or an overlay.
  void showMessageContextMenu(std::shared_ptr<ChatMessage> message, const QPointF& anchorInWindow,
                              QList<ChatMessageMenuAction> actions);
  void hideMessageContextMenu();
  QWidget* messageContextMenu() const { return m_messageMenu; }
  void runMessageAction(std::shared_ptr<ChatMessage> message, ChatMessageMenuAction action);
  // The composer text after quoting: "> " + sender + ": " + the source's whitespace collapsed (first 80 UTF-16
  // units + "..." when longer) + a blank line, after the existing text on a new line; none for a blank source.
  static std::optional<QString> quotedComposerText(const QString& existing, const QString& senderName,
                                                   const QString& source);
  // Quotes into the composer ("没有可引用的文本" for a blank message).
  void quoteMessage(const ChatMessage& message, const QString& selectedText = QString());
  void copyMessage(const ChatMessage& message, const QString& selectedText = QString());
  // Confirms, then deletes through the host's destructive actions; an applied deletion removes the row.
  QCoro::Task<void> deleteMessage(std::shared_ptr<ChatMessage> message);
  // Confirms, then clears the history through the host.
  QCoro::Task<void> confirmClearChat();

  // ---- Forwarding ----
  bool isForwardSelectionMode() const { return m_forwardSelectionMode; }
  const QSet<QString>& forwardSelection() const { return m_forwardSelection; }
  QWidget* forwardSelectionBar() const { return m_selectionBar; }
  void enterForwardSelection(const std::shared_ptr<ChatMessage>& message);
  void toggleForwardSelection(const std::shared_ptr<ChatMessage>& message);
  void exitForwardSelection();
  // "转发" of the selection bar: mode, targets, confirmation, then the host.
  QCoro::Task<void> startForwardFlow();
  // "转发" of a message's menu: one message, one by one.
  QCoro::Task<void> forwardSingleMessage(std::shared_ptr<ChatMessage> message);
  // Opens the forward bundle's page for the message.
  QWidget* openForwardBundle(const std::shared_ptr<ChatMessage>& message);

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
  const std::optional<QString>& highlightedMessageId() const { return m_highlightedMessageId; }
  // Scrolls to the message (by ChatMessage::id) and highlights it for kHighlightClearMs.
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

  void redraw();
  void rebuild();
  void ensureStreamsBound();
  void releaseStreams();
  void waitForRepository();
  void syncForeground(const Conversation& conversation);
  void clearForeground();
  void scheduleOpenConversation(const std::shared_ptr<Conversation>& conversation);
  QCoro::Task<void> openRemoteConversation(std::shared_ptr<Conversation> conversation, QString remoteId);
  void scheduleScrollToBottomIfNeeded(bool hasMessages);
  void scrollToBottom(bool animated);
  void correctBottomAfterLayout();
  std::optional<QString> visibleAnchorMessageKey() const;
  std::optional<int> messageTop(const QString& messageKey);
  void correctAnchor(const QString& messageKey, int capturedTop);
  void scrollToHighlight();
  void pushChatSearch();
  QCoro::Task<void> runChatSearch(QString remoteId);
  void updateHeader(const Conversation& conversation);
  void updateBanner(const std::optional<QString>& text);
  void updateMessageArea(const Conversation& conversation);
  void bindAgentReplyPlaybackFor(const Conversation& conversation);
  void updateAgentTaskCancellation(const Conversation& conversation);
  void handleRealtimeCancellation(const ChatRealtimeEventEnvelope& event);
  void updateComposerArea(const std::optional<QString>& disabledText);
  void placeHistoryStatus();
  bool isShown() const { return !m_closed; }
  void removeMessageFromCurrentView(const ChatMessage& message);
  QCoro::Task<void> forwardMessages(bool fromSelection, QList<std::shared_ptr<ChatMessage>> messages, ForwardMode mode);
  void updateForwardSelectionChrome();
  void buildForwardSelectionChrome(QVBoxLayout* column);
  QPointF menuAnchorFor(const QRect& contentRectInTimeline) const;

  ChatPageHost* m_host;
  ChatScreenViewModel* m_screen;
  int m_initialUnreadCount;
  std::optional<QString> m_highlightedMessageId;
  bool m_closed = false;
  int m_rebuildCount = 0;
  bool m_redrawQueued = false;
  bool m_rebuildWhenShown = false;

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

  ChatRenderStabilityController m_renderStability;
  std::unique_ptr<PagingSource> m_pagingSource;
  ChatHistoryPaginationBinding m_history;
  ChatHistoryLoadTrigger m_historyTrigger;
  std::unique_ptr<ChatAgentReplyScrollStabilityCoordinator> m_replyScroll;
  ChatAgentReplyPlaybackSession m_playbackSession;
  std::unique_ptr<AgentTaskCancelViewModel> m_cancelViewModel;
  QString m_cancelKey;
  AgentTaskCancelFeedbackGate m_cancelFeedback;
  QPointer<QWidget> m_cancelComposerBound;
  bool m_animationsDisabled = false;
  ChatPageTranslationController* m_translation = nullptr;
  bool m_pendingScrollToBottom = false;
  bool m_animateScrollToBottom = false;

  // Highlight of a search hit.
  QTimer m_highlightRetry;
  QTimer m_highlightClear;
  int m_highlightMisses = 0;
  bool m_highlightWaitsForShow = false;
  QString m_highlightClearFor;

  // Views.
  QWidget* m_header;
  QHBoxLayout* m_headerLayout;
  QWidget* m_title = nullptr;
  QString m_titleShown;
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

  // Message actions and forward selection.
  TranslateHandler m_translateHandler;
  QPointer<QWidget> m_messageMenu;
  bool m_forwardSelectionMode = false;
  QSet<QString> m_forwardSelection;
  QWidget* m_selectionBar = nullptr;
  QWidget* m_selectionPill = nullptr;
};

}  // namespace tovan
