/*
 * Puts a search box above a stacked area and keeps both in step with one view model. Typing, the
 * first show, scrolling, F5 and a wheel pull each start a detached coroutine on that view model.
 * Its changed signal leads back to render(), which picks the progress, status or list page and
 * refills the list model. m_shown records the page picked last and gates paging, refreshing and
 * the keyboard's way into the list. The view model is held weakly, so the handlers test it before
 * use.
 */
#include "features/agent_public_space/presentation/widgets/agent_public_space_content.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_card.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_status_view.h"
#include "features/agents/presentation/relationships/agent_relationship_notices.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_search_box.h"

namespace tovan {
namespace {

// The QPointers are taken by value and live in the coroutine's own frame, so the widget or the
// view model may be destroyed while load() is suspended. A null view model returns before the flag
// is raised.
QCoro::Task<void> refreshList(QPointer<AgentPublicSpaceContent> content, QPointer<AgentPublicSpaceViewModel> viewModel,
                              std::function<void(bool)> setRefreshing) {
  if (!viewModel) co_return;
  setRefreshing(true);
  QCoro::Task<void> load = viewModel->load();
  co_await std::move(load);
  if (content) setRefreshing(false);
}

}  // namespace

// viewModel must not be null here, since its state is read and its signal connected straight away;
// the null tests elsewhere cover its later destruction.
AgentPublicSpaceContent::AgentPublicSpaceContent(AgentPublicSpaceViewModel* viewModel,
                                                 std::function<void(QString)> onOpen, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_onOpen(std::move(onOpen)) {
  setObjectName(QStringLiteral("agentPublicSpaceContent"));
  setFocusPolicy(Qt::NoFocus);
  m_search = new V4SearchBox(QStringLiteral("搜索 displayName 或昵称"), this);
  m_search->setObjectName(QStringLiteral("agentPublicSpaceSearch"));
  m_search->setOnChanged([this](const QString& text) {
    if (m_viewModel) runDetached(m_viewModel->search(text), QStringLiteral("public space search"));
  });
  {
    // A returning user sees the last query; setting it searches nothing.
    const QSignalBlocker blocker(m_search->lineEdit());
    m_search->lineEdit()->setText(viewModel->state().query);
  }
  m_search->lineEdit()->installEventFilter(this);

  m_area = new QStackedWidget(this);
  m_progress = new QWidget(m_area);
  auto* progressLayout = new QVBoxLayout(m_progress);
  progressLayout->addStretch(1);
  progressLayout->addWidget(new AgentRelationshipSpinner(28, 48, m_progress), 0, Qt::AlignHCenter);
  progressLayout->addStretch(1);
  m_progress->setObjectName(QStringLiteral("agentPublicSpaceProgress"));
  m_statusHost = new QWidget(m_area);
  auto* statusLayout = new QVBoxLayout(m_statusHost);
  statusLayout->setContentsMargins(0, 0, 0, 0);

  m_model = new AgentPublicSpaceListModel(this);
  m_delegate = new AgentPublicSpaceCardDelegate(m_model, this);
  m_list = new QListView(m_area);
  m_list->setObjectName(QStringLiteral("agentPublicSpaceList"));
  m_list->setModel(m_model);
  m_list->setItemDelegate(m_delegate);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setUniformItemSizes(false);
  m_list->setMouseTracking(true);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->viewport()->setAutoFillBackground(false);
  m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // Wheel events of a scroll area arrive at its viewport, key presses at the list itself, so the
  // filter goes on both.
  m_list->viewport()->installEventFilter(this);
  m_list->installEventFilter(this);
  m_list->setCursor(Qt::PointingHandCursor);
  connect(m_list, &QListView::clicked, this, &AgentPublicSpaceContent::open);
  connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &AgentPublicSpaceContent::handleScroll);
  connect(m_delegate, &AgentPublicSpaceCardDelegate::imageReady, m_list->viewport(), qOverload<>(&QWidget::update));

  m_area->addWidget(m_progress);
  m_area->addWidget(m_statusHost);
  auto* listHolder = new QWidget(m_area);
  auto* listLayout = new QVBoxLayout(listHolder);
  listLayout->setContentsMargins(16, 4, 16, 0);
  // This moves m_list out of m_area into the holder, which supplies the margins. The stack
  // switches the holder, and render() finds it as m_list->parentWidget().
  listLayout->addWidget(m_list);
  m_area->addWidget(listHolder);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* searchRow = new QVBoxLayout;
  searchRow->setContentsMargins(16, 4, 16, 8);
  searchRow->addWidget(m_search);
  layout->addLayout(searchRow);
  layout->addWidget(m_area, 1);
  setTabOrder(m_search->lineEdit(), m_list);

  connect(viewModel, &AgentPublicSpaceViewModel::changed, this, &AgentPublicSpaceContent::render);
  followAppearance(this, [this] {
    m_list->viewport()->update();
    // The status view picks its icon colour when built, so an appearance change replaces it.
    // Deleting it clears the QPointer, which makes render() create a new one if a status is still
    // due.
    if (m_status) {
      delete m_status;
      render();
    }
  });
  render();
}

void AgentPublicSpaceContent::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_loadRequested) return;
  m_loadRequested = true;
  // After the first frame; the kept list stays on screen until page 1 for the kept query replaces it.
  QTimer::singleShot(0, this, [this] {
    if (m_viewModel) runDetached(m_viewModel->load(), QStringLiteral("public space load"));
  });
}

