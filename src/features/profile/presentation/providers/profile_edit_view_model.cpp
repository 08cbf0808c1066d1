/*
 * Keeps an edited nickname and avatar beside their last saved values and emits changed() after
 * each update. save() passes the edits to the caller's operation but leaves the saved values
 * alone: those move only through setSavedNickname() and markAvatarSaved().
 */
#include "features/profile/presentation/providers/profile_edit_view_model.h"

#include "core/async/await_guard.h"

namespace tovan {

bool hasUnsavedProfileAvatarDraft(const QString& draftUrl, const QString& savedUrl) {
  return draftUrl.trimmed() != savedUrl.trimmed();
}

ProfileEditViewModel::ProfileEditViewModel(int avatarIndex, const QString& avatarUrl, const QString& nickname,
                                           QObject* parent)
    : QObject(parent),
      m_savedNickname(nickname),
      m_savedAvatarUrl(avatarUrl.trimmed()),
      m_nickname(nickname),
      m_avatarIndex(avatarIndex),
      m_avatarUrl(avatarUrl.trimmed()) {}

void ProfileEditViewModel::applyAvatarDraft(const ProfileAvatarDraft& draft) {
  m_avatarIndex = draft.avatarIndex;
  m_avatarUrl = draft.avatarUrl.trimmed();
  Q_EMIT changed();
}

void ProfileEditViewModel::markAvatarSaved(const QString& url) {
  m_savedAvatarUrl = url.trimmed();
  Q_EMIT changed();
}

void ProfileEditViewModel::setSavedNickname(const QString& nickname) {
  m_savedNickname = nickname;
  Q_EMIT changed();
}

// Both sides are trimmed, so with "Ann" saved, " Ann " counts as unchanged and a text of spaces as
// empty.
bool ProfileEditViewModel::canSubmitNickname(const QString& text) const {
  const QString trimmed = text.trimmed();
  return !trimmed.isEmpty() && trimmed != m_savedNickname.trimmed() && !m_saving;
}

void ProfileEditViewModel::setNickname(const QString& nickname) {
  m_nickname = nickname;
  Q_EMIT changed();
}

QCoro::Task<void> ProfileEditViewModel::save(SaveOperation operation) {
  const AwaitGuard<ProfileEditViewModel> guard(this);
  m_saving = true;
  Q_EMIT changed();
  // Copies are taken before the await, so edits made while the operation runs do not alter what it
  // was given.
  const QString nickname = m_nickname.trimmed();
  const int index = m_avatarIndex;
  const QString url = m_avatarUrl;
  // Held rather than thrown on at once, so that the saving flag is cleared on success and failure
  // alike. The guard tests false if this object was destroyed during the await; the failure still
  // reaches the caller then.
  std::exception_ptr failure;
  try {
    co_await operation(nickname, index, url);
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    guard->m_saving = false;
    Q_EMIT guard->changed();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tovan
