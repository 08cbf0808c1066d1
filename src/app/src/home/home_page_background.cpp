/*
 * A widget that stacks its children without margins and fills itself with the theme's page colour,
 * looked up at paint time, so an appearance change needs no more than a repaint.
 */
#include "app/src/home/home_page_background.h"

#include <QPainter>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

HomePageBackground::HomePageBackground(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  followAppearance(this, [this] { update(); });
}

void HomePageBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

}  // namespace tovan
