/*
 * Brings a chosen or preset message into view and marks it for a limited time. A search result
 * passes through highlightMessage(), which rebuilds the page and waits a frame before
 * scrollToHighlight() looks the message up. That lookup ends in one of three ways: it scrolls and
 * starts the clear timer, it arms the retry timer for another try, or it gives up and returns to
 * following the bottom. Two single-shot timers and the miss counter carry this state, and hiding
 * the page stops the timers but keeps the state so that showing it can resume.
 */
#include "features/chat/presentation/search/chat_page_search_controller.h"

#include <QPointer>
#include <cmath>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/page/chat_page_context.h"
#include "features/chat/presentation/page/chat_page_host.h"
#include "features/chat/presentation/timeline/chat_scroll_anchoring.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/frame_scheduler.h"

namespace tovan {

namespace {

// The prefix must match the item keys the timeline uses, or centredOffsetFor() finds no row and
// the lookup counts as a miss.
QString highlightItemKey(const QString& messageKey) { return QStringLiteral("chat-message-item:") + messageKey; }

}  // namespace

ChatPageSearchController::ChatPageSearchController(ChatPageContext& page, ChatTimelineView* timeline,
                                                   ChatScrollAnchoring* scroll,
                                                   std::optional<QString> highlightedMessageId, QObject* parent)
    : QObject(parent),
      m_page(page),
      m_timeline(timeline),
      m_scroll(scroll),
      m_highlightedMessageId(std::move(highlightedMessageId)) {
  m_highlightRetry.setSingleShot(true);
  m_highlightRetry.setInterval(kFrameMs);
  connect(&m_highlightRetry, &QTimer::timeout, this, [this] { scrollToHighlight(); });
  m_highlightClear.setSingleShot(true);
  m_highlightClear.setInterval(kHighlightClearMs);
  connect(&m_highlightClear, &QTimer::timeout, this, [this] {
    // The timer clears only the highlight it was started for. If another message was highlighted
    // meanwhile, the ids differ and the newer highlight stays.
    if (!m_page.isPageOpen() || m_highlightedMessageId != m_highlightClearFor) return;
    m_highlightedMessageId.reset();
    m_page.redrawPage();
  });
}

void ChatPageSearchController::dispose() {
  m_highlightRetry.stop();
  m_highlightClear.stop();
}

// Resumes what hiding interrupted. A lookup restarts if it had already missed or had come due
// while the page was invisible; a highlight already scrolled to gets its clear timer again, with
// the full 1600 ms rather than the remainder.
void ChatPageSearchController::pageShown() {
  if (m_highlightedMessageId && (m_highlightMisses > 0 || m_highlightWaitsForShow) && !m_highlightRetry.isActive()) {
    m_highlightRetry.start();
  }
  if (m_highlightedMessageId && m_highlightClearFor == *m_highlightedMessageId && !m_highlightClear.isActive()) {
    m_highlightClear.start();
  }
}

void ChatPageSearchController::pageHidden() {
  m_highlightRetry.stop();
  m_highlightClear.stop();
}

// The search needs a non-blank remote conversation id and a repository; without either, a toast is
// shown and no task starts.
void ChatPageSearchController::openSearch() {
  const std::shared_ptr<Conversation> conversation = m_page.pageConversation();
  const QString remoteId = conversation ? conversation->remoteConversationId.value_or(QString()).trimmed() : QString();
  if (remoteId.isEmpty() || !m_page.pageHost()->chatRepository()) {
    AppToast::showWithContext(m_page.pageWidget(), QStringLiteral("Chat history search is unavailable"));
    return;
  }
  runDetached(runSearch(remoteId), QStringLiteral("chat page search"));
}

QCoro::Task<void> ChatPageSearchController::runSearch(QString remoteId) {
  AwaitGuard guard(this);
  ChatPageHost* host = m_page.pageHost();
  const QPointer<QWidget> context(m_page.pageWidget());
  const std::optional<QString> messageId = co_await host->searchConversationMessages(context, remoteId);
  // The page or this controller may have gone away while the search was open, so the guard is
  // tested before any member is used. No message id means nothing was chosen, and the page stays
  // as it was.
  if (!guard || !guard->m_page.isPageOpen() || !messageId) co_return;
  guard->highlightMessage(*messageId);
}

void ChatPageSearchController::highlightMessage(const QString& messageId) {
  m_highlightedMessageId = messageId;
  m_highlightMisses = 0;
  // A pending scroll to the bottom would pull the view away from the hit, so it is cancelled
  // before the rebuild.
  m_scroll->setPendingScrollToBottom(false);
  m_page.rebuildPage();
  scrollToHighlightAfterNextFrame();
}

void ChatPageSearchController::scrollToHighlightAfterNextFrame() {
  QPointer<ChatPageSearchController> self(this);
  // The callback can outlive the controller, hence the QPointer instead of a plain this.
  FrameScheduler::instance().afterNextFrame(m_page.pageWidget(), [self] {
    if (self) self->scrollToHighlight();
  });
}

// Maps the highlighted id to its message key, then asks the timeline for the offset that centres
// that row. Either step can fail, when the message is not loaded or its row is not laid out, and
// both count as one miss.
void ChatPageSearchController::scrollToHighlight() {
  if (!m_highlightedMessageId || !m_page.isPageOpen()) return;
  if (!m_page.pageWidget()->isVisible()) {
    // Looked for again once the page is shown.
    m_highlightWaitsForShow = true;
    return;
  }
  m_highlightWaitsForShow = false;
  const QString highlighted = *m_highlightedMessageId;
  std::optional<QString> messageKey;
  if (const std::shared_ptr<Conversation> conversation = m_page.pageConversation()) {
    for (const auto& message : conversation->messages()) {
      if (message && message->id == highlighted) {
        messageKey = chatMessageKeyId(*message);
        break;
      }
    }
  }
  const std::optional<int> target =
      messageKey ? m_timeline->centredOffsetFor(highlightItemKey(*messageKey)) : std::nullopt;
  if (target) {
    m_highlightMisses = 0;
    QPointer<ChatPageSearchController> self(this);
    const QString itemKey = highlightItemKey(*messageKey);
    m_timeline->animateTo(*target, kHighlightScrollMs, [self, itemKey] {
      if (!self) return;
      // Rows measured on the way may have moved the target.
      if (const std::optional<int> again = self->m_timeline->centredOffsetFor(itemKey)) {
        // Offsets are whole pixels, so the jump is made only if the target really moved, by 1 or
        // more.
        if (std::abs(*again - self->m_timeline->scrollOffset()) >= 1) self->m_timeline->jumpTo(*again);
      }
    });
    m_highlightClearFor = highlighted;
    m_highlightClear.start();
    return;
  }
  // Not in the list (yet): look again next frame, for about a second, then give the bottom back.
  if (++m_highlightMisses >= kHighlightMaxFrames) {
    m_highlightMisses = 0;
    m_highlightedMessageId.reset();
    m_scroll->setPendingScrollToBottom(true);
    m_page.redrawPage();
    return;
  }
  m_highlightRetry.start();
}

}  // namespace tovan
