#pragma once

#include <QWidget>
#include <functional>

class QAbstractButton;
class QLineEdit;

namespace tovan {

// The top row of the search pages: a back button (42 × 44) and a 44 px filled search field with a search icon,
// focused when shown. Escape in the field goes back.
class LocalSearchPageHeader : public QWidget {
  Q_OBJECT
 public:
  explicit LocalSearchPageHeader(const QString& hint, QWidget* parent = nullptr);

  QLineEdit* field() const { return m_field; }
  void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }
  // Every change of the text.
  void setOnChanged(std::function<void(const QString&)> onChanged) { m_onChanged = std::move(onChanged); }
  // The keyboard's search action (Enter).
  void setOnSubmitted(std::function<void(const QString&)> onSubmitted) { m_onSubmitted = std::move(onSubmitted); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void restyle();
  QRectF fieldBox() const;

  QAbstractButton* m_back;
  QLineEdit* m_field;
  std::function<void()> m_onBack;
  std::function<void(const QString&)> m_onChanged;
  std::function<void(const QString&)> m_onSubmitted;
};

}  // namespace tovan
