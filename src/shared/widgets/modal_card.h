#pragma once

#include <QMargins>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tovan {

class OverlayLayer;

// How the barrier behind a modal card is tinted: the theme's scrim at 90/255 or its shadow at 0.35.
enum class ModalBarrierTint { scrim, shadow };

struct ModalCardSpec {
  // Object names of the barrier and of the card.
  QString key;
  QString cardKey;
  // The card is the window's width less the gutter, kept within these bounds.
  int minWidth = 240;
  int maxWidth = 360;
  int gutter = 48;
  QMargins margins{24, 22, 24, 20};
  int spacing = 10;
  ModalBarrierTint tint = ModalBarrierTint::scrim;
  // Whether a press on the barrier outside the card, and Escape, dismiss the card.
  bool dismissOnBarrier = true;
  bool dismissOnEscape = true;
};

// A modal entry of the window's overlay: a tinted barrier over the whole window with a centred card that is as
// tall as its content needs at its width. It follows the overlay's size and the appearance. Subclasses fill
// column(), call open() at the end of their constructor and answer dismissed().
class ModalCard : public QWidget {
  Q_OBJECT
 public:
  explicit ModalCard(const ModalCardSpec& spec);

  QWidget* card() const { return m_card; }
  // Takes the card off the overlay; it is deleted on the next turn of the event loop.
  void closeCard();

 protected:
  QVBoxLayout* column() const { return m_column; }
  // A label of the card styled as its title (18 px, demi-bold) or its text (14 px, secondary), word-wrapped.
  QLabel* makeTitle(const QString& text);
  QLabel* makeText(const QString& text);
  // Styles the content and inserts the card, shown and raised, into the overlay.
  void open(OverlayLayer* overlay);

  // A press on the barrier or Escape, where the spec allows it.
  virtual void dismissed() {}
  // The theme's card, title and text; overrides call it first.
  virtual void restyle();
  // Sizes and centres the card in the barrier.
  virtual void layoutCard();
  virtual QColor barrierColor() const;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  ModalCardSpec m_spec;
  QWidget* m_card;
  QVBoxLayout* m_column;
  QLabel* m_title = nullptr;
  QLabel* m_text = nullptr;
  bool m_open = false;
};

}  // namespace tovan
