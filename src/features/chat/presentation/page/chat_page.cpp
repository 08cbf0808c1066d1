/*
 * Builds one conversation's chat screen and keeps it in step with the host, the view model and the
 * chat store. Changes reach rebuild() by two routes: redraw() merges requests into one queued
 * call, and scheduleChatRenderUpdate() goes through the scroll anchoring so the reading position
 * is kept. rebuild() binds the store, refreshes the view model, then updates the header, banner,
 * timeline and composer from that one result. The controllers share the page as their context and
 * hold raw pointers to the timeline and to one another. A hidden page postpones its message layout
 * until showEvent(), and dispose() unbinds in a fixed order.
 */
#include "features/chat/presentation/page/chat_page.h"
#include "core/async/await_guard.h"
#include "features/chat/presentation/page/chat_attachment_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/async/detached.h"
#include "core/theme/appearance.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/agent_cards/chat_agent_answers_controller.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/composer/chat_composer_translation_control.h"
#include "features/chat/presentation/forward/chat_forwarding_controller.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/chat/presentation/page/chat_destructive_actions_controller.h"
#include "features/chat/presentation/page/chat_message_menu_controller.h"
#include "features/chat/presentation/page/chat_page_host.h"
#include "features/chat/presentation/page/chat_page_translation_controller.h"
#include "features/chat/presentation/page/chat_screen_view_model.h"
#include "features/chat/presentation/search/chat_page_search_controller.h"
#include "features/chat/presentation/timeline/chat_history_load_status.h"
#include "features/chat/presentation/timeline/chat_scroll_anchoring.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/conversation_preview_text.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/inline_notice.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

constexpr int kHeaderHeight = 48;

// friendDm leaves the switch for the final return, which also catches a value outside the enum.
// With no default label, compilers that check switches can point out a newly added mode here.
ChatConversationTitleKind titleKindFor(ChatConversationMode mode) {
  switch (mode) {
    case ChatConversationMode::groupChat: return ChatConversationTitleKind::group;
    case ChatConversationMode::agentPrivate: return ChatConversationTitleKind::agentPrivate;
    case ChatConversationMode::friendDm: break;
  }
  return ChatConversationTitleKind::regular;
}

}  // namespace

// The chat store's history paging as the page's view model sees it; one per bound store.
class ChatPage::PagingSource final : public ChatHistoryPagingSource {
 public:
  // The store is not owned. QPointer turns null when it is destroyed, and both overrides test for
  // that before using it.
  explicit PagingSource(LiveChatRepository* store) : m_store(store) {}

  // Without a store this answers with an uninitialized state for the same id, so callers need no
  // null check of their own.
  ChatHistoryRuntimeState historyStateFor(const QString& conversationId) const override {
    if (!m_store) return ChatHistoryRuntimeState::uninitialized(conversationId);
    return m_store->historyStateFor(conversationId);
  }

  // The id is taken by value so that the coroutine frame owns it across the suspension.
  QCoro::Task<ChatHistoryRuntimeState> loadOlderHistory(QString conversationId) override {
    // Touches nothing of this object after the await: the page may replace it meanwhile.
    QPointer<LiveChatRepository> store = m_store;
    // Thrown inside the coroutine, this reaches whoever awaits the task.
    if (!store) throw std::runtime_error("The chat store is gone.");
    const ChatHistoryLoadResult result = co_await store->loadHistoryMessages(conversationId);
    co_return result.state;
  }

 private:
  QPointer<LiveChatRepository> m_store;
};

