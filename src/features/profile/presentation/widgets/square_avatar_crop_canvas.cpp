/*
 * Hosts the avatar crop editor in a centred square on a plain background. setImage() decides by
 * the revision whether to build a new editor or only turn the present one, and it passes on the
 * callbacks given at construction. placeViewport() sizes the viewport, the orientation box and the
 * editor to the same side, so the three always have to be changed together.
 */
#include "features/profile/presentation/widgets/square_avatar_crop_canvas.h"

#include <QPainter>
#include <algorithm>

#include "core/theme/fixed_colors.h"

namespace tovan {

SquareAvatarCropCanvas::SquareAvatarCropCanvas(AvatarCropController* controller, const QString& label,
                                               AvatarCropEditor::StatusCallback status,
                                               AvatarCropEditor::HistoryCallback history,
                                               AvatarCropEditor::CroppedCallback cropped, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_status(std::move(status)),
      m_history(std::move(history)),
      m_cropped(std::move(cropped)),
      m_viewport(new QWidget(this)),
      m_orientation(new QWidget(m_viewport)) {
  setObjectName(QStringLiteral("avatarCropCanvas"));
  setAccessibleName(label);
  // This promises Qt that paintEvent() covers every pixel, which is why it fills the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  m_viewport->setObjectName(QStringLiteral("squareAvatarCropViewport"));
  m_orientation->setObjectName(QStringLiteral("avatarCropOrientation"));
}

int SquareAvatarCropCanvas::viewportSide(QSize available) {
  const int width = available.width() >= QWIDGETSIZE_MAX ? kMaxViewportSide : available.width();
  const int height = available.height() >= QWIDGETSIZE_MAX ? kMaxViewportSide : available.height();
  // An area of 800 by 500 gives 500, one of 1000 by 900 gives 620, and a negative size gives 0.
  return std::max(0, std::min({width, height, kMaxViewportSide}));
}

void SquareAvatarCropCanvas::setImage(const QByteArray& bytes, int revision, int quarterTurns) {
  // With an unchanged revision and a live editor the bytes are ignored, so changed bytes need a
  // new revision number to be shown.
  if (revision != m_revision || !m_editor) {
    m_revision = revision;
    delete m_editor;
    m_editor = new AvatarCropEditor(m_orientation);
    m_editor->setObjectName(QStringLiteral("avatarCropEditor"));
    m_editor->setGeometry(m_orientation->rect());
    // Callbacks, controller and turns are set before the bytes are handed over, so that whatever
    // the editor reports while loading already has a receiver.
    m_editor->setCallbacks(m_status, m_history, m_cropped);
    if (m_controller) m_controller->attach(m_editor);
    m_editor->setQuarterTurns(quarterTurns);
    m_editor->show();
    m_editor->setImageBytes(bytes);
  }
  // This matters for an editor that was kept; a new one already has these turns.
  m_editor->setQuarterTurns(quarterTurns);
  m_orientation->setProperty("quarterTurns", quarterTurns);
}

void SquareAvatarCropCanvas::placeViewport() {
  const int side = viewportSide(size());
  // In an area of 800 by 500 the side is 500 and the viewport sits at x 150, y 0.
  m_viewport->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
  m_orientation->setGeometry(0, 0, side, side);
  if (m_editor) m_editor->setGeometry(0, 0, side, side);
}

void SquareAvatarCropCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeViewport();
}

void SquareAvatarCropCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kAvatarCropBackground));
}

}  // namespace tovan
