/*
 * Reads the server's list of agent sources and writes sources back as JSON.
 * AgentSourcePage::fromJson sends each item through fromPageItem, which accepts a bare name or an
 * object, and then drops items without a usable source. AgentSourceStatus::fromJson applies the
 * key rules alone, so filling in a blank display name happens only for page items.
 * AgentSourcesResult::sources tests for blank names again, since its items are a plain public
 * list.
 */
#include "features/agents/data/models/agent_source_status.h"

#include "features/agents/data/models/agents_json.h"

namespace tovan {

using namespace agents_json;

namespace {

const JsonValue& fieldAt(const JsonObject& json, const char* key) { return json.value(QLatin1StringView(key)); }

}  // namespace

// Connectable stays false and both counts stay 0, so a source sent as a bare name does not show as
// connectable.
AgentSourceStatus AgentSourceStatus::named(const QString& name) {
  AgentSourceStatus status;
  status.source = name.trimmed();
  status.displayName = status.source;
  return status;
}

AgentSourceStatus AgentSourceStatus::fromJson(const JsonObject& json) {
  AgentSourceStatus status;
  status.source = stringFromJson(fieldAt(json, "source"));
  status.displayName = stringFromJson(fieldAt(json, "display_name"));
  status.connectable = boolFromJson(fieldAt(json, "connectable"));
  status.connectedCount = intOr(fieldAt(json, "connected_count"), 0, QLatin1StringView("connected_count"));
  status.availableCount = intOr(fieldAt(json, "available_count"), 0, QLatin1StringView("available_count"));
  status.productStatus = stringFromJson(fieldAt(json, "product_status"));
  status.runtimeStatus = stringOr(fieldAt(json, "runtime_status"), QStringLiteral("unknown"));
  status.statusReason = stringFromJson(fieldAt(json, "status_reason"));
  return status;
}

AgentSourceStatus AgentSourceStatus::fromPageItem(const JsonValue& item) {
  // Must come before mapFromJson, which would make an empty map of a text; the name would be lost
  // and the page would then drop the item.
  if (item.isString()) return named(item.toString());
  AgentSourceStatus status = fromJson(mapFromJson(item));
  if (status.displayName.trimmed().isEmpty() && !status.source.trimmed().isEmpty()) {
    // Copies the source untrimmed: a source " x " with a blank display name gets the display name
    // " x ".
    status.displayName = status.source;
  }
  return status;
}

JsonObject AgentSourceStatus::toJson() const {
  return {{QStringLiteral("source"), source},
          {QStringLiteral("display_name"), displayName},
          {QStringLiteral("connectable"), connectable},
          {QStringLiteral("connected_count"), connectedCount},
          {QStringLiteral("available_count"), availableCount},
          {QStringLiteral("product_status"), productStatus},
          {QStringLiteral("runtime_status"), runtimeStatus},
          {QStringLiteral("status_reason"), statusReason}};
}

// The fallback is not trimmed, so the label can carry outer spaces or be blank when the source is.
QString AgentSourceStatus::label() const {
  const QString trimmed = displayName.trimmed();
  return trimmed.isEmpty() ? source : trimmed;
}

AgentSourcePage AgentSourcePage::fromJson(const JsonObject& json) {
  AgentSourcePage page;
  for (const JsonValue& item : listFromJson(fieldAt(json, "items"), QLatin1StringView("items"))) {
    AgentSourceStatus status = AgentSourceStatus::fromPageItem(item);
    // The items "x", "  " and {"source": ""} leave one entry. The counts below are kept as sent,
    // so total may be larger than the number of items held.
    if (!status.source.trimmed().isEmpty()) page.items.append(std::move(status));
  }
  page.page = nullableInt(fieldAt(json, "page"), QLatin1StringView("page"));
  page.limit = nullableInt(fieldAt(json, "limit"), QLatin1StringView("limit"));
  page.total = nullableInt(fieldAt(json, "total"), QLatin1StringView("total"));
  page.totalPages = nullableInt(fieldAt(json, "total_pages"), QLatin1StringView("total_pages"));
  return page;
}

JsonObject AgentSourcePage::toJson() const {
  JsonArray array;
  array.reserve(items.size());
  for (const AgentSourceStatus& item : items) array.append(item.toJson());
  return {{QStringLiteral("items"), array},
          {QStringLiteral("page"), optionalToJson(page)},
          {QStringLiteral("limit"), optionalToJson(limit)},
          {QStringLiteral("total"), optionalToJson(total)},
          {QStringLiteral("total_pages"), optionalToJson(totalPages)}};
}

// Skipped items leave no gap, so a position in this list need not match the same position in
// items.
QStringList AgentSourcesResult::sources() const {
  QStringList names;
  for (const AgentSourceStatus& item : items) {
    if (!item.source.trimmed().isEmpty()) names.append(item.source);
  }
  return names;
}

}  // namespace tovan
