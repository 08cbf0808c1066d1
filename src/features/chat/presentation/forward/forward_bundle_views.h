#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QRectF>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "shared/utils/models/chat_message.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/v4_theme_colors.h"

class QPainter;

namespace tovan {

// The timeline's card of a merged forward: "[聊天记录] N条消息", up to three preview lines and the source
// conversation as a footer. Painted by the message row; stateless.
class ForwardBundleCard {
 public:
  static constexpr int kWidth = 260;
  static constexpr int kPadding = 12;

  // The bundle's preview lines trimmed, blanks dropped, at most 3; none without a bundle.
  static QStringList previewLines(const ChatMessage& message);
  // The bundle's message count, else the number after "[聊天记录]" and before "条消息" in the text, else 0.
  static int count(const ChatMessage& message);
  static int countFromText(const QString& text);
  // "[聊天记录]" for a count below 1, else "[聊天记录] N条消息".
  static QString title(int count);
  // "source title · type", the title alone without a type, "" without a title.
  static QString footer(const ChatMessage& message);

  static QSize sizeFor(const ChatMessage& message, int maxWidth);
  static void paint(QPainter& painter, const QRectF& rect, const ChatMessage& message, bool highlighted,
                    const V4ThemeColors& colors);
};

// How a bundle's attachment is drawn: its view kind ("image", else the first non-empty of the service type,
// kind and MIME type, else "file"), its icon and its colour (PDF, then archive, then image, else a file).
QString forwardAttachmentViewKind(const ChatAttachment& attachment);
IconGlyph forwardAttachmentIcon(const ChatAttachment& attachment);
QColor forwardAttachmentColor(const ChatAttachment& attachment);
// "[图片] name" or "[文件] name" (the name left out when blank).
QString forwardAttachmentLabel(const ChatAttachment& attachment);
// The nested bundle block's title and up to three summary lines.
QString nestedForwardBundleTitle(const ChatForwardBundleItem& item);
QStringList nestedForwardBundleSummaries(const ChatForwardBundle& bundle);

// What the attachments of a bundle's items ask of the page's host: picture sources, the image viewer, opening
// and downloading. Without them the attachments are shown but do nothing.
struct ForwardBundleAttachmentActions {
  std::function<QCoro::Task<std::optional<QString>>(ChatAttachment)> resolveImage;
  std::function<void(QList<ChatAttachment> images, int startIndex)> previewImages;
  std::function<void(ChatAttachment)> open;
  std::function<void(ChatAttachment)> download;
};

// "聊天记录": the messages of a bundle (the given one, else the message's own), one tile each, or
// "聊天记录内容不可用" without items. A nested bundle opens on a page of its own.
class ForwardBundleDetailPage : public QWidget {
  Q_OBJECT
 public:
  ForwardBundleDetailPage(std::shared_ptr<ChatMessage> message, std::shared_ptr<const ChatForwardBundle> bundle = {},
                          QWidget* parent = nullptr, ForwardBundleAttachmentActions attachmentActions = {});
  int itemCount() const { return m_itemCount; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* buildItem(const ChatForwardBundleItem& item, QWidget* parent);
  std::shared_ptr<ChatMessage> m_message;
  std::shared_ptr<const ChatForwardBundle> m_bundle;
  ForwardBundleAttachmentActions m_attachmentActions;
  int m_itemCount = 0;
};

}  // namespace tovan
