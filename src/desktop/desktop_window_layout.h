#pragma once

#include <qcoro/qcorotask.h>
#include <QPoint>
#include <QPointer>
#include <memory>
#include <optional>

class QWidget;

namespace tovan {

enum class DesktopWindowLayoutMode { login, main };

class DesktopWindowLayoutPort {
 public:
  virtual ~DesktopWindowLayoutPort() = default;
  virtual QCoro::Task<void> setResizable(bool resizable) = 0;
  virtual QCoro::Task<void> setMinimumSize(int width, int height) = 0;
  virtual QCoro::Task<void> setMaximumSize(int width, int height) = 0;
  virtual QCoro::Task<void> setSize(int width, int height) = 0;
  virtual QCoro::Task<void> center() = 0;
};

// The layout port over the real top-level window. Centring a window that is already shown keeps its centre
// where it was before the size changed (inside the screen's available area), so that switching between the
// sign-in and the home does not move the window about; a window not yet shown is centred on its screen.
class WindowControlLayoutPort final : public DesktopWindowLayoutPort {
 public:
  explicit WindowControlLayoutPort(QWidget* window);
  QCoro::Task<void> setResizable(bool resizable) override;
  QCoro::Task<void> setMinimumSize(int width, int height) override;
  QCoro::Task<void> setMaximumSize(int width, int height) override;
  QCoro::Task<void> setSize(int width, int height) override;
  QCoro::Task<void> center() override;

 private:
  void rememberCentre();

  QPointer<QWidget> m_window;
  bool m_resizable = true;
  // The centre of the shown window before this port first changed its size limits or size.
  std::optional<QPoint> m_centreBefore;
};

class DesktopWindowLayoutController {
 public:
  explicit DesktopWindowLayoutController(std::shared_ptr<DesktopWindowLayoutPort> port) : m_port(std::move(port)) {}
  // Applies the mode's steps in order; a failing step ends the call silently.
  QCoro::Task<void> apply(DesktopWindowLayoutMode mode);

 private:
  std::shared_ptr<DesktopWindowLayoutPort> m_port;
};

}  // namespace tovan
