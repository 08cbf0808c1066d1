#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/widgets/v4_theme_colors.h"

class QPainter;

namespace tovan {

// Asks the host for a displayable source of an image (a local path or an http(s) address), none when it has
// none.
using AttachmentImageResolve = std::function<QCoro::Task<std::optional<QString>>()>;

// One image of an image message.
struct AttachmentImageItem {
  // A network address of the image, or a local path.
  std::optional<QString> remoteAddress;
  // The file picked or cached on this machine.
  std::optional<QString> localPath;
  AttachmentImageResolve resolve;
  // The host's revision counter; a change restarts resolution.
  int revision = 0;
  // Tells two resolve functions apart (function values cannot be compared): the host's identity of the
  // attachment the function resolves.
  QString resolveKey;
};

// The picture of one image: a local file or a network image, and once that cannot be shown, the source its
// host resolves (asked at most once per configuration). Painted lazily: the pictures come from
// AttachmentImageCache, which repaints its views when they arrive.
class ResolvedAttachmentImage {
 public:
  ResolvedAttachmentImage();
  ~ResolvedAttachmentImage();
  ResolvedAttachmentImage(const ResolvedAttachmentImage&) = delete;
  ResolvedAttachmentImage& operator=(const ResolvedAttachmentImage&) = delete;

  // A configuration that differs in address, local path, resolve identity or revision starts afresh.
  void configure(const AttachmentImageItem& item);
  // Draws the picture cropped to fill box, or the placeholder.
  void paint(QPainter& painter, const QRectF& box, double radius, const V4ThemeColors& colors);

  // How many times resolve was called for this configuration (0 or 1).
  int resolveCalls() const;
  std::optional<QString> resolvedValue() const;

 private:
  struct State;
  void startResolution(std::optional<QString> failedPath);
  static QCoro::Task<void> runResolution(std::shared_ptr<State> state, AttachmentImageResolve resolve, int generation);
  std::shared_ptr<State> m_state;
};

// What the file card's buttons and the images report.
struct AttachmentMessageHit {
  enum class Kind { none, image, open, download, caption };
  Kind kind = Kind::none;
  int imageIndex = -1;
};

// The inputs of one attachment message.
struct AttachmentMessageInputs {
  // "image" (trimmed, case ignored) selects the image message; anything else the file message.
  QString kind;
  QString fileName;
  qint64 sizeBytes = 0;
  std::optional<QString> metadataLine;
  // The single image when no image items are given.
  AttachmentImageItem image;
  std::optional<QString> caption;
  std::optional<QColor> bubbleColor;
  std::optional<QColor> borderColor;
  std::optional<QColor> captionTextColor;
  QList<AttachmentImageItem> images;
  // The file icon ("assets/images/attachments/<name>.svg") and the accent of the card.
  QString iconAsset;
  QColor accentColor;
  std::optional<double> maxWidth;
  bool hasOpen = true;
  bool hasDownload = true;
};

// The icon and accent colour of a file by its kind: "image", "pdf", "excel", "word", anything else.
struct AttachmentFileIcon {
  QString asset;
  QColor color;
};
AttachmentFileIcon attachmentFileIcon(const QString& kind);

// The attachment part of a chat message, painted: one image (180 × 180) or a grid of up to 9 (204 px wide,
// 2 columns for two images, 3 otherwise, 4 px gaps), or a file card with icon, name, size, an optional
// metadata line and the buttons "打开" and "下载"; either with an optional caption bubble. One view lives as
// long as its message row; setInputs keeps the images' resolution state where an image's inputs are unchanged.
class AttachmentMessageView {
 public:
  static constexpr int kSingleImageSide = 180;
  static constexpr int kGridWidth = 204;
  static constexpr int kGridGap = 4;
  static constexpr int kMaxGridImages = 9;
  static constexpr int kDefaultFileCardWidth = 260;
  static constexpr int kButtonHeight = 34;

  AttachmentMessageView();
  ~AttachmentMessageView();

  void setInputs(AttachmentMessageInputs inputs);
  const AttachmentMessageInputs& inputs() const { return m_inputs; }
  bool isImageMessage() const;
  bool hasCaption() const;

  // The size at this available width (the maximum width input limits it further).
  QSize layout(int availableWidth);
  void paint(QPainter& painter, const QPoint& origin, const V4ThemeColors& colors);
  // What a point (relative to the view's top-left) reaches.
  AttachmentMessageHit hitTest(const QPoint& point) const;

  // Parts, relative to the view's top-left (after layout): the image cells, the card, the buttons, the
  // caption bubble.
  const QList<QRect>& imageRects() const { return m_imageRects; }
  QRect fileCardRect() const { return m_card; }
  QRect openButtonRect() const { return m_open; }
  QRect downloadButtonRect() const { return m_download; }
  QRect captionBubbleRect() const { return m_captionBubble; }
  // The caption bubble's width limit: the larger of 204 and the maximum width for images (204 without one);
  // the maximum width when above 0, else 260, for files.
  int captionLimit() const;
  int fileCardLimit() const;
  // The grid's columns for a count of images.
  static int gridColumns(int count);
  // The image views (one per shown image), for tests.
  ResolvedAttachmentImage* imageView(int index) const;

 private:
  // Lines wrapped by layout, kept for painting while the text, font and width they were wrapped for hold.
  struct WrappedLines {
    QString text;
    QFont font;
    int width = -1;
    QStringList lines;
  };

  QList<AttachmentImageItem> shownImages() const;
  const QStringList& captionLinesAt(int width);
  const QStringList& fileNameLinesAt(int width);

  AttachmentMessageInputs m_inputs;
  std::vector<std::unique_ptr<ResolvedAttachmentImage>> m_images;
  int m_width = -1;
  QSize m_size;
  QList<QRect> m_imageRects;
  QRect m_card;
  QRect m_open;
  QRect m_download;
  QRect m_captionBubble;
  QRect m_captionText;
  QRect m_fileName;
  QRect m_fileSize;
  QRect m_meta;
  QRect m_iconBox;
  WrappedLines m_captionLines;
  WrappedLines m_fileNameLines;
};

}  // namespace tovan
