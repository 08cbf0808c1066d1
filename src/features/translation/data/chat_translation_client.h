#pragma once

#include <qcoro/qcorotask.h>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "features/display_settings/domain/display_preferences.h"

class QNetworkAccessManager;

namespace tovan {

// Where the two outside translators live (scheme and host); the paths below them are fixed.
struct ChatTranslationEndpoints {
  QString googleBaseUrl = QStringLiteral("https://translate.googleapis.com");
  QString bingBaseUrl = QStringLiteral("https://www.bing.com");
};

// A usable translation: trimmed and never empty.
struct ChatTranslationResult {
  QString text;

  friend bool operator==(const ChatTranslationResult&, const ChatTranslationResult&) = default;
};

// Translates one message's text through the two outside web translators, in the order the display preferences
// choose, and answers the first usable translation. Failures of a service are absorbed and the next service or
// target language is tried; none means that no service gave a usable answer. With online translation switched
// off nothing is sent and the answer is none.
class ChatTranslationClient : public QObject {
  Q_OBJECT
 public:
  // Per request: connect 8 s, send 8 s, receive 12 s.
  static constexpr int kConnectTimeoutMs = 8'000;
  static constexpr int kSendTimeoutMs = 8'000;
  static constexpr int kReceiveTimeoutMs = 12'000;
  // How long the translator page's request values are reused.
  static constexpr qint64 kCredentialLifetimeMicros = 1'200'000'000;

  explicit ChatTranslationClient(ChatTranslationEndpoints endpoints = {}, QObject* parent = nullptr);
  ~ChatTranslationClient() override;

  const ChatTranslationEndpoints& endpoints() const { return m_endpoints; }

  // locale: the platform's current locale, used when the target language follows the system.
  QCoro::Task<std::optional<ChatTranslationResult>> translate(QLocale locale, DisplayPreferences preferences,
                                                              QString text);

 private:
  struct Shared;

  std::shared_ptr<Shared> m_shared;
  ChatTranslationEndpoints m_endpoints;
};

}  // namespace tovan
