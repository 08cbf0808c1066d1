/*
 * Lets the user pick one or several group members to mention and hands them to the chat composer.
 * The view model holds the query, the selection, the load state and the candidates; taps and
 * typing go to it, and its changed signal runs rebuild, which copies the candidates into the list
 * model and chooses the page to show. The row delegate and the chip strip read the selection from
 * the view model as they paint, so they need a repaint after it changes. The sheet doesn't close
 * itself: it calls its callbacks or emits closeRequested, and showGroupMentionPicker supplies the
 * close step that removes the barrier with the sheet inside it. bindGroupMentionPicker ties this
 * to the composer's request signal.
 */
#include "features/chat/presentation/groups/group_mention_picker_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/async/detached.h"
#include "core/theme/fixed_colors.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/groups/group_screen_painting.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kRowHeight = 66;
constexpr int kRowAvatar = 46;
constexpr int kCheck = 30;
constexpr int kChip = 38;
constexpr int kChipGap = 8;

// Paints a row from the model's copied candidate, while the tick and the single or multi layout
// come from the view model at paint time. It works only on a GroupMentionCandidateModel, since
// paint casts the index's model to that type.
class MentionCandidateDelegate : public QStyledItemDelegate {
 public:
  // The view is also the parent, because setItemDelegate takes no ownership; the delegate is then
  // deleted with the view.
  explicit MentionCandidateDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

  // The height must stay the same for every row, because the list is set to uniform item sizes and
  // measures one row for all.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kRowHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = qobject_cast<const GroupMentionCandidateModel*>(index.model());
    // The model keeps the view model in a QPointer, so this is null once the view model is gone;
    // the row is then left unpainted.
    if (!model || !model->viewModel()) return;
    const GroupMentionPickerCandidate& c = model->candidates().at(index.row());
    const GroupMentionPickerViewModel* vm = model->viewModel();
    const V4ThemeColors colors = V4ThemeColors::of(m_view);
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) painter->fillRect(rect, withOpacity(colors.primaryText, 0.03));
    // The content runs from left to right through this running edge. In a row starting at x = 0,
    // single mode puts the avatar at 16 to 62 and the text at 76; in multi-select the check circle
    // takes 16 to 46, the avatar moves to 58 to 104 and the text to 118.
    double left = rect.left() + 16;
    if (vm->multiSelect()) {
      const QRectF check(left, rect.top() + (rect.height() - kCheck) / 2.0, kCheck, kCheck);
      const bool selected = vm->isSelected(c.target);
      const QColor green = QColor::fromRgba(fixed_colors::kGroupCheckGreen);
      painter->setPen(QPen(selected ? green : colors.border, 2));
      painter->setBrush(selected ? green : QColor(Qt::transparent));
      // Pulled in by 1 px on each side so that the 2 px pen, which is centred on the outline,
      // stays within the 30 px box.
      painter->drawEllipse(check.adjusted(1, 1, -1, -1));
      if (selected)
        group_painting::paintLineIcon(*painter, check.adjusted(5, 5, -5, -5), group_painting::LineIcon::check,
                                      colors.onAccent, 2.2);
      left = check.right() + 12;
    }
    const QRectF avatar(left, rect.top() + (rect.height() - kRowAvatar) / 2.0, kRowAvatar, kRowAvatar);
    group_painting::paintAvatar(*painter, avatar, c.avatarUrl, std::nullopt, index.row(), c.isAgent(),
                                m_view->viewport());
    const double textLeft = avatar.right() + 14;
    // QRect::right() is the last pixel inside the row, so a 400 px row from x = 0 in single mode
    // gives 399 - 16 - 76 = 307 px for the text; longer names and sources are elided to it.
    const double textWidth = rect.right() - 16 - textLeft;
    const QFont nameFont = kitFont(17);
    const QFontMetricsF nameMetrics(nameFont);
    // The second line appears only in single mode. Trimming makes a source of blanks count as
    // none, so the name is then centred alone.
    const QString source = vm->multiSelect() ? QString() : c.member.source.trimmed();
    const QFont subFont = kitFont(13);
    const QFontMetricsF subMetrics(subFont);
    // Name and source are centred as one block: the 2 px gap and the second line's height count
    // only when there is a source.
    const double blockHeight = nameMetrics.height() + (source.isEmpty() ? 0 : 2 + subMetrics.height());
    const double top = rect.top() + (rect.height() - blockHeight) / 2.0;
    painter->setFont(nameFont);
    painter->setPen(colors.primaryText);
    painter->drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(c.target.displayName, Qt::ElideRight, textWidth));
    if (!source.isEmpty()) {
      painter->setFont(subFont);
      painter->setPen(colors.secondaryText);
      painter->drawText(QRectF(textLeft, top + nameMetrics.height() + 2, textWidth, subMetrics.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, subMetrics.elidedText(source, Qt::ElideRight, textWidth));
    }
    // The last row gets no divider. The half pixel centres the 1 px line on the row's bottom pixel
    // line: for a row at y = 0 that is 65.5, so antialiasing doesn't spread it over two lines.
    if (index.row() + 1 < model->rowCount()) {
      painter->setPen(QPen(colors.hairline, 1));
      painter->drawLine(QPointF(rect.left() + 74, rect.bottom() + 0.5), QPointF(rect.right(), rect.bottom() + 0.5));
    }
    painter->restore();
  }

 private:
  QListView* m_view;
};

