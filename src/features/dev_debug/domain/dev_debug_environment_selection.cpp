/*
 * Converts between base addresses and selections by using the enum value as the row index in the
 * environment table, so the enum and the table must keep the same order.
 */
#include "features/dev_debug/domain/dev_debug_environment_selection.h"

#include <stdexcept>

#include "core/network/api_config.h"

namespace tovan {
namespace {

// The number of enum values before custom; it must grow together with them.
constexpr int kFixedRows = 4;

QString normalized(const QString& baseUrl) {
  QString text = baseUrl.trimmed();
  if (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

}  // namespace

DevDebugEnvironmentSelection devDebugSelectionForBaseUrl(const QString& baseUrl) {
  const QString wanted = normalized(baseUrl);
  const QList<ApiEnvironment> rows = ApiConfig::environments();
  // Bounded by both counts: a shorter table is not overrun, and row 4 of a longer one is not
  // mistaken for custom, whose value is 4.
  for (int i = 0; i < kFixedRows && i < rows.size(); ++i) {
    if (normalized(rows[i].baseUrl) == wanted) return static_cast<DevDebugEnvironmentSelection>(i);
  }
  return DevDebugEnvironmentSelection::custom;
}

std::optional<ApiEnvironment> devDebugEnvironmentOf(DevDebugEnvironmentSelection selection) {
  if (selection == DevDebugEnvironmentSelection::custom) return std::nullopt;
  const QList<ApiEnvironment> rows = ApiConfig::environments();
  const auto index = static_cast<qsizetype>(selection);
  if (index >= rows.size()) return std::nullopt;
  return rows[index];
}

ApiEnvironment devDebugFixedEnvironmentOf(DevDebugEnvironmentSelection selection) {
  const auto row = devDebugEnvironmentOf(selection);
  if (!row) throw std::logic_error("Custom selection has no fixed environment");
  return *row;
}

}  // namespace tovan
