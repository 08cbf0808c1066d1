#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/desktop_window_layout.h"

namespace tovan {

class DisplayShell;
class InvitationFeatureScopeStandIn;
class LinuxTextScaleService;

// The root view of the application. It owns the session of the process and chooses the first screen.
class CorvaneMobileDemo : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // The window whose layout follows the screen (none: the root's own window).
    QWidget* layoutWindow = nullptr;
    // Builds the port that applies window layouts (tests record the calls).
    std::function<std::shared_ptr<DesktopWindowLayoutPort>()> layoutPortFactory;
    LinuxTextScaleService* textScaleService = nullptr;
  };

  explicit CorvaneMobileDemo(QWidget* parent = nullptr);
  CorvaneMobileDemo(Options options, QWidget* parent);
  ~CorvaneMobileDemo() override;

  DisplayShell* shell() const { return m_shell; }
  bool isRestoring() const { return m_restoring; }
  std::optional<DesktopWindowLayoutMode> requestedLayoutMode() const { return m_windowLayoutMode; }

  // Requests a window layout; applied after the next frame when still the latest request.
  void syncDesktopWindowLayout(DesktopWindowLayoutMode mode);

 Q_SIGNALS:
  void firstScreenChanged();

 private:
  enum class ScreenKind { none, splash, signIn, home, cancellation };

  void start();
  QCoro::Task<void> restoreAuthState();
  void scheduleRebuild();
  void rebuild();
  // Builds the first screen for the current state, or returns nullptr to keep the current one.
  QWidget* buildHome(ScreenKind& kind);
  QString invitationScopeKey() const;

  Options m_options;
  DisplayShell* m_shell = nullptr;
  QPointer<InvitationFeatureScopeStandIn> m_scope;
  ScreenKind m_screenKind = ScreenKind::none;
  bool m_restoring = true;
  std::optional<DesktopWindowLayoutMode> m_windowLayoutMode;
  quint64 m_layoutRequest = 0;
  QTimer m_rebuildTimer;
};

}  // namespace tovan
