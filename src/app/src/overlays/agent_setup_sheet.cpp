/*
 * Shows the add-agent page, whose sheet starts on built-in source names and moves to the server's
 * once they arrive. The constructor starts two independent coroutines, one building the view model
 * and pairing flow, the other loading the sources, and either may finish first. They meet in
 * m_selected and ensureSetupViewModel(), which creates the view model or brings the existing one
 * up to date. State changes reach the widgets through refresh(), so fields are set before it is
 * called. After a co_await the sheet may be gone, so members are touched again only once the guard
 * has been checked.
 */
#include "app/src/overlays/agent_setup_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/src/home/home_screen_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/domain/agent_source_choices.h"
#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "features/agents/presentation/widgets/agent_nickname_field.h"
#include "features/agents/presentation/widgets/agent_setup_flow.h"
#include "features/agents/presentation/widgets/agent_source_selector.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// A ready answer of null, which lets the resolver lambda in forHome() return tasks without being a
// coroutine itself. A coroutine lambda would read its captures through the lambda object, which
// may be gone when it resumes.
QCoro::Task<std::shared_ptr<AgentsRepository>> noAgentsRepository() { co_return std::shared_ptr<AgentsRepository>(); }

QStringList labelsOf(const AgentSourcesResult& result) {
  QStringList labels;
  for (const AgentSourceStatus& item : result.items) labels.append(item.label());
  return labels;
}

}  // namespace

// A null home gives empty owner names and a resolver that answers null. The names are copied here,
// so a later change of the user does not reach an open sheet, while the repository is looked up
// anew on each call. apiBaseUrl stays unset.
AgentSetupSheetServices AgentSetupSheetServices::forHome(HomeScreenState* home) {
  AgentSetupSheetServices services;
  const QPointer<HomeScreenState> state(home);
  services.resolveAgentsRepository = [state]() -> QCoro::Task<std::shared_ptr<AgentsRepository>> {
    // Checked when the resolver is called, since the home can be destroyed or unmounted after the
    // services were made.
    if (!state || !state->isMounted()) return noAgentsRepository();
    return state->resolveAgentsRepository();
  };
  if (home) {
    services.ownerDisplayName = home->user().displayName;
    services.ownerName = home->user().name;
  }
  return services;
}

// ---- AgentSetupSheet ----

AgentSetupSheet::AgentSetupSheet(AgentSetupSheetServices services, QStringList fallbackSources, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_fallback(std::move(fallbackSources)) {
  setObjectName(QStringLiteral("agentSetupSheet"));
  m_sources = m_fallback;
  // value(0) gives an empty string for an empty list instead of failing. With nothing selected, no
  // view model is created until the loaded choices bring a selection.
  m_selected = m_sources.value(0);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("agentSetupBodyScroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(m_scroll);
  content->setObjectName(QStringLiteral("agentSetupBody"));
  m_body = new QVBoxLayout(content);
  m_body->setContentsMargins(18, 12, 18, 24);
  m_body->setSpacing(0);
  m_heading = new QLabel(QStringLiteral("选择接入的智能体"), content);
  m_heading->setObjectName(QStringLiteral("agentSetupHeading"));
  m_body->addWidget(m_heading);
  m_body->addSpacing(12);
  m_progress = new QProgressBar(content);
  m_progress->setObjectName(QStringLiteral("agentSetupSourcesProgress"));
  // Equal minimum and maximum make Qt show a busy bar without a percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(4);
  m_body->addWidget(m_progress);
  const QPointer<AgentSetupSheet> self(this);
  m_selector = new AgentSourceSelector(
      m_sources, m_selected,
      [self](const QString& source) {
        if (self) self->selectSource(source);
      },
      content);
  m_body->addWidget(m_selector);
  m_noticeLabel = new QLabel(content);
  m_noticeLabel->setObjectName(QStringLiteral("agentSetupSourcesNotice"));
  m_noticeLabel->setWordWrap(true);
  m_noticeLabel->setContentsMargins(4, 8, 4, 0);
  m_body->addWidget(m_noticeLabel);
  m_body->addSpacing(20);
  // The stretch has to stay the last item, because createSetupViewModel() finds the place of the
  // flow by counting back from the end.
  m_body->addStretch(1);
  m_scroll->setWidget(content);
  // setWidget turns the content's background filling on; the page paints the background.
  content->setAutoFillBackground(false);
  outer->addWidget(m_scroll);

  restyle();
  followAppearance(this, [this] { restyle(); });
  // QCoro tasks run at once up to their first suspension, so the widgets must exist before the two
  // loads below start. The fallback selection lets the pairing flow be prepared without waiting
  // for the source list.
  refresh();
  ensureSetupViewModel();
  runDetached(loadAgentSources(), QStringLiteral("agent sources"));
}

AgentSetupSheet::~AgentSetupSheet() = default;

// Copies the loading flag, sources, selection and notice into the widgets. While loading, the
// selector already holds the fallback names but is hidden behind the progress bar.
void AgentSetupSheet::refresh() {
  m_progress->setVisible(m_loading);
  m_selector->setVisible(!m_loading);
  m_selector->setSources(m_sources, m_selected);
  m_noticeLabel->setText(m_notice.value_or(QString()));
  m_noticeLabel->setVisible(m_notice.has_value());
}

// The colours are written into style sheet strings, so they have to be built again whenever the
// appearance changes.
void AgentSetupSheet::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_heading->setFont(kitFont(15, QFont::DemiBold));
  m_heading->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.primaryText)));
  m_noticeLabel->setFont(kitFont(12));
  m_noticeLabel->setStyleSheet(
      QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.secondaryText)));
  m_progress->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:none;border-radius:2px;}"
                                           "QProgressBar::chunk{background:%2;border-radius:2px;}")
                                .arg(styleSheetColor(colors.accentSoft), styleSheetColor(colors.accent)));
  m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
}