// The selected members' avatars in multi-select: 38 px, 8 px apart, sideways scrolling; a tap removes one.
class MentionChipStrip : public QWidget {
 public:
  MentionChipStrip(GroupMentionPickerViewModel* viewModel, QWidget* parent) : QWidget(parent), m_viewModel(viewModel) {
    setObjectName(QStringLiteral("group-mention-selected-strip"));
    // 132 px has room for three whole chips (3 * 38 + 2 * 8 = 130); with more, the strip has to
    // scroll.
    setFixedSize(132, 54);
    setCursor(Qt::PointingHandCursor);
  }
  // Keeps the offset between 0 and the hidden part of the content. Five chips are 5 * 38 + 4 * 8 =
  // 222 px wide, so the offset ends at 222 - 132 = 90. It must run again when the selection
  // shrinks, or the strip could stay scrolled past its last chip. The inner max keeps the upper
  // bound from going below 0, which std::clamp does not allow.
  void clampOffset() {
    const int content = contentWidth();
    m_offset = std::clamp(m_offset, 0, std::max(0, content - width()));
  }
  int contentWidth() const {
    const qsizetype n = m_viewModel->selectedCandidates().size();
    return n > 0 ? int(n) * kChip + int(n - 1) * kChipGap : 0;
  }
  // Used by both painting and hit testing, so a tap matches what is drawn. With offset 0, chip 1
  // covers x 46 to 84; with offset 30, it covers 16 to 54.
  QRectF chipRect(int i) const {
    return QRectF(i * (kChip + kChipGap) - m_offset, (height() - kChip) / 2.0, kChip, kChip);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<GroupMentionPickerCandidate> chips = m_viewModel->selectedCandidates();
    for (int i = 0; i < chips.size(); ++i) {
      group_painting::paintAvatar(painter, chipRect(i), chips.at(i).avatarUrl, std::nullopt, i, chips.at(i).isAgent(),
                                  this);
    }
  }
  void wheelEvent(QWheelEvent* event) override {
    // Either wheel axis moves the strip sideways. A usual wheel step of 120 becomes 30 px, and a
    // positive delta scrolls back towards the first chip.
    m_offset -= event->angleDelta().y() / 4 + event->angleDelta().x() / 4;
    clampOffset();
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const QList<GroupMentionPickerCandidate> chips = m_viewModel->selectedCandidates();
    for (int i = 0; i < chips.size(); ++i) {
      if (chipRect(i).contains(event->position())) {
        m_viewModel->removeSelected(chips.at(i).target);
        // Stops at the first hit, because the chips list was read before the removal and no longer
        // matches the selection. A release in a gap between chips removes nothing.
        return;
      }
    }
  }

