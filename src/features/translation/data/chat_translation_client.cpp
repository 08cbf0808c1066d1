/*
 * Sends a message's text to the Google or Bing web translator and keeps the first answer that is
 * neither blank nor the input itself. translate() works out the target codes and, for each, tries
 * both services; a service function builds its URL, hands it to Shared::send() and reads the text
 * out of the JSON body. Bing first needs values taken from its translator page, which are cached
 * in Shared. Each coroutine frame holds Shared by shared_ptr, so a running translation may outlive
 * the client: the network pointer is then null, further sends give nothing, and the result is
 * none.
 */
#include "features/translation/data/chat_translation_client.h"

#include <qcoro/qcorosignal.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "core/errors/state_error.h"
#include "core/network/http_timeout_watch.h"
#include "core/time/clock.h"

namespace tovan {

// Named, not anonymous: the client's coroutine frames hold these types.
namespace chat_translation_detail {

constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// Stands in when the page carries no IID; unlike the other three values, a missing IID does not
// make the credentials unusable.
constexpr char kDefaultIid[] = "translator.5026";

// The values the translator page publishes for its own requests; kept in memory only, never logged.
struct BingCredentials {
  // ig and iid travel in the request's query, key and token in its form body, so one set has to
  // come from one page.
  QString ig;
  QString iid;
  QString key;
  QString token;
  qint64 fetchedAtMicros = 0;

  // The limit itself is already stale: with a lifetime of 1,200,000,000 µs (20 minutes), an age of
  // 1,199,999,999 is fresh and 1,200,000,000 is not.
  bool isFresh(qint64 nowMicros) const {
    return nowMicros - fetchedAtMicros < ChatTranslationClient::kCredentialLifetimeMicros;
  }
};

// One exchange on the network with the client's three time-outs; done() is emitted once.
class TranslationExchange : public QObject {
  Q_OBJECT
 public:
  // Translates the reply's signals into the watch's stages: connected, request sent, data
  // received. A stage may be reported by more than one signal, because not every connection emits
  // all of them.
  TranslationExchange(QNetworkReply* reply, bool hasBody)
      : m_reply(reply),
        m_watch({ChatTranslationClient::kConnectTimeoutMs, ChatTranslationClient::kReceiveTimeoutMs,
                 ChatTranslationClient::kSendTimeoutMs},
                hasBody, this) {
    // Emitted for TLS only; over plain HTTP the upload progress below has to prove the connection.
    connect(reply, &QNetworkReply::encrypted, &m_watch, &HttpTimeoutWatch::connected);
    // Zero bytes prove nothing, and without the sent > 0 test a report of 0 of 0 would count as a
    // finished upload. A report of 300 of 300 marks both the connection and the end of sending.
    connect(reply, &QNetworkReply::uploadProgress, &m_watch, [this](qint64 sent, qint64 total) {
      if (sent > 0) m_watch.connected();
      if (sent > 0 && sent == total) m_watch.requestSent();
    });
    connect(reply, &QNetworkReply::requestSent, &m_watch, &HttpTimeoutWatch::requestSent);
    connect(reply, &QNetworkReply::metaDataChanged, &m_watch, &HttpTimeoutWatch::dataReceived);
    connect(reply, &QNetworkReply::readyRead, &m_watch, &HttpTimeoutWatch::dataReceived);
    // Also emitted after a network error, so true means only that the reply ran to its end; body()
    // still checks status and error.
    connect(reply, &QNetworkReply::finished, this, [this] { end(true); });
    // The reply dies with its manager when the client is destroyed. Ending through the event loop
    // keeps the waiting coroutine from resuming in the middle of that destruction.
    connect(reply, &QObject::destroyed, this, [this] {
      QMetaObject::invokeMethod(
          this, [this] { end(false); }, Qt::QueuedConnection);
    });
    // Disconnecting comes first because abort() emits finished, which would otherwise record the
    // time-out as a completed exchange.
    connect(&m_watch, &HttpTimeoutWatch::timedOut, this, [this] {
      if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
      }
      end(false);
    });
    m_watch.start();
  }

  // The exchange takes over disposal of the reply. It may be destroyed while the reply is still
  // emitting a signal, hence deleteLater(), and both receivers are cut off because the reply lives
  // on until then.
  ~TranslationExchange() override {
    if (m_reply) {
      m_reply->disconnect(this);
      m_reply->disconnect(&m_watch);
      m_reply->deleteLater();
    }
  }

