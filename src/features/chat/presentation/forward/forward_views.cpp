/*
 * Builds the screens of forwarding messages: a bottom sheet for the mode, a page for choosing the
 * targets, the confirmation text and a sheet listing the targets that failed. Pages go onto the
 * nearest Navigator above the context widget, or into an OverlayLayer when there is none; sheets
 * go into the overlay when one is found. The mode sheet and the target picker answer through a
 * shared OneShot, which their widgets complete on a choice, on dismissal and on destruction, so
 * the awaiting coroutine ends in each of these cases. In the picker, the page owns the chosen ids
 * and hands a fresh copy to its list model after each change, and the delegate paints from the
 * model's roles alone.
 */
#include "features/chat/presentation/forward/forward_views.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_search_box.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// Upper limit for the panel in ChatBottomSheet::place(): a window 400 px wide gets a panel of 400,
// one 1000 px wide gets 560 centred at x = 220.
constexpr int kSheetMaxWidth = 560;

QLabel* textLabel(const QString& text, double px, const QColor& color, QWidget* parent,
                  QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(text, parent);
  label->setFont(kitFont(px, weight));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(color)));
  return label;
}

// A full-width row of the mode sheet: 56 px, the label centred.
class SheetRow : public QPushButton {
 public:
  // The colours are read from the parent once, here, and baked into the style sheet, so the parent
  // must already sit where its theme can be found. Focus gets the same tint as hover, which shows
  // keyboard users the current row.
  SheetRow(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFixedHeight(56);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    const V4ThemeColors colors = V4ThemeColors::of(parent);
    setFont(kitFont(17));
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                                 "QPushButton:hover, QPushButton:focus { background: %2; }")
                      .arg(styleSheetColor(colors.primaryText), styleSheetColor(withAlpha(colors.primaryText, 0.06))));
  }
};

