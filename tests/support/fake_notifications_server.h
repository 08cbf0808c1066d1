#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "fake_operations_registry.h"

namespace tovan::testing {

class FakeBackend;
struct RecordedRequest;

// The notifications side of the server over a FakeBackend, for one signed-in user: pages of the list, marking
// one read, read-through reports, and mark-all-read and delete-all as account operations with their status
// reads under "/api/v1/operations/{id}" (through the backend's shared operations route). Every change moves the view
// version; a read-through token names the view version it was issued for and is stale (code 2049) once the view moved
// on.
class FakeNotificationsServer : public QObject {
 public:
  static constexpr int kStaleReadThroughCode = 2049;
  static constexpr int kNotFoundCode = 4004;

  FakeNotificationsServer(FakeBackend* backend, QString currentUserId, QObject* parent = nullptr);

  // One notification of every persistent kind, a friend request with its payload, and one unsupported kind.
  static QList<QJsonObject> seededNotifications();
  // A notification in wire form with the given id and type; the rest is filled in.
  static QJsonObject notification(const QString& id, const QString& type, bool read = false);

  void setNotifications(QList<QJsonObject> notifications);
  // The request or invitation a notification is about was answered: its status is recorded, it is read and its
  // actions go.
  void setSourceStatus(const QString& sourceId, const QString& status);
  // A friend request answered elsewhere: its notices carry the status and no actions any more.
  void setFriendRequestStatus(const QString& requestId, const QString& status);
  QList<QJsonObject> notifications() const { return m_items; }
  qint64 viewVersion() const { return m_viewVersion; }
  // Moves the view on (as another device would), making issued tokens stale.
  void bumpViewVersion() { ++m_viewVersion; }
  QString currentReadThrough(int page = 1) const;

  // The statuses a bulk operation goes through: the mutation answers the first, each status read the next (the
  // last repeats). "processing", "succeeded", "failed", "unknown". Default: "succeeded" at once.
  void scriptBulkStatuses(QStringList statuses) { m_bulkStatuses = std::move(statuses); }
  // Replaces the result a succeeded read-all or delete-all reports (to break the contract).
  void setReadAllResult(std::optional<QJsonObject> result) { m_readAllResult = std::move(result); }
  void setDeleteAllResult(std::optional<QJsonObject> result) { m_deleteAllResult = std::move(result); }
  int bulkMutations() const { return m_bulkMutations; }
  int statusReads() const { return m_statusReads; }

 private:
  struct Operation {
    QString id;
    QString type;
    QStringList statuses;
    QJsonObject result;
    bool applied = false;
  };

  void serve();
  QJsonObject page(int page, int limit) const;
  QJsonObject statusView(Operation& operation, const QString& status);
  QJsonObject startOperation(const QString& id, const QString& type);
  void apply(Operation& operation);

  FakeBackend* m_backend;
  QString m_currentUserId;
  QList<QJsonObject> m_items;
  qint64 m_viewVersion = 1;
  QStringList m_bulkStatuses{QStringLiteral("succeeded")};
  std::optional<QJsonObject> m_readAllResult;
  std::optional<QJsonObject> m_deleteAllResult;
  QHash<QString, Operation> m_operations;
  int m_bulkMutations = 0;
  int m_statusReads = 0;
  FakeOperationsRegistry::Registration m_operationsRoute;
};

}  // namespace tovan::testing
