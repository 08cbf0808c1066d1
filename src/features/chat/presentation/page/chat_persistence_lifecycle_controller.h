#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "core/lifecycle/app_lifecycle_state.h"

namespace tovan {

class LiveChatRepository;

// Qt's application states as lifecycle states: Active → resumed, Inactive → inactive, Hidden → hidden,
// Suspended → paused; aboutToQuit → detached.
AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state);

// What the controller asks of the chat store.
class ChatPersistenceLifecycleTarget {
 public:
  virtual ~ChatPersistenceLifecycleTarget() = default;
  virtual QCoro::Task<void> flushPendingChatPersistence() = 0;
  virtual QCoro::Task<void> requestChatSyncRecovery() = 0;
};

// Writes the pending chat snapshot at once when the application leaves the foreground or quits, and asks
// the store for a sync recovery when it comes back. Failures of either are dropped; several may overlap
// (the store's own single-flight rules apply). Registered with the application at construction.
class ChatPersistenceLifecycleController : public QObject {
  Q_OBJECT
 public:
  explicit ChatPersistenceLifecycleController(QObject* parent = nullptr);
  ~ChatPersistenceLifecycleController() override;

  // The store acted on; nullptr unbinds. Ignored after dispose().
  void bind(LiveChatRepository* repository);
  void bind(std::shared_ptr<ChatPersistenceLifecycleTarget> target);
  bool isBound() const { return m_target != nullptr; }
  // The first call forgets the store and stops observing the application; later calls do nothing.
  void dispose();
  bool isDisposed() const { return m_disposed; }

  // A lifecycle change (the application's notifications arrive here).
  void handleLifecycleState(AppLifecycleState state);

 private:
  void run(bool flush);
  std::shared_ptr<ChatPersistenceLifecycleTarget> m_target;
  bool m_disposed = false;
  QList<QMetaObject::Connection> m_connections;
};

// Runs asynchronous clean-up steps so that a failing one is reported and never breaks the rest of a
// tear-down. run() never fails; a reporter that fails is ignored.
class ChatDisposeErrorBoundary {
 public:
  // The error and a description of where it happened (C++ keeps no stack trace: the context stands in).
  using Reporter = std::function<void(std::exception_ptr error, const QString& context)>;
  using Step = std::function<QCoro::Task<void>()>;

  explicit ChatDisposeErrorBoundary(Reporter reporter, QString context = QString());
  QCoro::Task<void> run(Step step) const;
  // The home's boundary: reports through the application's warning log with its context text.
  static ChatDisposeErrorBoundary forHome();

 private:
  Reporter m_reporter;
  QString m_context;
};

}  // namespace tovan
