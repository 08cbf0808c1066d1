#pragma once

#include <QList>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <variant>

#include "async_gate.h"
#include "features/agent_public_space/domain/agent_public_space_repository.h"

namespace tovan::testing {

// One answer the test gives later: a value or a refusal with its code.
template <typename T>
struct HeldAnswer {
  AsyncGate gate;
  std::optional<T> value;
  std::exception_ptr error;

  void answer(T result) {
    value = std::move(result);
    gate.open();
  }
  void fail(int code, const QString& message) {
    error = std::make_exception_ptr(AgentPublicSpaceException(code, message));
    gate.open();
  }
};

template <typename T>
QCoro::Task<T> heldResult(std::shared_ptr<HeldAnswer<T>> held) {
  co_await held->gate.wait();
  if (held->error) std::rethrow_exception(held->error);
  co_return *held->value;
}

// A value, or an error code with its message.
template <typename T>
using Scripted = std::variant<T, std::pair<int, QString>>;

template <typename T>
QCoro::Task<T> scriptedResult(Scripted<T> outcome) {
  if (const auto* refusal = std::get_if<std::pair<int, QString>>(&outcome)) {
    throw AgentPublicSpaceException(refusal->first, refusal->second);
  }
  co_return std::get<T>(outcome);
}

// The public space for view model and widget tests: list requests wait until the test answers them (in any
// order); profiles and publication calls take the next scripted outcome (a refusal with -1 when none is left).
class ScriptedPublicSpaceRepository final : public AgentPublicSpaceRepository {
 public:
  struct ListCall {
    QString query;
    int page = 1;
    std::shared_ptr<HeldAnswer<AgentPublicPage>> held;
  };

  QList<ListCall> lists;
  std::deque<Scripted<AgentPublicProfile>> profiles;
  std::deque<Scripted<AgentPublication>> publications;
  QStringList publicationCalls;  // "get", "publish", "unpublish"

  QCoro::Task<AgentPublicPage> listAgents(QString query, int page = 1) override {
    auto held = std::make_shared<HeldAnswer<AgentPublicPage>>();
    lists.append({query.trimmed(), page, held});
    return heldResult(held);
  }
  QCoro::Task<AgentPublicProfile> getProfile(QString, std::optional<QString> = std::nullopt) override {
    return scriptedResult(next(profiles));
  }
  QCoro::Task<AgentPublicAccessResult> addAgent(QString) override {
    return scriptedResult(Scripted<AgentPublicAccessResult>(std::pair<int, QString>(-1, QStringLiteral("未脚本化"))));
  }
  QCoro::Task<AgentPublication> getPublication(QString) override { return publication(QStringLiteral("get")); }
  QCoro::Task<AgentPublication> publish(QString) override { return publication(QStringLiteral("publish")); }
  QCoro::Task<AgentPublication> unpublish(QString) override { return publication(QStringLiteral("unpublish")); }

 private:
  template <typename T>
  static Scripted<T> next(std::deque<Scripted<T>>& queue) {
    if (queue.empty()) return std::pair<int, QString>(-1, QStringLiteral("未脚本化"));
    Scripted<T> outcome = queue.front();
    queue.pop_front();
    return outcome;
  }
  QCoro::Task<AgentPublication> publication(const QString& call) {
    publicationCalls.append(call);
    return scriptedResult(next(publications));
  }
};

inline AgentPublicCard card(const QString& id, const QString& displayName, const QString& nickname = QString()) {
  AgentPublicCard card;
  card.id = id;
  card.displayName = displayName;
  card.nickname = nickname;
  return card;
}

inline AgentPublicPage pageOf(QList<AgentPublicCard> items, int page = 1, bool hasMore = false) {
  return {std::move(items), page, hasMore};
}

// n cards "a-<from>" … with display names "智能体 <i>".
inline QList<AgentPublicCard> cards(int from, int count) {
  QList<AgentPublicCard> items;
  for (int i = from; i < from + count; ++i) {
    items.append(card(QStringLiteral("a-%1").arg(i), QStringLiteral("智能体 %1").arg(i)));
  }
  return items;
}

}  // namespace tovan::testing
