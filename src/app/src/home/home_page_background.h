#pragma once

#include <QWidget>

namespace tovan {

// A page of the home on the theme's page background, its children in a column without margins.
class HomePageBackground : public QWidget {
 public:
  explicit HomePageBackground(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovan
