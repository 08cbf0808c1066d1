#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tovan {

class OverlayLayer;

// Takes one overlay toast away early. Dismissing a toast that another toast already replaced removes nothing;
// a second dismiss does nothing.
class AppToastHandle {
 public:
  explicit AppToastHandle(std::function<void()> removal);
  void dismiss();

 private:
  std::shared_ptr<std::function<void()>> m_removal;
};

// The short message shown after an action: one toast at a time for the whole process, drawn in the window's
// overlay, replaced at once by the next one and gone after 2 s.
class AppToast {
 public:
  static constexpr qint64 kDurationMs = 2000;

  // The toast in the overlay above the context; without one, the platform's native toast (not waited for).
  static std::optional<AppToastHandle> showWithContext(const QWidget* context, const QString& message);
  // The toast in the given overlay, replacing the visible one.
  static AppToastHandle showOverlay(OverlayLayer* overlay, const QString& message);
  // Asks the platform's native toast facility; this platform has none, so it logs the skipped message and
  // answers false.
  static QCoro::Task<std::optional<bool>> show(QString message);

  // The overlay toast shown now, or nullptr.
  static QWidget* current();
};

}  // namespace tovan
