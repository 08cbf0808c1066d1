#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tovan {

// The source names the add-agent sheet offers, the one selected, and the notice under the list, after the
// source listing answered or failed.
struct AgentSourceChoices {
  // The built-in list, offered first and whenever the server's list cannot be had.
  static inline const QStringList kBuiltInSources = {QStringLiteral("OpenClaw"), QStringLiteral("Hermes"),
                                                     QStringLiteral("Codex"), QStringLiteral("Claude Code")};
  static inline const QString kCachedNotice = QStringLiteral("当前显示的是上次成功同步的接入来源。");
  static inline const QString kFallbackNotice = QStringLiteral("来源列表加载失败，已切换到内置兜底选项。");

  QStringList names;
  QString selected;
  std::optional<QString> notice;

  // From a listing: the labels that are not blank, else the listing's source names, else the fallback list;
  // the cached notice when the listing came from the cache. The selection stays when it is offered, else the
  // first name (empty for no names).
  static AgentSourceChoices loaded(const QStringList& labels, const QStringList& sources, bool fromCache,
                                   const QStringList& fallback, const QString& currentSelection);
  // After a failed listing: the fallback list with the fallback notice.
  static AgentSourceChoices failed(const QStringList& fallback, const QString& currentSelection);

  friend bool operator==(const AgentSourceChoices&, const AgentSourceChoices&) = default;
};

}  // namespace tovan
