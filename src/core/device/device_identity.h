#pragma once

#include <QString>

namespace tovan {

// The platform word the server uses for the desktop kind of device.
inline QString devicePlatform() { return QStringLiteral("windows"); }

// The installation id and platform sent with every sign-in.
struct DeviceIdentity {
  QString installationInstanceId;
  QString platform;

  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

}  // namespace tovan
