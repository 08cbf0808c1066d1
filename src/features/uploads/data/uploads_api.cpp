#include "features/uploads/data/uploads_api.h"

#include <QUrl>

#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

JsonObject bodyObject(const HttpResponse& response) {
  if (response.rawBody.isEmpty()) throw TypeError(QStringLiteral("Uploads response body is missing"));
  const JsonValue body = parseJsonText(response.rawBody);
  if (!body.isObject()) throw TypeError(QStringLiteral("Uploads response body must be a JSON object"));
  return body.toObject();
}

class HttpUploadsApi final : public UploadsApi {
 public:
  HttpUploadsApi(std::unique_ptr<HttpClient> client, std::optional<QString> ownBaseUrl)
      : m_client(std::move(client)), m_ownBaseUrl(std::move(ownBaseUrl)) {}

  QCoro::Task<PreparedUploadBatchEnvelope> uploadLocalFiles(QString purpose, QList<HttpMultipartPart> files,
                                                            HttpSendProgress progress) override {
    HttpRequest request = newRequest(QByteArrayLiteral("POST"), QStringLiteral("/api/v1/uploads/prepare"));
    HttpMultipartBody body;
    body.parts.append(HttpMultipartPart::field(QStringLiteral("purpose"), purpose.toUtf8()));
    for (HttpMultipartPart& file : files) {
      file.name = QStringLiteral("file");
      body.parts.append(std::move(file));
    }
    request.multipart = std::move(body);
    request.sendProgress = std::move(progress);
    const HttpResponse response = co_await m_client->send(std::move(request));
    co_return PreparedUploadBatchEnvelope::fromJson(bodyObject(response));
  }

  QCoro::Task<AttachmentAccessEnvelope> getAttachmentAccess(QString attachmentId) override {
    const QString path = QStringLiteral("/api/v1/attachments/") +
                         encodeIdPathSegment(attachmentId, QStringLiteral("attachmentId")) + QStringLiteral("/access");
    const HttpResponse response = co_await m_client->send(newRequest(QByteArrayLiteral("GET"), path));
    co_return AttachmentAccessEnvelope::fromJson(bodyObject(response));
  }

 private:
  HttpRequest newRequest(QByteArray method, QString path) const {
    HttpRequest request = m_client->newRequest(std::move(method), std::move(path));
    if (m_ownBaseUrl && !m_ownBaseUrl->trimmed().isEmpty()) {
      const QUrl own(m_ownBaseUrl->trimmed());
      request.baseUrl = own.isRelative() ? QUrl(request.baseUrl).resolved(own).toString() : own.toString();
    }
    return request;
  }

  std::unique_ptr<HttpClient> m_client;
  std::optional<QString> m_ownBaseUrl;
};

}  // namespace

std::shared_ptr<UploadsApi> UploadsApi::create(std::unique_ptr<HttpClient> client, std::optional<QString> ownBaseUrl) {
  return std::make_shared<HttpUploadsApi>(std::move(client), std::move(ownBaseUrl));
}

}  // namespace tovan