// Widgets come first, then the controllers, then the signals and the first rebuild. Several
// lambdas below use m_search, m_agentAnswers or m_scroll before buildControllers() has created
// them; that works because they read the member when they run, not when they are installed.
ChatPage::ChatPage(ChatPageHost* host, QString conversationId, int initialUnreadCount,
                   std::optional<QString> highlightedMessageId, QWidget* parent)
    : QWidget(parent),
      m_host(host),
      m_screen(new ChatScreenViewModel(host, std::move(conversationId), this)),
      m_initialUnreadCount(initialUnreadCount),
      m_initialHighlight(std::move(highlightedMessageId)) {
  setObjectName(QStringLiteral("chat-page"));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  m_content = new QWidget(this);
  outer->addWidget(m_content);
  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_header = new QWidget(m_content);
  m_header->setObjectName(QStringLiteral("chat-page-header"));
  m_header->setFixedHeight(kHeaderHeight);
  // The left margin of 16 applies without a back button; setBackAction() narrows it to 8.
  m_headerLayout = new QHBoxLayout(m_header);
  m_headerLayout->setContentsMargins(16, 0, 12, 0);
  m_headerLayout->setSpacing(4);
  // The stretch splits the header: the back button and title are inserted before it, while the
  // search button and settings menu are appended after it and so sit at the right edge.
  m_headerLayout->addStretch(1);
  auto* search = new V4IconButton(glyphs::search(), QStringLiteral("搜索聊天记录"), true, m_header);
  search->setObjectName(QStringLiteral("chat-search-button"));
  search->setOnPressed([this] { m_search->openSearch(); });
  m_searchButton = search;
  m_headerLayout->addWidget(search);
  column->addWidget(m_header);

  // The box stays hidden until updateBanner() has a text, so its margins take no height from the
  // column meanwhile.
  m_bannerBox = new QWidget(m_content);
  auto* bannerLayout = new QVBoxLayout(m_bannerBox);
  bannerLayout->setContentsMargins(12, 6, 12, 6);
  m_bannerBox->hide();
  column->addWidget(m_bannerBox);

  // A stack of the timeline and, once needed, an empty-state page; updateMessageArea() picks the
  // one shown.
  m_messageArea = new QStackedWidget(m_content);
  m_messageArea->setObjectName(QStringLiteral("chat-message-area"));
  m_timeline = new ChatTimelineView(m_messageArea);
  connect(m_timeline, &ChatTimelineView::toolTraceActivated, this,
          [this](const std::shared_ptr<ChatMessage>& message) { m_agentAnswers->openToolTraceDetail(message); });
  connect(m_timeline, &ChatTimelineView::senderAvatarActivated, this,
          [this](const std::shared_ptr<ChatMessage>& message, QRectF anchor) {
            // The conversation is looked up at the moment of the tap, since the active one can
            // change after this connection is made. With none, the tap does nothing.
            if (const std::shared_ptr<Conversation> conversation = tryResolveConversation()) {
              m_host->openChatSenderProfile(this, conversation, message, anchor);
            }
          });
  m_messageArea->addWidget(m_timeline);
  column->addWidget(m_messageArea, 1);

  // A child of the timeline that is in no layout, so it floats over the rows. placeHistoryStatus()
  // positions it, and the event filter installed below repeats that when the timeline is resized.
  m_historyStatus = new ChatHistoryLoadStatus(m_timeline);
  m_timeline->installEventFilter(this);
  m_historyStatus->setOnLoadOlder([this] { m_historyTrigger.loadButton(); });
  m_historyStatus->setOnRetry([this] { m_historyTrigger.retryButton(); });
  connect(m_timeline, &ChatTimelineView::scrollMetricsChanged, this, [this] {
    const ChatScrollMetrics metrics = m_timeline->metrics();
    // The status view hears about the top edge only when the trigger reports a change, not on each
    // scroll step.
    if (m_historyTrigger.updateMetrics(metrics.offset, metrics.minOffset)) {
      m_historyStatus->setNearTop(m_historyTrigger.nearTop());
    }
  });
  connect(m_timeline, &ChatTimelineView::userScrollStarted, this, [this] { m_historyTrigger.userScrollStarted(); });
  connect(m_timeline, &ChatTimelineView::userScrollUpdated, this, [this] { m_historyTrigger.userScrollUpdated(); });
  connect(m_timeline, &ChatTimelineView::userScrollEnded, this, [this] { m_historyTrigger.userScrollEnded(); });
  connect(m_timeline, &ChatTimelineView::wheelTurned, this,
          [this](double deltaTowardsTop) { m_historyTrigger.wheel(deltaTowardsTop); });

  // Holds both the composer and the disabled text. updateComposerArea() shows at most one of the
  // two.
  m_composerSlot = new QWidget(m_content);
  m_composerSlot->setObjectName(QStringLiteral("chat-composer-slot"));
  m_composerLayout = new QVBoxLayout(m_composerSlot);
  m_composerLayout->setContentsMargins(0, 0, 0, 0);
  m_composerLayout->setSpacing(0);
  m_disabledLabel = new QLabel(m_composerSlot);
  m_disabledLabel->setObjectName(QStringLiteral("chat-disabled-composer-text"));
  m_disabledLabel->setAlignment(Qt::AlignCenter);
  m_disabledLabel->setWordWrap(true);
  m_disabledLabel->setContentsMargins(16, 10, 16, 12);
  m_disabledLabel->hide();
  m_composerLayout->addWidget(m_disabledLabel);
  column->addWidget(m_composerSlot);
  // Needs the timeline and message area made above, and must precede setTranslateHandler() and the
  // first rebuild() below, which both dereference the controllers.
  buildControllers(column);

  m_repositoryWait.setSingleShot(true);
  m_repositoryWait.setInterval(kRepositoryWaitMs);
  // Polls for a store: if none has appeared, ensureStreamsBound() calls waitForRepository(), which
  // starts this single-shot timer again. The page is redrawn only once there is a store or an
  // error text to show.
  connect(&m_repositoryWait, &QTimer::timeout, this, [this] {
    // Cleared before the retry, because waitForRepository() returns at once while the flag is set
    // and the polling would stop.
    m_waitingForRepository = false;
    if (!isShown()) return;
    ensureStreamsBound();
    if (m_host->chatRepository() || m_host->chatErrorText()) redraw();
  });

  connect(m_screen, &ChatScreenViewModel::activeConversationChanged, this, [this] {
    if (isShown()) redraw();
  });
  connect(m_screen, &ChatScreenViewModel::sendStarted, this, [this] { requestScrollToBottom(); });
  connect(m_screen, &ChatScreenViewModel::sendFinished, this, [this](ChatComposerSendKind kind) {
    if (kind == ChatComposerSendKind::guidedAnswer && isShown()) redraw();
  });
  connect(m_screen, &ChatScreenViewModel::sendFailed, this, [this](const QString& message) {
    if (isShown()) AppToast::showWithContext(this, message);
  });
  if (ChatPageHostNotifier* notifier = m_host->chatPageNotifier()) {
    connect(notifier, &ChatPageHostNotifier::agentStateChanged, this, [this] {
      if (isShown()) redraw();
    });
    // Chat changes take the anchored route, so content arriving while someone reads older messages
    // does not move their place.
    connect(notifier, &ChatPageHostNotifier::chatStateChanged, this, [this] {
      if (isShown()) scheduleChatRenderUpdate();
    });
  }
  // update() repaints the colours drawn in paintEvent(); the rebuild renews those set on widgets,
  // such as the palette of the disabled text.
  connect(&Appearance::instance(), &Appearance::changed, this, [this] {
    update();
    if (isShown()) redraw();
  });

  ChatPageTranslationController::Dependencies translation;
  translation.displayPreferences = [this] { return m_host->displayPreferencesController(); };
  translation.redraw = [this] { redraw(); };
  translation.toast = [this](const QString& text) { AppToast::showWithContext(this, text); };
  translation.translationCache = m_host->chatTranslationRepository();
  // Captures the host pointer rather than the page, so the callback reads no page member when it
  // runs.
  translation.openSettingsStore = [host = m_host] { return host->openComposerSettingsStore(); };
  m_translation = new ChatPageTranslationController(std::move(translation), this);
  // The message menus' "翻译" (a blank selection translates the whole message).
  m_messageMenu->setTranslateHandler([this](std::shared_ptr<ChatMessage> message, QString selectedText) {
    // Trimming only decides between the two cases: a selection of " hi " is passed on with its
    // spaces, while "  " becomes no selection.
    translateMessage(message, selectedText.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(selectedText));
  });

  ensureStreamsBound();
  // Called directly rather than through redraw(), so the header and composer are filled in when
  // the constructor returns. The page is not visible yet, so the message area is left for
  // showEvent().
  rebuild();
  if (m_search->highlightedMessageId()) m_search->scrollToHighlightAfterNextFrame();
}

