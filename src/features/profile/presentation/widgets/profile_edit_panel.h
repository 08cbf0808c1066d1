#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace tovan {

class ElidedLabel;
class NorviAvatar;
class ProfileEditViewModel;
class ProfileSettingRow;

// The profile edit page's panel (rounded 8 px): the "头像" row with the 48 px avatar and the "昵称" row with the
// trimmed nickname ("未设置" when blank), following the view model.
class ProfileEditPanel : public QWidget {
  Q_OBJECT
 public:
  ProfileEditPanel(ProfileEditViewModel* viewModel, std::function<void()> openAvatarPreview,
                   std::function<void()> openNameEditPage, QWidget* parent = nullptr);

  ProfileSettingRow* avatarRow() const { return m_avatarRow; }
  ProfileSettingRow* nicknameRow() const { return m_nicknameRow; }
  NorviAvatar* avatar() const { return m_avatar; }
  QString nicknameText() const;

 private:
  void refresh();

  QPointer<ProfileEditViewModel> m_viewModel;
  NorviAvatar* m_avatar;
  ElidedLabel* m_nickname;
  ProfileSettingRow* m_avatarRow;
  ProfileSettingRow* m_nicknameRow;
};

}  // namespace tovan
