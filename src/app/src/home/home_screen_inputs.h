#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <functional>

#include "features/agents/domain/agent_pairing_alert.h"
#include "features/auth/data/account_cancellation_result.h"
#include "features/auth/domain/auth_user.h"
#include "features/auth/domain/user_profile.h"
#include "features/chat/domain/session/chat_session_end_reason.h"
#include "features/display_settings/domain/display_preferences_controller.h"

namespace tovan {

// Run by the root before a replaced session ends, so the home can keep its chat cache.
using ChatSessionEndHandler = std::function<QCoro::Task<void>(ChatSessionEndReason reason)>;

// What the application root gives the signed-in home.
struct HomeScreenInputs {
  QString accessToken;
  UserProfile profile;
  // None until the root has loaded the display preferences.
  QPointer<DisplayPreferencesController> displayPreferencesController;
  // Stores a profile edit: the edited profile and the server's user.
  std::function<QCoro::Task<void>(UserProfile user, AuthUser remoteUser)> onPersistUserProfile;
  // Signs out; the home has kept its chat copy and flushed its drafts before.
  std::function<QCoro::Task<void>()> onLogout;
  // Ends the session on this device only (drops the home, shows the sign-in screen); used when a sign-out fails
  // after the chat store was stopped.
  std::function<QCoro::Task<void>()> onEndSessionLocally;
  // Registers the session-end handler (an empty one removes it).
  std::function<void(ChatSessionEndHandler handler)> onRegisterSessionEndHandler;
  std::function<void(AgentPairingAlert alert)> onAgentPairingAlert;
  std::function<QCoro::Task<void>()> onLocalDataReset;
  std::function<QCoro::Task<void>()> onLocalDataResetComplete;
  std::function<QCoro::Task<void>(AccountCancellationResult result)> onAccountCancellationCompleted;
};

}  // namespace tovan