// Derives the page from the state, and the order of the branches matters. If 20 cards are loaded
// and an error is set, an empty query keeps the list, while the query "bot" shows searchError in
// place of the cards. Loading with cards present and no error ends at the list.
void AgentPublicSpaceContent::render() {
  if (!m_viewModel) return;
  const AgentPublicSpaceState& state = m_viewModel->state();
  std::optional<AgentPublicSpaceStatusKind> kind;
  if (state.isLoading && state.items.isEmpty()) {
    m_shown = Shown::progress;
  } else if (state.errorMessage && !state.query.isEmpty()) {
    kind = AgentPublicSpaceStatusKind::searchError;
  } else if (state.errorMessage && state.items.isEmpty()) {
    kind = AgentPublicSpaceStatusKind::loadError;
  } else if (state.items.isEmpty()) {
    kind = state.query.isEmpty() ? AgentPublicSpaceStatusKind::initialEmpty : AgentPublicSpaceStatusKind::searchEmpty;
  } else {
    m_shown = Shown::list;
  }
  if (kind) {
    m_shown = Shown::status;
    const bool retry =
        *kind == AgentPublicSpaceStatusKind::searchError || *kind == AgentPublicSpaceStatusKind::loadError;
    const std::optional<QString> message =
        *kind == AgentPublicSpaceStatusKind::loadError ? state.errorMessage : std::nullopt;
    // render() runs on each changed signal, so a matching status view is kept, and its button
    // keeps the focus. Comparing through messageFor() matters because a blank loadError is shown
    // with the fallback wording and would never equal its raw text.
    if (!m_status || m_status->kind() != *kind ||
        m_status->message() != AgentPublicSpaceStatusView::messageFor(*kind, message)) {
      delete m_status;
      std::function<void()> onRetry;
      if (retry) {
        onRetry = [this] {
          if (m_viewModel) runDetached(m_viewModel->retry(), QStringLiteral("public space retry"));
        };
      }
      m_status = new AgentPublicSpaceStatusView(*kind, message, std::move(onRetry), m_statusHost);
      m_statusHost->layout()->addWidget(m_status);
    }
  }
  // Another view over the same list (the wide pane beside the tab) searched: show its query here too.
  QLineEdit* field = m_search->lineEdit();
  // A focused box is left alone so that typing isn't overwritten. Trimming spares a trailing space
  // too: "bot " already matches the query "bot". The blocker keeps the new text from starting a
  // search.
  if (!field->hasFocus() && field->text().trimmed() != state.query) {
    const QSignalBlocker blocker(field);
    field->setText(state.query);
  }
  m_model->setQuery(state.query);
  m_model->setCards(state.items, state.isLoadingMore);
  QWidget* page = m_shown == Shown::progress ? m_progress
                  : m_shown == Shown::status ? m_statusHost
                                             : m_list->parentWidget();
  if (m_area->currentWidget() != page) {
    // Read before the switch, because hiding the list's page takes the focus away from it.
    const bool listHadFocus = m_list->hasFocus();
    m_area->setCurrentWidget(page);
    if (listHadFocus && m_status && m_status->retryButton()) m_status->retryButton()->setFocus();
  }
}

void AgentPublicSpaceContent::handleScroll() {
  if (!m_viewModel || m_shown != Shown::list) return;
  const QScrollBar* bar = m_list->verticalScrollBar();
  // With a maximum of 1000, a value of 841 leaves 159 and asks for the next page; 840 leaves
  // exactly 160 and doesn't.
  if (bar->maximum() - bar->value() < kLoadMoreExtent) {
    runDetached(m_viewModel->loadMore(), QStringLiteral("public space next page"));
  }
}

// Enter can arrive with no current row; the invalid index then yields an empty id, and isValid()
// stops it before m_onOpen.
void AgentPublicSpaceContent::open(const QModelIndex& index) {
  const QString id = index.data(AgentPublicSpaceListModel::CardIdRole).toString();
  if (index.isValid() && !index.data(AgentPublicSpaceListModel::IsProgressRole).toBool() && m_onOpen) m_onOpen(id);
}

// Does nothing while another refresh runs or while the progress or status page is up. A QCoro task
// starts at once, so m_refreshing is raised before this returns and a second F5 is ignored until
// load() ends.
void AgentPublicSpaceContent::refresh() {
  if (!m_viewModel || m_refreshing || m_shown != Shown::list) return;
  const QPointer<AgentPublicSpaceContent> self(this);
  runDetached(refreshList(self, m_viewModel,
                          [self](bool refreshing) {
                            if (self) self->m_refreshing = refreshing;
                          }),
              QStringLiteral("public space refresh"));
}

void AgentPublicSpaceContent::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    refresh();
    return;
  }
  QWidget::keyPressEvent(event);
}

// A filter runs ahead of the watched widget, so returning true keeps a handled key from it and
// from keyPressEvent(), which also refreshes on F5.
bool AgentPublicSpaceContent::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_search->lineEdit() && key->key() == Qt::Key_Down && m_shown == Shown::list &&
        m_model->cardCount() > 0) {
      m_list->setFocus(Qt::TabFocusReason);
      m_list->setCurrentIndex(m_model->index(0));
      return true;
    }
    if (watched == m_list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      open(m_list->currentIndex());
      return true;
    }
    if (key->key() == Qt::Key_F5) {
      refresh();
      return true;
    }
  }
  if (watched == m_list->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QScrollBar* bar = m_list->verticalScrollBar();
    // Upward travel adds up while the bar is at its minimum, and any other wheel event resets the
    // sum. Steps of 120 give 120, 240 and 360, so the third one refreshes. The event still goes on
    // to the list.
    if (wheel->angleDelta().y() > 0 && bar->value() == bar->minimum()) {
      m_overscroll += wheel->angleDelta().y();
      if (m_overscroll >= kOverscrollToRefresh) {
        m_overscroll = 0;
        refresh();
      }
    } else {
      m_overscroll = 0;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tovan
