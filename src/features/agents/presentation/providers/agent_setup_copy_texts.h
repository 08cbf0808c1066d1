#pragma once

#include <QString>

namespace tovan {

// The texts the add-agent flow puts on the clipboard for the agent program, and the download addresses they
// name (fixed at build time; the client only shows and copies them).
namespace AgentSetupCopyTexts {

// The skill archive ("agent-connect.zip") the quick-access prompt points to.
QString skillArchiveUrl();
// The companion tool's installer for "Windows" (.exe) or "macOS" (.dmg) in its release downloads; empty for
// any other platform.
QString installerUrl(const QString& platform);

// Six lines for a source that connects itself, without a line feed at the end.
QString agentConnectPrompt(const QString& apiBaseUrl, const QString& pairingCode);
// Nine lines for the companion tool's manual install, each ended by a line feed.
QString manualInstallCopyText(const QString& apiBaseUrl, const QString& installerUrl, const QString& pairingCode,
                              const QString& platform);

}  // namespace AgentSetupCopyTexts
}  // namespace tovan
