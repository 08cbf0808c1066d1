/*
 * Turns application state changes and the quit signal into calls on the bound chat store, and runs
 * tear-down steps whose exceptions end in a reporter. Both signal handlers lead to
 * handleLifecycleState(), which picks a flush, a recovery or nothing, and run() starts that choice
 * as a detached task. The task holds its own share of the target, so rebinding or dispose() while
 * a call is suspended does not take the target away from it. The error boundary at the end shares
 * no state with the controller.
 */
#include "features/chat/presentation/page/chat_persistence_lifecycle_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include "core/async/detached.h"
#include "features/chat/data/store/live_chat_repository.h"

namespace tovan {

namespace {

Q_LOGGING_CATEGORY(lcChatDispose, "tovan.chat.dispose")

// The live chat store behind the target interface; a store that is gone is skipped.
class LiveChatRepositoryTarget final : public ChatPersistenceLifecycleTarget {
 public:
  explicit LiveChatRepositoryTarget(LiveChatRepository* repository) : m_repository(repository) {}
  QCoro::Task<void> flushPendingChatPersistence() override {
    if (m_repository) co_await m_repository->flushPendingChatPersistence();
  }
  QCoro::Task<void> requestChatSyncRecovery() override {
    if (m_repository) co_await m_repository->requestChatSyncRecovery();
  }

 private:
  // Watches the store without owning it. It turns null when the store is deleted, which the checks
  // above rely on: a detached task can keep this target longer than the store lives.
  QPointer<LiveChatRepository> m_repository;
};

// Awaits one store call and drops its failure, whether raised at the call or later.
QCoro::Task<void> runDropping(std::shared_ptr<ChatPersistenceLifecycleTarget> target, bool flush) {
  try {
    if (flush) {
      co_await target->flushPendingChatPersistence();
    } else {
      co_await target->requestChatSyncRecovery();
    }
  } catch (...) {
  }
}

}  // namespace

AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended: return AppLifecycleState::paused;
  }
  // Reached only by a value outside the four cases; inactive makes the controller flush, so an
  // unknown state still writes.
  return AppLifecycleState::inactive;
}

ChatPersistenceLifecycleController::ChatPersistenceLifecycleController(QObject* parent) : QObject(parent) {
  // Without a GUI application the cast gives null: no state changes are observed then, only the
  // quit below.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    m_connections.append(
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { handleLifecycleState(appLifecycleStateOf(state)); }));
  }
  if (auto* app = QCoreApplication::instance()) {
    m_connections.append(connect(app, &QCoreApplication::aboutToQuit, this,
                                 [this] { handleLifecycleState(AppLifecycleState::detached); }));
  }
}

ChatPersistenceLifecycleController::~ChatPersistenceLifecycleController() { dispose(); }

void ChatPersistenceLifecycleController::bind(LiveChatRepository* repository) {
  // A null store has to become a null target; wrapped in an adapter it would make isBound() answer
  // true.
  bind(repository ? std::make_shared<LiveChatRepositoryTarget>(repository) : nullptr);
}

void ChatPersistenceLifecycleController::bind(std::shared_ptr<ChatPersistenceLifecycleTarget> target) {
  if (m_disposed) return;
  m_target = std::move(target);
}

void ChatPersistenceLifecycleController::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  m_target.reset();
  for (const auto& connection : m_connections) disconnect(connection);
  m_connections.clear();
}

void ChatPersistenceLifecycleController::handleLifecycleState(AppLifecycleState state) {
  if (m_disposed) return;
  switch (state) {
    case AppLifecycleState::resumed: run(false); break;
    // Hidden starts nothing, while the three states below each flush: Active, Inactive, Suspended
    // in turn starts two flushes.
    case AppLifecycleState::hidden: break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached: run(true); break;
  }
}

void ChatPersistenceLifecycleController::run(bool flush) {
  if (!m_target) return;
  runDetached(runDropping(m_target, flush));
}

ChatDisposeErrorBoundary::ChatDisposeErrorBoundary(Reporter reporter, QString context)
    : m_reporter(std::move(reporter)), m_context(std::move(context)) {}

QCoro::Task<void> ChatDisposeErrorBoundary::run(Step step) const {
  // The boundary may be gone when the step completes: keep what reporting needs.
  const Reporter reporter = m_reporter;
  // Both copies live in the coroutine frame, as does the step, which is taken by value.
  const QString context = m_context;
  std::exception_ptr failure;
  try {
    co_await step();
  } catch (...) {
    failure = std::current_exception();
  }
  // Success ends here, and so does a failure with an empty reporter, which could not be called.
  if (!failure || !reporter) co_return;
  try {
    reporter(failure, context);
  } catch (...) {
  }
}

ChatDisposeErrorBoundary ChatDisposeErrorBoundary::forHome() {
  return ChatDisposeErrorBoundary(
      [](std::exception_ptr error, const QString& context) {
        QString what = QStringLiteral("unknown error");
        // Rethrowing is how the type behind an exception_ptr is reached; anything not derived from
        // std::exception keeps the text "unknown error".
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& exception) {
          what = QString::fromUtf8(exception.what());
        } catch (...) {
        }
        qCWarning(lcChatDispose).noquote() << what << context;
      },
      QStringLiteral("while disposing the Home chat bridge"));
}

}  // namespace tovan
