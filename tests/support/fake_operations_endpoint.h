#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "fake_backend.h"
#include "fake_operations_registry.h"

namespace tovan::testing {

// The account-operation side of a FakeBackend: answers the status reads of the backend's shared GET
// "/api/v1/operations/{id}" that no other fake's operation claims from a scripted sequence of statuses (the last
// one repeats), and builds operation answers for mutation routes, echoing the request's
// "Idempotency-Key" as the operation id.
class FakeOperationsEndpoint {
 public:
  explicit FakeOperationsEndpoint(FakeBackend* backend, QString type = QStringLiteral("conversation_delete"));

  // Each entry is a status ("processing", "succeeded", "failed", "unknown") or a business code ("5000").
  void scriptStatuses(QStringList statuses) { m_statuses = std::move(statuses); }
  int statusReads() const { return m_reads; }

  // Answers a mutation with the status for the operation named by its "Idempotency-Key".
  FakeBackend::Handler mutation(QString status) const;

  // {"code", "message", "data"} for the operation: a status view, or for a business code no data.
  static ScriptedResponse answer(const QString& operationId, const QString& type, const QString& status);
  // The status view of the operation in its wire form.
  static QByteArray statusView(const QString& operationId, const QString& type, const QString& status);

 private:
  QString m_type;
  QStringList m_statuses{QStringLiteral("processing")};
  int m_reads = 0;
  FakeOperationsRegistry::Registration m_route;
};

}  // namespace tovan::testing
