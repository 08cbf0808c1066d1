#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include "features/profile/presentation/widgets/avatar_crop_editor.h"

namespace tovan {

// The crop page's canvas: a black area with the square viewport ("squareAvatarCropViewport") centred in it,
// holding the rotation box ("avatarCropOrientation") that shows the editor turned by the quarter turns. The
// editor is built anew for every revision and attached to the controller.
class SquareAvatarCropCanvas : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxViewportSide = 620;

  SquareAvatarCropCanvas(AvatarCropController* controller, const QString& label,
                         AvatarCropEditor::StatusCallback status, AvatarCropEditor::HistoryCallback history,
                         AvatarCropEditor::CroppedCallback cropped, QWidget* parent = nullptr);

  // A new revision replaces the editor and loads the bytes; the turns apply to the editor shown.
  void setImage(const QByteArray& bytes, int revision, int quarterTurns);

  AvatarCropEditor* editor() const { return m_editor; }
  QWidget* viewport() const { return m_viewport; }
  // The smallest of the width, the height and 620; an unbounded side counts as 620.
  static int viewportSide(QSize available);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeViewport();

  QPointer<AvatarCropController> m_controller;
  AvatarCropEditor::StatusCallback m_status;
  AvatarCropEditor::HistoryCallback m_history;
  AvatarCropEditor::CroppedCallback m_cropped;
  QWidget* m_viewport;
  QWidget* m_orientation;
  QPointer<AvatarCropEditor> m_editor;
  int m_revision = -1;
};

}  // namespace tovan
