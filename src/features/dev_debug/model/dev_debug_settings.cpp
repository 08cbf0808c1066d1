/*
 * Implements the settings value: copying it with chosen switches replaced, hashing it in line with
 * the defaulted equality, and checking a typed server address.
 */
#include "features/dev_debug/model/dev_debug_settings.h"

#include <QUrl>

namespace tovan {

DevDebugSettings DevDebugSettings::copyWith(std::optional<bool> httpLog, std::optional<bool> parsedLog,
                                            std::optional<bool> webSocketLog, std::optional<bool> webSocketPresenceLog,
                                            std::optional<bool> chatSendLog) const {
  DevDebugSettings copy = *this;
  // An absent argument keeps the current switch, while an explicit false turns it off. The
  // overrides and the custom endpoint come along unchanged through the copy above.
  copy.httpLogEnabled = httpLog.value_or(httpLogEnabled);
  copy.parsedLogEnabled = parsedLog.value_or(parsedLogEnabled);
  copy.webSocketLogEnabled = webSocketLog.value_or(webSocketLogEnabled);
  copy.webSocketPresenceLogEnabled = webSocketPresenceLog.value_or(webSocketPresenceLogEnabled);
  copy.chatSendLogEnabled = chatSendLog.value_or(chatSendLogEnabled);
  return copy;
}

size_t qHash(const DevDebugSettings& settings, size_t seed) {
  // The has_value flags keep an absent address apart from an empty one. An absent port and -1 hash
  // alike, which costs a collision at most, since equality still tells them apart.
  return qHashMulti(seed, settings.baseUrlOverride.has_value(), settings.baseUrlOverride.value_or(QString()),
                    settings.webSocketPortOverride.value_or(-1), settings.customBaseUrl.has_value(),
                    settings.customBaseUrl.value_or(QString()), settings.customWebSocketPort.value_or(-1),
                    settings.httpLogEnabled, settings.parsedLogEnabled, settings.webSocketLogEnabled,
                    settings.webSocketPresenceLogEnabled, settings.chatSendLogEnabled);
}

bool isValidDevDebugBaseUrl(const QString& text) {
  // Strict parsing rejects malformed text instead of repairing it. "localhost:8080" parses with
  // "localhost" as its scheme and no host, so the host test refuses it.
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") || scheme == QStringLiteral("ws") ||
         scheme == QStringLiteral("wss");
}

}  // namespace tovan
