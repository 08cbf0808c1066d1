#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPointF>
#include <functional>
#include <initializer_list>
#include <utility>

class QWidget;

namespace tovan {

// A box shadow: colour, offset, blur radius and spread in px.
struct BoxShadow {
  QColor color;
  QPointF offset;
  double blurRadius = 0;
  double spread = 0;
};

// The colour with its alpha replaced by round(255 × opacity).
QColor withOpacity(const QColor& color, double opacity);
// The colour with its alpha set to round(255 × alpha) — the same rule, named for fixed alphas.
inline QColor withAlpha(const QColor& color, double alpha) { return withOpacity(color, alpha); }
// foreground composited over background with 8-bit channels.
QColor alphaBlend(const QColor& foreground, const QColor& background);

// The interface font of the current appearance: family with its fallback list, pixel size px × text scale.
QFont kitFont(double px, QFont::Weight weight = QFont::Normal);
// px × the current text scale.
double kitTextPx(double px);

// Gives the widget a drop shadow painted around it (outside its own rect); an invalid colour removes it.
void applyBoxShadow(QWidget* widget, const BoxShadow& shadow);

// Calls onChange (default: updateGeometry() and update()) after every appearance change while the widget lives.
void followAppearance(QWidget* widget, std::function<void()> onChange = {});

// Sets the colour of the role in the widget's palette and keeps it there. A style sheet set on the widget or an
// ancestor (the shell sets one at every theme or text size change) polishes the widget again, which puts back the
// palette the widget had at its first polish; the kept colours are set again after every such polish.
void setKeptPaletteColor(QWidget* widget, QPalette::ColorRole role, const QColor& color);
// The same for several roles, with one palette change.
void setKeptPaletteColors(QWidget* widget, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colors);

}  // namespace tovan
