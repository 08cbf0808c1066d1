#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;

namespace tovan {

// The search box of the visual system: a 42 px glass pill with a search glyph. With an onChanged action it
// holds an editable field; with only an onTap action the whole box is one tap target; with neither it is an
// inert box showing the hint.
class V4SearchBox : public QWidget {
  Q_OBJECT
 public:
  explicit V4SearchBox(const QString& hint, QWidget* parent = nullptr);

  void setHint(const QString& hint);
  QString hint() const { return m_hint; }
  void setOnTap(std::function<void()> onTap);
  // Creates the editable field; every edit calls onChanged with the new text.
  void setOnChanged(std::function<void(const QString&)> onChanged);
  // The editable field (the text-field controller), or nullptr without onChanged.
  QLineEdit* lineEdit() const { return m_edit; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void restyle();
  QRect fieldRect() const;

  QString m_hint;
  std::function<void()> m_onTap;
  std::function<void(const QString&)> m_onChanged;
  QLineEdit* m_edit = nullptr;
  bool m_pressed = false;
};

}  // namespace tovan
