#pragma once

#include <QString>

#include "features/chat/model/dm_message.h"

namespace tovan {

// The query as the local searches compare it: trimmed by the caller, then lower-cased without locale rules.
QString chatLocalSearchNeedle(const QString& trimmedQuery);

// Whether the text contains the needle, letter case ignored.
bool chatLocalSearchContains(const QString& text, const QString& needle);

// Whether a message is a hit: its content, sender display name or sender remark contains the needle (and, with
// includeAttachmentNames, an attachment's name). A "not_sent" message never is.
bool chatLocalSearchMessageMatches(const DmMessage& message, const QString& needle, bool includeAttachmentNames);

}  // namespace tovan