 private:
  GroupMentionPickerViewModel* m_viewModel;
  int m_offset = 0;
};

// A small busy indicator: an arc that turns while shown.
class MentionSpinner : public QWidget {
 public:
  explicit MentionSpinner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("groupMentionLoading"));
    m_timer.setInterval(16);
    // Each tick turns the arc by 6 degrees, so a full turn takes 60 ticks, about 960 ms at the 16
    // ms interval.
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
      m_angle = (m_angle + 6) % 360;
      update();
    });
  }

 protected:
  // The timer runs only while the widget is visible. As a page of the sheet's stacked widget it is
  // hidden whenever another page is current, so no ticks are spent then.
  void showEvent(QShowEvent*) override { m_timer.start(); }
  void hideEvent(QHideEvent*) override { m_timer.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
    painter.setPen(QPen(V4ThemeColors::of(this).accent, 3, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree and counter-clockwise; the negated start angle
    // makes the 270 degree arc turn clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
  }

 private:
  QTimer m_timer;
  int m_angle = 0;
};

// A 40 px button that draws just a 20 px line icon. Its paintEvent replaces the push button's own,
// so no frame, text, hover or pressed look is drawn, and the tooltip also serves as the accessible
// name.
class FlatIconButton : public QPushButton {
 public:
  FlatIconButton(group_painting::LineIcon icon, const QString& tooltip, QWidget* parent)
      : QPushButton(parent), m_icon(icon) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFlat(true);
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF box(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
    group_painting::paintLineIcon(painter, box, m_icon, V4ThemeColors::of(this).primaryText, 2.0);
  }

 private:
  group_painting::LineIcon m_icon;
};

// The dimming barrier that holds the sheet at the bottom of the window.
class MentionSheetBarrier : public QWidget {
 public:
  explicit MentionSheetBarrier(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("groupMentionPickerBarrier"));
    // No layout sizes the barrier, so it watches its parent for resizes to keep covering it. The
    // parent must not be null.
    parent->installEventFilter(this);
  }
  // Set after construction, since the sheet needs the barrier as its parent; until then
  // layoutSheet and the press handler do nothing.
  GroupMentionPickerSheet* sheet = nullptr;
  // Gives the sheet the full width and the lower 60 % of the height: in a barrier 800 px high the
  // sheet is 480 px high and starts at y = 320.
  void layoutSheet() {
    if (!sheet) return;
    const int h = qRound(height() * 0.6);
    sheet->setGeometry(0, height() - h, width(), h);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      // Called directly as well as from resizeEvent, because Qt holds back the resize event of a
      // hidden widget until it is shown.
      layoutSheet();
    }
    // The event is passed on, not consumed, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent*) override { layoutSheet(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).scrim, 90 / 255.0));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Presses that the sheet and its children ignore travel up to the barrier too, so the position
    // decides: only one outside the sheet asks to close. The press is not passed further to the
    // widgets behind.
    if (sheet && !sheet->geometry().contains(event->position().toPoint())) Q_EMIT sheet->closeRequested();
  }
};

}  // namespace

GroupMentionCandidateModel::GroupMentionCandidateModel(GroupMentionPickerViewModel* viewModel, QObject* parent)
    : QAbstractListModel(parent), m_viewModel(viewModel) {
  reload();
}

// Takes a fresh copy of the candidates inside a model reset, so the rows stay fixed between
// reloads and the view drops its old indexes together with the old rows. A view model that is gone
// gives an empty list.
void GroupMentionCandidateModel::reload() {
  beginResetModel();
  m_candidates = m_viewModel ? m_viewModel->candidates() : QList<GroupMentionPickerCandidate>();
  endResetModel();
}

int GroupMentionCandidateModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a question about a row's children; a flat list has none.
  return parent.isValid() ? 0 : static_cast<int>(m_candidates.size());
}

