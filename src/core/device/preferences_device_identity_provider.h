#pragma once

#include <QPointer>

#include "core/device/device_identity_provider.h"

namespace tovan {

class PreferenceStore;

// Keeps the installation id in the key-value store ("device.installation_instance_id"), creating it when
// it is missing or not a lower-case UUID v4.
class PreferencesDeviceIdentityProvider final : public DeviceIdentityProvider {
 public:
  // Without a store the process-wide one is opened at each load.
  explicit PreferencesDeviceIdentityProvider(PreferenceStore* store = nullptr) : m_store(store) {}

  QCoro::Task<DeviceIdentity> load() override;

  static QString storageKey() { return QStringLiteral("device.installation_instance_id"); }

 private:
  QPointer<PreferenceStore> m_store;
};

}  // namespace tovan
