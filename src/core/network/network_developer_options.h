#pragma once

#include <QString>
#include <optional>

namespace tovan {

// The developer choices the network and chat transport layers honour: a chosen server address with its websocket
// port, and the console log switches (HTTP, parsed results, websocket frames, presence frames, chat send results).
// These layers only read them; whoever owns the developer settings installs their values here (at start-up
// before any server client is built, and again after each save).
struct NetworkDeveloperOptions {
  std::optional<QString> baseUrlOverride;
  std::optional<int> webSocketPortOverride;
  bool httpLogEnabled = false;
  bool parsedLogEnabled = false;
  bool webSocketLogEnabled = false;
  bool webSocketPresenceLogEnabled = false;
  bool chatSendLogEnabled = false;

  // The installed values, the defaults until the first install.
  static NetworkDeveloperOptions current();
  static void install(NetworkDeveloperOptions options);

  friend bool operator==(const NetworkDeveloperOptions&, const NetworkDeveloperOptions&) = default;
};

}  // namespace tovan
