/*
 * Passes sign-in requests on to the repository and turns a finished login into the user handed to
 * the root. That second step is static and asks no server: it derives the avatar and signature
 * from the session and the new-account flag.
 */
#include "features/auth/domain/auth_controller.h"

namespace tovan {
namespace {

constexpr int kBuiltInAvatarCount = 6;

// 32-bit FNV-1a over the UTF-8 bytes: fixed across runs and platforms; unsigned arithmetic wraps.
quint32 stableTextHash(const QString& text) {
  quint32 hash = 2166136261u;
  for (const char byte : text.toUtf8()) {
    // Without the cast, a platform with signed char would extend bytes above 127 into the upper
    // bits and get another hash.
    hash ^= static_cast<quint8>(byte);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

QCoro::Task<AuthSession> AuthController::loginByCode(QString identifier, AuthCodeChannel channel, QString code,
                                                     std::optional<QString> invitationCode) {
  // The coroutine's own reference keeps the repository alive while suspended, even if the
  // controller is destroyed meanwhile.
  const std::shared_ptr<AuthRepository> repository = m_repository;
  co_return co_await repository->loginByCode(channel, code, identifier, invitationCode);
}

QCoro::Task<AuthSession> AuthController::loginByPassword(QString identifier, QString password) {
  const std::shared_ptr<AuthRepository> repository = m_repository;
  co_return co_await repository->login(identifier, password);
}

QCoro::Task<SendEmailCodeResult> AuthController::sendVerificationCode(AuthCodeChannel channel, QString identifier) {
  const std::shared_ptr<AuthRepository> repository = m_repository;
  co_return co_await repository->sendVerificationCode(channel, identifier);
}

int AuthController::avatarIndexFor(const QString& text) {
  // The remainder is taken while still unsigned, so the index is 0 to 5. Empty text leaves the
  // hash at 2166136261, which gives 1.
  return static_cast<int>(stableTextHash(text) % kBuiltInAvatarCount);
}

AuthenticatedUser AuthController::authenticatedUserFromSession(const AuthSession& session, bool isNewAccount) {
  const QString contact = session.user.email.value_or(session.user.phone.value_or(QString()));
  const QString signature = isNewAccount ? QStringLiteral("新空间已开启，欢迎来找我聊天。")
                                         : QStringLiteral("今天也想把聊天、朋友和智能体都整理得刚刚好。");
  return AuthenticatedUser::fromPersistedAuthState(
      PersistedAuthState::fromSession(session, avatarIndexFor(contact), signature));
}

}  // namespace tovan
