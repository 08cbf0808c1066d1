#pragma once

#include <optional>
#include <utility>

namespace tovan {

// The change that a copyWith makes to a field that may be none: a default-constructed update keeps the
// field; any passed value replaces it, and std::nullopt (or an empty std::optional) sets it to none.
//
//   message.copyWith({.status = QStringLiteral("sent"), .failedReasonCode = std::nullopt});  // clears the reason
template <typename T>
class OptionalUpdate {
 public:
  OptionalUpdate() = default;
  OptionalUpdate(std::nullopt_t) : m_passed(true) {}
  OptionalUpdate(T value) : m_passed(true), m_value(std::move(value)) {}
  OptionalUpdate(std::optional<T> value) : m_passed(true), m_value(std::move(value)) {}

  bool isPassed() const { return m_passed; }
  std::optional<T> applyTo(const std::optional<T>& current) const { return m_passed ? m_value : current; }

 private:
  bool m_passed = false;
  std::optional<T> m_value;
};

}  // namespace tovan
