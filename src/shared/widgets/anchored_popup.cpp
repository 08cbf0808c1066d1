/*
 * Keeps a panel placed next to an anchor widget by listening, through event filters, to the
 * overlay and to the anchor's chain of parents. open() builds the popup either as a modal entry of
 * the overlay or as a masked sibling of it; later geometry events lead to reposition(), which asks
 * the placement callback where the panel goes. Presses outside the panel only emit
 * dismissRequested(), so the popup stays until close() takes the filters off and has it deleted.
 */
#include "shared/widgets/anchored_popup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>

#include "shared/widgets/overlay_layer.h"

namespace tovan {

AnchoredPopup* AnchoredPopup::open(QWidget* anchor, QWidget* panel, Placement placement, OutsidePress outsidePress) {
  auto* overlay = OverlayLayer::of(anchor);
  if (!overlay) {
    // The panel is taken over even on failure, so a caller must not use it after getting nullptr.
    delete panel;
    return nullptr;
  }
  auto* popup = new AnchoredPopup(overlay, anchor, panel, std::move(placement), outsidePress);
  if (outsidePress == OutsidePress::block) {
    overlay->insert(popup, /*modal=*/true);
  } else {
    // Beside the overlay, not in it: an overlay without a modal entry lets no press reach its entries. The
    // popup's mask keeps to the panel, so presses elsewhere reach the widgets below.
    popup->show();
    popup->raise();
    // The mask keeps outside presses away from the popup itself, so it has to watch for them on
    // the application.
    QCoreApplication::instance()->installEventFilter(popup);
  }
  popup->reposition();
  return popup;
}

AnchoredPopup::AnchoredPopup(OverlayLayer* overlay, QWidget* anchor, QWidget* panel, Placement placement,
                             OutsidePress outsidePress)
    : QWidget(outsidePress == OutsidePress::block ? overlay : overlay->parentWidget()),
      m_overlay(overlay),
      m_anchor(anchor),
      m_panel(panel),
      m_placement(std::move(placement)),
      m_outsidePress(outsidePress) {
  setObjectName(QStringLiteral("anchoredPopup"));
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(overlay->geometry());
  panel->setParent(this);
  overlay->installEventFilter(this);
  watchAnchorChain();
  // Without an anchor there is nothing left to follow, so the popup goes with it.
  connect(anchor, &QObject::destroyed, this, &AnchoredPopup::close);
}

// Watches the anchor and its ancestors below the overlay's parent. The old filters come off first:
// after a reparent, former ancestors must no longer move the panel.
void AnchoredPopup::watchAnchorChain() {
  for (const auto& watched : m_watched) {
    if (watched) watched->removeEventFilter(this);
  }
  m_watched.clear();
  for (QWidget* w = m_anchor; w && w != m_overlay->parentWidget(); w = w->parentWidget()) {
    w->installEventFilter(this);
    m_watched.append(w);
  }
}

// The filters go first, so no further event reaches reposition() while the popup waits for its
// deletion.
void AnchoredPopup::close() {
  for (const auto& watched : m_watched) {
    if (watched) watched->removeEventFilter(this);
  }
  m_watched.clear();
  if (m_overlay) m_overlay->removeEventFilter(this);
  if (m_outsidePress == OutsidePress::passThrough) {
    QCoreApplication::instance()->removeEventFilter(this);
    hide();
    deleteLater();
  } else if (m_overlay) {
    m_overlay->remove(this);
  } else {
    deleteLater();
  }
}

void AnchoredPopup::reposition() {
  if (!m_overlay) return;
  // A blocking popup is a child of the overlay, a pass-through one its sibling, hence rect() or
  // geometry(). Either way the popup's own coordinates match the overlay's.
  setGeometry(m_outsidePress == OutsidePress::block ? m_overlay->rect() : m_overlay->geometry());
  if (!m_anchor || !m_anchor->isVisible()) {
    m_panel->hide();
    if (m_outsidePress == OutsidePress::passThrough) hide();
    return;
  }
  m_panel->resize(m_panel->sizeHint().expandedTo(m_panel->minimumSize()));
  // Both corners are mapped to the window and subtracted: an anchor at (120, 300) with the overlay
  // at (0, 40) gives (120, 260).
  const QRect anchorRect(
      m_anchor->mapTo(m_overlay->window(), QPoint(0, 0)) - m_overlay->mapTo(m_overlay->window(), QPoint(0, 0)),
      m_anchor->size());
  m_panel->move(m_placement(anchorRect, m_panel->size(), rect()));
  m_panel->show();
  if (m_outsidePress == OutsidePress::passThrough) {
    // The mask has to follow each move of the panel, or part of the panel would be cut off and
    // take no input.
    setMask(m_panel->geometry());
    show();
    raise();
  }
}

bool AnchoredPopup::seesOutsidePress(QObject* watched, QEvent* event) const {
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  if (!m_overlay || target->window() != m_overlay->window()) return false;
  if (target == this || isAncestorOf(target)) return false;
  if (m_anchor && (target == m_anchor || m_anchor->isAncestorOf(target))) return false;
  const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  // While the panel is hidden there is no inside, so the position is not compared.
  return !m_panel->isVisible() || !m_panel->rect().contains(m_panel->mapFromGlobal(global));
}

bool AnchoredPopup::eventFilter(QObject* watched, QEvent* event) {
  if (m_outsidePress == OutsidePress::passThrough) {
    if (seesOutsidePress(watched, event)) {
      // Seen, not taken: the press goes on to its widget.
      Q_EMIT dismissRequested();
      return false;
    }
    // Installed on the application: only the overlay and the anchor's chain move the panel.
    if (watched != m_overlay && !m_watched.contains(QPointer<QObject>(watched))) return false;
  }
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: reposition(); break;
    case QEvent::ParentChange:
      if (watched != m_overlay) {
        // A new parent makes the recorded chain stale, so it is rebuilt before the panel is
        // placed.
        watchAnchorChain();
        reposition();
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void AnchoredPopup::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Presses the panel's widgets ignore climb up to the popup as well, so the position decides
  // whether this one was outside.
  if (!m_panel->isVisible() || !m_panel->geometry().contains(event->position().toPoint())) Q_EMIT dismissRequested();
}

}  // namespace tovan