// The view model gets the source before the nickname is read back from it, so the field shows the
// nickname that belongs to the new source. Whether the source is in m_sources is not checked.
void AgentSetupSheet::selectSource(const QString& source) {
  m_selected = source;
  if (m_viewModel) m_viewModel->updateSource(source);
  syncNicknameController();
  refresh();
}

// Can be called repeatedly: it does nothing without a selection, updates an existing view model,
// and otherwise starts creating one.
void AgentSetupSheet::ensureSetupViewModel() {
  if (m_selected.isEmpty()) return;
  if (m_viewModel) {
    m_viewModel->updateSource(m_selected);
    syncNicknameController();
    return;
  }
  // The creation under way reads m_selected after its wait, so a change made meanwhile is not
  // lost. If it started with "A" and the loaded list selects "B", this call returns and the view
  // model is built with "B".
  if (m_resolvingRepository) return;
  runDetached(createSetupViewModel(), QStringLiteral("agent setup"));
}

QCoro::Task<void> AgentSetupSheet::createSetupViewModel() {
  if (!m_services.resolveAgentsRepository) co_return;
  // Set before the first suspension, so a second call cannot start another creation during the
  // wait.
  m_resolvingRepository = true;
  AwaitGuard<AgentSetupSheet> guard(this);
  std::shared_ptr<AgentsRepository> repository;
  try {
    repository = co_await m_services.resolveAgentsRepository();
  } catch (const std::exception&) {
    repository.reset();
  }
  if (!guard) co_return;
  AgentSetupSheet* self = guard.get();
  // Cleared on failure as well, so the ensureSetupViewModel() call after the source list has
  // loaded can try again.
  self->m_resolvingRepository = false;
  // Without a repository the flow stays hidden; the source list still works.
  if (!repository || self->m_selected.isEmpty()) co_return;
  if (self->m_viewModel) {
    self->m_viewModel->updateSource(self->m_selected);
    self->syncNicknameController();
    co_return;
  }
  // The sheet is the parent and so owns the view model, and the selection is the one current after
  // the wait.
  self->m_viewModel = new AgentSetupViewModel(repository, self->m_selected, self->m_services.ownerDisplayName,
                                              self->m_services.ownerName, self->m_services.apiBaseUrl, self);
  const QPointer<AgentSetupSheet> sheet(self);
  self->m_flow = new AgentSetupFlow(
      self->m_viewModel,
      [sheet](const QString& text, const QString& message) {
        if (sheet) sheet->copySetupText(text, message);
      },
      [sheet](const QString& message) {
        if (sheet) sheet->handleGenerateBlocked(message);
      },
      self->m_scroll->widget());
  // After the notice and its spacing, before the stretch.
  self->m_body->insertWidget(self->m_body->count() - 1, self->m_flow);
  // Has to follow the assignment of m_flow, as it returns early without a flow.
  self->syncNicknameController();
  self->refresh();
}

