#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "shared/utils/models/friend.h"

class QVBoxLayout;

namespace tovan {

class HomeScreenState;

// One human friend's profile: avatar, name (the remark, else the nickname), nickname and account lines, the
// friend's agents, "发送消息", and the more menu's "编辑备注" and "删除好友". Opening it loads the friend's detail
// to bring the remark up to date. Pushed (with a back button), floating beside a chat, or in the wide contacts
// pane, where a removed friend returns the pane to the notifications.
class FriendProfilePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRemarkMaxLength = 20;

  FriendProfilePage(HomeScreenState* home, Friend contact, bool showBackButton,
                    std::function<void()> returnToNotifications = {}, QWidget* parent = nullptr);

  // The home's current copy of the friend, else the one the page was opened with.
  Friend friendContact() const;
  // The page's remark when not blank, else the friend's display name.
  QString displayRemark() const;
  QString remarkText() const { return m_remark; }
  bool isLoadingDetail() const { return m_loadingDetail; }
  bool isSaving() const { return m_saving; }
  bool isDeleting() const { return m_deleting; }
  bool isRemarkEdited() const { return m_remarkEdited; }
  bool isBusy() const { return m_saving || m_deleting; }

  QCoro::Task<void> hydrateFriendDetail();
  // The editor's answer: the trimmed text becomes the page's remark, which is then saved.
  QCoro::Task<void> applyEditedRemark(QString text);
  QCoro::Task<void> openRemarkEditor();
  QCoro::Task<void> saveRemark();
  QCoro::Task<void> confirmDeleteFriend();
  QCoro::Task<void> deleteFriend();
  void sendMessage();

 Q_SIGNALS:
  void toastShown(const QString& message);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  QString signature() const;
  void toast(const QString& message);
  void closeRemovedContactProfile();

  QPointer<HomeScreenState> m_home;
  Friend m_contact;
  bool m_showBackButton;
  std::function<void()> m_returnToNotifications;
  QVBoxLayout* m_layout;
  QWidget* m_shell = nullptr;
  QString m_shownSignature;
  QString m_remark;
  bool m_remarkEdited = false;
  bool m_loadingDetail = false;
  bool m_saving = false;
  bool m_deleting = false;
  bool m_hydrated = false;
};

// The profile page of a friend for the home's routes.
QWidget* buildFriendProfilePage(HomeScreenState* home, const Friend& contact, bool showBackButton,
                                std::function<void()> returnToNotifications = {});

}  // namespace tovan
