/*
 * Runs the profile page around one view model: the panel shows it, the avatar editor delivers new
 * drafts to it, and the nickname page edits it too. A picked avatar goes through picking, cropping
 * and uploading, comes back as a draft, and is saved by a loop that takes one save at a time.
 * Leaving passes through a check for an unsaved draft, both from the page's own back action and
 * from a pop that the navigator starts. The coroutines may outlive the page, so they test a guard
 * after their waits before touching it.
 */
#include "features/profile/presentation/pages/profile_edit_page.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "features/attachments/domain/attachment_permission.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "features/profile/presentation/pages/avatar_crop_page.h"
#include "features/profile/presentation/pages/profile_name_edit_page.h"
#include "features/profile/presentation/providers/avatar_image_workflow_view_model.h"
#include "features/profile/presentation/widgets/profile_avatar_editor.h"
#include "features/profile/presentation/widgets/profile_edit_panel.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The text the photo permission refusal shows on this platform (no settings page to send the user to).
QString avatarPermissionText(const AttachmentPermissionException& error) {
  // The restriction is tested first because its text fits both scenarios. A denied request from
  // agentAvatarPick falls through to the agent text, and other scenarios get the plain avatar
  // text.
  if (error.status() == AttachmentPermissionStatus::restricted) {
    return QStringLiteral("当前系统限制了相册访问，请在系统设置中检查权限。");
  }
  return error.scenario() == AttachmentPermissionScenario::agentAvatarPick
             ? QStringLiteral("开启照片权限后才能选择智能体头像。")
             : QStringLiteral("开启照片权限后才能选择头像。");
}

// These give the callbacks a task to return when the page is gone. The lambdas then need not be
// coroutines themselves, whose captures would have to outlive the wait.
QCoro::Task<std::optional<QString>> noPickedAvatar() { co_return std::nullopt; }
QCoro::Task<void> nothingSaved() { co_return; }

}  // namespace

// m_inputs is declared before m_viewModel and so is filled first. The view model must read from
// m_inputs, since the parameter has been moved from by then.
ProfileEditPage::ProfileEditPage(Inputs inputs, AvatarImageWorkflowViewModel* workflow, QWidget* parent)
    : QWidget(parent),
      m_inputs(std::move(inputs)),
      m_viewModel(new ProfileEditViewModel(m_inputs.avatarIndex, m_inputs.avatarUrl, m_inputs.nickname, this)),
      m_workflow(workflow) {
  setObjectName(QStringLiteral("profileEditPage"));
  setAttribute(Qt::WA_StyledBackground, true);
  // The page itself can take the focus, so Escape reaches keyPressEvent even when no child widget
  // holds it.
  setFocusPolicy(Qt::StrongFocus);
  // A given workflow becomes a child of this page, just like one built here, so in both cases the
  // page owns it and it goes away with the page.
  if (m_workflow) {
    m_workflow->setParent(this);
  } else {
    m_workflow = AvatarImageWorkflowViewModel::fromUploadsRepository(
        m_inputs.uploadsRepository, AttachmentPermissionScenario::profileAvatarPick, this, this);
  }

  auto* header = new V4Header(QStringLiteral("编辑个人资料"), this);
  header->setLevel(V4HeaderLevel::page);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("profileEditBack"));
  back->setOnPressed([this] { handleBackPressed(); });
  header->setLeading(back);

  // The callbacks hold this pointer instead of a bare this, because a callback may still be called
  // when the page is gone; the pointer is null by then.
  const QPointer<ProfileEditPage> self(this);
  m_avatarEditor = new ProfileAvatarEditor(
      m_viewModel->avatarIndex(), m_viewModel->avatarUrl(),
      [self](ProfileAvatarDraft draft) {
        if (self) self->handleAvatarChanged(draft);
      },
      [self]() -> QCoro::Task<std::optional<QString>> {
        return self ? self->pickCropAndUploadAvatar() : noPickedAvatar();
      },
      this);
  // Alive for the viewer and the road, but neither painted nor laid out.
  m_avatarEditor->hide();

  m_panel = new ProfileEditPanel(
      m_viewModel,
      [self] {
        if (self) self->m_avatarEditor->openAvatarPreview();
      },
      [self] {
        if (self) self->openNameEditPage();
      },
      this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 16);
  body->addWidget(m_panel);
  body->addStretch(1);
  column->addLayout(body, 1);
  followAppearance(this, [this] { restyle(); });
  restyle();
}

