#pragma once

#include "core/network/http_interceptor.h"
#include "core/network/payload_protection_codec.h"

namespace tovan {

// Seals the bodies of sensitive requests and opens the sealed "data" of protected answers.
class SensitivePayloadProtectionInterceptor final : public HttpInterceptor {
 public:
  explicit SensitivePayloadProtectionInterceptor(PayloadProtectionConfig config,
                                                 PayloadProtectionCodec::RandomSource random = {});

  QCoro::Task<HttpRequest> onRequest(HttpRequest request) override;
  QCoro::Task<HttpResponse> onResponse(HttpResponse response) override;

  // Request extras set when a body was sealed or an answer opened (the network log hides those bodies).
  static QString sealedRequestExtra() { return QStringLiteral("payload_protection_sealed"); }
  static QString openedResponseExtra() { return QStringLiteral("payload_protection_opened"); }

 private:
  PayloadProtectionConfig m_config;
  PayloadProtectionCodec m_codec;
};

}  // namespace tovan
