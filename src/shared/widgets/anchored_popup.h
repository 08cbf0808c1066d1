#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace tovan {

class OverlayLayer;

// A floating panel tied to an anchor widget, in the window's overlay: the panel follows the anchor when it or
// one of its ancestors moves or resizes, is hidden while the anchor is not shown, and a press anywhere outside
// the panel dismisses the popup. With OutsidePress::block the popup is a modal overlay entry covering the
// window, so that press never reaches what lies below; with OutsidePress::passThrough only the panel takes
// input and the press also reaches the widget under it (a press on the anchor is left to the anchor).
class AnchoredPopup : public QWidget {
  Q_OBJECT
 public:
  // Where the panel's top-left goes, given the anchor's rect and the panel's size, both in overlay coordinates.
  using Placement = std::function<QPoint(const QRect& anchor, const QSize& panel, const QRect& overlay)>;
  enum class OutsidePress { block, passThrough };

  // Inserts a popup into the anchor's overlay; nullptr (and the panel deleted) when the window has none.
  static AnchoredPopup* open(QWidget* anchor, QWidget* panel, Placement placement,
                             OutsidePress outsidePress = OutsidePress::block);

  QWidget* panel() const { return m_panel; }
  QWidget* anchor() const { return m_anchor; }
  // Removes the popup from the overlay (deleted later). Emits no signal.
  void close();
  // Places the panel again (after its size changed).
  void reposition();

 Q_SIGNALS:
  // A press outside the panel.
  void dismissRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  AnchoredPopup(OverlayLayer* overlay, QWidget* anchor, QWidget* panel, Placement placement, OutsidePress outsidePress);
  void watchAnchorChain();
  bool seesOutsidePress(QObject* watched, QEvent* event) const;

  QPointer<OverlayLayer> m_overlay;
  QPointer<QWidget> m_anchor;
  QWidget* m_panel;
  Placement m_placement;
  OutsidePress m_outsidePress;
  QList<QPointer<QObject>> m_watched;
};

}  // namespace tovan
