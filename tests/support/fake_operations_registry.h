#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "fake_backend.h"

namespace tovan::testing {

// The single GET "/api/v1/operations/{id}" route of a FakeBackend, which every fake that starts account
// operations shares, as the real server has one operations endpoint for all of them. A fake registers a source
// that answers the ids it started; an id no source knows goes to the latest fallback (a fake that answers any id
// as its test scripted it), and without one it is unknown: code 4004.
class FakeOperationsRegistry : public QObject {
 public:
  static constexpr int kNotFoundCode = 4004;

  // The status read of the operation, or none when the id is not this source's.
  using Source = std::function<std::optional<ScriptedResponse>(const QString& operationId)>;

  // Ends its source's registration when it goes.
  class Registration {
   public:
    Registration() = default;
    Registration(FakeOperationsRegistry* registry, int id) : m_registry(registry), m_id(id) {}
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    QPointer<FakeOperationsRegistry> m_registry;
    int m_id = 0;
  };

  // The backend's registry, made with its route on first use; it lives as long as the backend.
  static FakeOperationsRegistry& of(FakeBackend* backend);

  // A source that answers only the operations it started.
  [[nodiscard]] Registration add(Source source) { return insert(std::move(source), false); }
  // A source for the ids no other source knows.
  [[nodiscard]] Registration addFallback(Source source) { return insert(std::move(source), true); }

 private:
  explicit FakeOperationsRegistry(FakeBackend* backend);
  Registration insert(Source source, bool fallback);
  ScriptedResponse answer(const QString& operationId) const;

  struct Entry {
    int id = 0;
    bool fallback = false;
    Source source;
  };
  QList<Entry> m_entries;
  int m_nextId = 1;
};

}  // namespace tovan::testing
