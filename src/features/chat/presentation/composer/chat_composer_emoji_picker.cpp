/*
 * Shows a sheet of emoji at the bottom of the window and hands the chosen one to a callback.
 * showChatComposerEmojiPicker builds a dimmed barrier with the sheet as its child; the sheet's
 * category chips fill a grid that paints its cells itself instead of using a widget for each. A
 * choice, Escape or a click outside all lead to closeRequested, which deletes the barrier, and
 * that deletion resumes the waiting coroutine, which returns the focus. Because the cells are not
 * widgets, separate accessibility classes describe them to assistive technology.
 */
#include "features/chat/presentation/composer/chat_composer_emoji_picker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/async/one_shot.h"

#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// One emoji can need several code points: the heart is 0x2764 followed by 0xFE0F. A code point
// above 0xFFFF takes two QChars, so 0x1F600 alone gives a string of size 2.
QString emojiText(std::initializer_list<char32_t> codePoints) {
  QString result;
  for (char32_t c : codePoints) result += QString::fromUcs4(&c, 1);
  return result;
}

QString emojiSheetColor(const QColor& color) { return color.name(QColor::HexArgb); }

QString emojiCellLabel(const QString& emoji) { return QStringLiteral("插入表情 ") + emoji; }

// One painted cell of the grid for assistive technology: a button labelled "插入表情 " + the emoji.
class EmojiCellAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  EmojiCellAccessible(ChatComposerEmojiGrid* grid, int index) : m_grid(grid), m_index(index) {}

  // A cell object can outlive the emoji it stood for: index 9 exists among the ten smileys but not
  // among the eight frequent ones. The other methods test this before they read the grid's list.
  bool isValid() const override { return m_grid && m_index < m_grid->count(); }
  // The cell is painted and has no QObject of its own, so window() supplies the link to the native
  // window instead.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return emojiCellLabel(m_grid->emoji().at(m_index));
    if (t == QAccessible::Description) return QStringLiteral("插入表情");
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect cell = m_grid->cellRect(m_index);
    // cellRect is relative to the grid, while assistive technology expects screen coordinates.
    return QRect(m_grid->mapToGlobal(cell.topLeft()), cell.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.focusable = true;
    // Keyboard focus stays on the grid widget; a cell counts as focused when it is the grid's
    // current one.
    state.focused = isValid() && m_grid->hasFocus() && m_grid->currentIndex() == m_index;
    state.invisible = !isValid() || !m_grid->isVisible();
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // Uses the same path as a mouse click, so the emoji is inserted and the sheet closes.
    if (name == pressAction() && isValid()) m_grid->choose(m_index);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<ChatComposerEmojiGrid> m_grid;
  int m_index;
};

// The grid for assistive technology: a list of its painted cells.
class EmojiGridAccessible : public QAccessibleWidget {
 public:
  explicit EmojiGridAccessible(ChatComposerEmojiGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
  ~EmojiGridAccessible() override {
    // The cells are registered with QAccessible, which keeps them until they are deleted by id;
    // they would otherwise outlast the grid's interface.
    for (const QAccessible::Id id : std::as_const(m_cells)) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return grid()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= grid()->count()) return nullptr;
    // A cell is created on first request and then reused, so a client gets the same object for the
    // same index. It survives a change of category because it looks up its emoji by index each
    // time it is asked.
    if (const auto it = m_cells.constFind(index); it != m_cells.cend()) return QAccessible::accessibleInterface(*it);
    auto* cell = new EmojiCellAccessible(grid(), index);
    m_cells.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
      // After a switch to a shorter category, cells beyond the end are still in the map but no
      // longer count as children.
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key() < grid()->count() ? it.key() : -1;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // A point outside the cells makes indexAt return -1, which child turns into null.
    return child(grid()->indexAt(grid()->mapFromGlobal(QPoint(x, y))));
  }

 private:
  ChatComposerEmojiGrid* grid() const { return static_cast<ChatComposerEmojiGrid*>(widget()); }
  mutable QHash<int, QAccessible::Id> m_cells;
};

