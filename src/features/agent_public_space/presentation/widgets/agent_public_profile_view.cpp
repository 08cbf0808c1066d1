/*
 * Shows one agent's public profile from the state of its view model and rebuilds the whole page on
 * each changed signal instead of patching widgets. The constructor connects render first and then
 * starts load; render picks the loading, error or profile page, and buildProfile fills the last of
 * these and wires its rows and button. A click on the primary button, the description or the
 * permission reads the state anew and does nothing without a profile. actionFor maps the profile
 * to the action that buildProfile labels and runPrimary carries out.
 */
#include "features/agent_public_space/presentation/widgets/agent_public_profile_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agent_public_space/presentation/pages/agent_public_permission_page.h"
#include "features/agents/presentation/pages/agent_description_page.h"
#include "features/agents/presentation/providers/agent_description_view_model.h"
#include "features/agents/presentation/relationships/agent_relationship_notices.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// One glyph for each info row of buildProfile. The last one belongs to the display name row, which
// is left out when there is no separate nickname.
const IconGlyph kPublicSourceGlyph{QStringLiteral("assets/images/icons/hub.svg")};
const IconGlyph kPublicStatusGlyph{QStringLiteral("assets/images/chat_actions/circle.svg")};
const IconGlyph kPublicDescriptionGlyph{QStringLiteral("assets/images/icons/notes.svg")};
const IconGlyph kPublicPermissionGlyph{QStringLiteral("assets/images/icons/shield.svg")};
const IconGlyph kPublicOwnerGlyph{QStringLiteral("assets/images/icons/person.svg")};
const IconGlyph kPublicNameGlyph{QStringLiteral("assets/images/icons/badge.svg")};

// Returns the first choice that is more than whitespace, trimmed, so {"  ", " Bot "} gives "Bot".
// When all are blank the result is an empty string, and callers that need a visible text put their
// placeholder last.
QString firstFilledText(std::initializer_list<QString> choices) {
  for (const QString& choice : choices) {
    if (!choice.trimmed().isEmpty()) return choice.trimmed();
  }
  return {};
}

// Hands the text back unchanged as a task, which is the form openDescription's callback returns.
// The parameter is taken by value so that the coroutine frame holds its own copy.
QCoro::Task<QString> keepDescriptionText(QString text) { co_return text; }

// A full-width filled button (the accent role); disabled while busy.
QPushButton* publicProfileActionButton(const QString& label, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setMinimumHeight(48);
  button->setCursor(Qt::PointingHandCursor);
  // Reads the theme colors at each run, so the same lambda serves for the first styling and for
  // followAppearance. It holds the raw button pointer and must not run after the button is gone.
  const auto restyle = [button] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    button->setFont(kitFont(16, QFont::DemiBold));
    // The 24px radius is half of the 48px minimum height, which gives round ends at that height.
    // The :disabled rule stands last because rules of equal weight are settled by order, so it
    // wins over :hover and :focus. The colors go in through one arg call, matched by number, which
    // is why %6 may come before %4.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 24px;"
                                         " padding: 10px 16px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:focus { border: 2px solid %6; }"
                                         "QPushButton:disabled { color: %4; background: %5; }")
                              .arg(styleSheetColor(colors.surface), styleSheetColor(colors.accent),
                                   styleSheetColor(withOpacity(colors.accent, 0.85)),
                                   styleSheetColor(colors.tertiaryText), styleSheetColor(colors.alternatePanel),
                                   styleSheetColor(colors.primaryText)));
  };
  restyle();
  followAppearance(button, restyle);
  return button;
}

// Stands in the place of the action button while a request is pending. It is a plain label with
// the button's height and rounding, so there is nothing to click and m_primary stays null.
QLabel* waitingApprovalRow(QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("等待同意"), parent);
  label->setObjectName(QStringLiteral("agentPublicProfileWaiting"));
  label->setAlignment(Qt::AlignCenter);
  label->setMinimumHeight(48);
  const auto restyle = [label] {
    const V4ThemeColors colors = V4ThemeColors::of(label);
    label->setFont(kitFont(16, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:24px;")
                             .arg(styleSheetColor(colors.secondaryText), styleSheetColor(colors.alternatePanel)));
  };
  restyle();
  followAppearance(label, restyle);
  return label;
}

}  // namespace

// The order of the tests decides. An owner gets openOwnerDetail even if canOpenChat is set, and
// canOpenChat beats a pending relationship. The status is trimmed and lowercased, so " Pending "
// counts as pending, while "owner" must match exactly. Whatever is left, an unknown status
// included, ends in requestAccess.
AgentPublicProfileAction AgentPublicProfileView::actionFor(const AgentPublicProfile& profile) {
  if (profile.viewerContext == QLatin1String("owner")) return AgentPublicProfileAction::openOwnerDetail;
  if (profile.action.canOpenChat) return AgentPublicProfileAction::openChat;
  if (profile.relationshipStatus.trimmed().toLower() == QLatin1String("pending")) {
    return AgentPublicProfileAction::waitingApproval;
  }
  return AgentPublicProfileAction::requestAccess;
}

