/*
 * Runs the publish and take-down flow for an agent and shows its publication state in two rows. A
 * click doesn't set the switch: the row puts it back to what the view model says and starts
 * runAgentPublicationToggle(), which goes through permission setup if needed, then the confirm
 * dialog, then the view model's action. The changed signal brings both rows up to date through
 * sync(). The coroutines hold the widget and view model as QPointers and test them after waiting,
 * since either may be destroyed meanwhile.
 */
#include "features/agent_public_space/presentation/widgets/agent_publication_entry_row.h"

#include <QPainter>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "features/agent_public_space/presentation/widgets/agent_publication_confirm_dialog.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const IconGlyph kGlobeGlyph{QStringLiteral("assets/images/icons/public.svg")};
const IconGlyph kStatusCircleGlyph{QStringLiteral("assets/images/chat_actions/circle.svg")};

// Shows the toast, waits for the permission page and answers the action available after reloading.
QCoro::Task<std::optional<AgentPublicationAction>> configurePermissionFirst(
    QPointer<QWidget> context, QPointer<AgentPublicationViewModel> viewModel,
    AgentPublicationConfigurePermission configurePermission) {
  if (context) AppToast::showWithContext(context, AgentPublicationViewModel::kPermissionRequired);
  // With an empty callback there is no page to wait for, and the reload follows the toast
  // directly.
  if (configurePermission) {
    QCoro::Task<void> page = configurePermission();
    co_await std::move(page);
  }
  if (!context || !viewModel) co_return std::nullopt;
  // Reloading first makes the answer below reflect what was set on the page, not the state from
  // before it.
  QCoro::Task<void> reload = viewModel->load();
  co_await std::move(reload);
  if (!context || !viewModel) co_return std::nullopt;
  co_return viewModel->availableAction();
}

QCoro::Task<void> confirmAndExecute(QPointer<QWidget> context, QPointer<AgentPublicationViewModel> viewModel,
                                    AgentPublicationConfigurePermission configurePermission,
                                    AgentPublicationAction action) {
  // A fresh permission failure after configuring leads back to the page; each round needs the owner's consent
  // in the dialog, so this ends when the owner cancels or leaves the page unconfigured.
  while (true) {
    QCoro::Task<bool> dialog = showAgentPublicationConfirmDialog(context, action);
    const bool confirmed = co_await std::move(dialog);
    if (!confirmed || !context || !viewModel) co_return;
    QCoro::Task<bool> running = viewModel->confirmAction(action);
    const bool reached = co_await std::move(running);
    if (!context || !viewModel) co_return;
    const AgentPublicationState state = viewModel->state();
    // Tested ahead of errorMessage, so a missing permission leads to the setup page and not to the
    // error toast below.
    if (state.requiresPermissionConfiguration) {
      QCoro::Task<std::optional<AgentPublicationAction>> configuring =
          configurePermissionFirst(context, viewModel, configurePermission);
      const std::optional<AgentPublicationAction> next = co_await std::move(configuring);
      // An empty answer, from a destroyed view model or no available action, also differs from
      // publish and ends the flow. Only publishing is offered again.
      if (!context || next != AgentPublicationAction::publish) co_return;
      action = AgentPublicationAction::publish;
      continue;
    }
    // An error message wins over success; with no message and reached false, the flow ends without
    // a toast.
    if (state.errorMessage) {
      AppToast::showWithContext(context, *state.errorMessage);
    } else if (reached) {
      AppToast::showWithContext(
          context, action == AgentPublicationAction::publish ? QStringLiteral("公开成功") : QStringLiteral("下架成功"));
    }
    co_return;
  }
}

}  // namespace

QCoro::Task<void> runAgentPublicationToggle(QPointer<QWidget> context, QPointer<AgentPublicationViewModel> viewModel,
                                            AgentPublicationConfigurePermission configurePermission) {
  if (!context || !viewModel) co_return;
  std::optional<AgentPublicationAction> action = viewModel->availableAction();
  if (action == AgentPublicationAction::configurePermission) {
    QCoro::Task<std::optional<AgentPublicationAction>> configuring =
        configurePermissionFirst(context, viewModel, configurePermission);
    action = co_await std::move(configuring);
    if (!context || !viewModel) co_return;
  }
  // After setup the action may still be configurePermission or empty; both end here without a
  // dialog.
  if (action == AgentPublicationAction::publish || action == AgentPublicationAction::unpublish) {
    QCoro::Task<void> confirming = confirmAndExecute(context, viewModel, configurePermission, *action);
    co_await std::move(confirming);
  }
}

AgentPublicationSwitch::AgentPublicationSwitch(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("agent-publication-switch"));
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("公开到空间"));
  followAppearance(this, [this] { update(); });
}