// The picker's row: avatar 40, title, subtitle or disabled reason, the check circle.
class ForwardTargetDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The picker's list is set to uniform item sizes, so it may measure one row and use that for the
  // rest. A row height that depended on the index would break its layout.
  static constexpr int kRowHeight = 64;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), kRowHeight};
  }
  // Works in layers: hover tint, avatar, check circle, texts, divider. The check circle is placed
  // from the right edge before the texts, because they get the width left between it and the
  // avatar. The outer save and restore keep the opacity, pen and font of one row from reaching the
  // next.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const V4ThemeColors colors = V4ThemeColors::of(qobject_cast<const QWidget*>(option.widget));
    const bool disabled = index.data(ForwardTargetListModel::DisabledRole).toBool();
    const bool chosen = index.data(ForwardTargetListModel::ChosenRole).toBool();
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if ((option.state & QStyle::State_MouseOver) && !disabled) {
      painter->fillRect(row, withAlpha(colors.primaryText, 0.04));
    }
    painter->setOpacity(disabled ? 0.45 : 1.0);
    // QRect::center() rounds down for an even height: a 64 px row at top 0 has its centre at 31.
    // Adding 1 gives 32, so the avatar spans 12 to 52 with 12 px free above and below. The check
    // circle is corrected in the same way.
    const QRectF avatar(row.left() + 16, row.center().y() - 20 + 1, 40, 40);
    QPainterPath clip;
    if (index.data(ForwardTargetListModel::CircleRole).toBool()) {
      clip.addEllipse(avatar);
    } else {
      clip.addRoundedRect(avatar, 10, 10);
    }
    // The inner save and restore confine the clip to the avatar. Without them the check circle and
    // the texts, which lie outside it, would be clipped away. The opacity set before stays in
    // force, so a disabled row's avatar is dimmed too.
    painter->save();
    painter->setClipPath(clip);
    avatar_painting::paintPlaceholder(*painter, avatar, 0);
    painter->restore();
    const QRectF check(row.right() - 16 - 24, row.center().y() - 12 + 1, 24, 24);
    paintIconGlyph(*painter, check, chosen ? chatActionGlyph("check_circle") : chatActionGlyph("circle"),
                   chosen ? colors.accent : colors.tertiaryText);
    if (chosen) {
      // The glyph is drawn in one colour: the check mark goes on top.
      const double s = check.width() / 24.0;
      // The three points are on a 24-unit grid and scaled by s, which is 1 at the present size of
      // 24. Changing the size of the check rectangle therefore scales the tick and its pen along
      // with the circle.
      QPainterPath tick;
      tick.moveTo(check.left() + 7 * s, check.top() + 12.5 * s);
      tick.lineTo(check.left() + 10.2 * s, check.top() + 15.7 * s);
      tick.lineTo(check.left() + 17 * s, check.top() + 9 * s);
      painter->setPen(QPen(colors.onAccent, 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(tick);
    }
    const double textLeft = avatar.right() + 12;
    // For a row 360 px wide starting at 0, the text begins at 16 + 40 + 12 = 68 and the check
    // circle at 359 - 40 = 319, which leaves 319 - 12 - 68 = 239 px. Longer texts are elided to
    // that width.
    const double textWidth = check.left() - 12 - textLeft;
    const QString subtitle = index.data(ForwardTargetListModel::SubtitleRole).toString();
    const QFont titleFont = kitFont(16, QFont::Medium);
    const QFont subtitleFont = kitFont(13);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    const double titleHeight = titleMetrics.height();
    const double subtitleHeight = subtitle.isEmpty() ? 0 : subtitleMetrics.height() + 2;
    // Title and subtitle are centred as one block, with the 2 px gap counted in subtitleHeight.
    // With a title of 20 px and a subtitle of 16 px, y is (64 - 20 - 18) / 2 = 13; the subtitle
    // starts at 35 and ends at 51, again 13 px from the bottom. Without a subtitle the title is
    // centred alone.
    double y = row.top() + (row.height() - titleHeight - subtitleHeight) / 2.0;
    painter->setFont(titleFont);
    painter->setPen(colors.primaryText);
    painter->drawText(QRectF(textLeft, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    if (!subtitle.isEmpty()) {
      y += titleHeight + 2;
      painter->setFont(subtitleFont);
      painter->setPen(colors.secondaryText);
      painter->drawText(QRectF(textLeft, y, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        subtitleMetrics.elidedText(subtitle, Qt::ElideRight, textWidth));
    }
    // Full opacity returns before the divider, so the lines look the same under disabled and
    // enabled rows. The half pixel puts the 1 px pen on a single pixel row; on a whole coordinate
    // antialiasing would spread it over two.
    painter->setOpacity(1);
    painter->setPen(colors.hairline);
    painter->drawLine(QPointF(textLeft, row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    painter->restore();
  }
};

// A page shown over the window when there is no navigator: fills the overlay and follows its size.
class OverlayPageHost final : public QWidget {
 public:
  // Adding the page to the layout makes this host its parent, so deleting the host deletes the
  // page as well. The object name is part of the contract: dismissChatPage() recognises an overlay
  // page by it.
  OverlayPageHost(OverlayLayer* overlay, QWidget* page) : QWidget(nullptr), m_page(page) {
    setObjectName(QStringLiteral("forward-page-host"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    overlay->installEventFilter(this);
    setGeometry(overlay->rect());
    overlay->insert(this, true);
    show();
    raise();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter acts only for the widget that is the parent at that moment, so resize events of
    // another watched object don't change the geometry.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> m_page;
};

// The search starts at the context itself, so a Navigator passed in is its own answer. The
// innermost one wins when navigators are nested.
Navigator* navigatorOf(QWidget* context) {
  for (QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(widget)) return navigator;
  }
  return nullptr;
}

}  // namespace

// The name is the bare file name: "circle" becomes "assets/images/chat_actions/circle.svg". It is
// read as Latin-1.
IconGlyph chatActionGlyph(const char* name) {
  return IconGlyph{QStringLiteral("assets/images/chat_actions/") + QLatin1String(name) + QStringLiteral(".svg")};
}

// Takes the page over once context and page are both given: the navigator or the overlay host
// receives it, and with neither at hand it is deleted, so the caller must not use the pointer
// after that false. A null context returns earlier and leaves the page untouched. Focus is set
// after the page has been placed, so its key handling works at once.
bool presentChatPage(QWidget* context, QWidget* page) {
  if (!context || !page) return false;
  if (Navigator* navigator = navigatorOf(context)) {
    navigator->pushPage(page);
    page->setFocus();
    return true;
  }
  if (OverlayLayer* overlay = OverlayLayer::of(context)) {
    new OverlayPageHost(overlay, page);
    page->setFocus();
    return true;
  }
  delete page;
  return false;
}

// Undoes presentChatPage() by looking at where the page sits now. The navigator is popped only
// while this page is on top, since pop() would otherwise take away a different page. An overlay
// page is recognised by its host's name, and a page found in neither place is left alone.
void dismissChatPage(QWidget* page) {
  if (!page) return;
  if (Navigator* navigator = navigatorOf(page); navigator && navigator->currentPage() == page) {
    navigator->pop();
    return;
  }
  QWidget* host = page->parentWidget();
  if (host && host->objectName() == QLatin1String("forward-page-host")) {
    if (auto* overlay = qobject_cast<OverlayLayer*>(host->parentWidget())) overlay->remove(host);
    host->hide();
    // Deletion waits for the event loop, because the call may come from a signal or key handler of
    // the very page that the host owns.
    host->deleteLater();
  }
}

// ---- ChatBottomSheet ----

ChatBottomSheet::ChatBottomSheet(QWidget* window, QWidget* content, double barrierOpacity, bool dragHandle)
    : QWidget(window), m_content(content), m_barrierOpacity(barrierOpacity), m_dragHandle(dragHandle) {
  // The sheet itself is the full-size scrim and m_panel the visible part at its bottom.
  // StrongFocus lets the sheet take the focus in open(), which it needs to receive Escape.
  setObjectName(QStringLiteral("chat-bottom-sheet"));
  setFocusPolicy(Qt::StrongFocus);
  m_panel = new QWidget(this);
  m_panel->setObjectName(QStringLiteral("chat-bottom-sheet-panel"));
  m_panel->setAttribute(Qt::WA_StyledBackground, true);
  const V4ThemeColors colors = V4ThemeColors::of(window);
  // The id selector limits the background and the rounded corners to the panel. A rule without a
  // selector would also apply to the widgets inside it.
  m_panel->setStyleSheet(QStringLiteral("#chat-bottom-sheet-panel { background: %1; border-top-left-radius: 18px;"
                                        " border-top-right-radius: 18px; }")
                             .arg(styleSheetColor(colors.panel)));
  auto* column = new QVBoxLayout(m_panel);
  // With a drag handle the content starts 10 + 4 + 8 = 22 px below the panel's top; without one it
  // starts right at the edge.
  column->setContentsMargins(0, dragHandle ? 10 : 0, 0, 0);
  column->setSpacing(0);
  if (dragHandle) {
    auto* handle = new QWidget(m_panel);
    handle->setObjectName(QStringLiteral("chat-bottom-sheet-handle"));
    handle->setFixedSize(36, 4);
    handle->setAttribute(Qt::WA_StyledBackground, true);
    handle->setStyleSheet(QStringLiteral("#chat-bottom-sheet-handle { background: %1; border-radius: 2px; }")
                              .arg(styleSheetColor(colors.border)));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(8);
  }
  // From here the panel owns the content, whatever parent it was built with, and it is destroyed
  // together with the sheet.
  content->setParent(m_panel);
  column->addWidget(content);
}

ChatBottomSheet::~ChatBottomSheet() {
  // Covers a sheet that is destroyed without close(), for example along with its window. The
  // callback still runs, so a coroutine waiting for the mode isn't left hanging. After close()
  // m_closed is set and nothing runs a second time.
  if (!m_closed && m_onClosed) m_onClosed();
}

// The order matters. The parent is read after the insert, so the event filter and the geometry
// follow whichever widget holds the sheet by then. place() needs the sheet's final size, and the
// focus comes last, when the sheet is visible. Without an overlay the sheet stays a child of its
// window and covers that instead.
void ChatBottomSheet::open(QWidget* context) {
  if (OverlayLayer* layer = OverlayLayer::of(context)) {
    layer->insert(this, true);
  }
  if (QWidget* parent = parentWidget()) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
  place();
  show();
  raise();
  setFocus();
}

// May be called repeatedly; only the first call has an effect. m_closed is set before anything
// else, so a callback that closes the sheet again returns at once. The sheet is deleted later
// because the call often comes from a button inside it, and the callback is moved out of the
// member before it runs.
void ChatBottomSheet::close() {
  if (m_closed) return;
  m_closed = true;
  if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) overlay->remove(this);
  hide();
  deleteLater();
  if (auto onClosed = std::exchange(m_onClosed, {})) onClosed();
}

// Sizes the panel to its content but keeps at least 40 px of scrim above it: in a window 600 px
// high, content of 700 px gets 560 and content of 200 px keeps 200. The width is fixed first,
// because a layout with wrapped text has a height only for a given width. In a window lower than
// 40 px the height is held at 0 rather than going negative.
void ChatBottomSheet::place() {
  const int width = std::min(this->width(), kSheetMaxWidth);
  m_panel->setFixedWidth(width);
  QLayout* layout = m_panel->layout();
  const int natural =
      layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
  const int height = std::min(natural, this->height() - 40);
  m_panel->setFixedHeight(std::max(height, 0));
  m_panel->move((this->width() - width) / 2, this->height() - m_panel->height());
}

bool ChatBottomSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void ChatBottomSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).scrim, m_barrierOpacity));
}

// Goes through close() just as Escape does, so the closed callback runs and a waiting mode picker
// ends without a choice.
void ChatBottomSheet::mousePressEvent(QMouseEvent*) { close(); }

void ChatBottomSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- Mode sheet ----

namespace {

// Builds the sheet and returns the answer without waiting. The lambdas complete the OneShot held
// by the shared pointer while the caller waits on the returned copy, so this relies on copies
// sharing one state.
OneShot<std::optional<ForwardMode>> openForwardModeSheet(QWidget* context) {
  QWidget* window = context->window();
  const V4ThemeColors colors = V4ThemeColors::of(context);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("forward-mode-sheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* single = new SheetRow(forwardModeLabel(ForwardMode::single), content);
  single->setObjectName(QStringLiteral("forward-mode-single"));
  auto* line = new QWidget(content);
  line->setFixedHeight(1);
  line->setAttribute(Qt::WA_StyledBackground, true);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(styleSheetColor(colors.border)));
  auto* combined = new SheetRow(forwardModeLabel(ForwardMode::combined), content);
  combined->setObjectName(QStringLiteral("forward-mode-combined"));
  auto* band = new QWidget(content);
  band->setFixedHeight(8);
  band->setAttribute(Qt::WA_StyledBackground, true);
  band->setStyleSheet(QStringLiteral("background: %1;").arg(styleSheetColor(colors.alternatePanel)));
  auto* cancel = new SheetRow(QStringLiteral("取消"), content);
  cancel->setObjectName(QStringLiteral("forward-mode-cancel"));
  // The casts give the braced list one element type; a mix of SheetRow and QWidget pointers could
  // not be deduced.
  for (QWidget* widget :
       {static_cast<QWidget*>(single), line, static_cast<QWidget*>(combined), band, static_cast<QWidget*>(cancel)}) {
    column->addWidget(widget);
  }

  const auto answer = std::make_shared<OneShot<std::optional<ForwardMode>>>();
  auto* sheet = new ChatBottomSheet(window, content, 0.54, false);
  sheet->setOnClosed([answer] { answer->complete(std::nullopt); });
  const QPointer<ChatBottomSheet> guard(sheet);
  auto choose = [answer, guard](std::optional<ForwardMode> mode) {
    // The choice has to be completed before the sheet closes. close() runs the callback that
    // completes the same answer with nullopt, and the first completion is the one meant to count;
    // in reverse order each choice would arrive as a cancel.
    answer->complete(mode);
    if (guard) guard->close();
  };
  QObject::connect(single, &QPushButton::clicked, sheet, [choose] { choose(ForwardMode::single); });
  QObject::connect(combined, &QPushButton::clicked, sheet, [choose] { choose(ForwardMode::combined); });
  QObject::connect(cancel, &QPushButton::clicked, sheet, [choose] { choose(std::nullopt); });
  sheet->open(context);
  // Comes after open(), which gives the focus to the sheet itself. With the first row focused the
  // choice can be made from the keyboard.
  single->setFocus();
  return *answer;
}

}  // namespace

// The context is used only up to the wait and not touched afterwards, so it may disappear while
// the sheet is open. Dismissing, cancelling and a null context all give nullopt.
QCoro::Task<std::optional<ForwardMode>> showForwardModePicker(QWidget* context) {
  if (!context) co_return std::nullopt;
  const OneShot<std::optional<ForwardMode>> result = openForwardModeSheet(context);
  co_return co_await result.wait();
}

// ---- Confirmation ----

QString forwardConfirmationText(int messageCount, ForwardMode mode, int targetCount) {
  // Three lines: the mode's label, the messages and the targets. For 3 messages and 2 targets the
  // last two read "消息 3 条" and "会话 2 个".
  return QStringLiteral("转发方式：") + forwardModeLabel(mode) + QStringLiteral("\n消息 ") +
         QString::number(messageCount) + QStringLiteral(" 条\n会话 ") + QString::number(targetCount) +
         QStringLiteral(" 个");
}

QCoro::Task<bool> showForwardConfirmationDialog(QWidget* context, int messageCount, ForwardMode mode, int targetCount) {
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("forward-confirmation-dialog");
  spec.title = QStringLiteral("确认转发");
  spec.text = forwardConfirmationText(messageCount, mode, targetCount);
  spec.confirmLabel = QStringLiteral("确认转发");
  spec.tone = AppDialogActionTone::primary;
  return showConfirmationDialog(context, spec);
}

// ---- Target list model ----

void ForwardTargetListModel::setRows(QList<ForwardTarget> rows, QSet<QString> chosen) {
  // Rows and chosen ids are replaced inside one reset, so the view never paints new rows with an
  // old choice. Pointers obtained from targetAt() are invalid afterwards.
  beginResetModel();
  m_rows = std::move(rows);
  m_chosen = std::move(chosen);
  endResetModel();
}

const ForwardTarget* ForwardTargetListModel::targetAt(int row) const {
  // An invalid index has row -1 and so gives null, as does a row past the end. The pointer refers
  // into m_rows and holds until the next setRows().
  return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
}

int ForwardTargetListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ForwardTargetListModel::data(const QModelIndex& index, int role) const {
  const ForwardTarget* target = targetAt(index.row());
  if (!target) return {};
  // A reason of blanks only counts as none. toggleTarget() uses the same trimmed test, so a row
  // painted as disabled is also one that refuses to be chosen.
  const bool disabled = !target->disabledReason.value_or(QString()).trimmed().isEmpty();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return target->title;
    case TargetIndexRole: return index.row();
    case ChosenRole: return m_chosen.contains(target->conversationId);
    case DisabledRole: return disabled;
    // The dereference relies on disabled: it is true only when the optional holds a text that
    // isn't blank. The reason takes the subtitle's place, so the row says why it can't be chosen.
    case SubtitleRole: return disabled ? *target->disabledReason : target->subtitle;
    case CircleRole: return target->kind == ConversationKind::agentPrivate;
    default: return {};
  }
}

