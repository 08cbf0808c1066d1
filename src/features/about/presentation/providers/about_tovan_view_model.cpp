/*
 * Reads the version once and turns the outcome into a status and a label. load() starts a detached
 * coroutine, loadVersion() catches every failure of the read, and setState() stores and announces
 * the result unless the object was disposed.
 */
#include "features/about/presentation/providers/about_tovan_view_model.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "features/about/data/about_repository.h"

namespace tovan {
namespace {

void reportUnavailable(const char* reason) { qCInfo(lcApp) << "Application version unavailable:" << reason; }

}  // namespace

AboutTovanViewModel::AboutTovanViewModel(std::shared_ptr<AboutRepository> repository, QObject* parent)
    : QObject(parent), m_repository(std::move(repository)) {}

void AboutTovanViewModel::load() {
  if (m_loadStarted) return;
  // Set before the read starts and never cleared, so a failed read is not retried by this object.
  m_loadStarted = true;
  runDetached(loadVersion(), QStringLiteral("Reading the application version failed"));
}

QCoro::Task<void> AboutTovanViewModel::loadVersion() {
  const AwaitGuard guard(this);
  // Held locally because this object may be destroyed while the read is suspended; the guard is
  // tested below before the object is touched again.
  const std::shared_ptr<AboutRepository> repository = m_repository;
  // Begins as the failure state, so the catch branches need only log; a successful read replaces
  // it.
  AboutTovanState next{AboutTovanStatus::failure, QStringLiteral("版本信息暂不可用")};
  try {
    const AppVersionInfo info = co_await repository->readVersion();
    next = {AboutTovanStatus::loaded, QStringLiteral("版本 ") + info.version};
  } catch (const std::exception& error) {
    reportUnavailable(error.what());
  } catch (...) {
    reportUnavailable("unknown failure");
  }
  if (guard) guard->setState(std::move(next));
}

void AboutTovanViewModel::setState(AboutTovanState state) {
  if (m_disposed) return;
  m_state = std::move(state);
  Q_EMIT changed();
}

void AboutTovanViewModel::dispose() {
  m_disposed = true;
  disconnect(this, &AboutTovanViewModel::changed, nullptr, nullptr);
}

}  // namespace tovan
