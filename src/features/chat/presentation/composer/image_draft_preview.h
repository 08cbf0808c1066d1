#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// The images waiting in the composer: a card with the first 9 as 54 px thumbnails (the picture 46 px with
// 10 px corners, a round remove badge over its top-right corner) in a row that scrolls sideways, and a close
// button "移除图片" that drops them all. Thumbnails are decoded off the interface thread; one that cannot be
// decoded shows a broken-image box.
class ImageDraftPreview : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxShown = 9;
  static constexpr int kBoxSide = 54;
  static constexpr int kImageSide = 46;
  static constexpr int kGap = 8;

  explicit ImageDraftPreview(QWidget* parent = nullptr);

  void setImages(QList<LocalAttachmentFile> images);
  const QList<LocalAttachmentFile>& images() const { return m_images; }

  // Boxes in widget coordinates (after the current scroll): the thumbnail's box, its picture, its remove
  // target; the close button.
  QRectF boxRect(int index) const;
  QRectF imageRect(int index) const;
  QRectF removeTarget(int index) const;
  QRectF closeRect() const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void previewRequested(int index);
  void removeRequested(int index);
  void clearAllRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int shownCount() const;
  int listWidth() const;
  void scrollBy(int delta);

  QList<LocalAttachmentFile> m_images;
  int m_scroll = 0;
};

}  // namespace tovan
