/*
 * Declares a widget whose height depends on its width; the message can change later, while the
 * icon, its colour and its size stay as constructed.
 */
#pragma once

#include <QColor>
#include <QWidget>

#include "shared/widgets/icon_glyph.h"

namespace tovan {

// An icon above a centred message, for empty and error states.
class AppStatusMessage : public QWidget {
  Q_OBJECT
 public:
  AppStatusMessage(const IconGlyph& icon, const QString& message, const QColor& iconColor, double iconSize = 32,
                   QWidget* parent = nullptr);

  void setMessage(const QString& message);
  QString message() const { return m_message; }

  // Goes together with the height-for-width flag the constructor sets in the size policy.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconGlyph m_icon;
  QString m_message;
  QColor m_iconColor;
  // Side of the square the icon is painted in; it also counts towards the height.
  double m_iconSize;
};
}  // namespace tovan
