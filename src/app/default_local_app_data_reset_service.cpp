/*
 * Wires the local data reset to the application's real stores. Each operation is a callback, so
 * the preference store, folders and image cache are looked up when that callback runs, not when
 * the service is built.
 */
#include "app/default_local_app_data_reset_service.h"

#include "core/storage/app_local_paths.h"
#include "core/storage/preference_store.h"
#include "shared/widgets/network_image_cache.h"

namespace tovan {

LocalAppDataResetService defaultLocalAppDataResetService() {
  LocalAppDataResetService::Operations operations;
  operations.openPreferenceStore = [] { return PreferenceStore::open(); };
  operations.documentsDirectory = [] { return AppLocalPaths::dataDirectory(); };
  operations.temporaryDirectory = [] { return AppLocalPaths::temporaryDirectory(); };
  operations.clearNetworkImageCache = [] { NetworkImageCache::instance().clear(); };
  return LocalAppDataResetService(std::move(operations));
}

}  // namespace tovan
