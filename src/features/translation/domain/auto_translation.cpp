#include "features/translation/domain/auto_translation.h"

#include <QSet>

namespace tovan {

namespace {

const QChar kFingerprintSeparator(0);

QString fingerprintFlag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// An absent value has its own form, never equal to any text.
QString fingerprintOptional(const std::optional<QString>& value) {
  return value ? QStringLiteral("+") + *value : QStringLiteral("-");
}

}  // namespace

QString AutoTranslationMessageSnapshot::fingerprint() const {
  const QString language = translatedLanguage
                               ? QStringLiteral("+") + composerTranslationLanguageName(*translatedLanguage)
                               : QStringLiteral("-");
  return QStringList{text, fingerprintFlag(isText), fingerprintFlag(eligible),
                     fingerprintOptional(translatedSourceText), language}
      .join(kFingerprintSeparator);
}

bool AutoTranslationPolicy::containsReadableText(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    if (u >= 0x4E00 && u <= 0x9FFF) return true;
    if (u >= 0x3040 && u <= 0x30FF) return true;
    if (u >= 0xAC00 && u <= 0xD7AF) return true;
  }
  return false;
}

std::optional<AutoTranslationRequest> AutoTranslationPolicy::createRequest(
    AutoTranslationContentKind kind, const QString& messageId, ComposerTranslationLanguage language,
    const QString& text, const std::optional<QString>& translatedSourceText,
    std::optional<ComposerTranslationLanguage> translatedLanguage, ComposerTranslationMode mode) const {
  const QString id = messageId.trimmed();
  const QString trimmed = text.trimmed();
  const bool alreadyTranslated = translatedSourceText == trimmed && translatedLanguage == language;
  if (id.isEmpty() || trimmed.isEmpty() || kind != AutoTranslationContentKind::text ||
      mode != ComposerTranslationMode::automatic || language == ComposerTranslationLanguage::automatic ||
      alreadyTranslated || !containsReadableText(trimmed)) {
    return std::nullopt;
  }
  return AutoTranslationRequest{id, trimmed, language};
}

QList<AutoTranslationRequest> AutoTranslationController::observe(const QList<AutoTranslationMessageSnapshot>& messages,
                                                                 const ComposerSettings& settings) {
  if (!m_hasBaseline) {
    m_baseline.clear();
    for (const AutoTranslationMessageSnapshot& message : messages)
      m_baseline.insert(message.messageId, message.fingerprint());
    m_hasBaseline = true;
    return {};
  }
  QList<AutoTranslationRequest> requests;
  QSet<QString> present;
  for (const AutoTranslationMessageSnapshot& message : messages) {
    present.insert(message.messageId);
    const QString fingerprint = message.fingerprint();
    const auto known = m_baseline.constFind(message.messageId);
    if (known != m_baseline.cend() && *known == fingerprint) continue;
    m_baseline.insert(message.messageId, fingerprint);
    if (!message.eligible) continue;
    const AutoTranslationContentKind kind =
        message.isText ? AutoTranslationContentKind::text : AutoTranslationContentKind::attachment;
    if (std::optional<AutoTranslationRequest> request =
            m_policy.createRequest(kind, message.messageId, settings.language, message.text,
                                   message.translatedSourceText, message.translatedLanguage, settings.mode)) {
      requests.append(std::move(*request));
    }
  }
  m_baseline.removeIf([&](const QHash<QString, QString>::iterator it) { return !present.contains(it.key()); });
  return requests;
}

void AutoTranslationController::reset() {
  m_baseline.clear();
  m_hasBaseline = false;
}

}  // namespace tovan
