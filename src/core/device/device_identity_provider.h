/*
 * Interface through which callers await the device identity, whatever its source.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include "core/device/device_identity.h"

namespace tovan {

class DeviceIdentityProvider {
 public:
  virtual ~DeviceIdentityProvider() = default;
  virtual QCoro::Task<DeviceIdentity> load() = 0;
};

}  // namespace tovan
