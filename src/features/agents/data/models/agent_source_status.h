#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// One agent source a user can pair (a kind of agent program). Its name is its identity.
struct AgentSourceStatus {
  QString source;
  QString displayName;
  bool connectable = false;
  qint64 connectedCount = 0;
  qint64 availableCount = 0;
  QString productStatus;
  QString runtimeStatus = QStringLiteral("unknown");
  QString statusReason;

  // A source known only by its name: source and display name are the trimmed name, the rest defaults.
  static AgentSourceStatus named(const QString& name);
  // The key rules alone: a missing key takes its default; a non-numeric count throws TypeError.
  static AgentSourceStatus fromJson(const JsonObject& json);
  // An item of a server page: a text is a source by name; anything else is read as an object, and a blank
  // display name of a source that is not blank becomes the source.
  static AgentSourceStatus fromPageItem(const JsonValue& item);
  // The eight keys in order; the form of the cache.
  JsonObject toJson() const;

  // The trimmed display name when it is not blank, else the source as stored.
  QString label() const;

  friend bool operator==(const AgentSourceStatus&, const AgentSourceStatus&) = default;
};

// One page of the server's source list.
struct AgentSourcePage {
  // Page items whose trimmed source is not blank.
  QList<AgentSourceStatus> items;
  std::optional<qint64> page;
  std::optional<qint64> limit;
  std::optional<qint64> total;
  std::optional<qint64> totalPages;

  // "items" must be a list or null (TypeError otherwise).
  static AgentSourcePage fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentSourcePage&, const AgentSourcePage&) = default;
};

// What listing the sources yields: the items, and whether they come from the cache.
struct AgentSourcesResult {
  QList<AgentSourceStatus> items;
  bool fromCache = false;

  // The names whose trimmed form is not blank, as stored, in item order.
  QStringList sources() const;

  friend bool operator==(const AgentSourcesResult&, const AgentSourcesResult&) = default;
};

}  // namespace tovan
