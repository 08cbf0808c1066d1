#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace tovan {

// A request whose body travels sealed: an upper-case method and a path pattern anchored at both ends.
struct SensitiveHttpPayloadRule {
  QByteArray method;
  QRegularExpression pathPattern;
};

// Which traffic is sealed with payload protection.
class SensitivePayloadPolicy {
 public:
  // The first rule matching the method (any letter case) and the normalised path, else none.
  static std::optional<SensitiveHttpPayloadRule> requestBodyRule(const QByteArray& method, const QString& path);
  // True when the answer's "data" of this request is opened.
  static bool shouldDecryptResponseData(const QByteArray& method, const QString& path);
  // True when the trimmed realtime command name is one whose "data" is sealed.
  static bool shouldProtectWebSocketCommand(const QString& command);
  // The path used for matching: an absolute address's path, else the text before its first "?".
  static QString normalizePath(const QString& path);
};

}  // namespace tovan
