/*
 * Assembles clipboard texts from build-time addresses and the caller's pairing code. The
 * quick-access prompt fetches the skill address itself, while the manual text takes an installer
 * address that the caller gets from installerUrl() first.
 */
#include "features/agents/presentation/providers/agent_setup_copy_texts.h"

#include <QStringList>

#include "build_config.h"

namespace tovan::AgentSetupCopyTexts {

QString skillArchiveUrl() { return QString::fromUtf8(build::kAgentSkillArchiveUrl); }

QString installerUrl(const QString& platform) {
  QString file;
  // The comparison is exact, so "windows" or a padded name ends in the empty result.
  if (platform == QStringLiteral("Windows")) {
    file = QStringLiteral("mirto-parlet-claude-codex-provider-setup.exe");
  } else if (platform == QStringLiteral("macOS")) {
    file = QStringLiteral("mirto-parlet-claude-codex-provider-setup.dmg");
  } else {
    return QString();
  }
  // Trailing slashes are dropped so that exactly one stands before the file name: a base ending in
  // "downloads//" gives "downloads/" plus the file.
  QString base = QString::fromUtf8(build::kAgentProviderDownloadsUrl);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + QLatin1Char('/') + file;
}

// The prompt names a file and a section inside the skill archive, so renaming either there means
// changing this text too.
QString agentConnectPrompt(const QString& apiBaseUrl, const QString& pairingCode) {
  const QStringList lines = {
      QStringLiteral("配对码：") + pairingCode,
      QStringLiteral("API Base URL：") + apiBaseUrl,
      QStringLiteral("请帮我把当前智能体接入 Parlet。"),
      QStringLiteral("请先下载这个 Skill 压缩包："),
      QLatin1Char('<') + skillArchiveUrl() + QLatin1Char('>'),
      QStringLiteral("请下载并解压此 Skill，然后先完整读取 agent-connect/SKILL.md，再严格执行其中 Required Flow。"),
  };
  return lines.join(QLatin1Char('\n'));
}

// The installerUrl parameter hides the function of the same name in this body.
QString manualInstallCopyText(const QString& apiBaseUrl, const QString& installerUrl, const QString& pairingCode,
                              const QString& platform) {
  const QStringList lines = {
      QStringLiteral("智能体接入信息"),
      QString(),
      QStringLiteral("配对码：") + pairingCode,
      QStringLiteral("API Base URL：") + apiBaseUrl,
      QStringLiteral("安装平台：") + platform,
      QStringLiteral("下载地址：") + installerUrl,
      QStringLiteral("安装后执行："),
      QStringLiteral("开始配对：mirto-parlet-claude-codex-provider --start"),
      QStringLiteral("查看说明：mirto-parlet-claude-codex-provider --help"),
  };
  QString text;
  for (const QString& line : lines) text += line + QLatin1Char('\n');
  return text;
}

}  // namespace tovan::AgentSetupCopyTexts