  // The body of a 2xx answer; none for every other outcome.
  std::optional<QByteArray> body() const {
    // A time-out or a destroyed reply leaves m_finished false, so a partly received body is never
    // returned.
    if (!m_finished || !m_reply) return std::nullopt;
    // The attribute is invalid when no HTTP answer arrived, for instance after a refused
    // connection.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299) return std::nullopt;
    if (m_reply->error() != QNetworkReply::NoError) return std::nullopt;
    // Reading drains the reply, so a second call would return an empty array.
    return m_reply->readAll();
  }

 Q_SIGNALS:
  void done();

 private:
  // The first outcome wins; later signals are ignored. The flags are set before done() because the
  // coroutine it wakes reads body(), and nothing may follow the emit, as that coroutine can
  // destroy this object.
  void end(bool finished) {
    if (m_ended) return;
    m_ended = true;
    m_finished = finished;
    m_watch.stop();
    Q_EMIT done();
  }

  // Becomes null by itself when the network manager deletes the reply.
  QPointer<QNetworkReply> m_reply;
  HttpTimeoutWatch m_watch;
  bool m_ended = false;
  bool m_finished = false;
};

QUrl serviceUrl(const QString& base, const QString& path) {
  QString text = base;
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return QUrl(text + QLatin1Char('/') + path);
}

// A query with every key and value fully percent-encoded ("+" and "&" included).
QString encodedPairs(const QList<QPair<QString, QString>>& pairs) {
  QStringList parts;
  for (const auto& [key, value] : pairs) {
    // Percent-encoding yields pure ASCII, so Latin-1 loses nothing here; the value "a+b&c" becomes
    // "a%2Bb%26c".
    parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value)));
  }
  return parts.join(QLatin1Char('&'));
}

// An answer that is text is decoded as JSON; text that does not decode gives nothing.
std::optional<QJsonValue> decodeJsonResponse(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  if (document.isArray()) return QJsonValue(document.array());
  if (document.isObject()) return QJsonValue(document.object());
  return std::nullopt;
}

// Falls back to "auto" for automatic detection and for a language without a code; bingForm() later
// rewrites that word for Bing.
QString sourceLanguageCode(TranslationLanguage language) {
  const QString code = codeOf(language);
  if (language != TranslationLanguage::autoDetect && !code.isEmpty()) return code;
  return QStringLiteral("auto");
}

bool isCjkIdeograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// A rough guess by counting characters, made for Chinese and English targets only. Other targets
// give false, so their order is never changed.
bool textAppearsToAlreadyUseTarget(const QString& text, const QString& code) {
  const QString lower = code.toLower();
  int ideographs = 0;
  int letters = 0;
  for (const char32_t c : text.toUcs4()) {
    if (isCjkIdeograph(c)) ++ideographs;
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) ++letters;
  }
  // A single ideograph is enough, even inside mostly Latin text.
  if (lower.startsWith(QLatin1String("zh"))) return ideographs > 0;
  // "Hello 你好" has 5 letters against 2 ideographs, 5 >= 4, and counts as English; "OK 你好" has 2
  // against 4 and does not. Text with no letters never counts.
  if (lower == QLatin1String("en")) return letters > 0 && letters >= 2 * ideographs;
  return false;
}

QString complementaryTargetFor(const QString& code) {
  const QString lower = code.toLower();
  if (lower.startsWith(QLatin1String("zh"))) return QStringLiteral("en");
  if (lower == QLatin1String("en")) return QStringLiteral("zh-CN");
  return QStringLiteral("en");
}

// Text that already seems to be in the target language goes to the complementary language first,
// with the wanted one as fallback: "你好" for zh-CN gives en, zh-CN, while "hello" gives just zh-CN.
QStringList prioritizedTargetCodes(const QString& code, const QString& text) {
  QStringList codes;
  if (textAppearsToAlreadyUseTarget(text, code)) codes.append(complementaryTargetFor(code));
  if (!codes.contains(code)) codes.append(code);
  return codes;
}

