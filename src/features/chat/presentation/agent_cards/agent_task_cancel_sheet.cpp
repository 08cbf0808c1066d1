/*
 * Shows running agent tasks in a bottom sheet where each can be cancelled.
 * openAgentTaskCancelSheet puts an overlay over the window; the overlay owns the sheet and
 * connects it to the view model through callbacks. A click on a row's button goes to the view
 * model, whose changed signal brings a new task list back through setTasks, and the sheet then
 * rebuilds its rows. Colours are applied apart from building, so a theme change recolours the
 * existing rows.
 */
#include "features/chat/presentation/agent_cards/agent_task_cancel_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

QLabel* cancelSheetLabel(const QString& text, double px, QWidget* parent) {
  auto* item = new QLabel(text, parent);
  item->setFont(kitFont(px));
  return item;
}

// The window-covering barrier with the sheet at its bottom.
class AgentTaskCancelSheetOverlay : public QWidget {
 public:
  AgentTaskCancelSheetOverlay(QWidget* window, AgentTaskCancelViewModel* viewModel)
      : QWidget(window), m_viewModel(viewModel) {
    setObjectName(QStringLiteral("agent-task-cancel-overlay"));
    setFocusPolicy(Qt::StrongFocus);
    AgentTaskCancelViewModel* vm = viewModel;
    m_sheet = new AgentTaskCancelSheet(
        vm->tasks(), [vm](const QString& id) { return vm->isCancelling(id); },
        [vm](const QString& id) { return vm->cancelFailureReason(id); }, [vm](const QString& id) { vm->cancel(id); },
        this);
    connect(vm, &AgentTaskCancelViewModel::changed, this, [this] {
      if (m_viewModel) m_sheet->setTasks(m_viewModel->tasks());
    });
    // The sheet is a child of the overlay and goes with it.
    connect(vm, &QObject::destroyed, this, &QObject::deleteLater);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The sheet takes the lower half but at least 160 pixels: a height of 800 gives 400, a height
    // of 200 gives 160 starting at y 40. This is also where the sheet first gets its geometry.
    const int h = std::max(160, height() / 2);
    m_sheet->setGeometry(0, height() - h, width(), h);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).scrim, 80 / 255.0));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Presses that the sheet's own widgets ignore travel up to here, so the position is tested to
    // keep the sheet open for them.
    if (!m_sheet->geometry().contains(event->position().toPoint())) deleteLater();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      deleteLater();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  QPointer<AgentTaskCancelViewModel> m_viewModel;
  AgentTaskCancelSheet* m_sheet;
};

}  // namespace

