/*
 * Holds one process-wide set of options; current() hands out a copy, so a later install does not
 * alter values already read.
 */
#include "core/network/network_developer_options.h"

namespace tovan {
namespace {

NetworkDeveloperOptions& installed() {
  static NetworkDeveloperOptions options;
  return options;
}

}  // namespace

NetworkDeveloperOptions NetworkDeveloperOptions::current() { return installed(); }

void NetworkDeveloperOptions::install(NetworkDeveloperOptions options) { installed() = std::move(options); }

}  // namespace tovan
