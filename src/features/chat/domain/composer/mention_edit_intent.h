#pragma once

#include <QString>

#include "features/chat/domain/composer/text_editing_value.h"

namespace tovan {

enum class MentionEditIntentKind { insertion, deletion, replacement, selection, programmatic };

// What the last edit of a mention-aware text did, compared with the value that was stored.
struct MentionEditIntent {
  MentionEditIntentKind kind = MentionEditIntentKind::selection;
  QString insertedText;
  TextSelection selection;
  bool didTouchMentionToken = false;
  bool isProgrammatic = false;
  QString text;

  friend bool operator==(const MentionEditIntent&, const MentionEditIntent&) = default;
};

}  // namespace tovan
