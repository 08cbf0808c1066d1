/*
 * Turns upload operations into HTTP requests and their answers into envelopes. Both operations
 * start from the private newRequest, which takes the client's prepared request and swaps in the
 * base address held here; the request then goes through the one owned client, and readEnvelope
 * awaits the sending task and builds the typed result. Envelope codes are not examined here, so a
 * caller has to check them itself.
 */
#include "features/uploads/data/uploads_api.h"

#include <QUrl>

#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/network/api_call.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

const QString kUploadsAnswer = QStringLiteral("Uploads");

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
      // Whatever name the caller gave a part is overwritten, so all files travel under the same
      // field name and are told apart by their order.
      file.name = QStringLiteral("file");
      body.parts.append(std::move(file));
    }
    request.multipart = std::move(body);
    request.sendProgress = std::move(progress);
    QCoro::Task<HttpResponse> sending = m_client->send(std::move(request));
    co_return co_await readEnvelope<PreparedUploadBatchEnvelope, TypeError>(kUploadsAnswer, std::move(sending));
  }

  QCoro::Task<AttachmentAccessEnvelope> getAttachmentAccess(QString attachmentId) override {
    const QString path = QStringLiteral("/api/v1/attachments/") +
                         encodeIdPathSegment(attachmentId, QStringLiteral("attachmentId")) + QStringLiteral("/access");
    QCoro::Task<HttpResponse> sending = m_client->send(newRequest(QByteArrayLiteral("GET"), path));
    co_return co_await readEnvelope<AttachmentAccessEnvelope, TypeError>(kUploadsAnswer, std::move(sending));
  }

 private:
  HttpRequest newRequest(QByteArray method, QString path) const {
    HttpRequest request = m_client->newRequest(std::move(method), std::move(path));
    if (m_ownBaseUrl && !m_ownBaseUrl->trimmed().isEmpty()) {
      const QUrl own(m_ownBaseUrl->trimmed());
      // Resolution follows the usual URL rules, so a trailing slash matters: against a base path
      // of "/a/" the relative address "v2" gives "/a/v2", against "/a" it gives "/v2". Only this
      // request's copy of the base address changes.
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