QVariant GroupMentionCandidateModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_candidates.size()) return {};
  const GroupMentionPickerCandidate& c = m_candidates.at(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return c.target.displayName;
  if (role == Qt::UserRole) {
    // A key made of target type and id, which tells members with the same display name apart: type
    // "x" and id "7" give "group-mention-candidate-x-7".
    return QString(QStringLiteral("group-mention-candidate-") + c.target.targetType + u'-' + c.target.targetId);
  }
  return {};
}

// Builds the widgets once; later changes go through rebuild and restyle. The view model must not
// be null, as it is used at once and without a check.
GroupMentionPickerSheet::GroupMentionPickerSheet(GroupMentionPickerViewModel* viewModel,
                                                 std::function<void(MessageMentionTarget)> onPick,
                                                 std::function<void(QList<MessageMentionTarget>)> onConfirm,
                                                 QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_onPick(std::move(onPick)), m_onConfirm(std::move(onConfirm)) {
  setObjectName(QStringLiteral("groupMentionPickerSheet"));
  // Ownership passes here: the view model is deleted with the sheet, so the caller must not delete
  // it.
  viewModel->setParent(this);
  m_model = new GroupMentionCandidateModel(viewModel, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 16, 12);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  m_close = new FlatIconButton(group_painting::LineIcon::chevronDown, QStringLiteral("关闭"), this);
  m_close->setObjectName(QStringLiteral("groupMentionClose"));
  connect(m_close, &QPushButton::clicked, this, &GroupMentionPickerSheet::closeRequested);
  m_title = new QLabel(QStringLiteral("选择提醒的人"), this);
  m_title->setAlignment(Qt::AlignCenter);
  m_mode = new QPushButton(this);
  m_mode->setObjectName(QStringLiteral("groupMentionMode"));
  m_mode->setFlat(true);
  m_mode->setCursor(Qt::PointingHandCursor);
  m_mode->setMinimumWidth(80);
  // One button with two jobs: in single mode it switches to multi-select, and in multi-select it
  // confirms. An empty selection confirms nothing, which backs up the disabled state set in
  // rebuild.
  connect(m_mode, &QPushButton::clicked, this, [this] {
    if (!m_viewModel->multiSelect()) {
      m_viewModel->toggleMultiSelect();
      return;
    }
    const QList<MessageMentionTarget> targets = m_viewModel->selectedTargets();
    if (targets.isEmpty()) return;
    if (m_onConfirm) m_onConfirm(targets);
  });
  header->addWidget(m_close);
  header->addWidget(m_title, 1);
  header->addWidget(m_mode);
  column->addLayout(header);

  m_searchBox = new QWidget(this);
  m_searchBox->setObjectName(QStringLiteral("groupMentionSearchBox"));
  m_searchBox->setAttribute(Qt::WA_StyledBackground, true);
  auto* searchRow = new QHBoxLayout(m_searchBox);
  searchRow->setContentsMargins(12, 0, 6, 0);
  searchRow->setSpacing(8);
  m_chips = new MentionChipStrip(viewModel, m_searchBox);
  auto* searchIcon = new QLabel(m_searchBox);
  searchIcon->setObjectName(QStringLiteral("groupMentionSearchIcon"));
  searchIcon->setFixedSize(20, 20);
  m_search = new QLineEdit(m_searchBox);
  m_search->setObjectName(QStringLiteral("groupMentionSearch"));
  m_search->setPlaceholderText(QStringLiteral("搜索"));
  m_search->setFrame(false);
  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_viewModel->setQuery(text); });
  m_clear = new FlatIconButton(group_painting::LineIcon::close, QStringLiteral("清除"), m_searchBox);
  m_clear->setObjectName(QStringLiteral("groupMentionClear"));
  connect(m_clear, &QPushButton::clicked, this, [this] {
    // The query is reset directly because clear() emits textChanged only if the field held text;
    // when it did, the handler above sets the same empty query again.
    m_viewModel->setQuery(QString());
    m_search->clear();
  });
  searchRow->addWidget(m_chips);
  searchRow->addWidget(searchIcon);
  searchRow->addWidget(m_search, 1);
  searchRow->addWidget(m_clear);
  m_searchBox->setMinimumHeight(54);
  column->addWidget(m_searchBox);

  m_body = new QStackedWidget(this);
  m_loading = new MentionSpinner(m_body);
  m_retryBox = new QWidget(m_body);
  auto* retryColumn = new QVBoxLayout(m_retryBox);
  retryColumn->addStretch(1);
  m_retry = new FlatIconButton(group_painting::LineIcon::refresh, QStringLiteral("重试"), m_retryBox);
  m_retry->setObjectName(QStringLiteral("groupMentionRetry"));
  // The retry is a coroutine and a click handler can't await it, so it is started detached; its
  // outcome reaches the sheet through the view model's changed signal.
  connect(m_retry, &QPushButton::clicked, this,
          [this] { runDetached(m_viewModel->retry(), QStringLiteral("mention retry")); });
  m_retryText = new QLabel(m_retryBox);
  m_retryText->setAlignment(Qt::AlignCenter);
  retryColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
  retryColumn->addWidget(m_retryText);
  retryColumn->addStretch(1);
  m_empty = new QLabel(QStringLiteral("暂无可提醒的成员"), m_body);
  m_empty->setObjectName(QStringLiteral("groupMentionEmpty"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_list = new QListView(m_body);
  m_list->setObjectName(QStringLiteral("groupMentionList"));
  m_list->setModel(m_model);
  m_list->setItemDelegate(new MentionCandidateDelegate(m_list));
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setUniformItemSizes(true);
  m_list->setMouseTracking(true);
  m_list->setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
  connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { activateRow(index.row()); });
  connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { activateRow(index.row()); });
  m_body->addWidget(m_loading);
  m_body->addWidget(m_retryBox);
  m_body->addWidget(m_empty);
  m_body->addWidget(m_list);
  column->addWidget(m_body, 1);

  connect(viewModel, &GroupMentionPickerViewModel::changed, this, [this] { rebuild(); });
  restyle();
  // The labels and buttons carry colours in style sheets that must be written again, while the
  // delegate looks its colours up when painting and so needs just a repaint of the viewport.
  followAppearance(this, [this] {
    restyle();
    m_list->viewport()->update();
  });
  // Sets the texts, visibility and page from the view model's present state, without waiting for a
  // first changed signal.
  rebuild();
}

