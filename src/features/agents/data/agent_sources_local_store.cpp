/*
 * Keeps the list of agent sources as one JSON text under a single preference key. Saving filters
 * out nameless sources and writes the rest; reading applies the same name test, and a text that
 * yields nothing usable is removed on the way out. The store is held by a QPointer and may go away
 * first: reading then answers none, while saving and clearing throw.
 */
#include "features/agents/data/agent_sources_local_store.h"

#include <QDebug>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/logging/log_categories.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {
namespace {

// Called in the same expression that uses the store, so a store that is gone ends in an exception
// instead of a null dereference.
PreferenceStore& require(const QPointer<PreferenceStore>& store) {
  if (!store) throw std::runtime_error("The preference store is closed");
  return *store;
}

bool hasName(const AgentSourceStatus& source) { return !source.source.trimmed().isEmpty(); }

AgentSourceStatus fromCacheItem(const JsonValue& item) {
  if (item.isString()) return AgentSourceStatus::named(item.toString());
  if (item.isObject()) return AgentSourceStatus::fromJson(item.toObject());
  return AgentSourceStatus{};
}

// The usable sources of the stored text; none when it does not read or holds none.
std::optional<QList<AgentSourceStatus>> decode(const QString& text) {
  try {
    const JsonValue value = parseJsonText(QStringView(text));
    if (!value.isArray()) return std::nullopt;
    QList<AgentSourceStatus> sources;
    for (const JsonValue& item : value.toArray()) {
      // If a record throws here, the loop is left and the whole list is given up, not just that
      // element. Otherwise nameless elements are skipped: ["cli", " ", 5] keeps only "cli".
      AgentSourceStatus source = fromCacheItem(item);
      if (hasName(source)) sources.append(std::move(source));
    }
    if (sources.isEmpty()) return std::nullopt;
    return sources;
  } catch (const FormatException& failure) {
    qCWarning(lcAgents).noquote() << "The cached agent sources do not read:" << failure.message();
  } catch (const TypeError& failure) {
    qCWarning(lcAgents).noquote() << "The cached agent sources do not read:" << failure.message();
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<std::shared_ptr<PreferencesAgentSourcesLocalStore>> PreferencesAgentSourcesLocalStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesAgentSourcesLocalStore>(store);
}

PreferencesAgentSourcesLocalStore::PreferencesAgentSourcesLocalStore(PreferenceStore* store) : m_store(store) {}

QCoro::Task<std::optional<QList<AgentSourceStatus>>> PreferencesAgentSourcesLocalStore::read() {
  if (!m_store) co_return std::nullopt;
  const std::optional<QString> text = m_store->getString(kStorageKey);
  if (!text || text->trimmed().isEmpty()) co_return std::nullopt;
  std::optional<QList<AgentSourceStatus>> sources = decode(*text);
  // Awaited, so the removal has ended before the caller gets its answer and cannot delete a list
  // the caller saves afterwards.
  if (!sources) co_await discard();
  co_return sources;
}

QCoro::Task<void> PreferencesAgentSourcesLocalStore::save(QList<AgentSourceStatus> sources) {
  QPointer<PreferenceStore> store = m_store;
  JsonArray items;
  for (const AgentSourceStatus& source : sources) {
    if (hasName(source)) items.append(source.toJson());
  }
  // An empty array is not stored, because decode() would treat it as unusable; removing the key
  // gives the same "none" on the next read.
  if (items.isEmpty()) {
    const bool removed = co_await require(store).remove(kStorageKey);
    if (!removed) throw PreferenceWriteException(kStorageKey);
    co_return;
  }
  const QString json = QString::fromUtf8(toJsonText(items));
  const bool written = co_await require(store).setString(kStorageKey, json);
  if (!written) throw PreferenceWriteException(kStorageKey);
}

QCoro::Task<void> PreferencesAgentSourcesLocalStore::clear() {
  QPointer<PreferenceStore> store = m_store;
  const bool removed = co_await require(store).remove(kStorageKey);
  if (!removed) throw PreferenceWriteException(kStorageKey);
}

QCoro::Task<void> PreferencesAgentSourcesLocalStore::discard() {
  QPointer<PreferenceStore> store = m_store;
  // Returns quietly where clear() would throw, since read() must not fail over a cache it is
  // dropping.
  if (!store) co_return;
  const bool removed = co_await store->remove(kStorageKey);
  if (!removed) {
    qCWarning(lcAgents).noquote() << "The unreadable agent sources cache could not be removed";
  }
}

}  // namespace tovan
