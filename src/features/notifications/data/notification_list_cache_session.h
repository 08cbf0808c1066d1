#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "features/notifications/data/notification_list_local_store.h"

namespace tovan {

// One repository's access to its account's cached first page. Every read, write and clear of one account runs
// strictly after the ones issued before it, in call order, across all sessions of the process (an old and a
// new binding of the same account included). After dispose() queued and later steps skip their work (a read
// yields none), and a read under way when it is called yields none.
class NotificationListCacheSession {
 public:
  // Throws ArgumentError "currentUserId" "must not be empty" for an id blank after trimming.
  NotificationListCacheSession(std::shared_ptr<NotificationListLocalStore> store, QString accountId);

  const QString& accountId() const { return m_state->accountId; }

  QCoro::Task<std::optional<NotificationsEnvelope>> readFirstPage();
  QCoro::Task<void> writeFirstPage(NotificationsEnvelope page);
  QCoro::Task<void> clear();
  void dispose();
  bool isDisposed() const { return m_state->disposed; }

 private:
  struct State {
    QString accountId;
    std::shared_ptr<NotificationListLocalStore> store;
    bool disposed = false;
  };
  static QCoro::Task<std::optional<NotificationsEnvelope>> read(std::shared_ptr<State> state);
  static QCoro::Task<void> write(std::shared_ptr<State> state, NotificationsEnvelope page);
  static QCoro::Task<void> remove(std::shared_ptr<State> state);

  std::shared_ptr<State> m_state;
};

}  // namespace tovan