// The order follows the dependencies: search and forwarding take the scroll anchoring, the
// destructive actions take forwarding, and the message menu takes both of those. Moving one up
// would hand it a null pointer.
void ChatPage::buildControllers(QVBoxLayout* column) {
  ChatPageContext& context = *this;
  m_scroll = std::make_unique<ChatScrollAnchoring>(this, m_timeline, m_messageArea, [this] { return isShown(); });
  // Start-up: a page opened on a search hit does not jump to the bottom.
  m_scroll->setPendingScrollToBottom(!m_initialHighlight.has_value());
  m_search = std::make_unique<ChatPageSearchController>(context, m_timeline, m_scroll.get(), m_initialHighlight);
  m_forwarding = std::make_unique<ChatForwardingController>(context, m_timeline, m_messageArea, m_scroll.get());
  m_forwarding->buildChrome(m_content, column);
  m_destructive = std::make_unique<ChatDestructiveActionsController>(context, m_forwarding.get());
  m_messageMenu =
      std::make_unique<ChatMessageMenuController>(context, m_timeline, m_forwarding.get(), m_destructive.get());
  m_agentAnswers = std::make_unique<ChatAgentAnswersController>(context);
  m_attachments = std::make_unique<ChatAttachmentController>(context, m_timeline);

  // The callbacks below hold the controllers themselves instead of going through the page.
  // dispose() shuts controllers down but does not delete these objects, so it leaves the captured
  // pointers valid.
  ChatAgentAnswersController* answers = m_agentAnswers.get();
  m_timeline->setAgentCardActions(
      [answers](ToolApprovalSnapshot snapshot, QString decision) {
        return answers->submitToolApprovalAnswer(std::move(snapshot), std::move(decision));
      },
      [answers](GuidedQuestionSnapshot snapshot, GuidedQuestionSubmission submission) {
        return answers->submitGuidedQuestionAnswer(std::move(snapshot), std::move(submission));
      });
  ChatMessageMenuController* menu = m_messageMenu.get();
  connect(m_timeline, &ChatTimelineView::messageMenuRequested, this,
          [menu](const std::shared_ptr<ChatMessage>& message, const QRect& contentRect, bool onAttachment) {
            menu->showMenuForTimelineRow(message, contentRect, onAttachment);
          });
  ChatForwardingController* forwarding = m_forwarding.get();
  connect(m_timeline, &ChatTimelineView::messageLongPressed, this,
          [forwarding](const std::shared_ptr<ChatMessage>& message) { forwarding->enterForwardSelection(message); });
  connect(m_timeline, &ChatTimelineView::messageSelectTapped, this,
          [forwarding](const std::shared_ptr<ChatMessage>& message) { forwarding->toggleForwardSelection(message); });
  connect(m_timeline, &ChatTimelineView::forwardBundleActivated, this,
          [forwarding](const std::shared_ptr<ChatMessage>& message) { forwarding->openForwardBundle(message); });
}

// dispose() has to run here, while the members and child widgets it touches still exist. After an
// earlier explicit call it returns at once.
ChatPage::~ChatPage() { dispose(); }

