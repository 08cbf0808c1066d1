/*
 * Keeps the chat drafts of each account as one JSON text in the preference store. Reading, writing
 * and clearing build the same key from the account id, so they meet on one entry. A read that
 * cannot parse the text goes on to clear it, so reading can change the store and can fail as
 * clearing does.
 */
#include "features/chat/data/store/preferences_chat_text_draft_store.h"

#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/storage/preference_store.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {

QCoro::Task<std::shared_ptr<PreferencesChatTextDraftStore>> PreferencesChatTextDraftStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesChatTextDraftStore>(*store);
}

PreferencesChatTextDraftStore::PreferencesChatTextDraftStore(PreferenceStore& store) : m_store(&store) {}

PreferenceStore& PreferencesChatTextDraftStore::store() const {
  // Asked again for each use, because the store may be destroyed while a coroutine is suspended
  // and the pointer is then null.
  if (!m_store) throw StateError(QStringLiteral("偏好存储已关闭"));
  return *m_store;
}

QString PreferencesChatTextDraftStore::keyForAccount(const QString& accountId) {
  return QStringLiteral("chat.text_drafts.v1.") + trimWhitespace(accountId);
}

QCoro::Task<ChatTextDraftStoreEnvelope> PreferencesChatTextDraftStore::read(QString accountId) {
  const QString key = keyForAccount(accountId);
  const std::optional<QString> text = store().getString(key);
  if (!text || text->isEmpty()) co_return ChatTextDraftStoreEnvelope::empty();
  // A catch handler may not contain co_await, so it only sets this flag and the removal runs after
  // it.
  bool unreadable = false;
  try {
    co_return ChatTextDraftStoreEnvelope::fromJsonText(*text);
  } catch (const FormatException&) {
    unreadable = true;
  }
  if (unreadable) co_await clear(accountId);
  co_return ChatTextDraftStoreEnvelope::empty();
}

QCoro::Task<void> PreferencesChatTextDraftStore::write(QString accountId, ChatTextDraftStoreEnvelope envelope) {
  const bool written = co_await store().setString(keyForAccount(accountId), envelope.toJsonText());
  if (!written) throw StateError(QStringLiteral("Failed to persist chat text drafts"));
}

QCoro::Task<void> PreferencesChatTextDraftStore::clear(QString accountId) {
  const QString key = keyForAccount(accountId);
  const bool removed = co_await store().remove(key);
  // A false answer is a failure only while the key is still there; clearing an absent entry
  // succeeds.
  if (!removed && store().containsKey(key)) throw StateError(QStringLiteral("Failed to clear chat text drafts"));
}

}  // namespace tovan
