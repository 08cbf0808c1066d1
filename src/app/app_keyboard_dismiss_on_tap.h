#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tovan {

// Removes the focus from a text field when the user presses the mouse outside any text field, so the
// caret goes away. It only watches: the press still reaches its target.
class AppKeyboardDismissOnTap : public QObject {
  Q_OBJECT
 public:
  // Watches mouse presses anywhere inside root.
  explicit AppKeyboardDismissOnTap(QWidget* root);

  static bool isTextInput(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool handlePointerDown(QWidget* target);
  QPointer<QWidget> m_root;
};

}  // namespace tovan