// ---- Target picker ----

ForwardTargetPickerPage::ForwardTargetPickerPage(QList<ForwardTarget> targets, int maxSelection, QWidget* parent)
    : QWidget(parent), m_targets(std::move(targets)), m_maxSelection(maxSelection) {
  // Widgets are built from top to bottom and filled only by the refresh() at the end, which uses
  // the list, model, stack, count label and button and so must not run before they exist.
  setObjectName(QStringLiteral("forward-target-picker"));
  setFocusPolicy(Qt::StrongFocus);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new V4Header(QStringLiteral("选择转发会话"), this);
  header->setObjectName(QStringLiteral("forward-target-picker-header"));
  header->setLevel(V4HeaderLevel::page);
  auto* back = new QPushButton(this);
  back->setObjectName(QStringLiteral("forward-target-picker-back"));
  back->setAccessibleName(QStringLiteral("返回"));
  back->setText(QStringLiteral("返回"));
  back->setFlat(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setFont(kitFont(15));
  back->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 8px; }")
                          .arg(styleSheetColor(colors.primaryText)));
  header->setLeading(back);
  m_next = new QPushButton(QStringLiteral("下一步"), this);
  m_next->setObjectName(QStringLiteral("forward-target-picker-next"));
  m_next->setFlat(true);
  m_next->setCursor(Qt::PointingHandCursor);
  m_next->setFont(kitFont(15, QFont::Medium));
  m_next->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 8px; }"
                                       "QPushButton:disabled { color: %2; }")
                            .arg(styleSheetColor(colors.accent), styleSheetColor(colors.tertiaryText)));
  header->setTrailing(m_next);
  column->addWidget(header);

  auto* searchBox = new V4SearchBox(QStringLiteral("搜索会话"), this);
  searchBox->setObjectName(QStringLiteral("forward-target-search"));
  searchBox->setOnChanged([this](const QString& text) { setQuery(text); });
  m_search = searchBox->lineEdit();
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 12, 16, 8);
  searchRow->addWidget(searchBox);
  column->addLayout(searchRow);

  m_count = textLabel(QString(), 14, colors.primaryText, this);
  m_count->setObjectName(QStringLiteral("forward-target-count"));
  m_count->setContentsMargins(16, 4, 16, 8);
  column->addWidget(m_count);

  // The order of the stack's pages is fixed by refresh(): index 0 is the list, index 1 the label
  // for an empty result.
  m_body = new QStackedWidget(this);
  m_list = new QListView(m_body);
  m_list->setObjectName(QStringLiteral("forward-target-list"));
  m_model = new ForwardTargetListModel(this);
  m_list->setModel(m_model);
  m_list->setItemDelegate(new ForwardTargetDelegate(m_list));
  m_list->setUniformItemSizes(true);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setMouseTracking(true);
  // The view's own selection is off because the choice is kept in m_chosen by conversation id.
  // That way it survives filtering, where row numbers change and chosen rows may be hidden.
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->viewport()->setAutoFillBackground(false);
  m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_body->addWidget(m_list);
  auto* empty = textLabel(QStringLiteral("暂无可选会话"), 14, colors.tertiaryText, m_body);
  empty->setObjectName(QStringLiteral("forward-target-empty"));
  empty->setAlignment(Qt::AlignCenter);
  m_body->addWidget(empty);
  column->addWidget(m_body, 1);

  auto activate = [this](const QModelIndex& index) {
    if (const ForwardTarget* target = m_model->targetAt(index.row())) toggleTarget(*target);
  };
  connect(m_list, &QListView::clicked, this, activate);
  connect(m_list, &QListView::activated, this, activate);
  // The page only reports its result and doesn't close itself; openForwardTargetPicker() takes it
  // down on finished. nullopt means cancelled, which differs from a list of targets.
  connect(back, &QPushButton::clicked, this, [this] { Q_EMIT finished(std::nullopt); });
  connect(m_next, &QPushButton::clicked, this, [this] {
    if (!m_chosen.isEmpty()) Q_EMIT finished(selectedTargets());
  });
  refresh();
}