ProfileEditPage::~ProfileEditPage() {
  // Child objects are deleted after this body has run, so the workflow is still there to be told
  // to stop its signals. The pointer is null if it was deleted earlier.
  if (m_workflow) m_workflow->dispose();
}

void ProfileEditPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (Navigator* navigator = nearestNavigator(this)) {
    const QPointer<ProfileEditPage> self(this);
    // Answering true holds the pop back while the dialog asks; false lets it through. m_leaving is
    // tested because closePage() pops through this same blocker, and a confirmed discard would
    // otherwise ask again with the draft still unsaved.
    navigator->setPopBlocker(this, [self] {
      if (!self || self->m_leaving || !self->m_viewModel->hasUnsavedAvatarDraft()) return false;
      runDetached(self->confirmDiscardAvatarDraft(), QStringLiteral("profile edit leave"));
      return true;
    });
  }
}

void ProfileEditPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  setStyleSheet(QStringLiteral("#profileEditPage { background: %1; }").arg(styleSheetColor(colors.pageBackground)));
}

void ProfileEditPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    handleBackPressed();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Each step that ends without a result returns nothing without a message, while a failure shows
// one toast and then also returns nothing. The caller therefore can't tell a cancel from an error
// and needs no error handling of its own.
QCoro::Task<std::optional<QString>> ProfileEditPage::pickCropAndUploadAvatar() {
  const AwaitGuard<ProfileEditPage> guard(this);
  const QPointer<AvatarImageWorkflowViewModel> workflow = m_workflow;
  try {
    if (!workflow) co_return std::nullopt;
    const std::optional<QByteArray> source = co_await workflow->pickSourceImage();
    if (!source || !guard) co_return std::nullopt;
    Navigator* navigator = nearestNavigator(guard.get());
    if (!navigator) co_return std::nullopt;
    // The completion callback stays empty because the bytes are taken from the route's result
    // below.
    auto* cropPage = new AvatarCropPage(*source, [](QByteArray) {});
    const QVariant result = co_await navigator->push(cropPage);
    // The crop page can stay open for long, so both the page and the workflow are checked again.
    // The workflow has its own pointer because it is used without going through the page.
    if (!guard || !workflow) co_return std::nullopt;
    const QByteArray cropped = result.toByteArray();
    // An invalid result means the route ended without an image. The bytes are tested as well, so
    // that an empty array is not uploaded.
    if (!result.isValid() || cropped.isEmpty()) co_return std::nullopt;
    const QString address = co_await workflow->uploadCroppedImage(cropped);
    co_return address;
  } catch (const AvatarImageWorkflowException& error) {
    if (guard) AppToast::showWithContext(guard.get(), error.message());
  } catch (const AttachmentPermissionException& error) {
    if (guard) AppToast::showWithContext(guard.get(), avatarPermissionText(error));
  } catch (...) {
    if (guard) AppToast::showWithContext(guard.get(), QStringLiteral("头像上传失败，请稍后重试"));
  }
  co_return std::nullopt;
}

// The draft goes into the view model even while a save runs, since the loop in saveAvatarDrafts()
// reads the newest address from there on its next round.
void ProfileEditPage::handleAvatarChanged(const ProfileAvatarDraft& draft) {
  m_viewModel->applyAvatarDraft(draft);
  if (m_avatarSaveRunning) {
    // The running save finishes first; then the newest draft is saved.
    m_avatarSavePending = true;
    return;
  }
  runDetached(saveAvatarDrafts(), QStringLiteral("avatar save"));
}

