#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"

#include <exception>

#include "core/async/one_shot.h"

namespace tovan {

struct ChatRepositoryPersistenceLifecycle::State {
  // Completes when every foreground flush started so far has ended; never fails.
  OneShot<bool> foregroundFlushChain;
  // The first foreground flush failure not yet reported.
  std::exception_ptr foregroundFlushError;

  State() { foregroundFlushChain.complete(true); }
};

namespace {

using State = ChatRepositoryPersistenceLifecycle::State;
using Coordinator = ChatSnapshotPersistenceCoordinator;

QCoro::Task<void> flushIn(std::shared_ptr<State> state, std::shared_ptr<Coordinator> coordinator) {
  const OneShot<bool> chain = state->foregroundFlushChain;
  co_await chain.wait();
  if (state->foregroundFlushError) {
    const std::exception_ptr error = state->foregroundFlushError;
    state->foregroundFlushError = nullptr;
    std::rethrow_exception(error);
  }
  co_await coordinator->flush();
}

QCoro::Task<void> runForegroundFlush(std::shared_ptr<State> state, QCoro::Task<void> flush, OneShot<bool> previous,
                                     OneShot<bool> chain) {
  try {
    co_await std::move(flush);
  } catch (...) {
    if (!state->foregroundFlushError) state->foregroundFlushError = std::current_exception();
  }
  co_await previous.wait();
  chain.complete(true);
}

QCoro::Task<void> ignoreOutcome(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // Detached work reports nothing.
  }
}

QCoro::Task<void> disposeIn(std::shared_ptr<State> state, std::shared_ptr<Coordinator> coordinator,
                            ChatRepositoryPersistenceLifecycle::Action closeSnapshotStream,
                            QList<ChatRepositoryPersistenceLifecycle::Action> cancelSubscriptions,
                            ChatRepositoryPersistenceLifecycle::AsyncAction disposeSocket,
                            ChatRepositoryPersistenceLifecycle::AsyncAction extraTeardown) {
  std::exception_ptr failure;
  const auto remember = [&failure](std::exception_ptr error) {
    if (!failure) failure = std::move(error);
  };
  for (const auto& cancel : cancelSubscriptions) {
    try {
      if (cancel) cancel();
    } catch (...) {
      remember(std::current_exception());
    }
  }
  try {
    if (extraTeardown) co_await extraTeardown();
  } catch (...) {
    remember(std::current_exception());
  }
  try {
    if (disposeSocket) co_await disposeSocket();
  } catch (...) {
    remember(std::current_exception());
  }
  const OneShot<bool> chain = state->foregroundFlushChain;
  co_await chain.wait();
  remember(state->foregroundFlushError);
  state->foregroundFlushError = nullptr;
  try {
    co_await coordinator->dispose();
  } catch (...) {
    remember(std::current_exception());
  }
  try {
    if (closeSnapshotStream) closeSnapshotStream();
  } catch (...) {
    remember(std::current_exception());
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

ChatRepositoryPersistenceLifecycle::ChatRepositoryPersistenceLifecycle(
    std::unique_ptr<ChatSnapshotPersistenceCoordinator> coordinator)
    : m_coordinator(std::move(coordinator)), m_state(std::make_shared<State>()) {}

ChatRepositoryPersistenceLifecycle::~ChatRepositoryPersistenceLifecycle() = default;

QCoro::Task<void> ChatRepositoryPersistenceLifecycle::persistNow(FriendDmSnapshot snapshot) {
  return m_coordinator->persistNow(std::move(snapshot));
}

void ChatRepositoryPersistenceLifecycle::schedule(FriendDmSnapshot snapshot) {
  m_coordinator->schedule(std::move(snapshot));
}

void ChatRepositoryPersistenceLifecycle::stage(FriendDmSnapshot snapshot) { m_coordinator->stage(std::move(snapshot)); }

QCoro::Task<void> ChatRepositoryPersistenceLifecycle::flush() { return flushIn(m_state, m_coordinator); }

void ChatRepositoryPersistenceLifecycle::flushBeforeForegroundChange() {
  const OneShot<bool> previous = m_state->foregroundFlushChain;
  const OneShot<bool> chain;
  m_state->foregroundFlushChain = chain;
  [[maybe_unused]] auto run = runForegroundFlush(m_state, m_coordinator->flush(), previous, chain);
}

QCoro::Task<void> ChatRepositoryPersistenceLifecycle::cancelPendingAndWait() {
  return m_coordinator->cancelPendingAndWait();
}

void ChatRepositoryPersistenceLifecycle::runDetached(QCoro::Task<void> task) {
  [[maybe_unused]] auto run = ignoreOutcome(std::move(task));
}

QCoro::Task<bool> ChatRepositoryPersistenceLifecycle::continueAfterDetachedFailure(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> ChatRepositoryPersistenceLifecycle::disposeRepository(Action closeSnapshotStream,
                                                                        QList<Action> cancelSubscriptions,
                                                                        AsyncAction disposeSocket,
                                                                        AsyncAction extraTeardown) {
  return disposeIn(m_state, m_coordinator, std::move(closeSnapshotStream), std::move(cancelSubscriptions),
                   std::move(disposeSocket), std::move(extraTeardown));
}

}  // namespace tovan
