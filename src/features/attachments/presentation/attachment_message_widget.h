#pragma once

#include <QWidget>
#include <functional>

#include "features/attachments/presentation/attachment_message_view.h"

namespace tovan {

// AttachmentMessageView as a widget, for lists that are made of widgets (the forwarded-messages page): it keeps
// its height for its width, repaints when pictures arrive and reports taps on images and buttons.
class AttachmentMessageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit AttachmentMessageWidget(AttachmentMessageInputs inputs, QWidget* parent = nullptr);

  void setOnActivated(std::function<void(AttachmentMessageHit)> onActivated) { m_onActivated = std::move(onActivated); }
  AttachmentMessageView& view() { return m_view; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  mutable AttachmentMessageView m_view;
  std::function<void(AttachmentMessageHit)> m_onActivated;
};

}  // namespace tovan