// Suppose A is being saved when B and then C are picked. Both set the pending flag, A's round ends
// without a toast, and the second round saves C. B gets no round of its own, because the view
// model holds just the latest draft.
QCoro::Task<void> ProfileEditPage::saveAvatarDrafts() {
  const AwaitGuard<ProfileEditPage> guard(this);
  m_avatarSaveRunning = true;
  bool again = true;
  while (again && guard) {
    // The flag is cleared before the wait, so that a pick made during the save sets it again.
    // Clearing it afterwards would lose that pick.
    guard->m_avatarSavePending = false;
    const QString remembered = guard->m_viewModel->avatarUrl();
    QString failure;
    try {
      co_await guard->saveProfile();
    } catch (const ApiException& error) {
      failure = error.message();
    } catch (...) {
      failure = QStringLiteral("资料保存失败，请稍后重试");
    }
    if (!guard) co_return;
    // With a newer draft waiting, this round's failure or success is dropped, and the result of
    // the next round is shown instead.
    again = guard->m_avatarSavePending;
    // A newer avatar was chosen meanwhile: its own save tells the outcome.
    if (again) continue;
    if (!failure.isEmpty()) {
      AppToast::showWithContext(guard.get(), failure);
    } else if (guard->m_viewModel->avatarUrl() == remembered) {
      guard->m_viewModel->markAvatarSaved(remembered);
      AppToast::showWithContext(guard.get(), QStringLiteral("头像已保存"));
    }
  }
  // Cleared once the loop is done; until then handleAvatarChanged() starts no second loop.
  if (guard) guard->m_avatarSaveRunning = false;
}

QCoro::Task<void> ProfileEditPage::saveProfile() { return m_viewModel->save(m_inputs.onSave); }

void ProfileEditPage::openNameEditPage() {
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) return;
  const QPointer<ProfileEditPage> self(this);
  navigator->pushPage(new ProfileNameEditPage(
      m_viewModel, [self]() -> QCoro::Task<void> { return self ? self->saveProfile() : nothingSaved(); }));
}

void ProfileEditPage::handleBackPressed() {
  if (m_viewModel->hasUnsavedAvatarDraft()) {
    runDetached(confirmDiscardAvatarDraft(), QStringLiteral("profile edit leave"));
    return;
  }
  closePage();
}

// The draft is checked again because its save may have succeeded since leaving was requested, and
// then there is nothing to ask. m_confirming keeps a repeated back press from opening a second
// dialog.
QCoro::Task<void> ProfileEditPage::confirmDiscardAvatarDraft() {
  if (!m_viewModel->hasUnsavedAvatarDraft()) {
    closePage();
    co_return;
  }
  if (m_confirming) co_return;
  const AwaitGuard<ProfileEditPage> guard(this);
  m_confirming = true;
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("profileAvatarDiscardDialog");
  spec.title = QStringLiteral("头像尚未保存");
  spec.text = QStringLiteral("你刚刚上传了新的头像，头像还没有保存成功。现在退出会放弃这次头像修改。");
  spec.cancelLabel = QStringLiteral("继续编辑");
  spec.confirmLabel = QStringLiteral("放弃并退出");
  spec.tone = AppDialogActionTone::danger;
  const bool discard = co_await showConfirmationDialog(this, spec);
  if (!guard) co_return;
  guard->m_confirming = false;
  if (discard) guard->closePage();
}

// A given onBack takes over completely and the navigator is not asked. Otherwise m_leaving opens
// the pop blocker for this one pop, and it is reset if no pop took place so that the next attempt
// is checked again.
void ProfileEditPage::closePage() {
  if (m_inputs.onBack) {
    m_inputs.onBack();
    return;
  }
  m_leaving = true;
  if (Navigator* navigator = nearestNavigator(this)) {
    // Popping takes the top page away, so it is tried only when that is this page and not one
    // pushed above it.
    if (navigator->currentPage() == this && navigator->pop()) return;
  }
  m_leaving = false;
}

}  // namespace tovan
