/*
 * Decides when staged drafts are written and keeps track of the writes that are running. An edit
 * goes to the repository and is announced through changed at once; the write follows directly or
 * when the draft's timer fires. A write started by startPersist leaves a OneShot in
 * m_writesInFlight, and flushAll and disposal wait on that list. Raising a draft's generation
 * number makes an older timeout harmless. After disposal has begun, edits, loads, flushes and
 * clears return without doing anything.
 */
#include "features/chat/data/store/chat_text_drafts_view_model.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "features/chat/data/store/local_chat_text_draft_repository.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {
namespace {

void printDraftFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    qCWarning(lcChatStore).noquote() << "Chat text drafts:" << e.what();
  } catch (...) {
    qCWarning(lcChatStore).noquote() << "Chat text drafts: unknown failure";
  }
}

void reportDraftFailure(const ChatDraftErrorReporter& reporter, std::exception_ptr error) {
  try {
    reporter(error);
  } catch (...) {
    // A failing reporter is ignored.
  }
}

}  // namespace

ChatTextDraftsViewModel::ChatTextDraftsViewModel(std::shared_ptr<LocalChatTextDraftRepository> repository, Clock* clock,
                                                 ChatDraftErrorReporter reporter, QObject* parent)
    : QObject(parent),
      m_repository(std::move(repository)),
      m_clock(clock ? clock : &defaultClock()),
      m_reporter(reporter ? std::move(reporter) : ChatDraftErrorReporter(printDraftFailure)) {
  // A last write when the application quits: with no write running it reaches the preference store's queue at
  // once, and the store finishes its queue before it goes.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // With this as the context the connection ends with the view model, so the lambda never runs
    // on a destroyed one.
    connect(app, &QCoreApplication::aboutToQuit, this,
            [this] { runDetached(flushAll(), QStringLiteral("chat text drafts flush at quit")); });
  }
}

ChatTextDraftsViewModel::~ChatTextDraftsViewModel() = default;

void ChatTextDraftsViewModel::publish(bool loaded) {
  m_state = ChatTextDraftsState{loaded};
  Q_EMIT changed();
}

QCoro::Task<void> ChatTextDraftsViewModel::load() {
  if (m_disposed || m_state.isLoaded) co_return;
  // The view model may be destroyed during the await. The copies let the load finish and report a
  // failure regardless; self is needed just for publishing.
  QPointer<ChatTextDraftsViewModel> self(this);
  const std::shared_ptr<LocalChatTextDraftRepository> repository = m_repository;
  const ChatDraftErrorReporter reporter = m_reporter;
  std::exception_ptr failure;
  try {
    co_await repository->load();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) reportDraftFailure(reporter, failure);
  if (!self || self->m_disposed) co_return;
  self->publish(true);
}

std::optional<ChatTextDraft> ChatTextDraftsViewModel::draftFor(const QString& draftId) const {
  return m_repository->draftFor(draftId);
}

// Static and given its own copies, so a write can outlive the view model. done is completed after
// a failure as well, or those waiting for it would never resume.
QCoro::Task<void> ChatTextDraftsViewModel::runPersist(std::shared_ptr<LocalChatTextDraftRepository> repository,
                                                      ChatDraftErrorReporter reporter, OneShot<bool> done) {
  std::exception_ptr failure;
  try {
    co_await repository->persist();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) reportDraftFailure(reporter, failure);
  done.complete(true);
}

OneShot<bool> ChatTextDraftsViewModel::startPersist() {
  OneShot<bool> done;
  // Listed before the write runs: one that finishes without suspending is then dropped by the
  // sweep below, while the returned copy can still be waited on.
  m_writesInFlight.append(done);
  runDetached(runPersist(m_repository, m_reporter, done), QStringLiteral("chat text drafts write"));
  // Forget it once complete: checked whenever the list is read or grows.
  m_writesInFlight.removeIf([](const OneShot<bool>& write) { return write.isCompleted(); });
  return done;
}

void ChatTextDraftsViewModel::cancelPendingWrite(const QString& draftId) {
  if (const auto it = m_timers.find(draftId); it != m_timers.end()) {
    (*it)->stop();
    m_timers.erase(it);
  }
  // Raised even when no timer was found. A timeout that captured 3 finds 4 here and gives up.
  m_generations[draftId] = m_generations.value(draftId) + 1;
}

