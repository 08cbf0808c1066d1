#pragma once

#include <QString>

namespace tovan {

// The note of an access request.
class AgentAccessNote {
 public:
  // In UTF-16 code units, the measure of the note field's counter.
  static constexpr qsizetype kMaxLength = 20;
  static inline const QString kTooLongMessage = QStringLiteral("申请说明最多 20 字");

  // The trimmed note; throws ArgumentError "申请说明最多 20 字" when it is longer than kMaxLength.
  static QString normalize(const QString& note);
};

}  // namespace tovan