// Writes the view model's nickname into the field only when the two differ, because setText()
// clears the selection and undo history and moves the cursor.
void AgentSetupSheet::syncNicknameController() {
  if (!m_flow) return;
  QLineEdit* edit = m_flow->nicknameField()->lineEdit();
  const QString nickname = m_viewModel ? m_viewModel->nickname() : QString();
  if (edit->text() != nickname) {
    edit->setText(nickname);
    edit->setCursorPosition(int(edit->text().size()));
  }
}

// A missing resolver, a null repository and a thrown exception all leave the result empty and end
// in the fallback branch. The local repository pointer keeps the object alive while listSources()
// is awaited.
QCoro::Task<void> AgentSetupSheet::loadAgentSources() {
  AwaitGuard<AgentSetupSheet> guard(this);
  std::optional<AgentSourcesResult> result;
  try {
    std::shared_ptr<AgentsRepository> repository;
    if (m_services.resolveAgentsRepository) repository = co_await m_services.resolveAgentsRepository();
    if (!repository) throw std::runtime_error("no agents repository");
    AgentSourcesResult answer = co_await repository->listSources();
    result = std::move(answer);
  } catch (const std::exception&) {
    result.reset();
  }
  if (!guard) co_return;
  AgentSetupSheet* self = guard.get();
  if (result) {
    // The selection is read after the wait, so one made through selectSource() in the meantime is
    // what the choices start from.
    const AgentSourceChoices choices = AgentSourceChoices::loaded(
        labelsOf(*result), result->sources(), result->fromCache, self->m_fallback, self->m_selected);
    self->applySources(choices.names, choices.notice);
    self->m_selected = choices.selected;
    // Names, notice and selection must all be in place by now: refresh() displays them, and
    // ensureSetupViewModel() passes the selection on.
    self->refresh();
    self->ensureSetupViewModel();
    co_return;
  }
  // Loading ends here too, so the progress bar gives way to a usable list and the pairing flow can
  // still be set up.
  const AgentSourceChoices choices = AgentSourceChoices::failed(self->m_fallback, self->m_selected);
  self->applySources(choices.names, choices.notice);
  self->m_selected = choices.selected;
  self->refresh();
  self->ensureSetupViewModel();
  AppToast::showWithContext(self, kSourcesFailedNotice);
}

// Changes fields only. The caller still has to set m_selected and call refresh(); an empty notice
// hides the label.
void AgentSetupSheet::applySources(const QStringList& names, std::optional<QString> notice) {
  m_loading = false;
  m_sources = names;
  m_notice = std::move(notice);
}

void AgentSetupSheet::copySetupText(const QString& text, const QString& message) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  AppToast::showWithContext(this, message);
}

// Called by the flow with the message to show; the focus moves to the nickname field so that
// typing can go on there.
void AgentSetupSheet::handleGenerateBlocked(const QString& message) {
  if (m_flow) m_flow->nicknameField()->lineEdit()->setFocus(Qt::OtherFocusReason);
  AppToast::showWithContext(this, message);
}

// ---- AgentSetupPage ----

AgentSetupPage::AgentSetupPage(AgentSetupSheetServices services, QStringList fallbackSources,
                               std::function<void()> back, QWidget* parent)
    : QWidget(parent), m_back(std::move(back)) {
  setObjectName(QStringLiteral("agentSetupPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new V4Header(QStringLiteral("添加智能体"), this);
  header->setLevel(V4HeaderLevel::page);
  auto* backButton = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  backButton->setObjectName(QStringLiteral("agentSetupPageBack"));
  const QPointer<AgentSetupPage> self(this);
  backButton->setOnPressed([self] {
    if (self) self->goBack();
  });
  header->setLeading(backButton);
  layout->addWidget(header);
  m_sheet = new AgentSetupSheet(std::move(services), std::move(fallbackSources), this);
  layout->addWidget(m_sheet, 1);
  // A repaint is enough, since paintEvent() looks the background colour up each time.
  followAppearance(this, [this] { update(); });
}

// Shared by the back button and Escape. A given back action replaces the navigator's pop, so the
// two never both run; with neither, nothing happens.
void AgentSetupPage::goBack() {
  if (m_back) {
    m_back();
    return;
  }
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

// The sheet's scroll area and content are transparent, so this fill is the background seen behind
// them.
void AgentSetupPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void AgentSetupPage::keyPressEvent(QKeyEvent* event) {
  // Escape is not passed to the base class, so it stays accepted and does not travel on to the
  // parent widget as unhandled keys do.
  if (event->key() == Qt::Key_Escape) {
    goBack();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tovan
