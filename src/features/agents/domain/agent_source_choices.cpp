/*
 * Works out what the source picker shows after a listing succeeded or failed. Both outcomes end in
 * choose, which keeps the selection consistent with the names on offer.
 */
#include "features/agents/domain/agent_source_choices.h"

namespace tovan {
namespace {

AgentSourceChoices choose(QStringList names, const QString& currentSelection, std::optional<QString> notice) {
  AgentSourceChoices choices;
  // This must run before names is moved from. value(0) gives an empty string for an empty list,
  // where at(0) would be out of range.
  choices.selected = names.contains(currentSelection) ? currentSelection : names.value(0);
  choices.names = std::move(names);
  choices.notice = std::move(notice);
  return choices;
}

}  // namespace

AgentSourceChoices AgentSourceChoices::loaded(const QStringList& labels, const QStringList& sources, bool fromCache,
                                              const QStringList& fallback, const QString& currentSelection) {
  QStringList names;
  for (const QString& label : labels) {
    // Only the blank test trims: a kept label retains its spaces, and the selection has to match
    // it exactly.
    if (!label.trimmed().isEmpty()) names.append(label);
  }
  if (names.isEmpty()) names = sources;
  if (names.isEmpty()) names = fallback;
  return choose(std::move(names), currentSelection, fromCache ? std::optional<QString>(kCachedNotice) : std::nullopt);
}

AgentSourceChoices AgentSourceChoices::failed(const QStringList& fallback, const QString& currentSelection) {
  return choose(fallback, currentSelection, kFallbackNotice);
}

}  // namespace tovan
