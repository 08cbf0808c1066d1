#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "shared/utils/models/chat_attachment.h"

namespace tovan {

struct ChatForwardBundle;

// One forwarded message inside a bundle.
struct ChatForwardBundleItem {
  std::optional<QString> senderLabel;
  std::optional<QDateTime> sourceCreatedAt;
  std::optional<QString> content;
  QList<ChatAttachment> attachments;
  // A bundle nested inside this message, or null.
  std::shared_ptr<ChatForwardBundle> bundle;
};

// A bundle of forwarded messages carried by one message.
struct ChatForwardBundle {
  std::optional<QString> sourceConversationTitle;
  std::optional<QString> sourceConversationType;
  int messageCount = 0;
  // At most 3 lines.
  QStringList previewLines;
  QList<ChatForwardBundleItem> items;
};

}  // namespace tovan
