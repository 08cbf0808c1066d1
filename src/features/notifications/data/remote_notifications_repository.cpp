/*
 * Serves the notifications of one account by sending single requests straight to the API and
 * handing cached pages to the cache session and bulk work to the operation coordinator. The direct
 * requests share one path: the call is awaited through mapped(), then the code in the response is
 * tested, and a nonzero code is thrown as an ApiException. The coroutines work on their own copy
 * of the API pointer, so a pending request does not depend on this object staying alive. The cache
 * session and the coordinator get the account id at construction, which is why their calls take
 * none.
 */
#include "features/notifications/data/remote_notifications_repository.h"

#include "core/errors/argument_error.h"
#include "core/network/api_call.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "features/notifications/data/lazy_preferences_account_operation_store.h"
#include "features/notifications/data/preferences_notification_list_local_store.h"

namespace tovan {
namespace {

// The response code travels as text: code 7 gives an exception holding the response's message and
// "7".
ApiException businessFailure(qint64 code, const QString& message) {
  return ApiException(message, QString::number(code));
}

}  // namespace

// Members are initialised in declaration order, not in the order written here. The coordinator is
// declared last and moves from api, which m_api has copied before; declaring it ahead of m_api
// would leave m_api null.
RemoteNotificationsRepository::RemoteNotificationsRepository(QString currentUserId,
                                                             std::shared_ptr<NotificationsApi> api,
                                                             std::shared_ptr<NotificationListLocalStore> localStore,
                                                             std::shared_ptr<AccountOperationStore> journal,
                                                             AccountOperationCoordinator::IdGenerator newOperationId,
                                                             Clock* clock)
    : m_currentUserId(currentUserId),
      m_api(api),
      m_cache(std::move(localStore), currentUserId),
      m_operations(currentUserId, std::move(api), std::move(journal), std::move(newOperationId), clock) {}

std::shared_ptr<RemoteNotificationsRepository> RemoteNotificationsRepository::create(
    QString currentUserId, std::shared_ptr<NotificationListLocalStore> localStore, std::optional<QString> bearerToken) {
  std::shared_ptr<NotificationsApi> api =
      NotificationsApi::create(HttpClientFactory(ApiConfig::resolve()).create(std::move(bearerToken)));
  // With the lazy store, creating the repository does not yet open the preference store for the
  // cache; the first cache operation that reaches it does.
  if (!localStore) localStore = std::make_shared<LazyPreferencesNotificationListLocalStore>();
  return std::make_shared<RemoteNotificationsRepository>(std::move(currentUserId), std::move(api),
                                                         std::move(localStore),
                                                         std::make_shared<LazyPreferencesAccountOperationStore>());
}

QCoro::Task<NotificationsEnvelope> RemoteNotificationsRepository::listNotificationsPage(int page, int limit) {
  const std::shared_ptr<NotificationsApi> api = m_api;
  NotificationsEnvelope envelope = co_await mapped(api->listNotifications(page, limit));
  // A request can complete and still carry a refusal in its body, so only code 0 counts as
  // success.
  if (envelope.code != 0) throw businessFailure(envelope.code, envelope.message);
  co_return envelope;
}

QCoro::Task<NotificationsBasicResponse> RemoteNotificationsRepository::markRead(QString notificationId) {
  const std::shared_ptr<NotificationsApi> api = m_api;
  QCoro::Task<NotificationsBasicResponse> call = api->markRead(notificationId.trimmed());
  const NotificationsBasicResponse response = co_await mapped(std::move(call));
  if (response.code != 0) throw businessFailure(response.code, response.message);
  co_return response;
}

// With no co_await or co_return in its body this is an ordinary function, so the throw reaches the
// caller directly. As a coroutine it would store the exception in the task, and the caller would
// see it only on awaiting.
QCoro::Task<NotificationsBasicResponse> RemoteNotificationsRepository::submitReadThrough(QString token) {
  // Refused before any request, at the call.
  if (token.trimmed().isEmpty()) {
    throw ArgumentError(QStringLiteral("readThrough"), QStringLiteral("Read-through token must not be blank."));
  }
  // Trimming served the blank test only; the token is sent exactly as given.
  return postReadThrough(m_api, std::move(token));
}

// Being static and taking the API pointer by value, this coroutine holds all it needs in its own
// frame and has no access to the repository.
QCoro::Task<NotificationsBasicResponse> RemoteNotificationsRepository::postReadThrough(
    std::shared_ptr<NotificationsApi> api, QString token) {
  // The request and the call are named locals: GCC 12 frees a braced temporary passed to a coroutine inside a
  // co_await expression while the callee's frame still holds it.
  ReadThroughNotificationsRequest request{std::move(token)};
  QCoro::Task<NotificationsBasicResponse> call = api->readThrough(std::move(request));
  const NotificationsBasicResponse response = co_await mapped(std::move(call));
  if (response.code != 0) throw businessFailure(response.code, response.message);
  co_return response;
}

// The session's task is returned as it is, without a coroutine frame of its own here.
QCoro::Task<std::optional<NotificationsEnvelope>> RemoteNotificationsRepository::readCachedFirstPage() {
  return m_cache.readFirstPage();
}

QCoro::Task<void> RemoteNotificationsRepository::writeCachedFirstPage(NotificationsEnvelope page) {
  return m_cache.writeFirstPage(std::move(page));
}

QCoro::Task<void> RemoteNotificationsRepository::clearCachedFirstPage() { return m_cache.clear(); }

QCoro::Task<NotificationOperationOutcome> RemoteNotificationsRepository::markAllReadOperation() {
  return m_operations.markAllRead();
}

QCoro::Task<NotificationOperationOutcome> RemoteNotificationsRepository::deleteAllOperation() {
  return m_operations.deleteAll();
}

QCoro::Task<QList<NotificationOperationOutcome>> RemoteNotificationsRepository::recoverPendingOperations() {
  return m_operations.recoverPending();
}

void RemoteNotificationsRepository::dispose() {
  m_cache.dispose();
  m_operations.dispose();
}

}  // namespace tovan
