#pragma once

#include <QAbstractButton>

namespace tovan {

// The composer's round icon buttons: at least 32 × 32 px with a 22 px icon drawn as vector strokes in the
// secondary text role (crisp at every pixel ratio).
class ChatComposerIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Icon { plus, smile, microphone, stopCircle };

  ChatComposerIconButton(Icon icon, const QString& tooltip, const QString& key, QWidget* parent = nullptr);
  Icon icon() const { return m_icon; }
  QSize sizeHint() const override { return {32, 32}; }
  QSize minimumSizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Icon m_icon;
  bool m_hovered = false;
};

}  // namespace tovan
