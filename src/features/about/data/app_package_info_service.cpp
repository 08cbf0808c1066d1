/*
 * Answers from constants fixed at build time and awaits nothing; compilation stops when the build
 * number is undefined.
 */
#include "features/about/data/app_package_info_service.h"

#include "build_config.h"

#ifndef TOVAN_BUILD_NUMBER
#error "TOVAN_BUILD_NUMBER must be defined by the build"
#endif

namespace tovan {

QCoro::Task<AppPackageInfo> PlatformAppPackageInfoService::read() {
  co_return AppPackageInfo{QString::fromUtf8(build::kVersion), QStringLiteral(TOVAN_BUILD_NUMBER)};
}

}  // namespace tovan
