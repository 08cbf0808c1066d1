#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/profile/presentation/widgets/avatar_crop_editor.h"

namespace tovan {

class AvatarCropViewModel;
class AvatarImageRotationService;
class SquareAvatarCropCanvas;
class SquareAvatarCropToolbar;

// A full black page that cuts a square avatar out of an image: turn left, restore, cancel, complete. Its route
// ends with the finished image's bytes (a QByteArray), or with nothing when the user leaves. Enter completes,
// Escape cancels; while a crop runs nothing leaves the page.
class AvatarCropPage : public QWidget {
  Q_OBJECT
 public:
  AvatarCropPage(QByteArray imageBytes, std::function<void(QByteArray bytes)> onCompleted = {},
                 std::shared_ptr<AvatarImageRotationService> rotation = nullptr, QWidget* parent = nullptr);
  ~AvatarCropPage() override;

  AvatarCropViewModel* viewModel() const { return m_viewModel; }
  SquareAvatarCropCanvas* canvas() const { return m_canvas; }
  SquareAvatarCropToolbar* toolbar() const { return m_toolbar; }
  AvatarCropController* controller() const { return m_controller; }

  // The crop editor's callbacks (public for tests that stand in for the editor).
  void handleCropStatus(AvatarCropStatus status);
  void handleHistoryChanged(int undoCount, int redoCount);
  void handleCropped(std::optional<QByteArray> bytes);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void complete();
  void cancel();
  void refresh();
  void closeWith(const QByteArray& bytes);

  std::function<void(QByteArray bytes)> m_onCompleted;
  AvatarCropViewModel* m_viewModel;
  AvatarCropController* m_controller;
  SquareAvatarCropCanvas* m_canvas;
  SquareAvatarCropToolbar* m_toolbar;
};

}  // namespace tovan
