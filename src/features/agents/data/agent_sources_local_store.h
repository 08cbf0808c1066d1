#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "features/agents/data/models/agent_source_status.h"

namespace tovan {

class PreferenceStore;

// The last good list of agent sources, one for the installation.
class AgentSourcesLocalStore {
 public:
  virtual ~AgentSourcesLocalStore() = default;

  // The cached list, or none. Never fails.
  virtual QCoro::Task<std::optional<QList<AgentSourceStatus>>> read() = 0;
  virtual QCoro::Task<void> save(QList<AgentSourceStatus> sources) = 0;
  virtual QCoro::Task<void> clear() = 0;
};

// The cache as a JSON array text under "agent_sources_cache_v1" in the key-value store.
class PreferencesAgentSourcesLocalStore final : public AgentSourcesLocalStore {
 public:
  static inline const QString kStorageKey = QStringLiteral("agent_sources_cache_v1");

  // Over the process-wide key-value store.
  static QCoro::Task<std::shared_ptr<PreferencesAgentSourcesLocalStore>> create();

  explicit PreferencesAgentSourcesLocalStore(PreferenceStore* store);

  // A value that is not JSON, not a list, or holds no source with a name is removed and reads as none. A text
  // element is a source by name; an object is read by the record's key rules; anything else has no name.
  QCoro::Task<std::optional<QList<AgentSourceStatus>>> read() override;
  // Keeps the sources with a name; with none left the key is removed. Throws PreferenceWriteException when the
  // key-value store cannot write.
  QCoro::Task<void> save(QList<AgentSourceStatus> sources) override;
  // Removes the key; throws PreferenceWriteException when that cannot be written.
  QCoro::Task<void> clear() override;

 private:
  // Removal while reading: a failure is logged, not raised.
  QCoro::Task<void> discard();

  QPointer<PreferenceStore> m_store;
};

}  // namespace tovan
