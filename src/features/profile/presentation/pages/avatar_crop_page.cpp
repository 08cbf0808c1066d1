/*
 * Lets the user crop, turn and confirm an avatar, joining a canvas, a toolbar and a view model.
 * The canvas reports its status, edit history and result through callbacks; these update the view
 * model, whose change signal leads to a refresh of canvas and toolbar. Confirming starts a crop,
 * the cropped bytes are then finalized in a detached coroutine, and the page closes with the
 * result. While a crop is running, leaving the page is blocked. As the page can vanish during
 * asynchronous work, callbacks and the coroutine check that it still exists.
 */
#include "features/profile/presentation/pages/avatar_crop_page.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/theme/fixed_colors.h"
#include "features/profile/presentation/providers/avatar_crop_view_model.h"
#include "features/profile/presentation/widgets/square_avatar_crop_canvas.h"
#include "features/profile/presentation/widgets/square_avatar_crop_toolbar.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan {
namespace {

// The page is dereferenced at once, so this must be started while it is alive. Afterwards only the
// guard tells whether it still is.
QCoro::Task<void> finalizeCroppedImage(QPointer<AvatarCropPage> page, QByteArray bytes,
                                       std::function<void(QByteArray)> finish) {
  AvatarCropViewModel* viewModel = page->viewModel();
  // Taken before the first suspension, because the page may be destroyed while finalizeCrop is
  // awaited.
  const AwaitGuard<AvatarCropPage> guard(page.data());
  QByteArray turned;
  try {
    turned = co_await viewModel->finalizeCrop(bytes);
  } catch (const AvatarImageRotationException&) {
    if (guard) AppToast::showWithContext(guard.get(), QStringLiteral("图片旋转失败，请重试"));
    co_return;
  }
  // A page closed in the meantime drops the result without a message.
  if (!guard) co_return;
  finish(turned);
}

}  // namespace

AvatarCropPage::AvatarCropPage(QByteArray imageBytes, std::function<void(QByteArray bytes)> onCompleted,
                               std::shared_ptr<AvatarImageRotationService> rotation, QWidget* parent)
    : QWidget(parent),
      m_onCompleted(std::move(onCompleted)),
      m_viewModel(new AvatarCropViewModel(std::move(imageBytes), std::move(rotation), this)),
      m_controller(new AvatarCropController(this)),
      m_canvas(nullptr),
      m_toolbar(new SquareAvatarCropToolbar(this)) {
  setObjectName(QStringLiteral("avatarCropPage"));
  setAccessibleName(QStringLiteral("avatar-crop-page"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette shade = palette();
  shade.setColor(QPalette::Window, QColor::fromRgba(fixed_colors::kAvatarCropBackground));
  setPalette(shade);
  const QPointer<AvatarCropPage> self(this);
  // Created in the body, after the view model and controller its callbacks rely on. The callbacks
  // hold a QPointer, so a late report from the canvas does nothing once the page is gone.
  m_canvas = new SquareAvatarCropCanvas(
      m_controller, QStringLiteral("裁剪头像"),
      [self](AvatarCropStatus status) {
        if (self) self->handleCropStatus(status);
      },
      [self](int undo, int redo) {
        if (self) self->handleHistoryChanged(undo, redo);
      },
      [self](std::optional<QByteArray> bytes) {
        if (self) self->handleCropped(std::move(bytes));
      },
      this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(m_canvas, 1);
  column->addWidget(m_toolbar);
  connect(m_viewModel, &AvatarCropViewModel::changed, this, [this] { refresh(); });
  // Brings the initial state to canvas and toolbar, as the signal only covers later changes.
  refresh();
}

// The view model is a child object and still exists here; QObject deletes children only after this
// body has run.
AvatarCropPage::~AvatarCropPage() { m_viewModel->dispose(); }

void AvatarCropPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Done on showing and not in the constructor, where the page need not have its place under a
  // navigator yet.
  if (Navigator* navigator = nearestNavigator(this)) {
    const QPointer<AvatarCropPage> self(this);
    navigator->setPopBlocker(this, [self] { return self && self->m_viewModel->state().isCropping; });
  }
  setFocus(Qt::OtherFocusReason);
}

// Actions that are not possible stay empty functions. During a crop that is all four; while the
// editor is loading only cancel is set; once it is ready rotate and complete join it, and restore
// needs edits as well.
void AvatarCropPage::refresh() {
  const AvatarCropState& state = m_viewModel->state();
  m_canvas->setImage(state.imageBytes, state.revision, state.quarterTurns);
  SquareAvatarCropToolbar::Actions actions;
  const bool usable = state.isEditorReady && !state.isCropping;
  if (usable) {
    actions.rotate = [this] { m_viewModel->rotateLeft(); };
    actions.complete = [this] { complete(); };
  }
  if (usable && state.hasEdits) actions.restore = [this] { m_viewModel->restore(); };
  if (!state.isCropping) actions.cancel = [this] { cancel(); };
  m_toolbar->setActions(std::move(actions));
}

void AvatarCropPage::handleCropStatus(AvatarCropStatus status) {
  switch (status) {
    case AvatarCropStatus::nothing:
    case AvatarCropStatus::loading: m_viewModel->setEditorReady(false); break;
    case AvatarCropStatus::ready: m_viewModel->setEditorReady(true); break;
    // Readiness stays as it was, since a running crop is tracked separately in the view model.
    case AvatarCropStatus::cropping: break;
  }
}

void AvatarCropPage::handleHistoryChanged(int undoCount, int) {
  // Only an existing undo step matters. A count that falls back to 0 changes nothing here.
  if (undoCount > 0) m_viewModel->markImageEdited();
}

void AvatarCropPage::complete() {
  // The Enter key arrives here even when the toolbar offers no complete action, so beginCrop
  // decides whether a crop may start.
  if (m_viewModel->beginCrop()) m_controller->crop();
}

void AvatarCropPage::cancel() {
  // Escape bypasses the toolbar in the same way, so the running crop is checked again.
  if (m_viewModel->state().isCropping) return;
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

void AvatarCropPage::handleCropped(std::optional<QByteArray> bytes) {
  // No bytes means the crop failed. The page stays open so that the user can try again.
  if (!bytes) {
    m_viewModel->finishCrop();
    AppToast::showWithContext(this, QStringLiteral("头像裁剪失败，请换一张重试"));
    return;
  }
  const QPointer<AvatarCropPage> self(this);
  runDetached(finalizeCroppedImage(self, *bytes,
                                   [self](QByteArray turned) {
                                     if (self) self->closeWith(turned);
                                   }),
              QStringLiteral("avatar crop"));
}

void AvatarCropPage::closeWith(const QByteArray& bytes) {
  // The callback runs before the pop, which may end this page. The same bytes are also the pop's
  // result, so the opener can use either way.
  if (m_onCompleted) m_onCompleted(bytes);
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop(QVariant(bytes));
}

void AvatarCropPage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      cancel();
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      complete();
      event->accept();
      return;
    // Other keys go to the base class, which ignores them so that a parent widget can handle them.
    default: QWidget::keyPressEvent(event);
  }
}

}  // namespace tovan
