#pragma once

#include <QString>

namespace tovan::AgentSetupNicknameDefaults {

// The owner's name for agent nicknames: the name trimmed when it is not blank, else the display name trimmed.
QString ownerName(const QString& displayName, const QString& name);
// The trimmed owner name, "的" and the trimmed source; empty when the owner name is blank.
QString nickname(const QString& ownerName, const QString& source);

}  // namespace tovan::AgentSetupNicknameDefaults
