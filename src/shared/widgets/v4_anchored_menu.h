#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "shared/widgets/icon_glyph.h"

namespace tovan {

class AnchoredPopup;

// One entry of an anchored menu as the panel draws it.
struct V4AnchoredMenuEntry {
  QString label;
  IconGlyph icon;
  bool isDestructive = false;
};

// A separator between menu entries: a 1 px hairline with `indent` px of margin on the left and 10 px on the right.
class V4AnchoredMenuDivider : public QWidget {
  Q_OBJECT
 public:
  explicit V4AnchoredMenuDivider(double indent, QWidget* parent = nullptr);
  double indent() const { return m_indent; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_indent;
};

// The "more" menu of the visual system over entry indices: a 40 × 40 px button that opens a floating panel of
// entries hanging below its right edge, with an upward caret, in the window's overlay. The panel follows the
// button, closes on a second press, a press outside it (which also reaches the widget it lands on), or a
// choice. V4AnchoredMenu<T> adds values.
class V4AnchoredMenuBase : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEntryHeight = 46;
  static constexpr int kIconSize = 22;
  static constexpr int kPanelOffset = 10;

  explicit V4AnchoredMenuBase(const IconGlyph& icon, const QString& tooltip, QWidget* parent = nullptr);
  ~V4AnchoredMenuBase() override;

  void setEntries(const QList<V4AnchoredMenuEntry>& entries);
  QList<V4AnchoredMenuEntry> entries() const { return m_entries; }
  void setMenuEnabled(bool enabled);
  bool isMenuEnabled() const { return m_enabled; }
  void setMenuWidth(double width);
  double menuWidth() const { return m_menuWidth; }
  // The key (objectName) of the button.
  void setButtonKey(const QString& key);
  QAbstractButton* button() const { return m_button; }

  bool canOpen() const { return m_enabled && !m_entries.isEmpty(); }
  bool isOpen() const;
  // The floating panel while open.
  QWidget* panel() const;

  void toggleMenu();
  void showMenu();
  void removeMenu(bool updateState = true);

  QSize sizeHint() const override { return {40, 40}; }

 Q_SIGNALS:
  // The entry the user chose; the menu is already closed.
  void selected(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshButton();
  void animateFill(bool open);
  QWidget* buildPanel();

  QList<V4AnchoredMenuEntry> m_entries;
  bool m_enabled = true;
  double m_menuWidth = 176;
  QAbstractButton* m_button;
  QPointer<AnchoredPopup> m_popup;
  QVariantAnimation m_fill;
  double m_openness = 0;
};

template <typename T>
struct V4AnchoredMenuItem {
  T value;
  QString label;
  IconGlyph icon;
  bool isDestructive = false;
};

template <typename T>
class V4AnchoredMenu : public V4AnchoredMenuBase {
 public:
  V4AnchoredMenu(const IconGlyph& icon, const QString& tooltip, QWidget* parent = nullptr)
      : V4AnchoredMenuBase(icon, tooltip, parent) {
    QObject::connect(this, &V4AnchoredMenuBase::selected, this, [this](int index) {
      if (index < 0 || index >= m_items.size() || !m_onSelected) return;
      // The handler may replace the items; report the value chosen.
      const T value = m_items[index].value;
      m_onSelected(value);
    });
  }

  void setItems(QList<V4AnchoredMenuItem<T>> items) {
    m_items = std::move(items);
    QList<V4AnchoredMenuEntry> entries;
    for (const auto& item : m_items) entries.append({item.label, item.icon, item.isDestructive});
    setEntries(entries);
  }
  const QList<V4AnchoredMenuItem<T>>& items() const { return m_items; }
  void setOnSelected(std::function<void(const T&)> onSelected) { m_onSelected = std::move(onSelected); }

 private:
  QList<V4AnchoredMenuItem<T>> m_items;
  std::function<void(const T&)> m_onSelected;
};

}  // namespace tovan