AgentTaskCancelSheet::AgentTaskCancelSheet(QList<AgentTaskCancelListItem> tasks,
                                           std::function<bool(const QString&)> isCancelling,
                                           std::function<std::optional<QString>(const QString&)> cancelFailureReason,
                                           std::function<void(const QString&)> onCancel, QWidget* parent)
    : QWidget(parent),
      m_tasks(std::move(tasks)),
      m_isCancelling(std::move(isCancelling)),
      m_cancelFailureReason(std::move(cancelFailureReason)),
      m_onCancel(std::move(onCancel)) {
  setObjectName(QStringLiteral("agent-task-cancel-sheet"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 10, 0, 0);
  // This widget paints nothing itself; it reserves the room where paintEvent draws the handle. Its
  // 36 by 4 size and the top margin of 10 must match the numbers there.
  auto* handle = new QWidget(this);
  handle->setFixedSize(36, 4);
  handle->setObjectName(QStringLiteral("agent-task-cancel-handle"));
  outer->addWidget(handle, 0, Qt::AlignHCenter);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  content->setAutoFillBackground(false);
  m_rows = new QVBoxLayout(content);
  m_rows->setContentsMargins(16, 8, 16, 16);
  m_rows->setSpacing(0);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  // Needs m_rows in place and already set on its content widget, which rebuild uses as the parent
  // of the rows.
  rebuild();
  // Row colours live in palettes while the surface is painted, so a new theme needs both steps.
  followAppearance(this, [this] {
    restyle();
    update();
  });
}

QString AgentTaskCancelSheet::replyPreview(const QString& content) {
  const QString trimmed = content.trimmed();
  // A text of only whitespace lands here too. Exactly 60 units stay whole; 61 become 60 plus the
  // three dots.
  if (trimmed.isEmpty()) return QStringLiteral("智能体任务");
  if (trimmed.size() > 60) return trimmed.left(60) + QStringLiteral("...");
  return trimmed;
}

// Failures and the cancelling state are asked for only while rows are built, so a call with the
// same tasks still refreshes them.
void AgentTaskCancelSheet::setTasks(QList<AgentTaskCancelListItem> tasks) {
  m_tasks = std::move(tasks);
  rebuild();
}

void AgentTaskCancelSheet::rebuild() {
  while (QLayoutItem* item = m_rows->takeAt(0)) {
    // Deleted later, because a rebuild can start inside the click of a button in one of these
    // rows. The layout item does not own its widget, so both need removing; the closing stretch
    // has no widget.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  m_coloured.clear();
  QWidget* content = m_rows->parentWidget();
  for (int i = 0; i < m_tasks.size(); ++i) {
    const AgentTaskCancelListItem& task = m_tasks[i];
    // Dividers stand only between rows: three tasks get two.
    if (i > 0) {
      auto* divider = new QWidget(content);
      divider->setFixedHeight(1);
      divider->setAutoFillBackground(true);
      m_coloured.append({divider, &V4ThemeColors::hairline});
      m_rows->addWidget(divider);
    }
    auto* row = new QWidget(content);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 12, 0, 12);
    line->setSpacing(12);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    QLabel* id = cancelSheetLabel(QStringLiteral("task_id: ") + task.taskId, 12, row);
    m_coloured.append({id, &V4ThemeColors::secondaryText});
    id->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(id);
    QLabel* preview = cancelSheetLabel(replyPreview(task.content), 14, row);
    m_coloured.append({preview, &V4ThemeColors::primaryText});
    preview->setWordWrap(true);
    // Limits the preview to about two lines: a line spacing of 20 gives 42 pixels.
    preview->setMaximumHeight(int(QFontMetrics(preview->font()).lineSpacing() * 2 + 2));
    column->addWidget(preview);
    if (const std::optional<QString> failure =
            m_cancelFailureReason ? m_cancelFailureReason(task.taskId) : std::nullopt) {
      QLabel* reason = cancelSheetLabel(*failure, 12, row);
      m_coloured.append({reason, &V4ThemeColors::danger});
      column->addWidget(reason);
    }
    line->addLayout(column, 1);
    // An empty callback counts as not cancelling, just as an empty failure callback counts as no
    // failure.
    const bool cancelling = m_isCancelling && m_isCancelling(task.taskId);
    auto* button = new QPushButton(cancelling ? QStringLiteral("取消中") : QStringLiteral("取消"), row);
    button->setObjectName(QStringLiteral("agent-task-cancel-row-") + task.taskId);
    button->setEnabled(!cancelling);
    button->setFixedWidth(72);
    button->setFlat(true);
    button->setFont(kitFont(14, QFont::Medium));
    // The handler keeps its own copy of the id, since task refers into m_tasks, which setTasks
    // replaces.
    const QString taskId = task.taskId;
    connect(button, &QPushButton::clicked, this, [this, taskId] {
      if (m_onCancel) m_onCancel(taskId);
    });
    line->addWidget(button, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_rows->addWidget(row);
  }
  // Takes up the spare height so that a few rows stay at the top.
  m_rows->addStretch(1);
  // Must come after the loop: the new widgets get their colours only from the filled m_coloured
  // list.
  restyle();
}

void AgentTaskCancelSheet::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  for (const auto& [widget, role] : m_coloured) {
    if (!widget) continue;
    // Labels are coloured through their text role; the dividers, being plain widgets, through
    // their fill.
    setKeptPaletteColor(widget, qobject_cast<QLabel*>(widget) ? QPalette::WindowText : QPalette::Window, colors.*role);
  }
}

void AgentTaskCancelSheet::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.surface);
  // The shape reaches 16 pixels below the widget, so its lower round corners are clipped and only
  // the top ones show.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 16), 16, 16);
  painter.setBrush(colors.border);
  // Centred by half its width: a sheet 400 wide has the handle from x 182 to 218.
  painter.drawRoundedRect(QRectF(width() / 2.0 - 18, 10, 36, 4), 2, 2);
}

QWidget* openAgentTaskCancelSheet(QWidget* context, AgentTaskCancelViewModel* viewModel) {
  if (!context || !viewModel || !viewModel->hasRunningTasks()) return nullptr;
  QWidget* window = context->window();
  auto* overlay = new AgentTaskCancelSheetOverlay(window, viewModel);
  if (OverlayLayer* layer = OverlayLayer::of(context)) {
    layer->insert(overlay, true);
    // The parent is asked for after the insert, so the overlay covers whichever widget holds it by
    // then.
    if (QWidget* parent = overlay->parentWidget()) overlay->setGeometry(parent->rect());
    overlay->show();
  } else {
    overlay->setGeometry(window->rect());
    overlay->show();
  }
  overlay->raise();
  // Escape reaches the overlay's key handler only while the overlay or a child that passes the key
  // on has the focus.
  overlay->setFocus();
  return overlay;
}

}  // namespace tovan