QAccessibleInterface* emojiGridAccessibleFactory(const QString& className, QObject* object) {
  // Qt offers each installed factory the class names of objects it needs an interface for; null
  // lets it try the next one.
  if (className != QLatin1StringView("tovan::ChatComposerEmojiGrid")) return nullptr;
  auto* grid = qobject_cast<ChatComposerEmojiGrid*>(object);
  return grid ? new EmojiGridAccessible(grid) : nullptr;
}

}  // namespace

// The dimmed layer under the sheet; a click on it closes the sheet.
class ChatComposerEmojiSheetBarrier : public QWidget {
 public:
  explicit ChatComposerEmojiSheetBarrier(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat-composer-emoji-barrier"));
  }
  std::function<void()> onDismiss;
  ChatComposerEmojiPickerSheet* sheet = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).scrim, 82 / 255.0));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A press that the sheet and its children leave unhandled travels up to this parent. Without
    // the check, a click on an empty part of the sheet would close it.
    if (sheet && sheet->geometry().contains(event->position().toPoint())) return;
    if (onDismiss) onDismiss();
  }
  void resizeEvent(QResizeEvent*) override { layoutSheet(); }

 public:
  // The sheet takes half the height but at least 260 px, and at most 720 px of width, centred at
  // the bottom. A barrier of 1000 x 800 gives a sheet of 720 x 400 at (140, 400); one of 400 x 480
  // gives 400 x 260 at (0, 220).
  void layoutSheet() {
    if (!sheet) return;
    const int height = std::max(260, this->height() / 2);
    const int width = std::min(this->width(), 720);
    sheet->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
  }
};

// Built once, on the first call, and shared afterwards. The first string of a category is the key
// that selectCategory compares, the second is the visible label. An emoji may appear in more than
// one category.
const QList<EmojiCategory>& chatComposerEmojiCategories() {
  static const QList<EmojiCategory> categories{
      {QStringLiteral("frequent"),
       QStringLiteral("常用"),
       {emojiText({0x1F600}), emojiText({0x1F602}), emojiText({0x1F970}), emojiText({0x1F44D}), emojiText({0x1F64F}),
        emojiText({0x1F389}), emojiText({0x2764, 0xFE0F}), emojiText({0x1F525})}},
      {QStringLiteral("smileys"),
       QStringLiteral("笑脸"),
       {emojiText({0x1F600}), emojiText({0x1F603}), emojiText({0x1F604}), emojiText({0x1F601}), emojiText({0x1F605}),
        emojiText({0x1F609}), emojiText({0x1F60A}), emojiText({0x1F60E}), emojiText({0x1F62D}), emojiText({0x1F621})}},
      {QStringLiteral("gestures"),
       QStringLiteral("手势"),
       {emojiText({0x1F44D}), emojiText({0x1F44E}), emojiText({0x1F44F}), emojiText({0x1F64C}), emojiText({0x1F64F}),
        emojiText({0x1F91D}), emojiText({0x1F4AA}), emojiText({0x1F44B})}},
      {QStringLiteral("objects"),
       QStringLiteral("物品"),
       {emojiText({0x1F389}), emojiText({0x1F381}), emojiText({0x1F3AE}), emojiText({0x1F3B5}), emojiText({0x1F4A1}),
        emojiText({0x1F4CC}), emojiText({0x1F4AC}), emojiText({0x1F680})}},
  };
  return categories;
}

ChatComposerEmojiGrid::ChatComposerEmojiGrid(QWidget* parent) : QWidget(parent) {
  // A static initializer runs once per process, so the factory is installed with the first grid
  // and not again for later ones.
  static const bool accessibleCells = [] {
    QAccessible::installFactory(emojiGridAccessibleFactory);
    return true;
  }();
  Q_UNUSED(accessibleCells);
  setObjectName(QStringLiteral("chat-composer-emoji-grid"));
  setAccessibleName(QStringLiteral("表情"));
  // Without tracking, move events arrive only while a button is held, and the hover mark would not
  // follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The cells are square, so the height depends on the width; this makes the layout ask
  // heightForWidth.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  followAppearance(this);
}

