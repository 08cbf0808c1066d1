/*
 * Keeps the dropdown's state as an index into a label list and layers a typed item list over it.
 * The template converts in both directions: items become labels through m_labelOf, a value becomes
 * an index in setValue, and an activated index becomes an item again before m_onChanged runs. The
 * two lists stay parallel because setItems fills both.
 */
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace tovan {

class AnchoredPopup;

// The dropdown of the visual system over item indices: the current label with an arrow; a press opens the
// list of labels in the window's overlay (panel role, corner radius 10). V4DropdownButton<T> adds values.
class V4DropdownButtonBase : public QWidget {
  Q_OBJECT
 public:
  explicit V4DropdownButtonBase(QWidget* parent = nullptr);
  ~V4DropdownButtonBase() override;

  void setLabels(const QStringList& labels);
  QStringList labels() const { return m_labels; }
  // -1: no value.
  void setCurrentIndex(int index);
  int currentIndex() const { return m_current; }
  bool isOpen() const;
  void openMenu();
  void closeMenu();

  QSize sizeHint() const override;

 Q_SIGNALS:
  // The user chose the entry (never -1).
  void activated(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void choose(int index);

  QStringList m_labels;
  int m_current = -1;
  bool m_pressed = false;
  QPointer<AnchoredPopup> m_popup;
};

template <typename T>
class V4DropdownButton : public V4DropdownButtonBase {
 public:
  V4DropdownButton(QList<T> items, std::function<QString(const T&)> labelOf, QWidget* parent = nullptr)
      : V4DropdownButtonBase(parent), m_labelOf(std::move(labelOf)) {
    setItems(std::move(items));
    QObject::connect(this, &V4DropdownButtonBase::activated, this, [this](int index) {
      // The index is checked against the current items before it is used to read one.
      if (index < 0 || index >= m_items.size()) return;
      if (m_onChanged) m_onChanged(m_items[index]);
    });
  }

  void setItems(QList<T> items) {
    // The value is read before m_items is replaced, since the stored index only has meaning in the
    // old list. With b selected in {a, b, c}, new items {b, d} move the index from 1 to 0; if b is
    // gone, indexOf gives -1 and no value remains.
    const std::optional<T> current = value();
    m_items = std::move(items);
    QStringList labels;
    for (const T& item : m_items) labels << m_labelOf(item);
    setLabels(labels);
    setValue(current);
  }
  void setValue(const std::optional<T>& value) {
    // Needs operator== on T; among equal items the first one is selected.
    setCurrentIndex(value ? static_cast<int>(m_items.indexOf(*value)) : -1);
  }
  std::optional<T> value() const {
    const int index = currentIndex();
    return index >= 0 && index < m_items.size() ? std::optional<T>(m_items[index]) : std::nullopt;
  }
  void setOnChanged(std::function<void(const T&)> onChanged) { m_onChanged = std::move(onChanged); }

 private:
  QList<T> m_items;
  std::function<QString(const T&)> m_labelOf;
  std::function<void(const T&)> m_onChanged;
};

}  // namespace tovan
