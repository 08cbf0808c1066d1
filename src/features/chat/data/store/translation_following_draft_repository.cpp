/*
 * Passes draft calls on to the wrapped repository and adds one step: wiping the account cache also
 * clears the cached translations. Clearing a single conversation leaves the translations alone.
 */
#include "features/chat/data/store/translation_following_draft_repository.h"

#include <exception>

#include "features/translation/domain/chat_translation_repository.h"

namespace tovan {

namespace {

// Takes both pointers by value, so the coroutine frame keeps the repositories alive until the work
// ends, even if the wrapper that started it is destroyed meanwhile.
QCoro::Task<void> clearDraftsThenTranslations(std::shared_ptr<ChatTextDraftRepository> drafts,
                                              std::shared_ptr<ChatTranslationRepository> translations) {
  // Holds a draft failure back so that the translations are still cleared before the caller sees
  // it.
  std::exception_ptr failure;
  try {
    co_await drafts->onAccountCacheCleared();
  } catch (...) {
    failure = std::current_exception();
  }
  // Without a translation repository only the drafts are cleared.
  if (translations) co_await translations->clearAll();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

TranslationFollowingDraftRepository::TranslationFollowingDraftRepository(
    std::shared_ptr<ChatTextDraftRepository> drafts, std::shared_ptr<ChatTranslationRepository> translations)
    : m_drafts(std::move(drafts)), m_translations(std::move(translations)) {}

QCoro::Task<void> TranslationFollowingDraftRepository::onSessionRetained(Instant retainedAt) {
  return m_drafts->onSessionRetained(retainedAt);
}

QCoro::Task<void> TranslationFollowingDraftRepository::onRetentionUnlocked() { return m_drafts->onRetentionUnlocked(); }

QCoro::Task<void> TranslationFollowingDraftRepository::onAccountCacheCleared() {
  return clearDraftsThenTranslations(m_drafts, m_translations);
}

QCoro::Task<void> TranslationFollowingDraftRepository::clearConversation(QString conversationId) {
  return m_drafts->clearConversation(std::move(conversationId));
}

}  // namespace tovan