// Matches the trimmed query anywhere in the title or the subtitle, ignoring case: " AB " finds
// "Lab 1". A blank query gives the full list, and the order of m_targets is kept.
QList<ForwardTarget> ForwardTargetPickerPage::filteredTargets() const {
  const QString query = m_query.trimmed().toLower();
  if (query.isEmpty()) return m_targets;
  QList<ForwardTarget> filtered;
  for (const ForwardTarget& target : m_targets) {
    if (target.title.toLower().contains(query) || target.subtitle.toLower().contains(query)) filtered.append(target);
  }
  return filtered;
}

// Goes through all targets, not just the filtered ones, so a target chosen before the query
// changed is still included. The result follows the order of the list, not the order of choosing.
QList<ForwardTarget> ForwardTargetPickerPage::selectedTargets() const {
  QList<ForwardTarget> selected;
  for (const ForwardTarget& target : m_targets) {
    if (m_chosen.contains(target.conversationId)) selected.append(target);
  }
  return selected;
}

void ForwardTargetPickerPage::setQuery(const QString& query) {
  m_query = query;
  refresh();
}

// Removal is tested before the limit, so a full selection can still be reduced. With a limit of 9
// and 9 chosen, a tap on a chosen row leaves 8, while a tap on a tenth shows the toast and changes
// nothing. The target may be a reference into the model's rows, which refresh() replaces; that is
// why refresh() comes last and the target isn't read after it.
void ForwardTargetPickerPage::toggleTarget(const ForwardTarget& target) {
  const QString reason = target.disabledReason.value_or(QString()).trimmed();
  if (!reason.isEmpty()) {
    AppToast::showWithContext(this, reason);
    return;
  }
  if (m_chosen.contains(target.conversationId)) {
    m_chosen.remove(target.conversationId);
  } else if (m_chosen.size() < m_maxSelection) {
    m_chosen.insert(target.conversationId);
  } else {
    AppToast::showWithContext(
        this, QStringLiteral("最多选择 ") + QString::number(m_maxSelection) + QStringLiteral(" 个会话"));
    return;
  }
  refresh();
}

