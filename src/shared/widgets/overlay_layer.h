#pragma once

#include <QPointer>
#include <QWidget>

namespace tovan {

// The in-window layer above the navigator for toasts, sheets, dialogs and pop-ups. It covers the
// whole window; clicks pass through unless a modal entry (with its barrier) is shown.
class OverlayLayer : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayLayer(QWidget* window);

  // Finds the overlay of the window that holds the widget, or nullptr.
  static OverlayLayer* of(const QWidget* widget);

  // Inserts an entry; the layer takes ownership. Modal entries block clicks to what lies below.
  void insert(QWidget* entry, bool modal = false);
  void remove(QWidget* entry);
  QList<QWidget*> entries() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void updateInteractivity();
};

}  // namespace tovan
