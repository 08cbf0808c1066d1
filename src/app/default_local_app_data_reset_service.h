#pragma once

#include "core/storage/local_app_data_reset_service.h"

namespace tovan {

// The reset over the process-wide stores, the application's own folders and the process-wide image cache.
LocalAppDataResetService defaultLocalAppDataResetService();

}  // namespace tovan
