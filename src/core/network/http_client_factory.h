#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "core/network/api_config.h"
#include "core/network/http_client.h"
#include "core/network/http_timeout_config.h"

namespace tovan {

// Builds every REST client of the program for one server: base address, time-outs, JSON headers, the
// bearer token and the chain renewal → session invalidation → payload protection → network log.
class HttpClientFactory {
 public:
  explicit HttpClientFactory(ApiConfig config) : m_config(std::move(config)) {}

  const ApiConfig& config() const { return m_config; }

  // A blank token counts as none; without a token the client has only the protection and log interceptors.
  std::unique_ptr<HttpClient> create(std::optional<QString> bearerToken = std::nullopt,
                                     HttpTimeoutConfig timeouts = HttpTimeoutConfig::standard(),
                                     QObject* parent = nullptr) const;

 private:
  ApiConfig m_config;
};

}  // namespace tovan
