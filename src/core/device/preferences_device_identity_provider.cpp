/*
 * Reads the stored installation id, replaces it if it does not fit the pattern, and returns it
 * with the platform word. A failed write is logged and does not fail the load.
 */
#include "core/device/preferences_device_identity_provider.h"

#include <QDebug>
#include <QRegularExpression>

#include "core/identity/uuid_v4.h"
#include "core/logging/log_categories.h"
#include "core/storage/preference_store.h"

namespace tovan {

QCoro::Task<DeviceIdentity> PreferencesDeviceIdentityProvider::load() {
  QPointer<PreferenceStore> store = m_store;
  if (!store) store = co_await PreferenceStore::open();
  if (!store) throw std::runtime_error("The preference store is not available");

  static const QRegularExpression kPattern(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  const std::optional<QString> stored = store->getString(storageKey());
  const QString trimmed = stored.value_or(QString()).trimmed();
  const bool valid = stored && kPattern.match(trimmed).hasMatch();
  const QString id = valid ? trimmed : newUuidV4();
  // True when nothing was stored or the id is new. A valid id with spaces around it is returned
  // trimmed but not rewritten, as id then equals trimmed.
  if (!stored || id != trimmed) {
    const bool written = co_await store->setString(storageKey(), id);
    if (!written) {
      qCWarning(lcDevice).noquote() << "The installation id could not be stored; it is used for this run only";
    }
  }
  co_return DeviceIdentity{id, devicePlatform()};
}

}  // namespace tovan
