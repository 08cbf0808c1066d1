/*
 * Decides from fixed lists which requests, responses and realtime commands use payload protection.
 * The HTTP checks reduce the path with normalizePath and raise the method to upper case before
 * comparing. Whatever matches no entry is reported as unprotected, so a new sensitive route takes
 * effect only once it is listed here.
 */
#include "core/network/sensitive_payload_policy.h"

#include <QList>
#include <QUrl>

namespace tovan {
namespace {

SensitiveHttpPayloadRule rule(const char* method, const char* pattern) {
  return {QByteArray(method), QRegularExpression(QString::fromLatin1(pattern))};
}

const QList<SensitiveHttpPayloadRule>& requestRules() {
  // Built once, on the first call. The part [^/]+ stands for exactly one non-empty segment:
  // /api/v1/agents/7/group-skill-policy matches, /api/v1/agents/7/8/group-skill-policy does not.
  static const QList<SensitiveHttpPayloadRule> rules = {
      rule("POST", "^/api/v1/auth/login$"),
      rule("POST", "^/api/v1/auth/code-login$"),
      rule("POST", "^/api/v1/account/credentials/verification-codes$"),
      rule("PUT", "^/api/v1/account/credentials/[^/]+$"),
      rule("PATCH", "^/api/v1/users/me/password$"),
      rule("POST", "^/api/v1/account/cancellation/verification-codes$"),
      rule("POST", "^/api/v1/account/cancellation$"),
      rule("PUT", "^/api/v1/agent-access-requests/[^/]+/skills$"),
      rule("PUT", "^/api/v1/agents/[^/]+/group-skill-policy$"),
  };
  return rules;
}

}  // namespace

QString SensitivePayloadPolicy::normalizePath(const QString& path) {
  const QString trimmed = path.trimmed();
  const QUrl url(trimmed, QUrl::StrictMode);
  // Percent escapes are kept, so an encoded %2F stays inside its segment instead of becoming a
  // separator. A text without a scheme goes on to the cut below, where "/a/b?x=1" becomes "/a/b".
  if (url.isValid() && !url.scheme().isEmpty()) return url.path(QUrl::FullyEncoded);
  const qsizetype question = trimmed.indexOf(QLatin1Char('?'));
  return question < 0 ? trimmed : trimmed.left(question);
}

std::optional<SensitiveHttpPayloadRule> SensitivePayloadPolicy::requestBodyRule(const QByteArray& method,
                                                                                const QString& path) {
  const QString normalized = normalizePath(path);
  const QByteArray upper = method.toUpper();
  for (const auto& candidate : requestRules()) {
    if (candidate.method != upper) continue;
    // The whole path must match ("$" alone would also accept a final line break).
    const auto match = candidate.pathPattern.match(normalized);
    if (match.hasMatch() && match.capturedLength(0) == normalized.size()) return candidate;
  }
  return std::nullopt;
}

bool SensitivePayloadPolicy::shouldDecryptResponseData(const QByteArray& method, const QString& path) {
  // The path is compared as a whole, so a trailing slash or a further segment gives false.
  return method.toUpper() == QByteArrayLiteral("POST") &&
         normalizePath(path) == QStringLiteral("/api/v1/agent-integrations/pairing-codes");
}

bool SensitivePayloadPolicy::shouldProtectWebSocketCommand(const QString& command) {
  static const QStringList kCommands = {QStringLiteral("message.send"), QStringLiteral("agent_question.answer"),
                                        QStringLiteral("agent_tool_approval.answer"),
                                        QStringLiteral("agent_task.cancel")};
  // Only surrounding whitespace is forgiven; letter case counts, so "Message.send" is not
  // protected.
  return kCommands.contains(command.trimmed());
}

}  // namespace tovan
