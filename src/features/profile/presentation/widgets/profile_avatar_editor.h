#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/profile/presentation/providers/profile_edit_view_model.h"
#include "shared/utils/avatar_sources.h"

class QPushButton;

namespace tovan {

// The avatar viewer's footer: a filled button with a camera, "更换头像", or "更换中..." and disabled while busy.
class ProfileAvatarPreviewAction : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileAvatarPreviewAction(std::function<QCoro::Task<void>(QWidget* viewer)> action,
                                      QWidget* parent = nullptr);
  QPushButton* button() const { return m_button; }
  bool isBusy() const { return m_busy; }

 private:
  QCoro::Task<void> run();
  void setBusy(bool busy);
  void restyle();

  std::function<QCoro::Task<void>(QWidget* viewer)> m_action;
  QPushButton* m_button;
  bool m_busy = false;
};

// The user's avatar with its own index and address (changed only by its own picks) and the viewer it opens.
// The profile edit page keeps it alive but hidden; its "头像" row opens the viewer through openAvatarPreview().
class ProfileAvatarEditor : public QWidget {
  Q_OBJECT
 public:
  using PickAvatar = std::function<QCoro::Task<std::optional<QString>>()>;

  ProfileAvatarEditor(int avatarIndex, const QString& avatarUrl, std::function<void(ProfileAvatarDraft)> onChanged,
                      PickAvatar onPickAvatar, QWidget* parent = nullptr);

  // Pushes the viewer ("profileAvatarPreviewPage") with the change button as its footer.
  void openAvatarPreview();
  // The road to a new avatar: answers true when one was picked and reported.
  QCoro::Task<bool> pickLocalAvatar();

  int avatarIndex() const { return m_avatarIndex; }
  const QString& avatarUrl() const { return m_avatarUrl; }
  bool isBusy() const { return m_busy; }

  // The default user picture for an empty, default or non-http(s) address, else the address.
  static AvatarImageSource previewSource(const QString& avatarUrl);

 private:
  int m_avatarIndex;
  QString m_avatarUrl;
  std::function<void(ProfileAvatarDraft)> m_onChanged;
  PickAvatar m_onPickAvatar;
  bool m_busy = false;
};

}  // namespace tovan