// Derived from the page now shown, so it can't drift from what the user sees; whatever is not one
// of the first three pages counts as the list.
QString GroupMentionPickerSheet::bodyState() const {
  if (m_body->currentWidget() == m_loading) return QStringLiteral("loading");
  if (m_body->currentWidget() == m_retryBox) return QStringLiteral("retry");
  if (m_body->currentWidget() == m_empty) return QStringLiteral("empty");
  return QStringLiteral("list");
}

void GroupMentionPickerSheet::activateRow(int row) {
  if (row < 0 || row >= m_model->candidates().size()) return;
  // Copied, not referenced: toggling can make the view model signal a change, and rebuild would
  // then replace the model's list while the candidate is still in use.
  const GroupMentionPickerCandidate candidate = m_model->candidates().at(row);
  if (m_viewModel->multiSelect()) {
    m_viewModel->toggleCandidate(candidate);
  } else if (m_onPick) {
    m_onPick(candidate.target);
  }
}

// Brings the whole sheet in line with the view model; it runs after every changed signal. The
// model is reloaded before the page is chosen, since that choice reads its row count.
void GroupMentionPickerSheet::rebuild() {
  const bool multi = m_viewModel->multiSelect();
  const qsizetype selected = m_viewModel->selectedTargets().size();
  // With three members selected the button reads «完成(3)»; in single mode it offers to switch to
  // multi-select.
  m_mode->setText(multi ? QStringLiteral("完成(") + QString::number(selected) + u')' : QStringLiteral("多选"));
  m_mode->setEnabled(!multi || selected > 0);
  // The chip strip and the search icon share the start of the search row, and exactly one of them
  // is shown.
  const bool chipsShown = multi && !m_viewModel->selectedCandidates().isEmpty();
  m_chips->setVisible(chipsShown);
  if (chipsShown) static_cast<MentionChipStrip*>(m_chips)->clampOffset();
  // Found by object name, here and in restyle, and used without a null check; the name must match
  // the one set in the constructor.
  m_searchBox->findChild<QLabel*>(QStringLiteral("groupMentionSearchIcon"))->setVisible(!chipsShown);
  m_clear->setVisible(!m_viewModel->query().isEmpty());
  m_model->reload();
  // The order of these tests matters. Loading wins even when there are rows; an error shows the
  // retry page only when there are none, so members already at hand stay usable after a failed
  // load.
  if (m_viewModel->isLoading()) {
    m_body->setCurrentWidget(m_loading);
  } else if (m_viewModel->hasError() && m_model->rowCount() == 0) {
    m_retryText->setText(m_viewModel->errorText().value_or(QStringLiteral("群成员加载失败")));
    m_body->setCurrentWidget(m_retryBox);
  } else if (m_model->rowCount() == 0) {
    m_body->setCurrentWidget(m_empty);
  } else {
    m_body->setCurrentWidget(m_list);
  }
  // Needed on each rebuild because the mode button's colour depends on whether something is
  // selected, not only on the theme.
  restyle();
  m_chips->update();
}

