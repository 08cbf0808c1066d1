/*
 * Shares one operations route among several sources. The route handler passes the decoded id to
 * answer(), which asks the sources in m_entries until one returns a response. Each entry lives as
 * long as the Registration that insert() returned for it.
 */
#include "fake_operations_registry.h"

#include <QJsonValue>
#include <QUrl>
#include <utility>

namespace tovan::testing {

// Id 0 means no registration, so the destructor of the moved-from object removes nothing.
FakeOperationsRegistry::Registration::Registration(Registration&& other) noexcept
    : m_registry(std::move(other.m_registry)), m_id(std::exchange(other.m_id, 0)) {
  other.m_registry.clear();
}

FakeOperationsRegistry::Registration& FakeOperationsRegistry::Registration::operator=(Registration&& other) noexcept {
  if (this == &other) return *this;
  // The old registration moves into a local whose destructor removes its entry on return. Without
  // the self check above, assigning an object to itself would end its own registration.
  Registration ended(std::move(*this));
  m_registry = std::move(other.m_registry);
  other.m_registry.clear();
  m_id = std::exchange(other.m_id, 0);
  return *this;
}

FakeOperationsRegistry::Registration::~Registration() {
  // The QPointer is null once the registry is gone, so a registration may outlive the backend.
  if (!m_registry || m_id == 0) return;
  m_registry->m_entries.removeIf([id = m_id](const Entry& entry) { return entry.id == id; });
}

FakeOperationsRegistry& FakeOperationsRegistry::of(FakeBackend* backend) {
  for (QObject* child : backend->children()) {
    if (auto* existing = dynamic_cast<FakeOperationsRegistry*>(child)) return *existing;
  }
  return *new FakeOperationsRegistry(backend);
}

FakeOperationsRegistry::FakeOperationsRegistry(FakeBackend* backend) : QObject(backend) {
  backend->handle("GET", QStringLiteral("/api/v1/operations/{}"), [this](const RecordedRequest& request) {
    // The last path segment is the id, so "/api/v1/operations/a%20b" asks for "a b".
    return answer(QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), -1).toUtf8()));
  });
}

FakeOperationsRegistry::Registration FakeOperationsRegistry::insert(Source source, bool fallback) {
  const int id = m_nextId++;
  m_entries.append({id, fallback, std::move(source)});
  return Registration(this, id);
}

ScriptedResponse FakeOperationsRegistry::answer(const QString& operationId) const {
  // Copies: a source may register or end others while it answers.
  const QList<Entry> entries = m_entries;
  for (const Entry& entry : entries) {
    if (entry.fallback) continue;
    if (std::optional<ScriptedResponse> answered = entry.source(operationId)) return *answered;
  }
  // Fallbacks run newest first: with A registered before B, A is asked only if B returns none.
  for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
    if (!it->fallback) continue;
    if (std::optional<ScriptedResponse> answered = it->source(operationId)) return *answered;
  }
  return ScriptedResponse::envelope(QJsonValue(), kNotFoundCode, QStringLiteral("操作不存在"));
}

}  // namespace tovan::testing
