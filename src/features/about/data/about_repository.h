#pragma once

#include <qcoro/qcorotask.h>
#include <memory>

#include "features/about/data/app_package_info_service.h"
#include "features/about/domain/app_version_info.h"

namespace tovan {

// Reads the running application's version for the about page.
class AboutRepository {
 public:
  explicit AboutRepository(std::shared_ptr<AppPackageInfoService> service) : m_service(std::move(service)) {}

  // Fails with a StateError when the version is empty.
  QCoro::Task<AppVersionInfo> readVersion();

 private:
  std::shared_ptr<AppPackageInfoService> m_service;
};

}  // namespace tovan
