#pragma once

#include <QObject>
#include <QVariantAnimation>

#include "core/theme/app_theme.h"

namespace tovan {

// The application-wide current theme and text scale. Views read it when they paint or lay out and
// listen to changed(), which fires once per change (and per animation step of a theme change).
class Appearance : public QObject {
  Q_OBJECT
 public:
  static Appearance& instance();

  const AppTheme& theme() const { return m_current; }
  double textScale() const { return m_textScale; }
  // Moves on with every change of the theme or the text scale: values derived from them can be kept until it
  // moves.
  quint64 revision() const { return m_revision; }

  // Switches to the theme, animating colours over durationMs (0: at once).
  void setTheme(const AppTheme& theme, int durationMs = 200);
  void setTextScale(double scale);

 Q_SIGNALS:
  void changed();

 private:
  Appearance();
  AppTheme m_from;
  AppTheme m_target;
  AppTheme m_current;
  double m_textScale = 1.0;
  quint64 m_revision = 0;
  QVariantAnimation m_animation;
};

}  // namespace tovan
