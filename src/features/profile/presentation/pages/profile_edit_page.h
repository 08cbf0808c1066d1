#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/profile/presentation/providers/avatar_image_workflow_view_model.h"
#include "features/profile/presentation/providers/profile_edit_view_model.h"

namespace tovan {

class AvatarImageWorkflowViewModel;
class ProfileAvatarEditor;
class ProfileEditPanel;
class UploadsRepository;

// "编辑个人资料": the avatar (picked, cropped, uploaded and saved at once) and the nickname (on its own page).
// Every save goes through onSave. While a new avatar is not saved, leaving asks "头像尚未保存" first. When two
// avatars are picked while a save runs, the saves run one after the other and only the last one chosen is
// marked saved.
class ProfileEditPage : public QWidget {
  Q_OBJECT
 public:
  using SaveProfile = ProfileEditViewModel::SaveOperation;

  struct Inputs {
    QString nickname;
    int avatarIndex = 0;
    QString avatarUrl;
    std::shared_ptr<UploadsRepository> uploadsRepository;
    // How to leave in the wide layout; empty: pop the page.
    std::function<void()> onBack;
    SaveProfile onSave;
  };

  // The workflow is built over the uploads repository unless one is given (tests).
  explicit ProfileEditPage(Inputs inputs, AvatarImageWorkflowViewModel* workflow = nullptr, QWidget* parent = nullptr);
  ~ProfileEditPage() override;

  ProfileEditViewModel* viewModel() const { return m_viewModel; }
  AvatarImageWorkflowViewModel* workflow() const { return m_workflow; }
  ProfileEditPanel* panel() const { return m_panel; }
  ProfileAvatarEditor* avatarEditor() const { return m_avatarEditor; }

  // The header's back button: with an unsaved avatar it asks first.
  void handleBackPressed();
  // The pick, crop and upload road: the new address, none when the user left or it failed (shown here).
  QCoro::Task<std::optional<QString>> pickCropAndUploadAvatar();
  void openNameEditPage();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void handleAvatarChanged(const ProfileAvatarDraft& draft);
  QCoro::Task<void> saveAvatarDrafts();
  QCoro::Task<void> saveProfile();
  QCoro::Task<void> confirmDiscardAvatarDraft();
  void closePage();
  void restyle();

  Inputs m_inputs;
  ProfileEditViewModel* m_viewModel;
  QPointer<AvatarImageWorkflowViewModel> m_workflow;
  ProfileEditPanel* m_panel;
  ProfileAvatarEditor* m_avatarEditor;
  bool m_avatarSaveRunning = false;
  bool m_avatarSavePending = false;
  bool m_confirming = false;
  bool m_leaving = false;
};

}  // namespace tovan
