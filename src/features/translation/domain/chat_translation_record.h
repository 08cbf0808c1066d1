#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace tovan {

// One cached automatic translation of a message, stored with camel-case JSON keys.
struct ChatTranslationRecord {
  // The trimmed text that was translated.
  QString sourceText;
  QString translatedText;
  // The name of the composer language it was translated into ("chinese", "english", ...).
  QString targetLanguage;
  std::optional<QString> serverMessageId;
  // The message's client message id, else its local id.
  std::optional<QString> clientMessageId;

  // None unless the value is an object whose three texts are present and not null. Throws TypeError when one of
  // the five keys holds a value that is neither text nor null.
  static std::optional<ChatTranslationRecord> fromJson(const QJsonValue& value);
  // The three texts, then the ids that are present.
  QJsonObject toJson() const;
  // The sourceText equals the trimmed text and the ids (trimmed, empty ones dropped) hold the record's server or
  // client message id.
  bool matches(const QStringList& ids, const QString& text) const;

  friend bool operator==(const ChatTranslationRecord&, const ChatTranslationRecord&) = default;
};

}  // namespace tovan
