#pragma once

#include <memory>

#include "features/chat/data/store/chat_text_draft_repository.h"

namespace tovan {

class ChatTranslationRepository;

// The drafts as the chat store sees them, with the translation cache following the chat cache: when the
// account's chat cache is wiped, the cached translations go too. Everything else is the drafts' own.
class TranslationFollowingDraftRepository final : public ChatTextDraftRepository {
 public:
  TranslationFollowingDraftRepository(std::shared_ptr<ChatTextDraftRepository> drafts,
                                      std::shared_ptr<ChatTranslationRepository> translations);

  QCoro::Task<void> onSessionRetained(Instant retainedAt) override;
  QCoro::Task<void> onRetentionUnlocked() override;
  // The drafts first, then the translations (also when the drafts failed; the first failure is raised).
  QCoro::Task<void> onAccountCacheCleared() override;
  QCoro::Task<void> clearConversation(QString conversationId) override;

 private:
  std::shared_ptr<ChatTextDraftRepository> m_drafts;
  std::shared_ptr<ChatTranslationRepository> m_translations;
};

}  // namespace tovan
