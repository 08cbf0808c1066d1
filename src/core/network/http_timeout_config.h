#pragma once

namespace tovan {

// Time-outs of one client, in milliseconds (0: none). Connect: until the connection is up; send: until the
// request body is sent; receive: waiting for the answer, restarted by every piece of it that arrives.
struct HttpTimeoutConfig {
  int connectTimeoutMs = 15'000;
  int receiveTimeoutMs = 30'000;
  int sendTimeoutMs = 15'000;

  static HttpTimeoutConfig standard() { return {}; }
  // Multipart uploads.
  static HttpTimeoutConfig uploads() { return {15'000, 60'000, 60'000}; }

  friend bool operator==(const HttpTimeoutConfig&, const HttpTimeoutConfig&) = default;
};

}  // namespace tovan
