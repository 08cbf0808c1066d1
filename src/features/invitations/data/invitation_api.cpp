/*
 * Fetches the registration invitation with one GET request and turns the reply into an
 * InvitationEnvelope. The base address is worked out anew for each request, then the body passes
 * three gates in order: not blank, valid JSON, and an object. The envelope's code is not judged
 * here, so a refusal by the server is returned like a success.
 */
#include "features/invitations/data/invitation_api.h"

#include <QUrl>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/http_client.h"

namespace tovan {
namespace {

class HttpInvitationApi final : public InvitationApi {
 public:
  HttpInvitationApi(std::unique_ptr<HttpClient> client, std::optional<QString> baseUrl)
      : m_client(std::move(client)), m_baseUrl(std::move(baseUrl)) {}

  QCoro::Task<InvitationEnvelope> loadMyInvitation() override {
    HttpRequest request;
    request.method = QByteArrayLiteral("GET");
    request.path = QStringLiteral("/api/v1/account/registration-invitation");
    request.baseUrl = invitationRequestBaseUrl(m_client->options().baseUrl, m_baseUrl);
    QCoro::Task<HttpResponse> sending = m_client->send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    // Tested before parsing so that an empty or whitespace-only body gets its own message instead
    // of a parser error.
    if (response.rawBody.trimmed().isEmpty())
      throw FormatException(QStringLiteral("Invitation response body is missing"));
    const JsonValue body = parseJsonText(response.rawBody);
    if (!body.isObject()) throw FormatException(QStringLiteral("Invitation response body is not a JSON object"));
    co_return InvitationEnvelope::fromJson(body);
  }

 private:
  std::unique_ptr<HttpClient> m_client;
  std::optional<QString> m_baseUrl;
};

}  // namespace

// A blank own address gives the client's, and an absolute one is used as it stands. A relative one
// follows URL resolution: with a client path of /app/, "v2/" gives /app/v2/, while "/v2/" replaces
// the whole path.
QString invitationRequestBaseUrl(const QString& clientBaseUrl, const std::optional<QString>& ownBaseUrl) {
  const QString own = ownBaseUrl.value_or(QString()).trimmed();
  if (own.isEmpty()) return clientBaseUrl;
  const QUrl url(own);
  if (!url.isRelative()) return own;
  return QUrl(clientBaseUrl).resolved(url).toString();
}

std::shared_ptr<InvitationApi> InvitationApi::overHttp(std::unique_ptr<HttpClient> client,
                                                       std::optional<QString> baseUrl) {
  return std::make_shared<HttpInvitationApi>(std::move(client), std::move(baseUrl));
}

}  // namespace tovan
