/*
 * Lays out, paints and places the popup menu of message actions, and routes mouse and keyboard
 * input around it. A window-sized transparent widget holds the optional barrier and the visible
 * menu; it measures the menu, places it near the anchor, and rebuilds it when the window's size or
 * pixel ratio changes. A button click travels up as an index through two selected signals. Presses
 * elsewhere run the dismiss callback, if there is one, and are then replayed to the widget below.
 */
#include "features/chat/presentation/page/chat_message_context_menu.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <cmath>

#include "core/theme/fixed_colors.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"

namespace tovan {

namespace {

// Layout lengths in logical pixels. The vertical padding applies above and below the rows, so it
// adds 13 in total.
constexpr double kColumn = 70;
constexpr double kSidePadding = 20;
constexpr double kRowHeight = 62;
constexpr double kVerticalPadding = 6.5;
constexpr double kEdge = 8;
constexpr double kAnchorGap = 6;
constexpr double kArrowInset = 17;
constexpr double kArrowWidth = 18;
const QColor kBody = QColor::fromRgba(fixed_colors::kMessageMenuBody);
const QColor kLabel = QColor::fromRgba(fixed_colors::kMessageMenuLabel);
const QColor kDestructive = QColor::fromRgba(fixed_colors::kMessageMenuDestructive);

QFont menuLabelFont() {
  QFont font = kitFont(15);
  font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Source Han Sans SC"), QStringLiteral("PingFang SC"), QStringLiteral("Segoe UI"),
                    QStringLiteral("Arial")});
  return font;
}

class MenuButton : public QAbstractButton {
 public:
  MenuButton(ChatMessageContextMenuEntry entry, QWidget* parent) : QAbstractButton(parent), m_entry(std::move(entry)) {
    // Reads m_entry rather than the parameter, which has already been moved from.
    setText(m_entry.label);
    setAccessibleName(m_entry.label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
      painter.setPen(Qt::NoPen);
      // The highlight is the label colour at alpha 46 of 255 while pressed and 20 of 255 while
      // hovered.
      painter.setBrush(withAlpha(kLabel, (isDown() ? 46 : 20) / 255.0));
      painter.drawRoundedRect(rect(), 6, 6);
    }
    const QColor colour = m_entry.isDestructive ? kDestructive : kLabel;
    const QFont font = menuLabelFont();
    const QFontMetricsF metrics(font);
    const double labelHeight = std::ceil(kitTextPx(15) * 1.15);
    // Icon, gap and label are centred as one block: with a label 18 high in a 62 px button the
    // block is 45, so it starts at 8.5 and the label at 35.5. The 27 used for the label below is
    // this 22 + 5 and must change with it.
    const double contentHeight = 22 + 5 + labelHeight;
    const double top = (height() - contentHeight) / 2;
    if (!m_entry.icon.isNull())
      paintIconGlyph(painter, QRectF((width() - 22) / 2.0, top, 22, 22), m_entry.icon, colour);
    painter.setFont(font);
    painter.setPen(colour);
    const QRectF label(2, top + 27, width() - 4, labelHeight);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignVCenter,
                     metrics.elidedText(m_entry.label, Qt::ElideRight, label.width()));
  }

 private:
  ChatMessageContextMenuEntry m_entry;
};

class MenuArrow : public QWidget {
 public:
  explicit MenuArrow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat-message-menu-arrow"));
    // The arrow takes no mouse input, so a press on it goes to the menu surface behind it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(width() / 2.0, height());
    path.lineTo(width(), 0);
    path.closeSubpath();
    painter.fillPath(path, kBody);
  }
};

}  // namespace

