/*
 * Builds the two rows of the profile edit panel and keeps them in step with the view model. The
 * avatar and nickname widgets are created first, handed to their rows as value views, and the
 * finished rows are wrapped in the rounded panel. After that, data flows one way: each changed
 * signal leads to refresh(), which rereads the avatar index, the address and the nickname. Clicks
 * go the other way, through the two callbacks the rows hold.
 */
#include "features/profile/presentation/widgets/profile_edit_panel.h"

#include <QVBoxLayout>

#include "features/profile/presentation/providers/profile_edit_view_model.h"
#include "features/profile/presentation/widgets/profile_setting_row.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// The view model must not be null here, because its avatar values are read before the first
// refresh(); the guard in refresh() covers only one that is destroyed later.
ProfileEditPanel::ProfileEditPanel(ProfileEditViewModel* viewModel, std::function<void()> openAvatarPreview,
                                   std::function<void()> openNameEditPage, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
  setObjectName(QStringLiteral("profileEditPanel"));
  m_avatar = new NorviAvatar(viewModel->avatarIndex(), 48, viewModel->avatarUrl(), avatar_assets::kDefaultUser,
                             NorviAvatarShape::rounded);
  m_avatar->setObjectName(QStringLiteral("profileEditAvatar"));
  m_nickname = new ElidedLabel(QString(), 17, [](const V4ThemeColors& c) { return c.tertiaryText; });
  m_nickname->setObjectName(QStringLiteral("profileEditNickname"));
  m_nickname->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The avatar and the label were created without a parent; the row adopts the value it is given.
  m_avatarRow = new ProfileSettingRow(QStringLiteral("头像"), m_avatar, std::move(openAvatarPreview),
                                      QStringLiteral("更换头像"), 104, rows);
  m_avatarRow->setObjectName(QStringLiteral("profileEditAvatarRow"));
  m_nicknameRow = new ProfileSettingRow(QStringLiteral("昵称"), m_nickname, std::move(openNameEditPage),
                                        QStringLiteral("修改昵称"), 158, rows);
  m_nicknameRow->setObjectName(QStringLiteral("profileEditNicknameRow"));
  column->addWidget(m_avatarRow);
  column->addWidget(new V4Divider(18, rows));
  column->addWidget(m_nicknameRow);

  auto* panel = new V4ContinuousPanel(rows, 8, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  connect(viewModel, &ProfileEditViewModel::changed, this, [this] { refresh(); });
  // The nickname label starts out empty, so this first call gives it its text without waiting for
  // a signal.
  refresh();
}

QString ProfileEditPanel::nicknameText() const { return m_nickname->text(); }

void ProfileEditPanel::refresh() {
  if (!m_viewModel) return;
  m_avatar->setPlaceholderIndex(m_viewModel->avatarIndex());
  m_avatar->setImageUrl(m_viewModel->avatarUrl(), avatar_assets::kDefaultUser);
  // A nickname of nothing but spaces trims to empty and so shows the placeholder too.
  const QString nickname = m_viewModel->nickname().trimmed();
  m_nickname->setText(nickname.isEmpty() ? QStringLiteral("未设置") : nickname);
}

}  // namespace tovan
