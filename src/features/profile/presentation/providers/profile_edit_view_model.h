#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>

namespace tovan {

// An avatar the editor reports: its placeholder index and address.
struct ProfileAvatarDraft {
  int avatarIndex = 0;
  QString avatarUrl;
};

// The two addresses differ once both are trimmed.
bool hasUnsavedProfileAvatarDraft(const QString& draftUrl, const QString& savedUrl);

// The profile edit page's state: the nickname and avatar being edited beside the last saved ones.
class ProfileEditViewModel : public QObject {
  Q_OBJECT
 public:
  // Saves (nickname trimmed, avatar index, avatar address); a failure reaches the caller.
  using SaveOperation = std::function<QCoro::Task<void>(QString nickname, int avatarIndex, QString avatarUrl)>;

  ProfileEditViewModel(int avatarIndex, const QString& avatarUrl, const QString& nickname, QObject* parent = nullptr);

  const QString& savedNickname() const { return m_savedNickname; }
  const QString& savedAvatarUrl() const { return m_savedAvatarUrl; }
  const QString& nickname() const { return m_nickname; }
  int avatarIndex() const { return m_avatarIndex; }
  const QString& avatarUrl() const { return m_avatarUrl; }
  bool saving() const { return m_saving; }

  void applyAvatarDraft(const ProfileAvatarDraft& draft);
  void markAvatarSaved(const QString& url);
  void setSavedNickname(const QString& nickname);
  bool hasUnsavedAvatarDraft() const { return hasUnsavedProfileAvatarDraft(m_avatarUrl, m_savedAvatarUrl); }
  bool canSubmitNickname(const QString& text) const;
  // The nickname as typed.
  void setNickname(const QString& nickname);
  // saving while the operation runs; its failure passes on.
  QCoro::Task<void> save(SaveOperation operation);

 Q_SIGNALS:
  void changed();

 private:
  QString m_savedNickname;
  QString m_savedAvatarUrl;
  QString m_nickname;
  int m_avatarIndex;
  QString m_avatarUrl;
  bool m_saving = false;
};

}  // namespace tovan