void GroupMentionPickerSheet::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_title->setFont(kitFont(18, QFont::DemiBold));
  m_title->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.primaryText)));
  // The accent colour marks the moment when the button can confirm: multi-select with at least one
  // member chosen.
  const bool accent = m_viewModel->multiSelect() && !m_viewModel->selectedTargets().isEmpty();
  m_mode->setFont(kitFont(15, QFont::Medium));
  m_mode->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:6px 8px;}")
                            .arg(styleSheetColor(accent ? colors.accent : colors.primaryText)));
  m_searchBox->setStyleSheet(QStringLiteral("#groupMentionSearchBox{background:%1;border-radius:10px;}")
                                 .arg(styleSheetColor(colors.alternatePanel)));
  // Drawn in device pixels to stay sharp: at a ratio of 2 the pixmap is 40 by 40, and
  // setDevicePixelRatio lets the painter go on using the 20 by 20 coordinates below.
  QPixmap icon(20 * devicePixelRatio(), 20 * devicePixelRatio());
  icon.setDevicePixelRatio(devicePixelRatio());
  icon.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is handed to the label.
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(0, 0, 20, 20), glyphs::search(), colors.secondaryText);
  }
  m_searchBox->findChild<QLabel*>(QStringLiteral("groupMentionSearchIcon"))->setPixmap(icon);
  m_search->setFont(kitFont(15));
  m_search->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;}")
                              .arg(styleSheetColor(colors.primaryText)));
  m_empty->setFont(kitFont(14));
  m_empty->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.tertiaryText)));
  m_retryText->setFont(kitFont(14));
  m_retryText->setStyleSheet(
      QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.secondaryText)));
}

// Fills a panel with only its top corners rounded, by curves that start and end 22 px from each
// corner. The area outside the curves is left unpainted, so the dimming barrier shows there.
void GroupMentionPickerSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const QRectF r = rect();
  const double radius = 22;
  path.moveTo(r.left(), r.bottom() + 1);
  path.lineTo(r.left(), r.top() + radius);
  path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
  path.lineTo(r.right() - radius, r.top());
  path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
  path.lineTo(r.right(), r.bottom() + 1);
  path.closeSubpath();
  painter.fillPath(path, V4ThemeColors::of(this).surface);
}

