/*
 * Maps loosely written agent names to bundled icons and decides whether an avatar text means a
 * bundled picture or a web address. Known asset names are tested before URL parsing, because they
 * carry no scheme and would be rejected there.
 */
#include "shared/utils/avatar_sources.h"

#include <QRegularExpression>

namespace tovan {

QString defaultAgentAvatarUrlForSource(const QString& source) {
  static const QRegularExpression separators(QStringLiteral("[\\s_\\-]+"));
  const QString key = source.trimmed().toLower().remove(separators);
  // The whole key must match: "Claude_Code" becomes "claudecode" and is found, while "codex-cli"
  // becomes "codexcli" and gives an empty text.
  if (key == QLatin1String("claudecode")) return avatar_assets::kClaudeCode;
  if (key == QLatin1String("codex")) return avatar_assets::kCodex;
  if (key == QLatin1String("openclaw")) return avatar_assets::kOpenClaw;
  if (key == QLatin1String("hermes")) return avatar_assets::kHermes;
  return {};
}

bool isBundledAgentAvatarAsset(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed == avatar_assets::kClaudeCode || trimmed == avatar_assets::kCodex ||
         trimmed == avatar_assets::kOpenClaw || trimmed == avatar_assets::kHermes;
}

std::optional<AvatarImageSource> avatarImageProviderForUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (trimmed == avatar_assets::kDefaultUser || trimmed == QLatin1String("default_avatar") ||
      trimmed == QLatin1String("default_avatar.png")) {
    return AvatarImageSource::asset(avatar_assets::kDefaultUser);
  }
  if (isBundledAgentAvatarAsset(trimmed)) return AvatarImageSource::asset(trimmed);
  // Strict parsing refuses malformed addresses, such as one with a space inside, instead of
  // repairing them.
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return AvatarImageSource::network(url);
}

}  // namespace tovan