void ChatPage::dispose() {
  if (m_closed) return;
  m_messageMenu->hideMessageContextMenu();
  // Set before the teardown steps, so that a redraw() or rebuild() they set off returns at once
  // instead of binding again what is being released.
  m_closed = true;
  // A scroll animation would finish into this page when the list hides during its destruction.
  if (m_timeline->isAnimatingScroll()) m_timeline->jumpTo(m_timeline->scrollOffset());
  m_translation->dispose();
  // Must come before releaseStreams(), which drops the m_boundStore whose foreground is cleared
  // here, and it reads the active id before the view model is disposed.
  clearForeground();
  m_screen->dispose();
  // Drops all connections from the notifier to this page, whichever signal they belong to.
  if (ChatPageHostNotifier* notifier = m_host->chatPageNotifier()) disconnect(notifier, nullptr, this, nullptr);
  releaseStreams();
  m_repositoryWait.stop();
  m_search->dispose();
  // The trigger and the status let go of the paging view model before m_history is disposed, and
  // m_history goes before the paging source it was bound to.
  m_historyTrigger.setViewModel(nullptr);
  m_historyStatus->setViewModel(nullptr);
  m_history.dispose();
  m_pagingSource.reset();
  // The timeline gives up the playback controller before the session that supplied it is disposed.
  m_timeline->setAgentReplyPlayback(nullptr, QString(), {});
  m_playbackSession.dispose();
  m_agentAnswers->dispose();
  m_scroll->dispose();
}

// The flag takes effect on the next rebuild, where bindAgentReplyPlaybackFor() passes it to the
// playback session.
void ChatPage::setAnimationsDisabled(bool disabled) {
  if (m_animationsDisabled == disabled) return;
  m_animationsDisabled = disabled;
  redraw();
}

// Turns the agent messages into facts for the playback session, then gives the resulting
// controller to both the scroll anchoring and the timeline, so that scrolling and rows follow the
// same reveal.
void ChatPage::bindAgentReplyPlaybackFor(const Conversation& conversation) {
  if (m_closed) return;
  const QString remote = conversation.remoteConversationId.value_or(QString()).trimmed();
  // A remote id of " r7 " gives the key "r7"; a missing or blank one falls back to the local id.
  // If that is blank too, the function returns and the current binding stays.
  const QString key = remote.isEmpty() ? conversation.id : remote;
  if (key.trimmed().isEmpty()) return;
  // Only an agent's message has a reply fact.
  const Conversation::Messages& messages = conversation.messages();
  // The positions index this message list. The predicate rejects null entries, which is why the
  // loop below can dereference without a check.
  const std::vector<qsizetype>& agentPositions = m_playbackAgentMessages.update(
      messages,
      [](const std::shared_ptr<ChatMessage>& message) { return message && message->kind == MessageKind::agent; });
  QList<ChatAgentReplyPlaybackRowFact> facts;
  for (const qsizetype position : agentPositions) {
    const std::shared_ptr<ChatMessage>& message = messages.at(position);
    ChatAgentReplyPlaybackRowFact::Inputs in;
    in.rowKey = chatMessageKeyId(*message);
    in.clientMessageId = message->clientMessageId;
    in.isAgent = message->kind == MessageKind::agent;
    in.isSending = message->state == ChatMessageDeliveryState::sending;
    in.isSent = message->state == ChatMessageDeliveryState::sent;
    in.resultMessageId = message->agentResultMessageId;
    in.serverMessageId = message->serverMessageId;
    in.taskId = message->agentTaskId;
    in.taskStatus = message->agentTaskStatus;
    in.activityRevision = message->agentTaskActivityRevision;
    // A message that yields no fact is left out, so the list can be shorter than the agent
    // positions.
    if (auto fact = ChatAgentReplyPlaybackRowFact::fromMessage(in)) facts.append(std::move(*fact));
  }
  // The generation grows with each newly bound store, so the session can tell a new store from the
  // old one even when the conversation key is the same.
  const ChatAgentReplyPlaybackBinding binding =
      m_playbackSession.bind(m_bindingGeneration, key, m_animationsDisabled, facts);
  // Nothing reveals while the page is hidden; the reveal catches up when it shows again.
  binding.controller->setTimersPaused(!isVisible());
  bindAgentReplyPlayback(binding.controller);
  m_timeline->setAgentReplyPlayback(binding.controller, key.trimmed(), binding.modes);
}

void ChatPage::translateMessage(const std::shared_ptr<ChatMessage>& message,
                                const std::optional<QString>& selectedText) {
  if (!m_closed) m_translation->translateMessage(message, selectedText);
}

void ChatPage::bindAgentReplyPlayback(ChatReplyPlaybackNotifier* playback) {
  if (!m_closed) m_scroll->bindAgentReplyPlayback(playback);
}

const ChatAgentReplyScrollStabilityCoordinator& ChatPage::agentReplyScrollStabilityCoordinator() const {
  return m_scroll->agentReplyScrollStabilityCoordinator();
}

// Takes over the composer by reparenting it into the slot; the previous one is deleted, and null
// leaves the slot without one. Passing the current composer again changes nothing.
void ChatPage::setComposer(QWidget* composer) {
  if (composer == m_composer) return;
  // Deferred deletion lets a call that comes from one of the old composer's own handlers return
  // first.
  if (m_composer) m_composer->deleteLater();
  m_composer = composer;
  if (composer) {
    composer->setParent(m_composerSlot);
    m_composerLayout->insertWidget(0, composer);
    // Any widget may fill the slot, but only a ChatComposer gets the translation control and is
    // bound to the view model and attachments.
    if (auto* chatComposer = qobject_cast<ChatComposer*>(composer)) {
      chatComposer->setTranslationControl(
          m_translation->createComposerControl([this] { return tryResolveConversation(); }));
      m_screen->bindComposer(chatComposer);
      m_attachments->bindComposer(chatComposer);
    }
  }
  // Applies the current state to the new widget, for example hiding it while a disabled text is
  // shown.
  updateComposerArea(m_disabledText);
}

