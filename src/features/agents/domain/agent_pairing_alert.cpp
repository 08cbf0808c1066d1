/*
 * Maps a plugin pairing event to the alert to show for it: the status picks the success or failure
 * text, and the key identifies the event. The status is normalized the same way for the choice and
 * for the key, so letter case or stray spaces change neither. A status that is neither of the two
 * known words gives no alert.
 */
#include "features/agents/domain/agent_pairing_alert.h"

#include <QStringList>

namespace tovan {

AgentPairingAlert AgentPairingAlert::success(const QString& key) {
  return {key, QStringLiteral("智能体接入成功"),
          QStringLiteral("插件已完成配对，现在可以在首页或聊天页选择该智能体进行协作。"),
          AgentPairingAlertKind::success};
}

AgentPairingAlert AgentPairingAlert::failure(const QString& key) {
  return {key, QStringLiteral("智能体接入失败"), QStringLiteral("配对码可能已过期或被替换，请重新生成配对码后再试。"),
          AgentPairingAlertKind::failure};
}

QString AgentPairingAlert::pluginPairingKeyFor(const PluginPairingUpdatedEventData& payload, const QString& eventId) {
  const QString id = eventId.trimmed();
  if (!id.isEmpty()) return id;
  // An absent field leaves an empty slot, so the positions stay fixed: status "Failed" with
  // pairing id "p1" and nothing else gives "plugin_pairing.updated|failed|p1||".
  const QStringList parts = {QStringLiteral("plugin_pairing.updated"), payload.status.trimmed().toLower(),
                             payload.pairingId.value_or(QString()).trimmed(),
                             payload.connectionId.value_or(QString()).trimmed(),
                             payload.providerType.value_or(QString()).trimmed()};
  return parts.join(QLatin1Char('|'));
}

std::optional<AgentPairingAlert> AgentPairingAlert::fromPluginPairingUpdated(
    const PluginPairingUpdatedEventData& payload, const QString& eventId) {
  const QString status = payload.status.trimmed().toLower();
  const QString key = pluginPairingKeyFor(payload, eventId);
  if (status == QStringLiteral("success")) return success(key);
  if (status == QStringLiteral("failed")) return failure(key);
  return std::nullopt;
}

}  // namespace tovan
