/*
 * Awaits the package info, trims both texts and refuses a blank version; a blank build number
 * passes.
 */
#include "features/about/data/about_repository.h"

#include "core/errors/state_error.h"

namespace tovan {

QCoro::Task<AppVersionInfo> AboutRepository::readVersion() {
  // The local copy keeps the service alive across the await.
  const std::shared_ptr<AppPackageInfoService> service = m_service;
  const AppPackageInfo info = co_await service->read();
  AppVersionInfo version{info.version.trimmed(), info.buildNumber.trimmed()};
  if (version.version.isEmpty()) throw StateError(QStringLiteral("Package version must not be empty."));
  co_return version;
}

}  // namespace tovan