// ---- Redraws ----

void ChatPage::redraw() {
  // Requests are merged: three calls before the event loop turns lead to one rebuild.
  if (m_redrawQueued || m_closed) return;
  m_redrawQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before rebuilding, so that a redraw() requested during rebuild() queues another
        // pass instead of being lost.
        m_redrawQueued = false;
        // Checked again here because the page may have been hidden or closed since the request was
        // queued.
        if (isShown()) rebuild();
      },
      Qt::QueuedConnection);
}

void ChatPage::rebuild() {
  if (m_closed) return;
  ++m_rebuildCount;
  // Comes first because the history binding below takes m_pagingSource, which this call creates,
  // replaces or resets.
  ensureStreamsBound();
  const ChatConversationView& view = m_screen->refresh();
  // Copied out as a shared pointer, so the conversation stays alive through all the steps below.
  const std::shared_ptr<Conversation> conversation = view.conversation;
  if (!conversation) {
    // Hides header, messages and composer together; paintEvent() then fills only the page
    // background.
    m_content->hide();
    return;
  }
  m_content->show();

  const QString remoteId = conversation->remoteConversationId.value_or(QString()).trimmed();
  // The trigger and the status get the same view model, so scrolling, the load button and the
  // retry button act on one paging state.
  ChatHistoryPaginationViewModel* viewModel = m_history.bind(remoteId, m_pagingSource.get());
  m_historyTrigger.setViewModel(viewModel);
  m_historyStatus->setViewModel(viewModel);

  // Repeated in each rebuild, since the active conversation can change and a conversation can gain
  // its remote id later.
  syncForeground(*conversation);
  scheduleOpenConversation(conversation);

  m_inputHint = view.inputHint;
  m_disabledText = view.disabledComposerText;
  updateHeader(*conversation);
  updateBanner(view.notice);
  m_translation->prepare(*conversation);
  if (isVisible()) {
    updateMessageArea(*conversation);
  } else {
    // A hidden page lays nothing out; it catches up when shown.
    m_rebuildWhenShown = true;
  }
  updateComposerArea(m_disabledText);
  // A hidden page keeps its scroll request until it is shown and laid out.
  if (isVisible()) {
    // Comes after the composer update, because showing or hiding the composer changes the height
    // left for the messages. A highlighted message is passed along so that following the bottom
    // can give way to it.
    m_scroll->followBottomAfterRebuild(!view.messages().isEmpty(), m_search->highlightedMessageId().has_value());
  }
}

void ChatPage::scheduleChatRenderUpdate() {
  if (m_closed) return;
  // Without a conversation there is no reading position to keep, so the plain route is enough.
  if (!tryResolveConversation()) {
    redraw();
    return;
  }
  // The scheduled callback may run after the page is gone, so it holds a guarded pointer.
  QPointer<ChatPage> self(this);
  m_scroll->scheduleRebuildKeepingAnchor(isShown(), [self] {
    if (self && self->isShown()) self->rebuild();
  });
}

// ---- Conversation ----

std::shared_ptr<Conversation> ChatPage::tryResolveConversation() { return m_screen->resolveConversation(); }

const QString& ChatPage::activeConversationId() const { return m_screen->activeConversationId(); }

// For callers that cannot go on without a conversation; tryResolveConversation() returns null in
// the same case.
std::shared_ptr<Conversation> ChatPage::resolveConversation() {
  std::shared_ptr<Conversation> conversation = tryResolveConversation();
  if (!conversation) throw std::logic_error("No active chat conversation.");
  return conversation;
}

// ---- Chat store binding ----

void ChatPage::ensureStreamsBound() {
  // Called from the constructor, from each rebuild and from the wait timer, so repeated calls must
  // be cheap: with an unchanged store it stops at the comparison below.
  if (m_closed) return;
  LiveChatRepository* store = m_host->chatRepository();
  if (!store) {
    // A store that went away is unbound first, then polling for the next one begins.
    releaseStreams();
    waitForRepository();
    return;
  }
  if (store == m_boundStore) return;
  releaseStreams();
  m_boundStore = store;
  // Tells the playback session about the change of store, see bindAgentReplyPlaybackFor().
  ++m_bindingGeneration;
  m_pagingSource = std::make_unique<PagingSource>(store);
  m_snapshotSubscription = connect(store, &ChatRepository::snapshots, this, [this](const FriendDmSnapshot&) {
    if (!isShown()) return;
    // The paging state is synced before the update is scheduled, so the rebuild that follows reads
    // the new state.
    m_history.syncFromRepository();
    scheduleChatRenderUpdate();
  });
  m_connectionStateSubscription =
      connect(store, &ChatRepository::connectionStates, this, [this](ChatWebSocketConnectionState) {
        if (isShown()) redraw();
      });
  m_realtimeSubscription =
      connect(store, &ChatRepository::realtimeEvents, this, [this](const ChatRealtimeEventEnvelope& event) {
        if (!isShown() || !tryResolveConversation()) return;
        // The cancellation handler sees each event that gets this far; the filter on the next line
        // limits only the redraws.
        m_agentAnswers->handleRealtimeCancellation(event);
        if (shouldRefreshChatPageForRealtimeEvent(event.eventType())) scheduleChatRenderUpdate();
      });
  // The new store has not been told which conversation is in front, so it is told now instead of
  // at the next rebuild.
  if (const std::shared_ptr<Conversation> conversation = tryResolveConversation()) syncForeground(*conversation);
}

