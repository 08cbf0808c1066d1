#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "shared/widgets/icon_glyph.h"

class QLabel;

namespace tovan {

// The small circular progress indicator of the agent pages; it turns only while shown.
class AgentProgressSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit AgentProgressSpinner(int size = 16, QWidget* parent = nullptr);
  bool isSpinning() const { return m_turn.state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override { return {m_size, m_size}; }
  // Paints the indicator's arc in the box at the given turn (0 … 1).
  static void paintArc(QPainter& painter, const QRectF& box, double turn, const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int m_size;
  QVariantAnimation m_turn;
};

// The full-width filled action of the agent pages: icon and label, or a small turning indicator and the busy
// label while busy. Enter and Space press it when focused.
class AgentFilledActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  AgentFilledActionButton(const IconGlyph& icon, const QString& label, const QString& busyLabel,
                          QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool isBusy() const { return m_busy; }
  QString shownLabel() const { return m_busy ? m_busyLabel : text(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void syncAnimation();

  IconGlyph m_icon;
  QString m_busyLabel;
  bool m_busy = false;
  QVariantAnimation m_turn;
};

// A borderless text action in the accent colour (greyed while disabled).
class AgentTextActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AgentTextActionButton(const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A tinted box with one wrapped text.
class AgentStatusBanner : public QWidget {
  Q_OBJECT
 public:
  enum class Tone { info, warning, error };
  AgentStatusBanner(Tone tone, const QString& text, QWidget* parent = nullptr);
  QString text() const;
  Tone tone() const { return m_tone; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  Tone m_tone;
  QLabel* m_label;
};

// A bold section heading of the agent pages.
QLabel* agentSectionHeading(const QString& text, QWidget* parent = nullptr);

}  // namespace tovan
