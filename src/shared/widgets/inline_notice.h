#pragma once

#include <QWidget>
#include <optional>

#include "shared/widgets/icon_glyph.h"

namespace tovan {

// A boxed notice inside a page: with an icon, the icon in the theme's primary colour in a bordered box; without
// one, the agent conversation badge and no box. The title has one line, the message at most three.
class InlineNotice : public QWidget {
  Q_OBJECT
 public:
  InlineNotice(std::optional<IconGlyph> icon, const QString& title, const QString& message, QWidget* parent = nullptr);

  bool hasBox() const { return m_icon.has_value(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QMargins padding() const;
  double leadingSize() const;

  std::optional<IconGlyph> m_icon;
  QString m_title;
  QString m_message;
};

}  // namespace tovan