void ChatPage::releaseStreams() {
  // The paging source counts as well, because m_boundStore can already be null while the old
  // binding has not been released.
  const bool hadStore = !m_boundStore.isNull() || m_pagingSource;
  m_boundStore = nullptr;
  // Disconnecting a connection that was never made just returns false, so the first call needs no
  // special case.
  disconnect(m_snapshotSubscription);
  disconnect(m_connectionStateSubscription);
  disconnect(m_realtimeSubscription);
  // While closing, dispose() detaches the history, trigger and status itself.
  if (hadStore && !m_closed) {
    // The paging view model of the old store goes with it.
    m_history.bind(QString(), nullptr);
    m_historyTrigger.setViewModel(nullptr);
    m_historyStatus->setViewModel(nullptr);
  }
  // Reset last, after the history has been bound to null and no longer refers to it.
  m_pagingSource.reset();
}

// The flag records that the page wants a store, while the timer runs only when the page is
// visible. A hidden page therefore keeps the wish, and showEvent() starts the timer.
void ChatPage::waitForRepository() {
  if (m_waitingForRepository || m_closed) return;
  m_waitingForRepository = true;
  m_repositoryWait.stop();
  if (isVisible()) m_repositoryWait.start();
}

void ChatPage::syncForeground(const Conversation& conversation) {
  const QString remoteId = conversation.remoteConversationId.value_or(QString()).trimmed();
  // A conversation without a remote id changes nothing, so the foreground set earlier stays as it
  // is.
  if (remoteId.isEmpty()) return;
  m_host->setVisibleFriendConversation(remoteId);
  if (m_boundStore) m_boundStore->setForegroundConversation(remoteId);
}

// The reverse of syncForeground(), for the row whose id is the active one. Null rows are skipped,
// and without a match or a remote id nothing is cleared.
void ChatPage::clearForeground() {
  std::shared_ptr<Conversation> conversation;
  for (const auto& row : m_host->chatConversations()) {
    if (row && row->id == activeConversationId()) {
      conversation = row;
      break;
    }
  }
  if (!conversation) return;
  const QString remoteId = conversation->remoteConversationId.value_or(QString()).trimmed();
  if (remoteId.isEmpty()) return;
  m_host->clearVisibleFriendConversation(remoteId);
  if (m_boundStore) m_boundStore->setForegroundConversation(std::nullopt);
}

void ChatPage::scheduleOpenConversation(const std::shared_ptr<Conversation>& conversation) {
  if (!m_host->chatRepository()) {
    waitForRepository();
    return;
  }
  const QString remoteId = conversation->remoteConversationId.value_or(QString()).trimmed();
  if (remoteId.isEmpty()) return;
  // Rebuilds are frequent, so an id that is opening, opened or failed is not requested again. The
  // failed set matters most: openRemoteConversation() ends in redraw(), so without it a failure on
  // "r1" would lead to a rebuild that requests "r1" again, over and over.
  if (m_openingRemoteId == remoteId || m_openedRemoteId == remoteId || m_failedRemoteIds.contains(remoteId)) return;
  // Set before the frame callback runs, so a second rebuild within the same frame does not
  // schedule a second open.
  m_openingRemoteId = remoteId;
  QPointer<ChatPage> self(this);
  FrameScheduler::instance().afterNextFrame(this, [self, conversation, remoteId] {
    if (!self || !self->isShown()) return;
    runDetached(self->openRemoteConversation(conversation, remoteId), QStringLiteral("chat page server open"));
  });
}

// Both arguments are taken by value, so the coroutine frame keeps the conversation and the id
// while the host works.
QCoro::Task<void> ChatPage::openRemoteConversation(std::shared_ptr<Conversation> conversation, QString remoteId) {
  AwaitGuard guard(this);
  ChatPageHost* host = m_host;
  const bool opened = co_await host->openRemoteConversation(conversation, m_initialUnreadCount);
  // The page may have been destroyed during the await, so the guard is tested before any member is
  // touched.
  if (!guard || !guard->isShown()) co_return;
  m_openingRemoteId.reset();
  if (opened) {
    // Read again because opening may change the remote id. If "r1" became "r2", "r2" is recorded
    // as opened, and the next rebuild, which sees "r2", does not open it again.
    const QString current = conversation->remoteConversationId.value_or(QString()).trimmed();
    m_openedRemoteId = current.isEmpty() ? remoteId : current;
    m_failedRemoteIds.remove(remoteId);
  } else {
    m_failedRemoteIds.insert(remoteId);
  }
  redraw();
}

// ---- Scrolling and search ----

void ChatPage::requestScrollToBottom() { m_scroll->requestScrollToBottom(); }

