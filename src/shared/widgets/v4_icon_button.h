#pragma once

#include <QAbstractButton>
#include <functional>

#include "shared/widgets/icon_glyph.h"

namespace tovan {

// The round glass icon button of the visual system: 48 × 48 px (40 × 40 compact), the icon in the primary
// text role. Without an action it does nothing when pressed.
class V4IconButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit V4IconButton(const IconGlyph& icon, const QString& tooltip = QString(), bool compact = false,
                        QWidget* parent = nullptr);

  void setOnPressed(std::function<void()> onPressed) { m_onPressed = std::move(onPressed); }
  bool hasAction() const { return static_cast<bool>(m_onPressed); }
  void setGlyph(const IconGlyph& icon);
  void setCompact(bool compact);
  bool isCompact() const { return m_compact; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  IconGlyph m_icon;
  bool m_compact;
  std::function<void()> m_onPressed;
};

}  // namespace tovan