void AgentPublicationSwitch::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centres a 44 by 24 track. In a 60 by 30 button it spans x 8 to 52 from y 3. The 20 px knob
  // then starts at 52 - 22 = 30 when checked and at 10 when not, leaving 2 px to the track's end
  // either way.
  const QRectF track = QRectF(0, 0, 44, 24).translated((width() - 44) / 2.0, (height() - 24) / 2.0);
  QColor trackColor = isChecked() ? colors.accent : colors.border;
  if (!isEnabled()) trackColor = withOpacity(trackColor, 0.45);
  painter.setPen(Qt::NoPen);
  painter.setBrush(trackColor);
  painter.drawRoundedRect(track, 12, 12);
  const double knobX = isChecked() ? track.right() - 22 : track.left() + 2;
  painter.setBrush(isEnabled() ? colors.surface : withOpacity(colors.surface, 0.8));
  painter.drawEllipse(QRectF(knobX, track.top() + 2, 20, 20));
  if (hasFocus()) {
    painter.setPen(QPen(colors.accent, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The focus ring lies 2 px outside the track, hence radius 14 against the track's 12.
    painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 14, 14);
  }
}

AgentPublicationEntryRow::AgentPublicationEntryRow(AgentPublicationViewModel* viewModel, bool canManage,
                                                   AgentPublicationConfigurePermission configurePermission,
                                                   QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_canManage(canManage),
      m_configurePermission(std::move(configurePermission)) {
  setObjectName(QStringLiteral("agentPublicationEntryRow"));
  setMinimumHeight(56);
  m_switch = new AgentPublicationSwitch(this);
  // The switch shows the loaded state; a turn only starts the flow.
  connect(m_switch, &QAbstractButton::clicked, this, [this] {
    // A checkable button has already flipped when clicked arrives, so this turns it back before
    // the flow starts, and a cancelled dialog needs no undo.
    sync();
    handleChanged();
  });
  connect(viewModel, &AgentPublicationViewModel::changed, this, &AgentPublicationEntryRow::sync);
  followAppearance(this, [this] { update(); });
  sync();
}

QString AgentPublicationEntryRow::label() const {
  return m_viewModel && m_viewModel->isPublished() ? QStringLiteral("下架公开") : QStringLiteral("公开到空间");
}

// setChecked() emits no clicked signal, so running this from the click handler or from changed
// can't start the flow again. An available configurePermission also enables the switch, which lets
// the owner reach the setup page from here.
void AgentPublicationEntryRow::sync() {
  if (!m_viewModel) return;
  m_switch->setChecked(m_viewModel->isPublished());
  m_switch->setEnabled(m_canManage && m_viewModel->availableAction().has_value());
  m_switch->setAccessibleName(label());
  update();
}

void AgentPublicationEntryRow::handleChanged() {
  if (!m_canManage || !m_viewModel) return;
  // The row passes itself as the context, so destroying it ends the flow at the next check.
  runDetached(runAgentPublicationToggle(QPointer<QWidget>(this), m_viewModel, m_configurePermission),
              QStringLiteral("agent publication"));
}

void AgentPublicationEntryRow::resizeEvent(QResizeEvent*) {
  const QSize size = m_switch->sizeHint();
  // In a 320 by 56 row, a size hint of 44 by 24 puts the switch at x 320 - 16 - 44 = 260 and y 16.
  m_switch->setGeometry(width() - 16 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
}

void AgentPublicationEntryRow::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintIconGlyph(painter, QRectF(16, (height() - 20) / 2.0, 20, 20), kGlobeGlyph, colors.secondaryText);
  painter.setFont(kitFont(15));
  painter.setPen(colors.primaryText);
  // The label starts 12 px after the icon and stops 8 px before the switch: with the switch at x
  // 260 the width is 204, ending at 252. qMax keeps a very narrow row from giving a negative
  // width.
  const QRect text(48, 0, qMax(0, m_switch->x() - 56), height());
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(painter.font()).elidedText(label(), Qt::ElideRight, text.width()));
}

AgentPublicationStatusInfoRow::AgentPublicationStatusInfoRow(AgentPublicationViewModel* viewModel, bool online,
                                                             QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_online(online) {
  setObjectName(QStringLiteral("agentPublicationStatusRow"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(viewModel, &AgentPublicationViewModel::changed, this, &AgentPublicationStatusInfoRow::sync);
  followAppearance(this, [this] {
    delete m_row;
    m_row = nullptr;
    sync();
  });
  sync();
}

QString AgentPublicationStatusInfoRow::value() const {
  return m_viewModel ? m_viewModel->statusLabel(m_online) : QString();
}

// Replaces the inner row each time, since its value and colour are handed over at construction.
// Deleting a widget also takes it out of its layout, so rows don't pile up there. When offline, no
// colour is passed.
void AgentPublicationStatusInfoRow::sync() {
  delete m_row;
  const std::optional<QColor> colour = m_online ? std::optional<QColor>(V4ThemeColors::of(this).success) : std::nullopt;
  m_row = new ProfileDetailInfoRow(kStatusCircleGlyph, QStringLiteral("状态"), value(), colour, {}, this);
  layout()->addWidget(m_row);
}

}  // namespace tovan