// Replaces the current back button; an empty function just removes it.
void ChatPage::setBackAction(std::function<void()> onBack) {
  delete m_back;
  m_back = nullptr;
  if (!onBack) return;
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true, m_header);
  back->setObjectName(QStringLiteral("chat-page-back"));
  back->setOnPressed(std::move(onBack));
  // Index 0 puts the button ahead of a title that is already there; updateHeader() inserts later
  // titles at index 1 while the button exists.
  m_headerLayout->insertWidget(0, back, 0, Qt::AlignVCenter);
  m_headerLayout->setContentsMargins(8, 0, 12, 0);
  m_back = back;
}

void ChatPage::requestImmediateScrollToBottom() { m_scroll->requestImmediateScrollToBottom(); }

const std::optional<QString>& ChatPage::highlightedMessageId() const { return m_search->highlightedMessageId(); }

void ChatPage::highlightMessage(const QString& messageId) { m_search->highlightMessage(messageId); }

// ---- Views ----

void ChatPage::updateHeader(const Conversation& conversation) {
  const ChatConversationTitleKind kind = titleKindFor(chatConversationModeFor(conversation.kind));
  // The read-only view of another relationship says so under its title.
  const QString subtitle =
      conversation.unavailableReason == QLatin1String("OWNER_READ_ONLY") ? conversation.subtitle.trimmed() : QString();
  // The title block is replaced only when something it shows has changed, so ordinary rebuilds
  // leave the widget alone.
  if (!m_title || m_titleShown != conversation.title || m_titleKindShown != int(kind) || m_subtitleShown != subtitle) {
    delete m_title;
    auto* block = new QWidget(m_header);
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* title = new ChatConversationTitle(conversation.title, kind, block);
    title->setObjectName(QStringLiteral("chat-page-title"));
    lines->addWidget(title);
    if (!subtitle.isEmpty()) {
      auto* line = new ElidedLabel(
          subtitle, 12, [](const V4ThemeColors& colors) { return colors.secondaryText; }, block);
      line->setObjectName(QStringLiteral("chat-page-subtitle"));
      lines->addWidget(line);
    }
    m_headerLayout->insertWidget(m_back ? 1 : 0, block, 0, Qt::AlignVCenter);
    m_title = block;
    m_titleShown = conversation.title;
    m_titleKindShown = int(kind);
    m_subtitleShown = subtitle;
  }
  QList<ChatSettingsMenuItem> items = m_host->chatSettingsMenuItems(conversation);
  // The host leaves clearing to the page: its confirmation and outcome belong here.
  for (ChatSettingsMenuItem& item : items) {
    // An item that brings its own handler keeps it. The match is on the exact label text, so a
    // renamed label would leave this item without a handler from the page.
    if (item.onTap || item.label != QLatin1String("清空聊天记录")) continue;
    const QPointer<ChatPage> self(this);
    // The menu may call this after the page is gone, hence the guarded pointer.
    item.onTap = [self] {
      if (self) runDetached(self->m_destructive->confirmClearChat(), QStringLiteral("chat page clear history"));
    };
  }
  QStringList labels;
  for (const ChatSettingsMenuItem& item : items) labels.append(item.label);
  // Only the labels and their order are compared. With the same labels the existing menu stays,
  // along with the handlers it was built with.
  if (labels != m_settingsShown || (!m_settingsMenu && !items.isEmpty())) {
    delete m_settingsMenu;
    m_settingsMenu = nullptr;
    m_settingsShown = labels;
    if (!items.isEmpty()) {
      auto* menu =
          new ChatSettingsMenu(items, QStringLiteral("聊天设置"), QStringLiteral("chat-settings-menu"), m_header);
      m_headerLayout->addWidget(menu);
      m_settingsMenu = menu;
    }
  }
}

void ChatPage::updateBanner(const std::optional<QString>& text) {
  // The text alone is not enough: the second test also makes sure that a banner exists exactly
  // when there is a text.
  if (text == m_bannerText && (m_banner != nullptr) == text.has_value()) return;
  m_bannerText = text;
  delete m_banner;
  m_banner = nullptr;
  if (text) {
    auto* notice = new InlineNotice(glyphs::wifiOff(), QStringLiteral("聊天连接异常"), *text, m_bannerBox);
    notice->setObjectName(QStringLiteral("chat-connection-banner"));
    m_bannerBox->layout()->addWidget(notice);
    m_banner = notice;
  }
  m_bannerBox->setVisible(text.has_value());
}

