#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <optional>

#include "shared/widgets/icon_glyph.h"

namespace tovan {

// A labelled value row of a profile section: icon, label (at most 96 px wide), the value right-aligned and a
// chevron slot that holds a chevron only when the row is tappable, so values of both kinds of rows end at the
// same place.
class ProfileDetailInfoRow : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kLabelMaxWidth = 96;

  ProfileDetailInfoRow(const IconGlyph& icon, const QString& label, const QString& value,
                       std::optional<QColor> valueColor = std::nullopt, std::function<void()> onTap = {},
                       QWidget* parent = nullptr);

  bool isTappable() const { return static_cast<bool>(m_onTap); }
  // Where the label, value and chevron slot lie, and the label as drawn.
  QRect labelRect() const;
  QRect valueRect() const;
  QRect chevronSlot() const;
  QString shownLabel() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int contentHeight() const;

  IconGlyph m_icon;
  QString m_label;
  QString m_value;
  std::optional<QColor> m_valueColor;
  std::function<void()> m_onTap;
};

}  // namespace tovan