// A label of spaces counts as missing: "  " with the mode "open" shows "open".
QString AgentPublicProfileView::permissionValueFor(const AgentPublicProfile& profile) {
  const QString value = firstFilledText({profile.permissionEntryLabel, profile.permissionMode});
  return value.isEmpty() ? QStringLiteral("未配置") : value;
}

// The view model must not be null, as it is used here without a check. onOpenChat may be empty;
// runPrimary tests it before the call.
AgentPublicProfileView::AgentPublicProfileView(AgentPublicProfileViewModel* viewModel, OpenChat onOpenChat,
                                               QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_onOpenChat(std::move(onOpenChat)) {
  setObjectName(QStringLiteral("agentPublicProfileView"));
  setFocusPolicy(Qt::StrongFocus);
  // The view becomes the parent and so deletes the view model with itself. The caller must not
  // delete it or let another page depend on it after that.
  viewModel->setParent(this);
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  // Connected before load is called: a QCoro task starts running at once, so load can emit changed
  // before it first suspends, and that signal would otherwise be lost.
  connect(viewModel, &AgentPublicProfileViewModel::changed, this, &AgentPublicProfileView::render);
  // Loading shows at once (no error page before the first answer).
  runDetached(viewModel->load(), QStringLiteral("public agent profile"));
  // m_content is set by render alone. If load has already emitted changed, the page exists and a
  // second build is skipped; if not, this gives the layout its first page.
  if (!m_content) render();
}

AgentPublicProfileView::~AgentPublicProfileView() {
  // The view model is a child and is destroyed later, in the base class destructor, when the
  // members of this class are already gone. Cutting the connection here keeps a late changed
  // signal from running render on them.
  if (m_viewModel) disconnect(m_viewModel, nullptr, this, nullptr);
}

void AgentPublicProfileView::render() {
  if (!m_viewModel) return;
  // A reference into the view model, not a copy. It holds for the whole of render because nothing
  // below awaits; do not keep it in a lambda.
  const AgentPublicProfileState& state = m_viewModel->state();
  QWidget* content = nullptr;
  // Cleared before a page is chosen, so primaryButton answers null for the loading, error and
  // waiting pages. Only buildProfile sets it again.
  m_primary = nullptr;
  // The spinner is for a first load. During a reload the profile is still there, so the last
  // branch keeps showing it.
  if (state.isLoading && !state.profile) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addStretch(1);
    layout->addWidget(new AgentRelationshipSpinner(28, 48, column), 0, Qt::AlignHCenter);
    layout->addStretch(1);
    content = new V4PageBackground(column);
    content->setObjectName(QStringLiteral("agentPublicProfileLoading"));
  } else if (!state.profile) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addStretch(1);
    // Reached when loading is over, or has not begun, and there is no profile. A state without a
    // message falls back to kUnavailable.
    auto* message = new QLabel(state.errorMessage.value_or(kUnavailable), column);
    message->setObjectName(QStringLiteral("agentPublicProfileError"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    const auto restyle = [message] {
      message->setFont(kitFont(15));
      message->setStyleSheet(
          QStringLiteral("color:%1;").arg(styleSheetColor(V4ThemeColors::of(message).secondaryText)));
    };
    restyle();
    followAppearance(message, restyle);
    layout->addWidget(message);
    layout->addSpacing(12);
    auto* retry = new QPushButton(QStringLiteral("重试"), column);
    retry->setObjectName(QStringLiteral("agentPublicProfileRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    const auto restyleRetry = [retry] {
      const V4ThemeColors colors = V4ThemeColors::of(retry);
      AppDialogActions::buttonStyle(colors.accent, colors).applyTo(retry);
    };
    restyleRetry();
    followAppearance(retry, restyleRetry);
    connect(retry, &QPushButton::clicked, this, [this] {
      if (m_viewModel) runDetached(m_viewModel->load(), QStringLiteral("public agent profile retry"));
    });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    content = new V4PageBackground(column);
    content->setObjectName(QStringLiteral("agentPublicProfileErrorPage"));
    // The back button stays reachable.
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    ContactProfileShellConfig config;
    config.onBack = [this] { leave(); };
    config.fixedHeader = true;
    config.title = QStringLiteral("Agent 资料");
    config.sections = {content};
    holderLayout->addWidget(new ContactProfileShell(std::move(config)));
    content = holder;
  } else {
    content = buildProfile(*state.profile, state.isSubmitting);
  }
  // Asked before the old content is hidden, because hiding a focused widget moves the focus away.
  // With no focus widget at all the answer is false.
  const bool hadFocus = m_content && m_content->isAncestorOf(QApplication::focusWidget());
  if (m_content) {
    // Deleted later: a button of it may be in the middle of its click.
    m_layout->removeWidget(m_content);
    // Until the deferred deletion the old page is still a child of this view but no longer in the
    // layout, so it would be drawn over or under the new one if it were not hidden.
    m_content->hide();
    m_content->deleteLater();
  }
  m_content = content;
  m_layout->addWidget(content);
  // Keeps keyboard users on the page after a rebuild. The focus goes to the new primary button
  // whichever child had it before; pages without that button get no focus here.
  if (hadFocus && m_primary) m_primary->setFocus();
}

QWidget* AgentPublicProfileView::buildProfile(const AgentPublicProfile& profile, bool submitting) {
  ContactProfileShellConfig config;
  ContactProfileIdentity& identity = config.identity;
  // The heading prefers the nickname. With the nickname "Bo" and the display name "Bot" it reads
  // "Bo", and the row built under hasNickname adds "Bot".
  identity.displayName = firstFilledText({profile.nickname, profile.displayName});
  identity.avatarIndex = 5;
  identity.avatarUrl = profile.avatarUrl.trimmed();
  identity.fallbackAvatarUrl = defaultAgentAvatarUrlForSource(profile.source);
  identity.avatarShape = NorviAvatarShape::circle;
  config.onBack = [this] { leave(); };
  config.fixedHeader = true;
  config.title = QStringLiteral("Agent 资料");

  const V4ThemeColors colors = V4ThemeColors::of(this);
  const bool online = profile.onlineState == QLatin1String("online");
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  QList<QWidget*> shownRows;
  // Both names are compared trimmed, so the nickname " Bot " beside the display name "Bot" adds no
  // second row that repeats the heading.
  const bool hasNickname =
      !profile.nickname.trimmed().isEmpty() && profile.nickname.trimmed() != profile.displayName.trimmed();
  if (hasNickname) {
    // The second name line: the display name under the nickname.
    auto* name = new ProfileDetailInfoRow(kPublicNameGlyph, QStringLiteral("名称"), profile.displayName.trimmed());
    name->setObjectName(QStringLiteral("agentPublicProfileDisplayName"));
    shownRows.append(name);
  }
  auto* owner = new ProfileDetailInfoRow(kPublicOwnerGlyph, QStringLiteral("主人"), profile.ownerDisplayName);
  owner->setObjectName(QStringLiteral("agentPublicProfileOwner"));
  shownRows.append(owner);
  auto* source = new ProfileDetailInfoRow(kPublicSourceGlyph, QStringLiteral("来源"),
                                          firstFilledText({profile.source, QStringLiteral("Agent")}));
  source->setObjectName(QStringLiteral("agentPublicProfileSource"));
  auto* status = new ProfileDetailInfoRow(kPublicStatusGlyph, QStringLiteral("状态"),
                                          AgentPublicProfileViewModel::statusLabelFor(profile),
                                          online ? std::optional<QColor>(colors.success) : std::nullopt);
  status->setObjectName(QStringLiteral("agentPublicProfileStatus"));
  // The placeholder is for this row alone. openDescription reads the profile again and passes an
  // empty text when neither field is filled.
  const QString description =
      firstFilledText({profile.description, profile.descriptionSummary, QStringLiteral("暂无简介")});
  auto* descriptionRow = new ProfileDetailInfoRow(kPublicDescriptionGlyph, QStringLiteral("Agent简介"), description,
                                                  std::nullopt, [this] { openDescription(); });
  descriptionRow->setObjectName(QStringLiteral("agentPublicProfileDescription"));
  std::function<void()> onPermission;
  // Without the right to view, the row still shows its value but gets an empty callback. This is
  // the one place where canViewPermission is tested.
  if (profile.canViewPermission) onPermission = [this] { openPermission(); };
  auto* permission =
      new ProfileDetailInfoRow(kPublicPermissionGlyph, AgentPublicProfileViewModel::permissionTitleFor(profile),
                               permissionValueFor(profile), std::nullopt, std::move(onPermission));
  permission->setObjectName(QStringLiteral("agentPublicProfilePermission"));
  shownRows << source << status << descriptionRow << permission;
  // The rows were created without a parent; adding them to the layout gives them to the rows
  // widget. The order of the list is the order on screen.
  for (QWidget* row : shownRows) rowsLayout->addWidget(row);
  auto* section = new QWidget;
  auto* sectionLayout = new QVBoxLayout(section);
  sectionLayout->setContentsMargins(16, 12, 16, 0);
  sectionLayout->addWidget(new V4ContinuousPanel(rows, 16));
  config.sections = {section};

  auto* actionHolder = new QWidget;
  auto* actionLayout = new QVBoxLayout(actionHolder);
  actionLayout->setContentsMargins(16, 12, 16, 16);
  const AgentPublicProfileAction action = actionFor(profile);
  if (action == AgentPublicProfileAction::waitingApproval) {
    actionLayout->addWidget(waitingApprovalRow(actionHolder));
  } else {
    // submitting changes the label of the request action alone; a chat button keeps its text and
    // stays enabled.
    const QString label = action == AgentPublicProfileAction::openOwnerDetail ? QStringLiteral("发起智能体私聊")
                          : action == AgentPublicProfileAction::openChat      ? QStringLiteral("发起 Agent 私聊")
                          : submitting                                        ? QStringLiteral("添加中...")
                                       : QStringLiteral("添加智能体为好友");
    QPushButton* button = publicProfileActionButton(label, actionHolder);
    button->setObjectName(QStringLiteral("agentPublicProfilePrimary"));
    // Blocks a second request while one is being sent. The button comes back when a later changed
    // signal rebuilds the page with submitting false.
    button->setEnabled(!(action == AgentPublicProfileAction::requestAccess && submitting));
    connect(button, &QPushButton::clicked, this, &AgentPublicProfileView::runPrimary);
    actionLayout->addWidget(button);
    m_primary = button;
  }
  config.bottomAction = actionHolder;
  return new ContactProfileShell(std::move(config));
}

void AgentPublicProfileView::runPrimary() {
  if (!m_viewModel || !m_viewModel->state().profile) return;
  // A copy, because the callback below may lead to a new state, which would replace the profile
  // behind a reference.
  const AgentPublicProfile profile = *m_viewModel->state().profile;
  // The owner and anyone who may chat take the same path, so the two labels of buildProfile end in
  // one callback. The conversation id is passed on as it stands, with no check of its content.
  if (profile.action.canOpenChat || profile.viewerContext == QLatin1String("owner")) {
    if (m_onOpenChat) m_onOpenChat(profile.action.chatConversationId);
    return;
  }
  // Decided from the present state and not from the label that was clicked. If the relationship
  // has turned pending in the meantime, no request is sent.
  if (actionFor(profile) == AgentPublicProfileAction::requestAccess) {
    runDetached(addFriend(), QStringLiteral("public agent add"));
  }
}

// Sends the request and reports the outcome as a toast. A missing result means failure, and then
// the error message in the view model's state is shown, if there is one.
QCoro::Task<void> AgentPublicProfileView::addFriend() {
  if (!m_viewModel) co_return;
  // The user can leave the page while the request runs. The guard is tested right after the await,
  // before this or a member is touched.
  const AwaitGuard guard(this);
  QCoro::Task<std::optional<AddAgentFriendResult>> adding = m_viewModel->addAgent();
  const std::optional<AddAgentFriendResult> result = co_await std::move(adding);
  if (!guard) co_return;
  if (result) {
    // Any outcome other than added is reported as a notice sent to the owner.
    AppToast::showWithContext(this, result->outcome == AgentFriendAddOutcome::added ? QStringLiteral("添加成功")
                                                                                    : QStringLiteral("已发送好友通知"));
    co_return;
  }
  // A failed add keeps the loaded profile; the user still learns that it failed.
  if (m_viewModel && m_viewModel->state().errorMessage) {
    AppToast::showWithContext(this, *m_viewModel->state().errorMessage);
  }
}

void AgentPublicProfileView::openDescription() {
  if (!m_viewModel || !m_viewModel->state().profile) return;
  const AgentPublicProfile& profile = *m_viewModel->state().profile;
  const QString text = firstFilledText({profile.description, profile.descriptionSummary});
  // The callback returns the given text as it is, so nothing is written back to the profile from
  // here.
  auto* viewModel =
      new AgentDescriptionViewModel(false, text, 200, [](QString given) { return keepDescriptionText(given); });
  auto* page = new AgentDescriptionPage(viewModel);
  if (Navigator* navigator = nearestNavigator(this)) {
    navigator->pushPage(page);
  } else {
    // With no navigator around the view nobody takes the page, so it has to be deleted here.
    delete page;
  }
}

// Checks that a profile is loaded but not canViewPermission; buildProfile does that by wiring the
// row. A new caller has to make that test itself.
void AgentPublicProfileView::openPermission() {
  if (!m_viewModel || !m_viewModel->state().profile) return;
  auto* page = new AgentPublicPermissionPage(m_viewModel->state().profile->permission);
  if (Navigator* navigator = nearestNavigator(this)) {
    navigator->pushPage(page);
  } else {
    delete page;
  }
}

// Shared by the back buttons and Escape. Outside a navigator it does nothing.
void AgentPublicProfileView::leave() {
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

// Also receives keys that a focused child ignores, so Escape can work from the primary button. The
// strong focus policy set in the constructor lets the view itself take the focus.
void AgentPublicProfileView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tovan