void ChatComposerEmojiGrid::setEmoji(QStringList emoji) {
  m_emoji = std::move(emoji);
  // Indexes into the old list mean nothing in the new one; -1 stands for no cell. The number of
  // rows may differ as well, hence updateGeometry.
  m_hovered = -1;
  m_current = -1;
  updateGeometry();
  update();
}

// The lower limit of 1 keeps indexAt from dividing by zero when the grid is narrower than its
// number of columns.
int ChatComposerEmojiGrid::cellSize() const { return std::max(1, width() / kColumns); }

QRect ChatComposerEmojiGrid::cellRect(int index) const {
  const int size = cellSize();
  // Cells run row by row. With 8 columns of 50 px, for example, index 9 lies at x 50, y 50.
  return {(index % kColumns) * size, (index / kColumns) * size, size, size};
}

int ChatComposerEmojiGrid::indexAt(const QPoint& position) const {
  const int size = cellSize();
  // Integer division rounds toward zero, so a position of -3 would otherwise land in the first
  // cell. The width check covers the strip left over on the right: with 8 columns and a width of
  // 405 px, x = 402 would count as the first cell of the next row.
  if (position.x() < 0 || position.y() < 0 || position.x() >= size * kColumns) return -1;
  const int index = (position.y() / size) * kColumns + position.x() / size;
  // The last row may be partly empty, and space below it also gives an index past the end.
  return index < count() ? index : -1;
}

int ChatComposerEmojiGrid::heightForWidth(int width) const {
  // Rounds up: 10 emoji in 8 columns need (10 + 7) / 8 = 2 rows, and an empty list needs none.
  const int rows = (count() + kColumns - 1) / kColumns;
  return rows * std::max(1, width / kColumns);
}

QSize ChatComposerEmojiGrid::sizeHint() const { return {kColumns * 48, heightForWidth(kColumns * 48)}; }

void ChatComposerEmojiGrid::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = kitFont(kEmojiPx);
  // The emoji families come first so that symbols which a text font also contains are taken from
  // an emoji font where one is installed.
  font.setFamilies(QStringList{QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                               QStringLiteral("Apple Color Emoji")} +
                   font.families());
  painter.setFont(font);
  for (int i = 0; i < count(); ++i) {
    const QRect cell = cellRect(i);
    // The keyboard mark shows only while the grid has the focus. On a cell that is both hovered
    // and current, the lighter hover tint is used.
    if (i == m_hovered || (hasFocus() && i == m_current)) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(colors.accent, i == m_hovered ? 0.12 : 0.18));
      painter.drawRoundedRect(QRectF(cell).adjusted(3, 3, -3, -3), 8, 8);
    }
    painter.setPen(colors.primaryText);
    painter.drawText(cell, Qt::AlignCenter, m_emoji[i]);
  }
}

void ChatComposerEmojiGrid::mouseMoveEvent(QMouseEvent* event) {
  const int index = indexAt(event->position().toPoint());
  // Repaints only when the pointer enters another cell, not on each pixel of movement.
  if (index != m_hovered) {
    m_hovered = index;
    update();
  }
}

void ChatComposerEmojiGrid::leaveEvent(QEvent*) {
  m_hovered = -1;
  update();
}

void ChatComposerEmojiGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The cell under the pointer at release counts, whichever cell the press began on. A release
  // beside the cells passes -1, which choose ignores.
  choose(indexAt(event->position().toPoint()));
}

void ChatComposerEmojiGrid::choose(int index) {
  if (index >= 0 && index < count()) Q_EMIT chosen(m_emoji[index]);
}

