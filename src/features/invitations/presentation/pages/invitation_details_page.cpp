/*
 * Shows the state of an InvitationDetailsViewModel and passes user actions back to it. Setting a
 * view model connects its changed() signal to refresh() and begins a visit, which resets the copy
 * feedback and asks for data after the next frame. Copying runs as a detached coroutine whose
 * result becomes a toast. The view model is not owned and may vanish or be replaced at any time,
 * so delayed work checks it again before using it.
 */
#include "features/invitations/presentation/pages/invitation_details_page.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/invitations/presentation/widgets/invitation_widgets.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

InvitationDetailsPage::InvitationDetailsPage(InvitationDetailsViewModel* viewModel, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("invitationDetailsPage"));
  // A QWidget subclass paints no style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* header = new V4Header(QStringLiteral("我的邀请码"), this);
  header->setCompact(true);
  // A 44-px tap area around the compact back button.
  auto* backArea = new QWidget(header);
  backArea->setFixedSize(44, 44);
  m_back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true, backArea);
  m_back->setObjectName(QStringLiteral("invitationDetailsBack"));
  m_back->setAccessibleName(QStringLiteral("返回"));
  m_back->setOnPressed([this] { close(); });
  auto* backLayout = new QVBoxLayout(backArea);
  backLayout->setContentsMargins(0, 0, 0, 0);
  backLayout->addWidget(m_back, 0, Qt::AlignCenter);
  header->setLeading(backArea);
  m_content = new InvitationDetailsContent(
      [this] {
        if (m_viewModel) runDetached(m_viewModel->retry(), QStringLiteral("Reloading the invitation failed"));
      },
      [this] { copy(); }, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  column->addWidget(m_content, 1);
  const auto paintBackground = [this] {
    setStyleSheet(QStringLiteral("#invitationDetailsPage { background: %1; }")
                      .arg(styleSheetColor(V4ThemeColors::of(this).pageBackground)));
  };
  followAppearance(this, paintBackground);
  paintBackground();
  // Comes last because it ends in refresh(), which needs m_content to exist.
  setViewModel(viewModel);
}

InvitationDetailsPage::~InvitationDetailsPage() { dismissToast(); }

QString InvitationDetailsPage::toastFor(InvitationCopyStatus status) {
  switch (status) {
    case InvitationCopyStatus::success: return QStringLiteral("邀请码已复制");
    case InvitationCopyStatus::permissionDenied: return QStringLiteral("系统未允许写入剪贴板，请手动记录邀请码。");
    case InvitationCopyStatus::unavailable: return QStringLiteral("当前环境无法使用剪贴板，请手动记录邀请码。");
    case InvitationCopyStatus::failure: return QStringLiteral("复制失败，请重试。");
    case InvitationCopyStatus::idle:
    // These two are not results of a finished copy; they yield an empty text, which showToast()
    // ignores.
    case InvitationCopyStatus::copying: break;
  }
  return {};
}

void InvitationDetailsPage::setViewModel(InvitationDetailsViewModel* viewModel) {
  // The connection is part of the test so that a null view model passes in the constructor too:
  // both pointers are null then, but the content still needs its first, empty state.
  if (viewModel == m_viewModel && m_connection) return;
  // A toast about the former view model's copy must not stay over the new one's data.
  if (m_viewModel) dismissToast();
  disconnect(m_connection);
  m_viewModel = viewModel;
  if (viewModel) m_connection = connect(viewModel, &InvitationDetailsViewModel::changed, this, [this] { refresh(); });
  beginVisit();
}

void InvitationDetailsPage::beginVisit() {
  if (!m_viewModel) {
    refresh();
    return;
  }
  m_viewModel->beginDetailsVisit();
  // Needed because beginDetailsVisit() resets the copy status without emitting changed().
  refresh();
  const QPointer<InvitationDetailsViewModel> visited = m_viewModel;
  FrameScheduler::instance().afterNextFrame(this, [this, visited] {
    // The view model may have been destroyed or exchanged before the frame came. The new one has
    // its own callback from its own visit.
    if (!visited || visited != m_viewModel) return;
    runDetached(visited->refreshForDetails(), QStringLiteral("Loading the invitation failed"));
  });
}

void InvitationDetailsPage::refresh() {
  m_content->setState(m_viewModel ? m_viewModel->state() : InvitationDetailsState{});
}

void InvitationDetailsPage::copy() { runDetached(runCopy(), QStringLiteral("Copying the invitation code failed")); }

QCoro::Task<void> InvitationDetailsPage::runCopy() {
  // Kept in the coroutine to tell, after the wait, whether the page still shows the view model the
  // copy was started on.
  const QPointer<InvitationDetailsViewModel> viewModel = m_viewModel;
  if (!viewModel) co_return;
  const AwaitGuard<InvitationDetailsPage> guard(this);
  QCoro::Task<std::optional<InvitationCopyStatus>> copying = viewModel->copyCode();
  const std::optional<InvitationCopyStatus> status = co_await std::move(copying);
  // The guard is tested first, since m_viewModel cannot be read once the page is gone. A destroyed
  // view model turns both pointers null, which compare equal, so the last test catches that case.
  if (!guard || !status || viewModel != m_viewModel || !viewModel) co_return;
  showToast(toastFor(*status));
}

void InvitationDetailsPage::showToast(const QString& message) {
  if (message.isEmpty()) return;
  // Keeps the page to one toast: a second copy replaces the first message.
  dismissToast();
  m_toast = AppToast::showWithContext(this, message);
}

void InvitationDetailsPage::dismissToast() {
  if (m_toast) m_toast->dismiss();
  m_toast.reset();
}

void InvitationDetailsPage::close() {
  dismissToast();
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

void InvitationDetailsPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    // Returning without the base call keeps Escape from travelling on to the parent widget.
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tovan
