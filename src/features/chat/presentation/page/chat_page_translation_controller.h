#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/display_settings/domain/display_preferences.h"
#include "features/translation/data/chat_translation_client.h"
#include "features/translation/domain/auto_translation.h"
#include "features/translation/domain/composer_settings.h"

namespace tovan {

class ChatComposerTranslationControl;
class ChatMessage;
class ChatTranslationRepository;
class ComposerSettingsStore;
class DisplayPreferencesController;
class Conversation;

// The chat page's translations: the composer's per-conversation translation setting, the automatic translation
// of messages that arrive after the conversation was opened (with the cache that brings results back), and the
// translation the user asks for on one message.
//
// The translation state of a message is kept here by message key and written into the host's message objects at
// every redraw, so a new snapshot (which brings new, empty objects) neither hides a translation nor sends an
// already translated message to the translators again.
class ChatPageTranslationController : public QObject {
  Q_OBJECT
 public:
  static inline const QString kAutoTranslationFailed = QStringLiteral("翻译失败，请稍后重试");
  static inline const QString kTranslationUnavailable = QStringLiteral("网络错误，无法翻译");
  static inline const QString kNothingToTranslate = QStringLiteral("没有可翻译的文本");

  struct Dependencies {
    // The host's display preferences; the defaults while it has none.
    std::function<DisplayPreferencesController*()> displayPreferences;
    // Schedules one redraw of the page.
    std::function<void()> redraw;
    std::function<void(const QString&)> toast;
    // The composer settings: the given store, else the one openSettingsStore answers, else none (the setting is
    // then kept in memory only).
    std::shared_ptr<ComposerSettingsStore> settingsStore;
    std::function<QCoro::Task<std::shared_ptr<ComposerSettingsStore>>()> openSettingsStore;
    // The cache of automatic translations; none: no caching.
    std::shared_ptr<ChatTranslationRepository> translationCache;
    ChatTranslationEndpoints endpoints;
    QLocale locale = QLocale::system();
  };

  explicit ChatPageTranslationController(Dependencies dependencies, QObject* parent = nullptr);
  ~ChatPageTranslationController() override;

  // Ends every continuation: nothing is written or redrawn afterwards.
  void dispose();

  const ComposerSettings& composerSettings() const { return m_settings; }
  ChatTranslationClient* client() const { return m_client; }
  DisplayPreferences currentPreferences() const;

  // Every redraw, before the timeline reads the messages: loads the conversation's composer setting, writes the
  // kept translations into the messages, restores cached ones (once per conversation), then starts the automatic
  // translation of what arrived or changed since the baseline.
  void prepare(Conversation& conversation);
  // The composer control's choice: taken at once (the baseline starts again) and saved for the conversation.
  void setComposerTranslation(const Conversation& conversation, ComposerSettings settings);
  // The composer bar's control over this controller's setting, for the conversation the page shows.
  ChatComposerTranslationControl* createComposerControl(std::function<std::shared_ptr<Conversation>()> conversation);
  // The message action "翻译": the selected text when not blank, else the message's text.
  void translateMessage(const std::shared_ptr<ChatMessage>& message, const std::optional<QString>& selectedText = {});

  // The target language of a composer language (automatic: the system's language).
  TranslationLanguage displayLanguageFor(ComposerTranslationLanguage language) const;

 Q_SIGNALS:
  void composerSettingsChanged();

 private:
  struct AutoState {
    // The request's text; a kept result or failure applies while the message still reads so.
    QString sourceText;
    std::optional<QString> translatedText;
    std::optional<QString> targetLanguage;
    bool running = false;
    std::optional<QString> error;
  };
  struct ManualState {
    QString messageText;
    std::optional<QString> translatedText;
    bool running = false;
    std::optional<QString> error;
  };

  void ensureSettingsLoaded(const QString& conversationId);
  QCoro::Task<void> loadComposerSettings(QString conversationId);
  void loadSettingsFor(const QString& conversationId);
  void applyKeptState(const QList<std::shared_ptr<ChatMessage>>& messages);
  void restoreAutomaticTranslations(const Conversation& conversation);
  QCoro::Task<void> runRestore(QString conversationId, QList<std::shared_ptr<ChatMessage>> messages);
  void observeAutomaticTranslations(const Conversation& conversation);
  void translateAutomatically(const QString& conversationId, const std::shared_ptr<ChatMessage>& message,
                              const AutoTranslationRequest& request);
  QCoro::Task<void> runAutomaticTranslation(QString conversationId, std::shared_ptr<ChatMessage> message, QString key,
                                            AutoTranslationRequest request, DisplayPreferences preferences);
  QCoro::Task<void> runManualTranslation(std::shared_ptr<ChatMessage> message, QString key, QString source,
                                         DisplayPreferences preferences);
  void redraw();

  Dependencies m_deps;
  QPointer<ChatTranslationClient> m_client;
  bool m_disposed = false;
  int m_generation = 0;

  ComposerSettings m_settings;
  std::shared_ptr<ComposerSettingsStore> m_settingsStore;
  bool m_settingsStoreOpening = false;
  std::optional<QString> m_settingsLoadedFor;
  std::optional<QString> m_observedId;
  QSet<QString> m_restoredIds;
  AutoTranslationController m_autoController;
  // What the last observe read of each message, in list order: the objects (held, so that no new message takes
  // one's address), their revisions and ids, and ChatMessage::changeCount() then.
  struct ObservedMessage {
    // 0 for a null entry.
    quint64 revision = 0;
    QString messageId;
#ifndef QT_NO_DEBUG
    // Checks that every writer moved the revision on.
    AutoTranslationMessageSnapshot description;
#endif
  };
  std::vector<std::shared_ptr<ChatMessage>> m_observedObjects;
  QList<ObservedMessage> m_observed;
  quint64 m_observedChangeCount = 0;
  bool stillObserved(qsizetype index, const std::shared_ptr<ChatMessage>& message, bool anyChanged) const;

  QHash<QString, AutoState> m_auto;
  QHash<QString, ManualState> m_manual;
};

}  // namespace tovan