QString currentRegion(const QLocale& locale) {
  QString region = QLocale::territoryToCode(locale.territory()).toUpper();
  static const QHash<QString, QString> kReplaced{
      {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
      {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
      {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")}};
  // Withdrawn region codes map to their successors, such as ZR to CD; any other code, an empty one
  // included, passes through unchanged.
  return kReplaced.value(region, region);
}

// An explicit target keeps its own code. The locale decides only when the target follows the
// system or has no code.
QStringList targetLanguageCodes(TranslationLanguage target, const QLocale& locale, const QString& text) {
  QString base = codeOf(target);
  if (target == TranslationLanguage::system || base.isEmpty()) {
    // QLocale already gives current subtags for deprecated ones (iw → he, in → id, ...).
    const QString language =
        locale.language() == QLocale::C ? QString() : QLocale::languageToCode(locale.language()).toLower();
    const QString region = currentRegion(locale);
    if (language == QLatin1String("zh")) {
      // Chinese needs a region to choose the script: TW and HK select zh-TW, every other or
      // missing region zh-CN.
      base = (region == QLatin1String("TW") || region == QLatin1String("HK")) ? QStringLiteral("zh-TW")
                                                                              : QStringLiteral("zh-CN");
    } else if (language.isEmpty()) {
      // Reached for the C locale, which names no language.
      base = QStringLiteral("en");
    } else {
      base = language;
    }
  }
  return prioritizedTargetCodes(base, text);
}

// The first element of the answer lists the segments, each starting with its translated text.
// [[["Hallo ","Hello "],["Welt","World"]]] gives "Hallo Welt". Segments without a leading string
// are skipped, and an unexpected shape gives an empty string, which translate() takes as no
// answer.
QString googleTranslation(const QJsonValue& answer) {
  const QJsonArray outer = answer.toArray();
  if (outer.isEmpty() || !outer.first().isArray()) return {};
  QString text;
  for (const QJsonValue& segment : outer.first().toArray()) {
    const QJsonArray parts = segment.toArray();
    if (!parts.isEmpty() && parts.first().isString()) text += parts.first().toString();
  }
  return text;
}

// Reads the first text of the first entry: [{"translations":[{"text":"Hallo"}]}] gives "Hallo". An
// object at the top level becomes an empty array here and so yields no text.
QString bingTranslation(const QJsonValue& answer) {
  const QJsonArray outer = answer.toArray();
  if (outer.isEmpty() || !outer.first().isObject()) return {};
  const QJsonValue translations = outer.first().toObject().value(QStringLiteral("translations"));
  if (!translations.isArray() || translations.toArray().isEmpty()) return {};
  const QJsonValue first = translations.toArray().first();
  if (!first.isObject()) return {};
  const QJsonValue text = first.toObject().value(QStringLiteral("text"));
  return text.isString() ? text.toString() : QString();
}

// Bing names Chinese by script instead of region; other codes pass unchanged.
QString bingLanguage(const QString& code) {
  if (code == QLatin1String("zh-CN")) return QStringLiteral("zh-Hans");
  if (code == QLatin1String("zh-TW")) return QStringLiteral("zh-Hant");
  return code;
}

// The pattern must hold one capture group; an empty result stands for no match.
QString firstCapture(const QString& page, const QString& pattern) {
  const QRegularExpressionMatch match = QRegularExpression(pattern).match(page);
  return match.hasMatch() ? match.captured(1) : QString();
}

// The page's request values; none when the IG value, the key or the token is missing.
std::optional<BingCredentials> parseBingCredentials(const QString& page, qint64 nowMicros) {
  BingCredentials credentials;
  credentials.ig = firstCapture(page, QString::fromLatin1(R"re(IG:"([^"]+)")re"));
  // The page may write the name bare or quoted, so both spellings are tried.
  if (credentials.ig.isEmpty()) credentials.ig = firstCapture(page, QString::fromLatin1(R"re("IG":"([^"]+)")re"));
  credentials.iid = firstCapture(page, QString::fromLatin1(R"re(data-iid="([^"]+)")re"));
  if (credentials.iid.isEmpty()) credentials.iid = firstCapture(page, QString::fromLatin1(R"re(IID=([^"&]+))re"));
  if (credentials.iid.isEmpty()) credentials.iid = QString::fromLatin1(kDefaultIid);
  // The key is the first run of digits in the bracketed list and the token its first quoted
  // string: [1234,"abc",99] gives 1234 and abc. Without the list both stay empty and the check
  // below rejects the set.
  const QString params =
      firstCapture(page, QString::fromLatin1(R"re(params_AbusePreventionHelper\s*=\s*\[([^\]]*)\])re"));
  credentials.key = firstCapture(params, QString::fromLatin1(R"re((\d+))re"));
  credentials.token = firstCapture(params, QString::fromLatin1(R"re("([^"]+)")re"));
  if (credentials.ig.isEmpty() || credentials.key.isEmpty() || credentials.token.isEmpty()) return std::nullopt;
  credentials.fetchedAtMicros = nowMicros;
  return credentials;
}

QUrl googleUrl(const QString& base, const QString& source, const QString& target, const QString& text) {
  QUrl url = serviceUrl(base, QStringLiteral("translate_a/single"));
  // The pairs are already encoded, so strict mode takes the query as it is, without repairing it.
  url.setQuery(encodedPairs({{QStringLiteral("client"), QStringLiteral("gtx")},
                             {QStringLiteral("sl"), source},
                             {QStringLiteral("tl"), target},
                             {QStringLiteral("dt"), QStringLiteral("t")},
                             {QStringLiteral("q"), text}}),
               QUrl::StrictMode);
  return url;
}

QUrl bingTranslateUrl(const QString& base, const BingCredentials& credentials) {
  QUrl url = serviceUrl(base, QStringLiteral("ttranslatev3"));
  url.setQuery(encodedPairs({{QStringLiteral("isVertical"), QStringLiteral("1")},
                             {QStringLiteral("IG"), credentials.ig},
                             {QStringLiteral("IID"), credentials.iid}}),
               QUrl::StrictMode);
  return url;
}

// Uses the same encoding as a query, so "&" or "=" in the message cannot split a field.
QByteArray bingForm(const QString& source, const QString& target, const QString& text,
                    const BingCredentials& credentials) {
  return encodedPairs(
             {{QStringLiteral("fromLang"), source == QLatin1String("auto") ? QStringLiteral("auto-detect") : source},
              {QStringLiteral("to"), bingLanguage(target)},
              {QStringLiteral("text"), text},
              {QStringLiteral("token"), credentials.token},
              {QStringLiteral("key"), credentials.key}})
      .toLatin1();
}

QList<QPair<QByteArray, QByteArray>> bingHeaders(const QString& base) {
  const QUrl site = serviceUrl(base, QString());
  const QByteArray origin =
      site.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded).toUtf8();
  const QByteArray referer = serviceUrl(base, QStringLiteral("translator")).toString(QUrl::FullyEncoded).toUtf8();
  QList<QPair<QByteArray, QByteArray>> headers;
  headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
  headers.append({QByteArrayLiteral("Origin"), origin});
  headers.append({QByteArrayLiteral("Referer"), referer});
  return headers;
}

QString googleAnswerText(const std::optional<QByteArray>& body) {
  if (!body) return {};
  const std::optional<QJsonValue> answer = decodeJsonResponse(*body);
  return answer ? googleTranslation(*answer) : QString();
}

QString bingAnswerText(const std::optional<QByteArray>& body) {
  if (!body) return {};
  const std::optional<QJsonValue> answer = decodeJsonResponse(*body);
  return answer ? bingTranslation(*answer) : QString();
}

// The manager owns the returned reply until TranslationExchange disposes of it. An empty but
// present body is still passed on as a body; only an absent one selects the form without.
QNetworkReply* startRequest(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
                            const QList<QPair<QByteArray, QByteArray>>& headers,
                            const std::optional<QByteArray>& body) {
  QNetworkRequest request(url);
  request.setRawHeader("User-Agent", kUserAgent);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // HTTP/1.1 only: its replies report when the request went out, which the time-outs rely on.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  return body ? network.sendCustomRequest(request, method, *body) : network.sendCustomRequest(request, method);
}

}  // namespace chat_translation_detail

using namespace chat_translation_detail;

// State that the coroutines share with the client. The functions are static and take the
// shared_ptr by value, so no frame depends on the client object still existing.
struct ChatTranslationClient::Shared {
  // The manager is a child of the client, so this turns null when the client goes away.
  QPointer<QNetworkAccessManager> network;
  ChatTranslationEndpoints endpoints;
  std::optional<BingCredentials> credentials;

  // The body of a 2xx answer; none after any failure (connection, time-out, status, a client that went away).
  static QCoro::Task<std::optional<QByteArray>> send(std::shared_ptr<Shared> shared, QByteArray method, QUrl url,
                                                     QList<QPair<QByteArray, QByteArray>> headers,
                                                     std::optional<QByteArray> body) {
    if (!shared->network) co_return std::nullopt;
    QNetworkReply* reply = startRequest(*shared->network, method, url, headers, body);
    // Created with no suspension after the request starts, so signals delivered by the event loop
    // cannot arrive before they are connected.
    TranslationExchange exchange(reply, body.has_value());
    co_await qCoro(&exchange, &TranslationExchange::done);
    // The body is read before the exchange leaves scope and schedules the reply's deletion.
    co_return exchange.body();
  }

  static QCoro::Task<QString> translateWithGoogle(std::shared_ptr<Shared> shared, QString source, QString target,
                                                  QString text) {
    const QUrl url = googleUrl(shared->endpoints.googleBaseUrl, source, target, text);
    const QByteArray method = QByteArrayLiteral("GET");
    const QList<QPair<QByteArray, QByteArray>> headers;
    const std::optional<QByteArray> body = co_await send(shared, method, url, headers, std::nullopt);
    co_return googleAnswerText(body);
  }

  // Throws StateError when the page holds no usable values; the cache is then left as it was.
  static QCoro::Task<BingCredentials> resolveBingCredentials(std::shared_ptr<Shared> shared) {
    // A fresh set is returned without touching the network.
    if (shared->credentials && shared->credentials->isFresh(defaultClock().nowMicros())) {
      co_return *shared->credentials;
    }
    const QUrl pageUrl = serviceUrl(shared->endpoints.bingBaseUrl, QStringLiteral("translator"));
    const QByteArray method = QByteArrayLiteral("GET");
    const QList<QPair<QByteArray, QByteArray>> headers;
    const std::optional<QByteArray> page = co_await send(shared, method, pageUrl, headers, std::nullopt);
    if (!page) throw StateError(QStringLiteral("Bing translator page unavailable"));
    const QString pageText = QString::fromUtf8(*page);
    // The clock is read again after the page has arrived, so the lifetime runs from arrival and
    // not from the start of the request.
    std::optional<BingCredentials> credentials = parseBingCredentials(pageText, defaultClock().nowMicros());
    if (!credentials) throw StateError(QStringLiteral("Bing translator credentials unavailable"));
    shared->credentials = credentials;
    co_return *credentials;
  }

  static QCoro::Task<QString> translateWithBing(std::shared_ptr<Shared> shared, QString source, QString target,
                                                QString text) {
    // A copy, because another translation may replace the cached set while this one is suspended.
    // Failure to obtain a set leaves as an exception that translate() absorbs.
    const BingCredentials credentials = co_await resolveBingCredentials(shared);
    const QUrl url = bingTranslateUrl(shared->endpoints.bingBaseUrl, credentials);
    const QList<QPair<QByteArray, QByteArray>> headers = bingHeaders(shared->endpoints.bingBaseUrl);
    const QByteArray method = QByteArrayLiteral("POST");
    const QByteArray form = bingForm(source, target, text, credentials);
    const std::optional<QByteArray> body = co_await send(shared, method, url, headers, form);
    co_return bingAnswerText(body);
  }
};

ChatTranslationClient::ChatTranslationClient(ChatTranslationEndpoints endpoints, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_endpoints(std::move(endpoints)) {
  m_shared->network = new QNetworkAccessManager(this);
  // Copied from the member, since the parameter has already been moved from.
  m_shared->endpoints = m_endpoints;
}

ChatTranslationClient::~ChatTranslationClient() = default;

QCoro::Task<std::optional<ChatTranslationResult>> ChatTranslationClient::translate(QLocale locale,
                                                                                   DisplayPreferences preferences,
                                                                                   QString text) {
  // Nothing leaves the machine unless the user allowed online translation.
  if (!preferences.onlineTranslationEnabled()) co_return std::nullopt;
  // Held locally so that the loop below never reads a member after its first suspension.
  const std::shared_ptr<Shared> shared = m_shared;
  const QString source = sourceLanguageCode(preferences.translationSourceLanguage());
  const QStringList targets = targetLanguageCodes(preferences.translationTargetLanguage(), locale, text);
  const bool googleFirst = preferences.translationEngine() == TranslationEngine::google;
  // Used for comparison only; the services receive the text untrimmed.
  const QString input = text.trimmed();
  // Both services are tried for one target before the next target, so two targets mean up to four
  // attempts.
  for (const QString& target : targets) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      // With Google preferred the attempts are Google, Bing; otherwise the comparison flips and
      // they are Bing, Google.
      const bool google = (attempt == 0) == googleFirst;
      QString answer;
      try {
        if (google) {
          answer = co_await Shared::translateWithGoogle(shared, source, target, text);
        } else {
          answer = co_await Shared::translateWithBing(shared, source, target, text);
        }
      } catch (const std::exception&) {
        // Absorbed: the next service or target is tried.
      }
      answer = answer.trimmed();
      // An answer equal to the input means nothing was translated, so the search goes on just as
      // it does after a failure.
      if (!answer.isEmpty() && answer != input) co_return ChatTranslationResult{answer};
    }
  }
  co_return std::nullopt;
}

}  // namespace tovan

#include "chat_translation_client.moc"