// Receives the keys the focused child leaves unhandled, so Escape also closes the sheet while the
// search field has the focus.
void GroupMentionPickerSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Q_EMIT closeRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Takes over the view model in every case: the sheet becomes its parent, or it is deleted here
// when there is no window to show it in.
GroupMentionPickerSheet* showGroupMentionPicker(QWidget* context, GroupMentionPickerViewModel* viewModel,
                                                std::function<void(MessageMentionTarget)> onPick,
                                                std::function<void(QList<MessageMentionTarget>)> onConfirm) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  // The overlay layer is preferred as host; without one the barrier is placed directly in the
  // context's window.
  QWidget* host = overlay ? static_cast<QWidget*>(overlay) : (context ? context->window() : nullptr);
  if (!host) {
    delete viewModel;
    return nullptr;
  }
  // Read before the search field takes the focus, so that closing can give it back. The QPointer
  // covers a widget that is deleted while the sheet is open.
  QPointer<QWidget> previousFocus = QApplication::focusWidget();
  auto* barrier = new MentionSheetBarrier(host);
  QPointer<MentionSheetBarrier> alive(barrier);
  // Shared by pick, confirm and closeRequested. It hides the barrier at once but defers the
  // deletion, because it is called from within the sheet's own handlers and deleting there would
  // destroy the sheet under the running code. The barrier takes the sheet and the view model with
  // it.
  auto close = [alive, previousFocus] {
    if (!alive) return;
    alive->hide();
    alive->deleteLater();
    if (previousFocus) previousFocus->setFocus(Qt::PopupFocusReason);
  };
  auto* sheet = new GroupMentionPickerSheet(
      viewModel,
      [onPick = std::move(onPick), close](const MessageMentionTarget& target) {
        // The action runs first, then the sheet closes and the former focus returns.
        if (onPick) onPick(target);
        close();
      },
      [onConfirm = std::move(onConfirm), close](const QList<MessageMentionTarget>& targets) {
        if (onConfirm) onConfirm(targets);
        close();
      },
      barrier);
  barrier->sheet = sheet;
  QObject::connect(sheet, &GroupMentionPickerSheet::closeRequested, barrier, close);
  if (overlay) overlay->insert(barrier, /*modal=*/true);
  barrier->setGeometry(host->rect());
  // The barrier isn't shown yet, so its resize event is still pending; this call places the sheet
  // before it first appears.
  barrier->layoutSheet();
  barrier->show();
  barrier->raise();
  sheet->show();
  sheet->searchField()->setFocus(Qt::PopupFocusReason);
  // Started last, when the sheet is already connected to the view model, so the changes signalled
  // during the load are displayed.
  runDetached(viewModel->loadIfNeeded(), QStringLiteral("mention members"));
  return sheet;
}

void bindGroupMentionPicker(ChatComposer* composer, std::function<GroupMentionPickerInputs()> inputs) {
  // The composer is also the connection's context, so the handler and the inputs function it holds
  // go away with the composer.
  QObject::connect(composer, &ChatComposer::mentionPickerRequested, composer, [composer, inputs = std::move(inputs)] {
    // Asked anew on each request, so the picker gets the group that is open at that moment.
    // Without an inputs function the default has a blank id and nothing opens.
    const GroupMentionPickerInputs in = inputs ? inputs() : GroupMentionPickerInputs();
    // Checked before the view model is created, so leaving here has nothing to clean up.
    if (in.conversationId.trimmed().isEmpty()) return;
    GroupMentionPickerViewModel* viewModel =
        in.repository ? new GroupMentionPickerViewModel(in.conversationId, in.currentUserId, in.friendRemarks,
                                                        in.members, in.repository)
                      : GroupMentionPickerViewModel::memoryOnly(in.currentUserId, in.friendRemarks, in.members);
    // The sheet may outlive the composer, as its host is the overlay or the window; the callbacks
    // then insert nothing.
    QPointer<ChatComposer> target(composer);
    showGroupMentionPicker(
        composer, viewModel,
        [target](const MessageMentionTarget& mention) {
          if (target) target->insertMentionTargets({mention});
        },
        [target](const QList<MessageMentionTarget>& mentions) {
          if (target) target->insertMentionTargets(mentions);
        });
  });
}

}  // namespace tovan
