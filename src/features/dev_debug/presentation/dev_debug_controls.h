#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tovan {

// The building blocks of the developer page.

// A titled panel: the title above, the items below on a bordered panel.
class DevDebugSection : public QWidget {
  Q_OBJECT
 public:
  explicit DevDebugSection(const QString& title, QWidget* parent = nullptr);
  void addItem(QWidget* item);
  QString title() const;

 private:
  void restyle();
  QLabel* m_title;
  QWidget* m_panel;
  QVBoxLayout* m_items;
};

// A small label above a selectable value.
class DevDebugReadonlyLine : public QWidget {
  Q_OBJECT
 public:
  DevDebugReadonlyLine(const QString& label, const QString& value, QWidget* parent = nullptr);
  void setValue(const QString& value);
  QString value() const;

 private:
  void restyle();
  QLabel* m_label;
  QLabel* m_value;
};

// One server choice: a radio mark, the label, the base address on one line and the websocket port.
// Checked means selected.
class DevDebugEnvironmentChoice : public QAbstractButton {
  Q_OBJECT
 public:
  DevDebugEnvironmentChoice(const QString& label, QWidget* parent = nullptr);
  void setLines(const std::optional<QString>& baseUrl, const std::optional<QString>& port);
  QString label() const { return m_label; }
  std::optional<QString> baseUrlLine() const { return m_baseUrl; }
  // "WS 端口 " followed by the port, when there is one.
  std::optional<QString> portLine() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  // A press asks for the choice; the view model decides what is selected.
  void nextCheckState() override {}

 private:
  void refreshAccessibility();
  QString m_label;
  std::optional<QString> m_baseUrl;
  std::optional<QString> m_port;
};

// An on/off switch.
class DevDebugSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit DevDebugSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A switch with its title and an optional subtitle. Toggling calls onToggled with the new value.
class DevDebugSwitchRow : public QWidget {
  Q_OBJECT
 public:
  DevDebugSwitchRow(const QString& title, const std::optional<QString>& subtitle, std::function<void(bool)> onToggled,
                    QWidget* parent = nullptr);
  DevDebugSwitch* toggle() const { return m_switch; }
  void setValue(bool on);

 private:
  void restyle();
  QLabel* m_title;
  QLabel* m_subtitle = nullptr;
  DevDebugSwitch* m_switch;
};

// A turning arc, shown while the page loads.
class DevDebugProgressIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit DevDebugProgressIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation m_turn;
};

// The style sheet colour text of a colour.
QString devDebugCssColor(const QColor& color);

}  // namespace tovan