// Runs only for a visible page. The environment, highlight, playback and selection go to the
// timeline ahead of the items, so that setItems() finds them in place.
void ChatPage::updateMessageArea(const Conversation& conversation) {
  m_rebuildWhenShown = false;
  MessageBubbleEnvironment environment = m_host->messageBubbleEnvironment();
  // A resolver supplied by the host's environment wins, and its image revision is then left as
  // supplied. The fallback captures the host, not the page, because the environment is moved into
  // the timeline.
  if (!environment.resolveAttachmentImagePath) {
    ChatPageHost* host = m_host;
    environment.resolveAttachmentImagePath = [host](ChatAttachment attachment) {
      return host->resolveAttachmentImagePath(std::move(attachment));
    };
    environment.attachmentImageRevision = host->attachmentImageRevision();
  }
  m_timeline->setEnvironment(std::move(environment));
  m_timeline->setHighlightedMessageId(m_search->highlightedMessageId());
  bindAgentReplyPlaybackFor(conversation);
  m_agentAnswers->updateAgentTaskCancellation(conversation);
  m_timeline->setForwardSelection(m_forwarding->isForwardSelectionMode(), m_forwarding->forwardSelection());
  // The timeline's own list is extended in place when it is still the one this page gave it.
  const bool current = m_timeline->itemsRevision() == m_timelineItemsRevision;
  // Taking the list moves it out of the timeline, so it must be handed back with setItems() below.
  // When the revision differs, the view model starts from an empty list and is told so through the
  // flag.
  QList<ChatTimelineItem> items = current ? m_timeline->takeItems() : QList<ChatTimelineItem>();
  const qsizetype unchanged = m_screen->updateTimelineItems(items, current);
  m_timeline->setItems(std::move(items), unchanged);
  // Read after setItems(), so the next update can tell whether the list has been replaced in
  // between.
  m_timelineItemsRevision = m_timeline->itemsRevision();
  // While the host still reports messages as pending, the timeline stays up, so a conversation
  // that is loading is not presented as empty.
  if (conversation.messages().isEmpty() &&
      !m_host->chatMessagesPending(conversation.remoteConversationId.value_or(QString()))) {
    // The widget depends on the kind of conversation, so it is made again when that changes.
    if (!m_emptyState || m_emptyKindShown != int(conversation.kind)) {
      delete m_emptyState;
      m_emptyState = ChatEmptyState::forConversation(conversation.kind);
      m_emptyState->setObjectName(QStringLiteral("chat-empty-state"));
      // Centred in the remaining space.
      auto* box = new QWidget(m_messageArea);
      auto* layout = new QVBoxLayout(box);
      layout->addStretch(1);
      layout->addWidget(m_emptyState, 0, Qt::AlignHCenter);
      layout->addStretch(1);
      m_emptyState->setParent(box);
      m_messageArea->addWidget(box);
      m_emptyKindShown = int(conversation.kind);
      // Deleting the empty state above would leave its wrapper behind in the stack; this removes
      // the wrapper along with it.
      QObject::connect(m_emptyState, &QObject::destroyed, box, &QObject::deleteLater);
    }
    m_messageArea->setCurrentWidget(m_emptyState->parentWidget());
  } else {
    m_messageArea->setCurrentWidget(m_timeline);
  }
  placeHistoryStatus();
}

// The label's font and colour are set again on each call, which is how a theme change reaches it.
// Without a disabled text, the composer still stays hidden during forward selection.
void ChatPage::updateComposerArea(const std::optional<QString>& disabledText) {
  if (disabledText) {
    m_disabledLabel->setText(*disabledText);
    m_disabledLabel->setFont(kitFont(14));
    QPalette palette = m_disabledLabel->palette();
    palette.setColor(QPalette::WindowText, V4ThemeColors::of(this).tertiaryText);
    m_disabledLabel->setPalette(palette);
    m_disabledLabel->show();
    if (m_composer) m_composer->hide();
  } else {
    m_disabledLabel->hide();
    if (m_composer) m_composer->setVisible(!m_forwarding->isForwardSelectionMode());
  }
  m_forwarding->updateChrome();
}

void ChatPage::placeHistoryStatus() {
  // Centred by hand: a timeline 600 wide and a status 200 wide give x = 200, with 4 pixels above.
  m_historyStatus->move((m_timeline->width() - m_historyStatus->width()) / 2, 4);
  m_historyStatus->raise();
}

// The header's surface and hairline are drawn here, beneath the child widgets, so a theme change
// needs only a repaint for them.
void ChatPage::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.fillRect(rect(), colors.pageBackground);
  if (m_content->isVisible()) {
    const QRect header(m_header->mapTo(this, QPoint(0, 0)), m_header->size());
    painter.fillRect(header, colors.surface);
    // QRect::bottom() is the last row inside the rectangle: for a header at top 0 with height 48
    // the line falls on row 47, within the header and not below it.
    painter.fillRect(QRect(header.left(), header.bottom(), header.width(), 1), colors.hairline);
  }
}

void ChatPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (ChatAgentReplyPlaybackController* playback = m_playbackSession.controller()) playback->setTimersPaused(false);
  // The flag outlived the hidden period while the timer did not, so the wait begins again with a
  // full interval.
  if (m_waitingForRepository && !m_repositoryWait.isActive()) m_repositoryWait.start();
  // Makes up for a rebuild that skipped the message area while hidden; the search is told
  // afterwards, when the timeline has its items.
  if (m_rebuildWhenShown) rebuild();
  m_search->pageShown();
}

void ChatPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_messageMenu->hideMessageContextMenu();
  // Nothing runs for a hidden page: the waits, the highlight timers and the reply reveal resume when it is
  // shown again.
  if (ChatAgentReplyPlaybackController* playback = m_playbackSession.controller()) playback->setTimersPaused(true);
  // Only the timer stops. m_waitingForRepository stays set, so that showEvent() knows to resume
  // the wait.
  m_repositoryWait.stop();
  m_search->pageHidden();
}

// Only observes the resize; the event is passed on and not consumed, so the timeline still handles
// it.
bool ChatPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_timeline && event->type() == QEvent::Resize) placeHistoryStatus();
  return QWidget::eventFilter(watched, event);
}

void ChatPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeHistoryStatus();
  m_forwarding->updateChrome();
}

}  // namespace tovan
