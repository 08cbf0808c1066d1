/*
 * Stands in for the relationship repository in widget and view model tests, recording what was
 * asked and letting the test decide when and how each call is answered. Every call appends a
 * record holding its arguments and a pending answer, then returns a task waiting on that answer,
 * so a test can inspect the record first and complete it later. The free helpers build numbered
 * relationships and whole pages to answer with.
 */
#pragma once

#include <QList>
#include <functional>

#include "core/async/one_shot.h"
#include "core/network/api_exception.h"
#include "features/agents/domain/relationships/agent_relationship_management_repository.h"

namespace tovan::testing {

// A relationship repository whose answers the test gives: each call waits until the test completes or fails it,
// unless an automatic answer is set for its kind.
class ScriptedRelationshipRepository final : public AgentRelationshipManagementRepository {
 public:
  struct ListCall {
    AgentRelationshipType type;
    int page;
    std::optional<QString> query;
    OneShot<AgentRelationshipPage> answer;
  };
  struct DeleteCall {
    QString relationshipId;
    OneShot<AgentRelationshipDeleteResult> answer;
  };
  struct MessageCall {
    QString relationshipId;
    int page;
    int limit;
    std::optional<QString> snapshotAt;
    OneShot<AgentRelationshipMessagePage> answer;
  };

  // Returning no value leaves that call pending for the test to answer, just as when the function
  // is not set.
  std::function<std::optional<AgentRelationshipPage>(AgentRelationshipType, int page)> autoList;
  QList<ListCall> lists;
  QList<DeleteCall> deletions;
  QList<MessageCall> messages;
  // Pointers for emitting signals from a test; the caller of refreshSignals owns the streams, so
  // an entry must not be used after its owner destroys it.
  QList<AgentRelationshipRefreshStream*> streams;

  QCoro::Task<AgentRelationshipPage> listRelationships(QString, int, int page, AgentRelationshipType type,
                                                       std::optional<QString> query) override {
    // The record in the list is a copy of this one, and the task waits on the local one, so
    // completing the recorded answer works only because copies of a OneShot share one result.
    ListCall call{type, page, query, {}};
    if (autoList) {
      // Completed before the wait starts, so an automatic answer needs no further step from the
      // test. The call is recorded either way.
      if (std::optional<AgentRelationshipPage> answer = autoList(type, page)) call.answer.complete(*answer);
    }
    lists.append(call);
    return call.answer.wait();
  }
  QCoro::Task<AgentRelationshipMessagePage> listMessages(QString, int page, QString relationshipId, int limit,
                                                         std::optional<QString> snapshotAt) override {
    MessageCall call{relationshipId, page, limit, snapshotAt, {}};
    messages.append(call);
    return call.answer.wait();
  }
  QCoro::Task<AgentRelationshipDeleteResult> deleteRelationship(QString, QString relationshipId) override {
    DeleteCall call{relationshipId, {}};
    deletions.append(call);
    return call.answer.wait();
  }
  std::unique_ptr<AgentRelationshipRefreshStream> refreshSignals() override {
    auto stream = std::make_unique<AgentRelationshipRefreshStream>();
    // The address is kept before ownership moves to the caller.
    streams.append(stream.get());
    return stream;
  }

  int listCallsOf(AgentRelationshipType type, int page) const {
    int count = 0;
    // The comparison adds 1 for a match and 0 otherwise; answered calls stay in the list and are
    // counted too.
    for (const ListCall& call : lists) count += call.type == type && call.page == page;
    return count;
  }

  static std::exception_ptr apiFailure(const QString& message, const QString& code, std::optional<int> status = {}) {
    return std::make_exception_ptr(ApiException(message, code, status));
  }
};

// count relationships of the type with ids prefix + number, starting at first.
inline QList<AgentRelationship> relationshipsOf(AgentRelationshipType type, int first, int count,
                                                AgentRelationshipStatus status = AgentRelationshipStatus::active) {
  // A start of 7 and a count of 2 give g7 and g8 for groups or f7 and f8 for friends; a count of
  // zero gives an empty list.
  QList<AgentRelationship> list;
  for (int i = first; i < first + count; ++i) {
    AgentRelationship r;
    r.relationshipId =
        (type == AgentRelationshipType::friend_ ? QStringLiteral("f") : QStringLiteral("g")) + QString::number(i);
    r.type = type;
    r.status = status;
    r.name = QStringLiteral("名字 %1").arg(i);
    r.historyAvailable = true;
    r.revision = 1;
    // Groups keep the user id unset.
    if (type == AgentRelationshipType::friend_) r.targetUserId = QStringLiteral("u%1").arg(i);
    list.append(r);
  }
  return list;
}

// Pages of 20 over total relationships of the type.
inline AgentRelationshipPage pageOf(AgentRelationshipType type, int page, int total) {
  // Pages count from 1. With a total of 45, page 3 starts at 40 and holds min(20, 5) = 5 entries,
  // and (45 + 19) / 20 gives 3 pages. Page 4 would start at 60, where the remainder of -15 is
  // raised to 0 and the page is empty.
  const int first = (page - 1) * 20;
  return {relationshipsOf(type, first, std::max(0, std::min(20, total - first))), page, (total + 19) / 20};
}

}  // namespace tovan::testing
