#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace tovan {

// The built-in pictures of people and agents (asset paths as shipped with the client).
namespace avatar_assets {
inline const QString kDefaultUser = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");
inline const QString kClaudeCode = QStringLiteral("assets/images/default_avatars/agent_icon/ClaudeCode_ICON.png");
inline const QString kCodex = QStringLiteral("assets/images/default_avatars/agent_icon/Codex_ICON.png");
inline const QString kOpenClaw = QStringLiteral("assets/images/default_avatars/agent_icon/openclaw_ICON.png");
inline const QString kHermes = QStringLiteral("assets/images/default_avatars/agent_icon/HERMES_ICON.png");
inline const QString kGroupBadge = QStringLiteral("assets/images/conversation_badges/group_badge.svg");
inline const QString kAgentBadge = QStringLiteral("assets/images/conversation_badges/agent_badge.svg");
}  // namespace avatar_assets

// Where an avatar picture comes from: a built-in asset or a web address (http or https only).
struct AvatarImageSource {
  enum class Kind { asset, network };
  Kind kind = Kind::asset;
  QString assetPath;
  QUrl url;

  static AvatarImageSource asset(const QString& path) { return {Kind::asset, path, {}}; }
  static AvatarImageSource network(const QUrl& url) { return {Kind::network, {}, url}; }
  bool operator==(const AvatarImageSource& other) const = default;
};

// The built-in agent icon for a source name (case, blanks, underscores and hyphens ignored), or "".
QString defaultAgentAvatarUrlForSource(const QString& source);
// The trimmed text is one of the four agent icon asset paths.
bool isBundledAgentAvatarAsset(const QString& text);
// The picture an avatar address names: the default user picture (its path, "default_avatar" or
// "default_avatar.png"), an agent icon, or an http(s) address; none for anything else.
std::optional<AvatarImageSource> avatarImageProviderForUrl(const QString& text);

}  // namespace tovan
