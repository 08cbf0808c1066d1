#include "shared/widgets/anchored_popup.h"

#include <QEvent>
#include <QMouseEvent>

#include "shared/widgets/overlay_layer.h"

namespace tovan {

AnchoredPopup* AnchoredPopup::open(QWidget* anchor, QWidget* panel, Placement placement) {
  auto* overlay = OverlayLayer::of(anchor);
  if (!overlay) {
    delete panel;
    return nullptr;
  }
  auto* popup = new AnchoredPopup(overlay, anchor, panel, std::move(placement));
  overlay->insert(popup, /*modal=*/true);
  popup->reposition();
  return popup;
}

AnchoredPopup::AnchoredPopup(OverlayLayer* overlay, QWidget* anchor, QWidget* panel, Placement placement)
    : QWidget(overlay), m_overlay(overlay), m_anchor(anchor), m_panel(panel), m_placement(std::move(placement)) {
  setObjectName(QStringLiteral("anchoredPopup"));
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(overlay->rect());
  panel->setParent(this);
  overlay->installEventFilter(this);
  watchAnchorChain();
  connect(anchor, &QObject::destroyed, this, &AnchoredPopup::close);
}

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

void AnchoredPopup::close() {
  for (const auto& watched : m_watched) {
    if (watched) watched->removeEventFilter(this);
  }
  m_watched.clear();
  if (m_overlay) {
    m_overlay->removeEventFilter(this);
    m_overlay->remove(this);
  } else {
    deleteLater();
  }
}

void AnchoredPopup::reposition() {
  if (!m_overlay) return;
  setGeometry(m_overlay->rect());
  if (!m_anchor || !m_anchor->isVisible()) {
    m_panel->hide();
    return;
  }
  m_panel->resize(m_panel->sizeHint().expandedTo(m_panel->minimumSize()));
  const QRect anchorRect(
      m_anchor->mapTo(m_overlay->window(), QPoint(0, 0)) - m_overlay->mapTo(m_overlay->window(), QPoint(0, 0)),
      m_anchor->size());
  m_panel->move(m_placement(anchorRect, m_panel->size(), rect()));
  m_panel->show();
}

bool AnchoredPopup::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: reposition(); break;
    case QEvent::ParentChange:
      if (watched != m_overlay) {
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
  if (!m_panel->isVisible() || !m_panel->geometry().contains(event->position().toPoint())) Q_EMIT dismissRequested();
}

}  // namespace tovan
