#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "core/async/await_guard.h"
#include "features/agent_public_space/domain/agent_public_space_repository.h"

namespace tovan {

struct AgentPublicSpaceState {
  // The cards shown, in server order, pages appended.
  QList<AgentPublicCard> items;
  // The trimmed search text of the current list.
  QString query;
  bool isLoading = false;
  bool isLoadingMore = false;
  bool hasMore = false;
  // The number of the last page received.
  int page = 1;
  std::optional<QString> errorMessage;
};

enum class AgentPublicSpaceStatusKind { initialEmpty, searchEmpty, searchError, loadError };

// The "空间" list: the published agents for the current query, paged as the list scrolls. The newest query wins:
// a first page or a next page answered for an earlier load never changes the state. Operations never throw;
// failures end in errorMessage.
class AgentPublicSpaceViewModel : public QObject {
  Q_OBJECT
 public:
  static inline const QString kLoadFailed = QStringLiteral("加载失败，请稍后重试。");

  explicit AgentPublicSpaceViewModel(std::shared_ptr<AgentPublicSpaceRepository> repository, QObject* parent = nullptr);

  const AgentPublicSpaceState& state() const { return m_state; }

  // Page 1 for the current query.
  QCoro::Task<void> load();
  QCoro::Task<void> retry() { return load(); }
  // Page 1 for the trimmed text.
  QCoro::Task<void> search(QString text);
  // The next page, appended; only while no load runs and the server said more pages exist.
  QCoro::Task<void> loadMore();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> loadPage(QString query);
  void setState(AgentPublicSpaceState state);

  std::shared_ptr<AgentPublicSpaceRepository> m_repository;
  AgentPublicSpaceState m_state;
  // Moves on with every first-page load: answers of earlier loads are dropped.
  Generation m_generation;
};

}  // namespace tovan