// Each call restarts the wait: edits at 0 and 200 ms lead to one write at about 500 ms.
void ChatTextDraftsViewModel::schedulePersist(const QString& draftId) {
  cancelPendingWrite(draftId);
  const int generation = m_generations.value(draftId);
  // Deleted later: the timer that fires is dropped from inside its own timeout handler.
  std::shared_ptr<ClockTimer> timer(m_clock->createTimer().release(), [](ClockTimer* t) { t->deleteLater(); });
  timer->setSingleShot(true);
  connect(timer.get(), &ClockTimer::timeout, this, [this, draftId, generation] {
    if (m_disposed) return;
    if (m_generations.value(draftId) != generation) return;
    m_timers.remove(draftId);
    startPersist();
  });
  m_timers.insert(draftId, timer);
  timer->start(kDebounceMs);
}

void ChatTextDraftsViewModel::onDraftChanged(const QString& draftId, const QList<ChatDraftMention>& mentions,
                                             const QString& text) {
  if (m_disposed) return;
  // Asked before staging, since the answer must describe the state before this edit.
  const bool hadDraft = m_repository->draftFor(draftId).has_value();
  // Whitespace alone counts as empty and removes the draft, but other text is staged untrimmed.
  if (!trimWhitespace(text).isEmpty()) {
    m_repository->stage(ChatTextDraft(draftId, text, mentions, Instant::fromMicrosSinceEpoch(m_clock->nowMicros())));
    publish(m_state.isLoaded);
    if (hadDraft) {
      schedulePersist(draftId);
      return;
    }
    cancelPendingWrite(draftId);
    startPersist();
    return;
  }
  cancelPendingWrite(draftId);
  m_repository->stageRemoval(draftId);
  publish(m_state.isLoaded);
  startPersist();
}

// The list is taken by value, because m_writesInFlight can change while this waits.
QCoro::Task<void> ChatTextDraftsViewModel::waitForWrites(QList<OneShot<bool>> writes) {
  for (const OneShot<bool>& write : writes) co_await write.wait();
}

QCoro::Task<void> ChatTextDraftsViewModel::flushConversation(QString draftId) {
  if (m_disposed) co_return;
  cancelPendingWrite(draftId);
  const OneShot<bool> write = startPersist();
  co_await write.wait();
}

QCoro::Task<void> ChatTextDraftsViewModel::flushAll() {
  if (m_disposed) co_return;
  // A copy of the keys, since cancelPendingWrite erases from m_timers.
  const QStringList pending = m_timers.keys();
  for (const QString& draftId : pending) cancelPendingWrite(draftId);
  startPersist();
  co_await waitForWrites(m_writesInFlight);
}

QCoro::Task<void> ChatTextDraftsViewModel::clearConversation(QString draftId) {
  if (m_disposed) co_return;
  cancelPendingWrite(draftId);
  m_repository->stageRemoval(draftId);
  publish(m_state.isLoaded);
  const OneShot<bool> write = startPersist();
  co_await write.wait();
}

QCoro::Task<void> ChatTextDraftsViewModel::runDisposal(OneShot<bool> done) {
  QPointer<ChatTextDraftsViewModel> self(this);
  const QStringList pending = m_timers.keys();
  for (const QString& draftId : pending) cancelPendingWrite(draftId);
  m_timers.clear();
  startPersist();
  const QList<OneShot<bool>> writes = m_writesInFlight;
  co_await waitForWrites(writes);
  // Done before completion, so whoever awaited the disposal resumes with no listeners of changed
  // left.
  if (self) QObject::disconnect(self.data(), &ChatTextDraftsViewModel::changed, nullptr, nullptr);
  done.complete(true);
}

QCoro::Task<void> ChatTextDraftsViewModel::disposeAsync() {
  if (!m_disposal) {
    // Both members are set before the disposal runs, so a second call finds it and waits for the
    // same OneShot.
    m_disposed = true;
    OneShot<bool> done;
    m_disposal = done;
    runDetached(runDisposal(done), QStringLiteral("chat text drafts disposal"));
  }
  // A local copy, as the member may go with the view model during the wait.
  const OneShot<bool> done = *m_disposal;
  co_await done.wait();
}

}  // namespace tovan