void ChatComposerEmojiGrid::keyPressEvent(QKeyEvent* event) {
  if (count() == 0) return QWidget::keyPressEvent(event);
  // Left and Right run on across row ends and stop at the first and last emoji; Up and Down stay
  // put when there is no cell in that direction. With 8 columns and 10 emoji, Down from 1 goes to
  // 9, but from 4 it would reach 12 and so stays at 4.
  int next = m_current;
  const bool placed = m_current >= 0;
  switch (event->key()) {
    // The first arrow key puts the keyboard on the first cell.
    case Qt::Key_Left: next = placed ? std::max(0, m_current - 1) : 0; break;
    case Qt::Key_Right: next = placed ? std::min(count() - 1, m_current + 1) : 0; break;
    case Qt::Key_Up: next = !placed ? 0 : m_current >= kColumns ? m_current - kColumns : m_current; break;
    case Qt::Key_Down: next = !placed ? 0 : m_current + kColumns < count() ? m_current + kColumns : m_current; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Nothing is chosen before the keyboard is on a cell.
      if (placed) Q_EMIT chosen(m_emoji[m_current]);
      event->accept();
      return;
    // The base class leaves the key unhandled, so it moves on to the parent; this is how Escape
    // reaches the sheet.
    default: return QWidget::keyPressEvent(event);
  }
  m_current = next;
  // The widget focus does not move between cells, so assistive technology has to be told. The
  // child number is the same index that EmojiGridAccessible::child takes.
  if (QAccessible::isActive()) {
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(m_current);
    QAccessible::updateAccessibility(&focus);
  }
  update();
}

bool ChatComposerEmojiGrid::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The grid is one widget, so it has to work out for itself whether the pointer rests on a
    // cell.
    if (indexAt(help->pos()) >= 0) {
      QToolTip::showText(help->globalPos(), QStringLiteral("插入表情"), this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

ChatComposerEmojiPickerSheet::ChatComposerEmojiPickerSheet(std::function<void(QString)> insert, QWidget* parent)
    : QWidget(parent), m_insert(std::move(insert)) {
  setObjectName(QStringLiteral("chat-composer-emoji-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  auto* title = new QLabel(QStringLiteral("表情"), this);
  title->setObjectName(QStringLiteral("chat-composer-emoji-title"));
  m_title = title;
  column->addWidget(title);
  column->addSpacing(8);

  auto* chipRow = new QWidget(this);
  auto* chips = new QHBoxLayout(chipRow);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(6);
  for (const EmojiCategory& category : chatComposerEmojiCategories()) {
    auto* chip = new QPushButton(category.label, chipRow);
    chip->setObjectName(QStringLiteral("emoji-category-") + category.name);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    // selectCategory reads this property to find the chip that belongs to the chosen category.
    chip->setProperty("category", category.name);
    connect(chip, &QPushButton::clicked, this, [this, name = category.name] { selectCategory(name); });
    chips->addWidget(chip);
    m_chips.append(chip);
  }
  chips->addStretch(1);
  auto* chipScroll = new QScrollArea(this);
  chipScroll->setWidget(chipRow);
  chipScroll->setWidgetResizable(true);
  chipScroll->setFrameShape(QFrame::NoFrame);
  // Scrolled sideways by the wheel or the keyboard: a bar would cover the chips in the 40 px row.
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setFixedHeight(40);
  chipScroll->viewport()->setAutoFillBackground(false);
  chipRow->setAutoFillBackground(false);
  column->addWidget(chipScroll);
  column->addSpacing(8);

  m_grid = new ChatComposerEmojiGrid(this);
  connect(m_grid, &ChatComposerEmojiGrid::chosen, this, [this](const QString& emoji) {
    // The callback runs before the sheet asks to close, and one choice ends the sheet.
    if (m_insert) m_insert(emoji);
    Q_EMIT closeRequested();
  });
  column->addWidget(m_grid);
  column->addStretch(1);
  restyle();
  followAppearance(this, [this] { restyle(); });
  // Has to come after the chips and the grid exist, since it fills the one and checks the other.
  selectCategory(QStringLiteral("frequent"));
}

// An unknown name leaves the current category and the grid as they were.
void ChatComposerEmojiPickerSheet::selectCategory(const QString& name) {
  for (const EmojiCategory& category : chatComposerEmojiCategories()) {
    if (category.name != name) continue;
    m_current = name;
    m_grid->setEmoji(category.emoji);
  }
  // Also undoes Qt's own toggling: a click on the chip already checked would uncheck it, and this
  // line checks it again.
  for (QPushButton* chip : m_chips) chip->setChecked(chip->property("category").toString() == m_current);
}

void ChatComposerEmojiPickerSheet::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_title->setFont(kitFont(16, QFont::Medium));
  m_title->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(emojiSheetColor(colors.primaryText)));
  const QString chipStyle =
      QStringLiteral(
          "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 14px;"
          " padding: 0 12px; min-height: 28px; }"
          "QPushButton:checked { color: %4; background: %5; border-color: %4; }")
          .arg(emojiSheetColor(colors.secondaryText), emojiSheetColor(colors.alternatePanel),
               emojiSheetColor(colors.border), emojiSheetColor(colors.accent), emojiSheetColor(colors.accentSoft));
  // The chips are styled one by one, so restyle has to run after they are created and again when
  // the appearance changes.
  for (QPushButton* chip : m_chips) {
    chip->setFont(kitFont(14));
    chip->setStyleSheet(chipStyle);
  }
  update();
}

void ChatComposerEmojiPickerSheet::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shape drawn below reaches 20 px past the bottom edge, as much as the corner radius. On a
  // sheet 400 px high it ends at 420, so its lower corners fall outside the widget and are
  // clipped.
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.surface);
  // Rounded top corners only.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
}

void ChatComposerEmojiPickerSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Q_EMIT closeRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Finishes when the barrier has been destroyed, not when the sheet appears. Without a context
// there is nothing to host the sheet, so it returns at once and insert is not called.
QCoro::Task<void> showChatComposerEmojiPicker(QWidget* context, std::function<void(QString)> insert,
                                              QWidget* focusAfter) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  // Without an overlay layer the barrier is placed directly in the context's window.
  QWidget* host = overlay ? static_cast<QWidget*>(overlay) : (context ? context->window() : nullptr);
  if (!host) co_return;
  // Guarded, because the widget may be destroyed while the sheet is open.
  QPointer<QWidget> previousFocus = focusAfter ? focusAfter : QApplication::focusWidget();
  auto* barrier = new ChatComposerEmojiSheetBarrier(host);
  auto* sheet = new ChatComposerEmojiPickerSheet(std::move(insert), barrier);
  barrier->sheet = sheet;
  QPointer<ChatComposerEmojiSheetBarrier> guard(barrier);
  // A click outside takes the same route as Escape and a chosen emoji, so closing is handled in
  // one place.
  barrier->onDismiss = [sheet] { Q_EMIT sheet->closeRequested(); };
  QObject::connect(sheet, &ChatComposerEmojiPickerSheet::closeRequested, barrier, [barrier] {
    // The signal comes from the barrier's own child, often in the middle of an event, so deletion
    // waits for the event loop. Hiding makes the sheet disappear right away.
    barrier->hide();
    barrier->deleteLater();
  });
  if (overlay) {
    overlay->insert(barrier, /*modal=*/true);
  }
  barrier->setGeometry(host->rect());
  // A hidden widget receives its resize event only when it is shown, so the sheet is placed
  // explicitly here.
  barrier->layoutSheet();
  barrier->show();
  barrier->raise();
  // Shown on its own: the barrier's insertion into the overlay leaves its children hidden.
  sheet->show();
  // Arrow keys and Escape work at once, without a click into the sheet first.
  sheet->grid()->setFocus(Qt::PopupFocusReason);
  OneShot<bool> closed;
  // Waiting for destruction instead of closeRequested also covers a barrier that is deleted in
  // some other way while its host lives.
  QObject::connect(barrier, &QObject::destroyed, host, [closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  // Comes after the wait, so the focus returns once the sheet is gone and cannot be pulled away
  // from the grid before that.
  if (previousFocus) previousFocus->setFocus(Qt::OtherFocusReason);
}

}  // namespace tovan
