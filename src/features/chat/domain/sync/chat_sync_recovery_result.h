#pragma once

namespace tovan {

// How one sync recovery ended, in index order: the sync version was equal before and after loading the facts;
// three attempts without such a result; the recovery stopped being active.
enum class ChatSyncRecoveryResult { stable, exhausted, canceled };

// Attempts of one sync recovery.
inline constexpr int kChatSyncRecoveryMaxAttempts = 3;

}  // namespace tovan