// Brings the view in line with m_query and m_chosen, and has to follow each change of either. The
// scroll position is read before setRows() and put back after it, because a model reset may move
// the list and a tap should not make it jump. The count covers chosen targets that the query
// hides.
void ForwardTargetPickerPage::refresh() {
  const QList<ForwardTarget> filtered = filteredTargets();
  const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
  m_model->setRows(filtered, m_chosen);
  if (m_list->verticalScrollBar()) m_list->verticalScrollBar()->setValue(scroll);
  m_body->setCurrentIndex(filtered.isEmpty() ? 1 : 0);
  m_count->setText(QStringLiteral("已选 ") + QString::number(m_chosen.size()));
  m_next->setEnabled(!m_chosen.isEmpty());
}

void ForwardTargetPickerPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void ForwardTargetPickerPage::keyPressEvent(QKeyEvent* event) {
  // Same result as the back button: the waiting caller gets nullopt.
  if (event->key() == Qt::Key_Escape) {
    Q_EMIT finished(std::nullopt);
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

// The outer optional is empty when there was nowhere to show the page; the inner one is empty when
// the user cancelled. As with the mode sheet, the returned copy has to share its state with the
// OneShot that the lambdas complete.
std::optional<OneShot<std::optional<QList<ForwardTarget>>>> openForwardTargetPicker(QWidget* context,
                                                                                    QList<ForwardTarget> targets,
                                                                                    int maxSelection) {
  const auto answer = std::make_shared<OneShot<std::optional<QList<ForwardTarget>>>>();
  auto* page = new ForwardTargetPickerPage(std::move(targets), maxSelection);
  // Catches a page that goes away without finished, for instance when the navigator removes it, so
  // the awaiting coroutine still ends. After a regular finish this runs as well and relies on the
  // first answer being kept.
  QObject::connect(page, &QObject::destroyed, [answer] { answer->complete(std::nullopt); });
  if (Navigator* navigator = navigatorOf(context)) {
    const QPointer<Navigator> nav(navigator);
    const QPointer<ForwardTargetPickerPage> guard(page);
    QObject::connect(page, &ForwardTargetPickerPage::finished, page,
                     [answer, nav, guard](std::optional<QList<ForwardTarget>> chosen) {
                       answer->complete(std::move(chosen));
                       // Completing the answer may already have led to the page or the navigator
                       // being removed, hence the guarded pointers. The test for the current page
                       // keeps pop() from taking away another page that was put on top.
                       if (nav && guard && nav->currentPage() == guard) nav->pop();
                     });
    navigator->pushPage(page);
  } else if (OverlayLayer* overlay = OverlayLayer::of(context)) {
    auto* host = new OverlayPageHost(overlay, page);
    const QPointer<QWidget> guard(host);
    const QPointer<OverlayLayer> layer(overlay);
    QObject::connect(page, &ForwardTargetPickerPage::finished, page,
                     [answer, guard, layer](std::optional<QList<ForwardTarget>> chosen) {
                       answer->complete(std::move(chosen));
                       if (!guard) return;
                       if (layer) layer->remove(guard);
                       // The host owns the page whose signal is being handled here, so it is
                       // deleted later and not on the spot.
                       guard->deleteLater();
                     });
  } else {
    delete page;
    return std::nullopt;
  }
  page->setFocus();
  return *answer;
}

}  // namespace

// Folds both empty cases into one nullopt: the caller can't tell a cancelled picker from one that
// had nowhere to open. The targets are moved on into the page, and the context isn't used after
// the wait.
QCoro::Task<std::optional<QList<ForwardTarget>>> pickForwardTargets(QWidget* context, QList<ForwardTarget> targets,
                                                                    int maxSelection) {
  if (!context) co_return std::nullopt;
  const std::optional<OneShot<std::optional<QList<ForwardTarget>>>> opened =
      openForwardTargetPicker(context, std::move(targets), maxSelection);
  if (!opened) co_return std::nullopt;
  const OneShot<std::optional<QList<ForwardTarget>>> result = *opened;
  co_return co_await result.wait();
}

// ---- Result sheet ----

ForwardResultSheet::ForwardResultSheet(ForwardResultViewData data, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("forward-result-sheet"));
  // The colours come from the parent when there is one, since this widget has only just been
  // created and gets its final place in the sheet's panel later.
  const V4ThemeColors colors = V4ThemeColors::of(parent ? parent : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(0);
  auto* title = textLabel(data.title, 22, colors.primaryText, this);
  title->setObjectName(QStringLiteral("forward-result-title"));
  column->addWidget(title);
  column->addSpacing(12);

  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  for (qsizetype i = 0; i < data.failedTargets.size(); ++i) {
    const ForwardFailedTargetViewData& failed = data.failedTargets[i];
    // A divider goes above each row but the first, so 3 failed targets get 2 dividers and the list
    // has none at its ends.
    if (i > 0) {
      auto* divider = new QWidget(rows);
      divider->setFixedHeight(1);
      divider->setAttribute(Qt::WA_StyledBackground, true);
      divider->setStyleSheet(QStringLiteral("background: %1;").arg(styleSheetColor(colors.hairline)));
      rowsLayout->addWidget(divider);
    }
    auto* row = new QWidget(rows);
    row->setObjectName(QStringLiteral("forward-result-row-") + failed.conversationId);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(16);
    auto* icon = new QLabel(row);
    icon->setFixedSize(24, 24);
    // The pixmap has device pixels and carries the ratio: at a ratio of 2 it is 48 x 48, while the
    // painter still draws in 0 to 24. Without this the icon would look blurred on dense screens.
    QPixmap pixmap(QSize(24, 24) * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    {
      // The painter lives in a block of its own so that it has finished before setPixmap() takes
      // the pixmap.
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      paintIconGlyph(painter, QRectF(0, 0, 24, 24), glyphs::errorOutline(), colors.danger);
    }
    icon->setPixmap(pixmap);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = textLabel(failed.title, 16, colors.primaryText, row);
    auto* reason = textLabel(failed.message, 14, colors.secondaryText, row);
    reason->setWordWrap(true);
    texts->addWidget(name);
    texts->addWidget(reason);
    line->addLayout(texts, 1);
    rowsLayout->addWidget(row);
  }
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("forward-result-list"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The second selector reaches through the viewport to the rows widget, so the panel's background
  // shows behind the list.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(rows);
  // Short lists are shown whole and long ones scroll: rows of 200 px in total ask for 200, rows of
  // 500 px ask for 320. The sheet may still grant more height, as the list has the stretch.
  scroll->setMinimumHeight(std::min(rows->sizeHint().height(), 320));
  column->addWidget(scroll, 1);
  column->addSpacing(16);

  m_retry = new QPushButton(QStringLiteral("重试失败目标"), this);
  m_retry->setObjectName(QStringLiteral("forward-result-retry"));
  m_retry->setCursor(Qt::PointingHandCursor);
  m_retry->setMinimumHeight(44);
  m_retry->setFont(kitFont(15, QFont::Medium));
  m_retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: none; border-radius: 22px;"
                                        " padding: 0 16px; } QPushButton:hover { background: %2; }")
                             .arg(styleSheetColor(colors.accent), styleSheetColor(colors.accent.darker(110)),
                                  styleSheetColor(colors.onAccent)));
  column->addWidget(m_retry);
  // The callback is optional; without one the button does nothing by itself.
  connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
    if (onRetry) onRetry();
  });
}

// Returns the sheet, or null without a context. The sheet deletes itself after closing, so a
// caller that keeps the pointer should guard it. Dismissing the sheet runs no callback; onRetry is
// reached through the retry button alone.
ChatBottomSheet* showForwardResultSheet(QWidget* context, ForwardResultViewData data, std::function<void()> onRetry) {
  if (!context) return nullptr;
  QWidget* window = context->window();
  // The content needs a callback that closes the sheet, yet the sheet can only be built from the
  // content. The shared holder breaks this circle: the lambda captures it while empty, and it is
  // filled once the sheet exists.
  auto holder = std::make_shared<QPointer<ChatBottomSheet>>();
  auto* content = new ForwardResultSheet(
      std::move(data),
      [holder, onRetry = std::move(onRetry)] {
        // The sheet is closed before the retry starts, so a new result sheet opened by the retry
        // doesn't lie over the old one.
        if (*holder) (*holder)->close();
        if (onRetry) onRetry();
      },
      window);
  auto* sheet = new ChatBottomSheet(window, content, 0.32, true);
  *holder = sheet;
  sheet->open(context);
  // After open(), which focuses the sheet itself, so that the retry button ends up with the focus.
  content->retryButton()->setFocus();
  return sheet;
}

}  // namespace tovan
