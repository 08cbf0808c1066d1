#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace tovan {

// The platform's record of the running application, as it gives it (untrimmed).
struct AppPackageInfo {
  QString version;
  QString buildNumber;
};

class AppPackageInfoService {
 public:
  virtual ~AppPackageInfoService() = default;
  virtual QCoro::Task<AppPackageInfo> read() = 0;
};

// The version the program was built with (the project's version) and its build number.
class PlatformAppPackageInfoService final : public AppPackageInfoService {
 public:
  QCoro::Task<AppPackageInfo> read() override;
};

}  // namespace tovan
