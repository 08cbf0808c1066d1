/*
 * Decides which conversation the chat page shows and turns it into a view, timeline rows and
 * outgoing sends. refresh() resolves the conversation, builds a new view, stores it and pushes it
 * to the bound composer; updateTimelineItems() then works from that stored view, not from the
 * host. A composer submission takes the other path: it resolves the conversation again, announces
 * the send and runs send() detached, with the outcome reported by signals. After dispose() the
 * composer is no longer driven and new sends do nothing.
 */
#include "features/chat/presentation/page/chat_screen_view_model.h"

#include <algorithm>

#include "core/async/detached.h"
#include "core/time/local_date_time.h"
#include "features/chat/data/store/chat_attachment_send_service.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/domain/timeline/chat_conversation_behavior.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/page/chat_page_host.h"
#include "shared/widgets/frame_scheduler.h"

namespace tovan {
namespace {

// Codes are compared trimmed but case-sensitively: " GROUP_DISBANDED " counts as left,
// "group_disbanded" does not. A missing reason means the user is still in the group.
bool chatScreenHasLeftGroup(const Conversation& row) {
  if (row.kind != ConversationKind::group) return false;
  const QString reason = row.unavailableReason.value_or(QString()).trimmed();
  return reason == QLatin1String("GROUP_MEMBER_REQUIRED") || reason == QLatin1String("GROUP_DISBANDED");
}

// Structured questions, which have a non-empty questions list, are excluded here. An empty or
// unfamiliar status still counts as open; only the two final ones close the question.
bool isOpenUnstructuredQuestion(const std::shared_ptr<ChatMessage>& message) {
  if (!message || !message->guidedQuestion) return false;
  const GuidedQuestionSnapshot& question = *message->guidedQuestion;
  if (!question.questions.isEmpty() || question.isAnswered()) return false;
  const QString status = question.status.trimmed().toLower();
  return status != QLatin1String("completed") && status != QLatin1String("failed");
}

// Drops the result so that runDetached() gets a void task. The inner task is taken by value, so
// this coroutine's frame keeps it alive until it finishes.
QCoro::Task<void> awaitChatScreenSend(QCoro::Task<ChatComposerSendKind> send) { co_await send; }

}  // namespace

const Conversation::Messages& ChatConversationView::messages() const {
  // Static because the function returns a reference, which must stay valid after the call.
  static const Conversation::Messages kNone;
  return conversation ? std::as_const(*conversation).messages() : kNone;
}

ChatScreenViewModel::ChatScreenViewModel(ChatPageHost* host, QString conversationId, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_activeConversationId(std::move(conversationId)),
      m_send(new ChatComposerSendController(host->chatRepository(), host->chatAttachmentSendService(), this)) {
  // The senders capture the host pointer, so the host must outlive the controller. They hand back
  // the host's task instead of awaiting it, so no coroutine frame depends on the lambda's
  // captures. Both address the conversation by its local id.
  m_send->setTextSender(
      [host](ChatComposerSendTarget target, QString text, QList<MessageMentionTarget> mentions) -> QCoro::Task<void> {
        return host->sendConversationText(target.localConversationId, std::move(text), std::move(mentions));
      });
  m_send->setImageSender([host](ChatComposerSendTarget target, QString caption, QList<LocalAttachmentFile> images,
                                QList<MessageMentionTarget> mentions) -> QCoro::Task<void> {
    return host->sendPickedAttachments(std::move(caption), target.localConversationId, std::move(images),
                                       std::move(mentions));
  });
  connect(m_send, &ChatComposerSendController::sendFailed, this, &ChatScreenViewModel::sendFailed);
}

ChatScreenViewModel::~ChatScreenViewModel() = default;

// Can be called repeatedly. The flag also stops a switchTo() that is still waiting for its frame.
void ChatScreenViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  if (m_composer) disconnect(m_composer, nullptr, this, nullptr);
}

std::shared_ptr<Conversation> ChatScreenViewModel::resolveConversation() {
  const QList<std::shared_ptr<Conversation>> rows = m_host->chatConversations();
  for (const auto& row : rows) {
    if (row && row->id == m_activeConversationId) return row;
  }
  if (rows.isEmpty()) return nullptr;
  std::shared_ptr<Conversation> fallback;
  const QString selected = m_host->selectedConversationId();
  for (const auto& row : rows) {
    if (row && row->id == selected) {
      fallback = row;
      break;
    }
  }
  if (!fallback) fallback = rows.first();
  if (!fallback) return nullptr;
  // The switch waits a frame because switchTo() calls refresh(), which calls back into this
  // method, and emits a signal. With rows A and B, active X and selected B, this call returns B
  // while the active id stays X until then. Several calls in one frame queue several switches, but
  // those after the first find the id already set and return.
  const QString id = fallback->id;
  QPointer<ChatScreenViewModel> self(this);
  FrameScheduler::instance().afterNextFrame(this, [self, id] {
    if (self) self->switchTo(id);
  });
  return fallback;
}

void ChatScreenViewModel::switchTo(const QString& conversationId) {
  if (m_disposed || m_activeConversationId == conversationId) return;
  // The id must change before refresh(), which resolves by it, and the signal comes last so that
  // listeners read the new view.
  m_activeConversationId = conversationId;
  refresh();
  Q_EMIT activeConversationChanged();
}

const ChatConversationView& ChatScreenViewModel::refresh() {
  // Starting from an empty view means nothing of the previous conversation survives when none is
  // resolved.
  ChatConversationView view;
  view.conversation = resolveConversation();
  if (const std::shared_ptr<Conversation>& conversation = view.conversation) {
    view.draftId = chatConversationKey(*conversation);
    view.isGroup = conversation->kind == ConversationKind::group;
    view.inputHint = ChatConversationBehavior::of(*conversation).inputHint(*conversation);
    view.disabledComposerText = ChatConversationBehavior::disabledComposerText(*conversation);
    view.notice = m_host->chatNoticeForConversation(*conversation);
    view.openQuestion = openQuestion(*conversation);
  }
  m_view = std::move(view);
  applyToComposer();
  return m_view;
}

// Rows are reused only up to the first message that differs from the memo. With current set, items
// must be exactly what the last call produced, because the memo's item ends index into it.
qsizetype ChatScreenViewModel::updateTimelineItems(QList<ChatTimelineItem>& items, bool current) const {
  TimelineMemo& memo = m_timeline;
  if (!current) {
    memo = {};
    items.clear();
  }
  if (!m_view.conversation) {
    memo = {};
    items.clear();
    return 0;
  }
  const Conversation::Messages& messages = m_view.messages();
  // Local wall time without a time-zone lookup per redraw.
  const QDateTime now = localNow();
  const QDate today = now.date();
  // Labels name today and yesterday: a new day lays every divider out again.
  qsizetype kept = 0;
  if (memo.today == today) {
    kept = sameLeadingMessages(messages, memo.messages, messages.size());
  }
  // The second test catches messages removed from the end: going from five to three keeps all
  // three, yet the rows of the other two still have to be cut.
  if (kept == messages.size() && kept == qsizetype(memo.messages.size())) return items.size();
  // With item ends 2, 3 and 5 and two messages kept, the first three items stay and everything
  // from index 3 is rebuilt.
  const qsizetype keptItems = kept > 0 ? memo.itemEnds.at(kept - 1) : 0;
  items.resize(keptItems);
  memo.itemEnds.resize(kept);
  memo.messages.resize(size_t(kept));
  // The first rebuilt message needs the time of the one before it, so this takes the last kept
  // message that is not null.
  std::optional<QDateTime> previous;
  for (qsizetype i = kept - 1; i >= 0; --i) {
    if (messages.at(i)) {
      previous = localDateTimeOf(messages.at(i)->time);
      break;
    }
  }
  for (qsizetype i = kept; i < messages.size(); ++i) {
    appendChatTimelineItems(items, previous, messages, i, i + 1, now);
    // Recorded for null messages too, so that itemEnds and messages keep the same length.
    memo.itemEnds.append(items.size());
    memo.messages.push_back(messages.at(i));
  }
  memo.today = today;
  return keptItems;
}

std::optional<GuidedQuestionSnapshot> ChatScreenViewModel::openQuestion(const Conversation& conversation) {
  const Conversation::Messages& messages = conversation.messages();
  const std::vector<qsizetype>& open = m_openQuestions.update(messages, &isOpenUnstructuredQuestion);
  if (open.empty()) return std::nullopt;
  // The last match wins when several questions are open. The predicate has checked guidedQuestion,
  // so it can be dereferenced.
  return *messages.at(open.back())->guidedQuestion;
}

void ChatScreenViewModel::bindComposer(ChatComposer* composer) {
  if (composer == m_composer) return;
  // Without this, a replaced composer could still submit through this view model.
  if (m_composer) disconnect(m_composer, nullptr, this, nullptr);
  m_composer = composer;
  if (!composer) return;
  connect(composer, &ChatComposer::submitted, this, [this](const ChatComposerSubmission& submission) {
    if (m_disposed) return;
    const std::shared_ptr<Conversation> conversation = resolveConversation();
    if (!conversation) return;
    // The kind is worked out before sending so that sendStarted goes out first, and a submission
    // with nothing to send emits no signal at all.
    const ChatComposerSendKind kind = chatComposerSendKind(sendTarget(*conversation), submission);
    if (kind == ChatComposerSendKind::nothing) return;
    Q_EMIT sendStarted(kind);
    runDetached(awaitChatScreenSend(send(submission)), QStringLiteral("chat screen send"));
  });
  applyToComposer();
}

// Without a conversation the composer keeps what it last showed.
void ChatScreenViewModel::applyToComposer() {
  if (!m_composer || m_disposed || !m_view.conversation) return;
  m_composer->setDraftsViewModel(m_host->chatTextDraftsViewModel());
  m_composer->setConversation(m_view.draftId, m_view.isGroup);
  m_composer->setHintText(m_view.inputHint);
  m_composer->setOpenQuestion(m_view.openQuestion);
}

ChatComposerSendTarget ChatScreenViewModel::sendTarget(const Conversation& conversation) const {
  ChatComposerSendTarget target;
  // Empty while the conversation has no remote id; the local id is always filled from the row.
  target.conversationId = conversation.remoteConversationId.value_or(QString()).trimmed();
  target.localConversationId = conversation.id;
  target.isGroup = conversation.kind == ConversationKind::group;
  target.hasLeftGroup = chatScreenHasLeftGroup(conversation);
  return target;
}

QCoro::Task<ChatComposerSendKind> ChatScreenViewModel::send(ChatComposerSubmission submission) {
  const std::shared_ptr<Conversation> conversation = resolveConversation();
  if (!conversation || m_disposed) co_return ChatComposerSendKind::nothing;
  const ChatComposerSendTarget target = sendTarget(*conversation);
  // The host is asked again for each send, as its repository may differ from the one given at
  // construction.
  m_send->setRepository(m_host->chatRepository());
  // This object may be destroyed while the send is suspended, so members are reached only through
  // self after the await.
  QPointer<ChatScreenViewModel> self(this);
  ChatComposerSendController* controller = m_send;
  ChatComposerSendKind kind = ChatComposerSendKind::nothing;
  try {
    kind = co_await controller->send(target, submission);
  } catch (...) {
    // A thrown error ends in sendFailed without sendFinished, so a listener that began something
    // on sendStarted must handle both.
    if (self) Q_EMIT self->sendFailed(QStringLiteral("发送失败，请稍后重试"));
    co_return ChatComposerSendKind::nothing;
  }
  if (self) Q_EMIT self->sendFinished(kind);
  co_return kind;
}

}  // namespace tovan
