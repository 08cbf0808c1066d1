#pragma once

#include <QMetaType>

namespace tovan {

// The realtime connection's published state.
enum class ChatWebSocketConnectionState { Connecting, Connected, Reconnecting, Disconnected };

// The answer of ChatWebSocketClient::connect.
enum class ChatConnectResult { Connected, Canceled };

}  // namespace tovan

Q_DECLARE_METATYPE(tovan::ChatWebSocketConnectionState)
