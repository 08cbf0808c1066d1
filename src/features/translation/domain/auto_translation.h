#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "features/translation/domain/composer_settings.h"

namespace tovan {

enum class AutoTranslationContentKind { text, attachment };

// One message as automatic translation sees it.
struct AutoTranslationMessageSnapshot {
  QString messageId;
  QString text;
  bool isText = true;
  bool eligible = true;
  // The source text and language of the automatic translation the message already carries.
  std::optional<QString> translatedSourceText;
  std::optional<ComposerTranslationLanguage> translatedLanguage;

  // Everything but the id, joined with U+0000: equal fingerprints mean an unchanged message.
  QString fingerprint() const;
  // The fingerprints are equal, compared field by field without building them.
  bool sameContentAs(const AutoTranslationMessageSnapshot& other) const;
};

struct AutoTranslationRequest {
  QString messageId;
  QString text;
  ComposerTranslationLanguage language = ComposerTranslationLanguage::automatic;

  friend bool operator==(const AutoTranslationRequest&, const AutoTranslationRequest&) = default;
};

// Decides whether one message is translated automatically.
class AutoTranslationPolicy {
 public:
  // A request when the trimmed id and text are not empty, the content is text, the mode is automatic with a
  // chosen language, the message does not already carry this translation and the text holds something readable.
  std::optional<AutoTranslationRequest> createRequest(AutoTranslationContentKind kind, const QString& messageId,
                                                      ComposerTranslationLanguage language, const QString& text,
                                                      const std::optional<QString>& translatedSourceText,
                                                      std::optional<ComposerTranslationLanguage> translatedLanguage,
                                                      ComposerTranslationMode mode) const;
  // Latin letters, digits, CJK ideographs, kana or Hangul syllables.
  static bool containsReadableText(const QString& text);
};

// Offers only the messages that arrive or change after its baseline was taken: the first observe after
// creation or reset records every message and offers none.
class AutoTranslationController {
 public:
  QList<AutoTranslationRequest> observe(const QList<AutoTranslationMessageSnapshot>& messages,
                                        const ComposerSettings& settings);
  // As observe with the whole list, when every message not given is listed as it was at the last observe:
  // `changed` are the messages that are new or may have changed, `gone` the ids that left the list. Needs a
  // baseline (without one it takes `changed` as the whole list).
  QList<AutoTranslationRequest> observeChanges(const QList<AutoTranslationMessageSnapshot>& changed,
                                               const QStringList& gone, const ComposerSettings& settings);
  void reset();
  bool hasBaseline() const { return m_hasBaseline; }

 private:
  // A message as last observed, and the observe that last saw its id.
  struct Seen {
    AutoTranslationMessageSnapshot message;
    quint64 round = 0;
  };

  // Takes the message into the baseline; a request when it is new or changed and to be translated.
  std::optional<AutoTranslationRequest> offer(const AutoTranslationMessageSnapshot& message,
                                              const ComposerSettings& settings);

  AutoTranslationPolicy m_policy;
  QHash<QString, Seen> m_baseline;
  quint64 m_round = 0;
  bool m_hasBaseline = false;
};

}  // namespace tovan
