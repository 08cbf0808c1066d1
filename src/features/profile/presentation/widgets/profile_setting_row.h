#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <functional>

namespace tovan {

class ElidedLabel;

// A row of the profile panel, announced as a button with its semantic label: the title (16 px, one line) takes
// the free width, then a box of the value width that right-aligns the value view, an 8 px gap and a 22 px
// chevron. At least 66 px high; a click, Enter or Space runs the action.
class ProfileSettingRow : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 66;

  ProfileSettingRow(const QString& title, QWidget* value, std::function<void()> action, const QString& semanticLabel,
                    int valueWidth, QWidget* parent = nullptr);

  QWidget* value() const { return m_value; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void relayout();

  ElidedLabel* m_title;
  QPointer<QWidget> m_value;
  int m_valueWidth;
  std::function<void()> m_action;
};

}  // namespace tovan
