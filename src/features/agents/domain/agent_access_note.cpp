/*
 * Trims an access note, then throws if the rest exceeds kMaxLength UTF-16 units; surrounding
 * whitespace never counts.
 */
#include "features/agents/domain/agent_access_note.h"

#include "core/errors/argument_error.h"

namespace tovan {

QString AgentAccessNote::normalize(const QString& note) {
  const QString trimmed = note.trimmed();
  if (trimmed.size() > kMaxLength) throw ArgumentError(QStringLiteral("note"), kTooLongMessage);
  return trimmed;
}

}  // namespace tovan