// A transparent press target under the menu; it dismisses and lets the press through.
class ChatMessageMenuBarrier : public QWidget {
 public:
  explicit ChatMessageMenuBarrier(AnchoredChatMessageContextMenuBase* owner) : QWidget(owner), m_owner(owner) {
    setObjectName(QStringLiteral("chat-message-menu-dismiss-barrier"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override { m_owner->pressOutside(event); }
  void mouseMoveEvent(QMouseEvent* event) override { m_owner->forward(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { m_owner->forward(event); }

 private:
  // Not owned: the owner is also the Qt parent, so it outlives the barrier.
  AnchoredChatMessageContextMenuBase* m_owner;
};

ChatMessageContextMenuMetrics ChatMessageContextMenuMetrics::measure(int itemCount, double availableWidth) {
  // Six items in a 400 px window give 4 columns and (6 + 3) / 4 = 2 rows, 320 wide and 124 + 13 +
  // 9 = 146 high. In a 300 px window the width is capped at 284 and each column shrinks to (284 -
  // 40) / 4 = 61. With no items there is still one column, which avoids a division by zero, but no
  // rows.
  const int n = std::max(0, itemCount);
  const int columns = std::min(std::max(n, 1), 4);
  const int rows = n == 0 ? 0 : (n + columns - 1) / columns;
  const double width = std::min(kColumn * columns + 2 * kSidePadding, std::max(availableWidth - 16, 0.0));
  ChatMessageContextMenuMetrics metrics;
  metrics.columnWidth = std::max((width - 2 * kSidePadding) / columns, 0.0);
  metrics.size = QSizeF(width, kRowHeight * rows + 2 * kVerticalPadding + kArrowHeight);
  return metrics;
}

ChatMessageContextMenuPlacement placeChatMessageContextMenu(const QPointF& anchor, const QSizeF& window,
                                                            const QSizeF& menu) {
  // The inner max keeps the upper bound from dropping below kEdge when the menu is larger than the
  // window; std::clamp is undefined for reversed bounds. For a 320 px menu in a 400 px window and
  // an anchor at x = 50, the left edge is clamped from -110 to 8, and the arrow offset becomes 42
  // so that it still points at the anchor.
  const double left =
      std::clamp(anchor.x() - menu.width() / 2, kEdge, std::max(window.width() - menu.width() - kEdge, kEdge));
  const double top = std::clamp(anchor.y() - menu.height() - kAnchorGap, kEdge,
                                std::max(window.height() - menu.height() - kEdge, kEdge));
  return {QPointF(left, top), anchor.x() - left};
}

ChatMessageContextMenu::ChatMessageContextMenu(QList<ChatMessageContextMenuEntry> entries, double availableWidth,
                                               double arrowX, QWidget* parent)
    : QWidget(parent), m_entries(std::move(entries)), m_arrowX(arrowX) {
  setObjectName(QStringLiteral("chat-message-menu-surface"));
  setAttribute(Qt::WA_TranslucentBackground);
  m_metrics = ChatMessageContextMenuMetrics::measure(int(m_entries.size()), availableWidth);
  // Must follow the same column rule as measure(), otherwise the buttons would not fit the
  // measured grid.
  const int columns = std::min(std::max(int(m_entries.size()), 1), 4);
  for (int i = 0; i < m_entries.size(); ++i) {
    auto* button = new MenuButton(m_entries[i], this);
    button->setObjectName(QStringLiteral("chat-message-menu-action-%1").arg(i));
    const int row = i / columns;
    const int column = i % columns;
    button->setGeometry(QRectF(kSidePadding + column * m_metrics.columnWidth, kVerticalPadding + row * kRowHeight,
                               m_metrics.columnWidth, kRowHeight)
                            .toRect());
    // The signal carries the entry's position in the list, which the typed subclass uses to look
    // up its item; entries and items must therefore keep the same order.
    connect(button, &QAbstractButton::clicked, this, [this, i] { Q_EMIT selected(i); });
  }
  auto* arrow = new MenuArrow(this);
  arrow->setGeometry(QRectF(arrowCentre() - kArrowWidth / 2, m_metrics.bodyHeight(), kArrowWidth,
                            ChatMessageContextMenuMetrics::kArrowHeight)
                         .toRect());
  resize(sizeHint());
}

double ChatMessageContextMenu::arrowCentre() const {
  const double width = m_metrics.size.width();
  // Keeps the arrow clear of the rounded corners when the menu was pushed away from its anchor.
  // The inner max keeps the bounds ordered for a very narrow menu.
  return std::clamp(m_arrowX, kArrowInset, std::max(width - kArrowInset, kArrowInset));
}

QSize ChatMessageContextMenu::sizeHint() const {
  return QSize(int(std::ceil(m_metrics.size.width())), int(std::ceil(m_metrics.size.height())));
}

void ChatMessageContextMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body(0, 0, m_metrics.size.width(), m_metrics.bodyHeight());
  // The shadow, offset (0, 6), blur 14: a few soft layers under the body.
  for (int i = 4; i >= 1; --i) {
    // Drawn from the widest, faintest layer (i = 4: spread 6, a fifth of the alpha) to the
    // tightest (i = 1: spread 1.5, half of it), so the overlap darkens towards the body. The
    // widest layer ends 3 + 6 = 9 px below the body, just the strip reserved for the arrow.
    QColor shade = QColor::fromRgba(fixed_colors::kMessageMenuShadow);
    shade.setAlpha(shade.alpha() / (i + 1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    const double spread = i * 1.5;
    painter.drawRoundedRect(body.translated(0, 3).adjusted(-spread / 2, 0, spread / 2, spread), 8 + spread, 8 + spread);
  }
  painter.setBrush(kBody);
  painter.drawRoundedRect(body, 8, 8);
}

AnchoredChatMessageContextMenuBase::AnchoredChatMessageContextMenuBase(QWidget* window, const QPointF& anchor,
                                                                       QList<ChatMessageContextMenuEntry> entries,
                                                                       std::function<void()> onDismiss,
                                                                       std::function<void()> onMetricsChanged)
    : m_window(window),
      m_anchor(anchor),
      m_entries(std::move(entries)),
      m_onDismiss(std::move(onDismiss)),
      m_onMetricsChanged(std::move(onMetricsChanged)) {
  setObjectName(QStringLiteral("chat-message-menu"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Without a dismiss callback there is no barrier and no focus policy; presses then land on this
  // widget's own mouse handlers.
  if (m_onDismiss) {
    m_barrier = new ChatMessageMenuBarrier(this);
    setFocusPolicy(Qt::StrongFocus);
  }
  if (m_window) {
    m_window->installEventFilter(this);
    // Remembered so that the event filter can ignore events that leave both size and ratio
    // unchanged.
    m_lastWindowSize = m_window->size();
    m_lastRatio = m_window->devicePixelRatioF();
  }
  place();
}

AnchoredChatMessageContextMenuBase::~AnchoredChatMessageContextMenuBase() {
  if (m_window) m_window->removeEventFilter(this);
  giveFocusBack();
}

void AnchoredChatMessageContextMenuBase::giveFocusBack() {
  // Clearing the member first makes this work only once per show, since both hiding and
  // destruction call it. Focus is returned only if this widget holds it or nothing does, so a
  // focus that has moved elsewhere is left alone.
  const QPointer<QWidget> before = m_focusBefore;
  m_focusBefore.clear();
  if (before && before->isVisible() && (hasFocus() || !QApplication::focusWidget())) {
    before->setFocus(Qt::OtherFocusReason);
  }
}

void AnchoredChatMessageContextMenuBase::hideEvent(QHideEvent* event) {
  // Before Qt moves the focus of a hidden widget on to the next one in the chain.
  giveFocusBack();
  QWidget::hideEvent(event);
}

void AnchoredChatMessageContextMenuBase::show(QWidget* window) {
  if (auto* overlay = OverlayLayer::of(window)) {
    overlay->insert(this, true);
    setGeometry(overlay->rect());
  } else {
    QWidget::show();
  }
  if (m_onDismiss) {
    // Must be read before setFocus, which would otherwise make the menu remember itself.
    m_focusBefore = QApplication::focusWidget();
    setFocus(Qt::PopupFocusReason);
  }
}

void AnchoredChatMessageContextMenuBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && m_onDismiss) {
    event->accept();
    m_onDismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Runs at construction and again after each metrics change. The menu is replaced rather than
// resized, because its buttons are laid out only in its constructor; a pointer obtained from
// menu() does not survive this call.
void AnchoredChatMessageContextMenuBase::place() {
  const QSize windowSize = m_window ? m_window->size() : QSize();
  setGeometry(QRect(QPoint(0, 0), windowSize));
  if (m_barrier) m_barrier->setGeometry(rect());
  // Uses the same count and width as the menu constructor below, so the placement is computed for
  // the size the menu will really have.
  const auto metrics = ChatMessageContextMenuMetrics::measure(int(m_entries.size()), windowSize.width());
  const auto placement = placeChatMessageContextMenu(m_anchor, windowSize, metrics.size);
  delete m_menu;
  m_menu = new ChatMessageContextMenu(m_entries, windowSize.width(), placement.arrowX, this);
  m_menu->move(placement.topLeft.toPoint());
  m_menu->show();
  // The barrier covers the whole area, so the menu has to be above it for its buttons to get
  // clicks.
  m_menu->raise();
  connect(m_menu, &ChatMessageContextMenu::selected, this, &AnchoredChatMessageContextMenuBase::selected);
}

bool AnchoredChatMessageContextMenuBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::ScreenChangeInternal)) {
    const QSize size = m_window->size();
    const double ratio = m_window->devicePixelRatioF();
    if (size != m_lastWindowSize || ratio != m_lastRatio) {
      m_lastWindowSize = size;
      m_lastRatio = ratio;
      // The callback may destroy this menu, so it is placed again only if it still exists.
      QPointer<AnchoredChatMessageContextMenuBase> alive(this);
      if (m_onMetricsChanged) m_onMetricsChanged();
      if (alive) place();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AnchoredChatMessageContextMenuBase::pressOutside(QMouseEvent* event) {
  // Dismissing comes first, so the widget below gets the press after the menu was told to go. If
  // the callback deletes this object at once the press is not forwarded; a deferred deletion lets
  // it through.
  QPointer<AnchoredChatMessageContextMenuBase> alive(this);
  if (m_onDismiss) m_onDismiss();
  if (alive) forward(event);
}

// Also reached from the menu surface: it does not handle presses, so one on its padding or arrow
// propagates here and counts as outside.
void AnchoredChatMessageContextMenuBase::mousePressEvent(QMouseEvent* event) { pressOutside(event); }
void AnchoredChatMessageContextMenuBase::mouseMoveEvent(QMouseEvent* event) { forward(event); }
void AnchoredChatMessageContextMenuBase::mouseReleaseEvent(QMouseEvent* event) { forward(event); }

// Hands a press (and the moves and release that follow it) to the widget under the menu layer.
void AnchoredChatMessageContextMenuBase::forward(QMouseEvent* event) {
  QWidget* window = m_window;
  if (!window) return;
  const QPointF global = event->globalPosition();
  // The target is chosen at the press and kept until the release, so a drag stays with the widget
  // it began on even when the pointer leaves it.
  if (event->type() == QEvent::MouseButtonPress || !m_forwardTarget) {
    QWidget* layer = parentWidget() ? parentWidget() : this;
    const bool wasTransparent = layer->testAttribute(Qt::WA_TransparentForMouseEvents);
    // childAt() skips widgets that are transparent for mouse events, so marking the whole layer
    // for the lookup reveals what lies below. The previous value is restored at once, or the menu
    // would stop receiving input.
    layer->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget* target = window->childAt(window->mapFromGlobal(global).toPoint());
    layer->setAttribute(Qt::WA_TransparentForMouseEvents, wasTransparent);
    m_forwardTarget = target ? target : window;
    if (event->type() != QEvent::MouseButtonPress) return;
  }
  QWidget* target = m_forwardTarget;
  // The local position is recomputed for the target, while the global one stays as it was.
  // sendEvent delivers synchronously, so an event on the stack is sufficient.
  QMouseEvent copy(event->type(), target->mapFromGlobal(global), event->scenePosition(), global, event->button(),
                   event->buttons(), event->modifiers());
  QCoreApplication::sendEvent(target, &copy);
  if (event->type() == QEvent::MouseButtonRelease) m_forwardTarget = nullptr;
}

}  // namespace tovan
