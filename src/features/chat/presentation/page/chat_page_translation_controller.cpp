/*
 * Keeps the translations shown on one chat page: automatic ones that follow the composer's
 * language setting, and ones the user asks for on a message. Each redraw enters through prepare,
 * which puts the state kept in m_auto and m_manual onto the messages, starts the one-time cache
 * restore and looks for messages to translate. Work that waits runs in detached coroutines. Before
 * these touch the controller again they check that it still lives and is not disposed; then they
 * update the message and the kept state and ask for a redraw.
 */
#include "features/chat/presentation/page/chat_page_translation_controller.h"

#include "features/chat/domain/timeline/message_positions.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "features/chat/data/store/composer_settings_store.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/composer/chat_composer_translation_control.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "features/translation/domain/chat_translation_repository.h"
#include "shared/utils/models/chat_message.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

namespace {

bool isBlankTranslationText(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// The id automatic translation knows a message by: its server id, else its local id.
QString autoTranslationMessageId(const ChatMessage& message) {
  const QString server = message.serverMessageId.value_or(QString()).trimmed();
  return server.isEmpty() ? message.id : server;
}

// A message with an attachment, in the single field or in the list, does not count as text even
// when it carries a caption.
bool isAutoTranslationText(const ChatMessage& message) {
  return !message.attachment && message.attachments.isEmpty() && message.kind != MessageKind::system;
}

bool isAutoTranslationEligible(const ChatMessage& message) {
  return message.state != ChatMessageDeliveryState::sending;
}

// Whatever is read here must raise the message's revision when it changes.
// observeAutomaticTranslations skips messages whose revision is the same, so a silent change would
// leave the old description in use; debug builds assert this in stillObserved.
AutoTranslationMessageSnapshot describeForAutoTranslation(const ChatMessage& message) {
  AutoTranslationMessageSnapshot snapshot;
  snapshot.messageId = autoTranslationMessageId(message);
  snapshot.text = message.text;
  snapshot.isText = isAutoTranslationText(message);
  snapshot.eligible = isAutoTranslationEligible(message);
  snapshot.translatedSourceText = message.autoTranslationSourceText;
  if (message.autoTranslationTargetLanguage) {
    snapshot.translatedLanguage = composerTranslationLanguageFromName(*message.autoTranslationTargetLanguage);
  }
  return snapshot;
}

void warnTranslationNotCached(const std::exception& failure) {
  qCWarning(lcChatStore).noquote() << "A translation could not be cached:" << failure.what();
}

}  // namespace

// m_settingsStore is initialised from m_deps, not from the moved-from parameter, so m_deps has to
// be declared before it in the class. A store passed in here means none has to be opened later.
ChatPageTranslationController::ChatPageTranslationController(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_settingsStore(m_deps.settingsStore) {
  m_client = new ChatTranslationClient(m_deps.endpoints, this);
}

ChatPageTranslationController::~ChatPageTranslationController() { dispose(); }

void ChatPageTranslationController::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  // Translations and restores under way took the old number before waiting; they see the
  // difference when they resume and drop their result, even while the object still exists.
  ++m_generation;
}

DisplayPreferences ChatPageTranslationController::currentPreferences() const {
  // The controller is asked for at each call and not stored, so one that appears later is picked
  // up. Without one, the defaults for the locale apply.
  DisplayPreferencesController* controller = m_deps.displayPreferences ? m_deps.displayPreferences() : nullptr;
  return controller ? controller->preferences() : DisplayPreferences::defaults(m_deps.locale);
}

TranslationLanguage ChatPageTranslationController::displayLanguageFor(ComposerTranslationLanguage language) const {
  switch (language) {
    case ComposerTranslationLanguage::chinese: return TranslationLanguage::chineseSimplified;
    case ComposerTranslationLanguage::english: return TranslationLanguage::english;
    case ComposerTranslationLanguage::japanese: return TranslationLanguage::japanese;
    case ComposerTranslationLanguage::korean: return TranslationLanguage::korean;
    // The automatic choice names no language, so it leaves the switch and gets the target derived
    // from the locale.
    case ComposerTranslationLanguage::automatic: break;
  }
  return platformDefaultTranslationTarget(m_deps.locale);
}

void ChatPageTranslationController::redraw() {
  if (!m_disposed && m_deps.redraw) m_deps.redraw();
}

// ---- every redraw ----

void ChatPageTranslationController::prepare(Conversation& conversation) {
  if (m_disposed) return;
  if (m_observedId != conversation.id) {
    // Another conversation: its own setting, baseline and kept translations.
    m_observedId = conversation.id;
    // Without a baseline the next observe describes the whole conversation again instead of
    // comparing it with the messages of the previous one.
    m_autoController.reset();
    m_auto.clear();
    m_manual.clear();
    ensureSettingsLoaded(conversation.id);
  } else if (!m_settingsStore && !m_settingsStoreOpening) {
    ensureSettingsLoaded(conversation.id);
  }
  // Kept state goes onto the messages before they are observed: the snapshots carry the source
  // text and language of an existing translation, so a message that just got its translation back
  // is described as translated.
  applyKeptState(conversation.messages());
  restoreAutomaticTranslations(conversation);
  observeAutomaticTranslations(conversation);
}

void ChatPageTranslationController::applyKeptState(const QList<std::shared_ptr<ChatMessage>>& messages) {
  if (m_auto.isEmpty() && m_manual.isEmpty()) return;
  for (const std::shared_ptr<ChatMessage>& message : messages) {
    if (!message) continue;
    const QString key = chatMessageKeyId(*message);
    // Kept state is found by key, not by object, so it also reaches a new object for the same
    // message. The text must still match: a result for "Hello" fits " Hello ", since the message
    // is trimmed for the comparison, but no longer fits after an edit to "Hello!".
    if (const auto found = m_auto.constFind(key);
        found != m_auto.cend() && found->sourceText == message->text.trimmed()) {
      // Written only into a message that lacks it, so a newer value on the message wins.
      if (found->running) message->isAutoTranslating = true;
      if (found->translatedText && isBlankTranslationText(message->autoTranslatedText)) {
        message->setAutoTranslation(found->translatedText, found->sourceText, found->targetLanguage);
      }
      // An error is put back only when the message has no translation, so a failure never stands
      // beside a usable result.
      if (found->error && isBlankTranslationText(message->autoTranslationError) &&
          isBlankTranslationText(message->autoTranslatedText)) {
        message->autoTranslationError = found->error;
      }
    }
    // Unlike the automatic state, all three fields are overwritten, empty ones included. Code that
    // changes a requested translation must therefore update m_manual as well as the message, or
    // the next prepare undoes the change.
    if (const auto found = m_manual.constFind(key); found != m_manual.cend() && found->messageText == message->text) {
      message->translatedText = found->translatedText;
      message->isTranslating = found->running;
      message->translationError = found->error;
    }
  }
}

// ---- composer setting ----

void ChatPageTranslationController::ensureSettingsLoaded(const QString& conversationId) {
  if (m_settingsStore) {
    loadSettingsFor(conversationId);
    return;
  }
  // One opening serves all: when it finishes it reads the setting of the conversation shown by
  // then, so a switch in the meantime needs no second one.
  if (m_settingsStoreOpening) return;
  // Set before the coroutine is created, because a QCoro task runs at once up to its first
  // suspension. An opening that never suspends clears the flag inside the call below, and setting
  // it afterwards would leave it set.
  m_settingsStoreOpening = true;
  runDetached(loadComposerSettings(conversationId), QStringLiteral("Loading the composer settings failed"));
}

QCoro::Task<void> ChatPageTranslationController::loadComposerSettings(QString conversationId) {
  const AwaitGuard<ChatPageTranslationController> guard(this);
  if (!m_settingsStore) {
    if (!m_deps.openSettingsStore) co_return;
    // The copy lives in the coroutine's frame, so the callable and what it captured outlast the
    // wait even if the controller is destroyed meanwhile.
    const std::function<QCoro::Task<std::shared_ptr<ComposerSettingsStore>>()> open = m_deps.openSettingsStore;
    std::shared_ptr<ComposerSettingsStore> created = co_await open();
    // From here on members are reached through the guard, since this may be gone after the wait.
    if (!guard || guard->m_disposed) co_return;
    if (!created) co_return;
    guard->m_settingsStoreOpening = false;
    if (!guard->m_settingsStore) guard->m_settingsStore = std::move(created);
    // The conversation shown now, which may have changed while the store opened.
    conversationId = guard->m_observedId.value_or(QString());
  }
  guard->loadSettingsFor(conversationId);
}

void ChatPageTranslationController::loadSettingsFor(const QString& conversationId) {
  // Only the conversation still shown, and only once per conversation.
  if (!m_settingsStore || m_observedId != conversationId || m_settingsLoadedFor == conversationId) return;
  // Remembers only the last conversation read: going from A to B and back to A reads A's setting
  // again, while redraws of A in between do not.
  m_settingsLoadedFor = conversationId;
  const ComposerSettings loaded = m_settingsStore->read(conversationId);
  const bool changed = loaded != m_settings;
  m_settings = loaded;
  // The next redraw takes the new baseline; only the composer control shows the setting.
  m_autoController.reset();
  if (changed) Q_EMIT composerSettingsChanged();
}

// The choice takes effect in memory first and is saved afterwards, so the control and the timeline
// do not wait for the store. With no store it lasts only as long as m_settings holds it.
void ChatPageTranslationController::setComposerTranslation(const Conversation& conversation,
                                                           ComposerSettings settings) {
  if (m_disposed) return;
  m_settings = settings;
  m_autoController.reset();
  Q_EMIT composerSettingsChanged();
  redraw();
  if (!m_settingsStore) return;
  const std::shared_ptr<ComposerSettingsStore> store = m_settingsStore;
  const QString id = conversation.id;
  // The lambda captures nothing and takes its values as parameters on purpose: the closure is a
  // temporary that dies with this statement, while by-value parameters are copied into the
  // coroutine's frame. The save also does not touch the controller, so it can outlive it.
  runDetached(
      [](std::shared_ptr<ComposerSettingsStore> s, QString conversationId,
         ComposerSettings value) -> QCoro::Task<void> { co_await s->save(conversationId, value); }(store, id, settings),
      QStringLiteral("Saving the composer settings failed"));
}

// Links the control and the controller both ways: a choice in the control goes to
// setComposerTranslation, and composerSettingsChanged brings loaded or changed settings back. The
// control is created without a parent, so the caller has to give it an owner.
ChatComposerTranslationControl* ChatPageTranslationController::createComposerControl(
    std::function<std::shared_ptr<Conversation>()> conversation) {
  const QPointer<ChatPageTranslationController> self(this);
  auto* control = new ChatComposerTranslationControl([self, conversation](ComposerSettings settings) {
    if (!self) return;
    // The conversation is asked for when the user chooses, not when the control is made, so the
    // choice goes to the one shown at that moment; with none shown it is dropped.
    if (const std::shared_ptr<Conversation> shown = conversation ? conversation() : nullptr) {
      self->setComposerTranslation(*shown, settings);
    }
  });
  // The signal reports only later changes, so the current setting is handed over once here.
  control->setSettings(m_settings);
  // With the control as the connection's context, Qt drops the connection when the control is
  // destroyed, so the raw pointer in the lambda is not used after that.
  connect(this, &ChatPageTranslationController::composerSettingsChanged, control, [self, control] {
    if (self) control->setSettings(self->composerSettings());
  });
  return control;
}

// ---- cached automatic translations ----

void ChatPageTranslationController::restoreAutomaticTranslations(const Conversation& conversation) {
  if (!m_deps.translationCache || m_restoredIds.contains(conversation.id)) return;
  // Recorded before the run starts, so the redraws that happen while it waits on the cache do not
  // start another.
  m_restoredIds.insert(conversation.id);
  runDetached(runRestore(conversation.id, conversation.messages()),
              QStringLiteral("Restoring cached translations failed"));
}

QCoro::Task<void> ChatPageTranslationController::runRestore(QString conversationId,
                                                            QList<std::shared_ptr<ChatMessage>> messages) {
  const AwaitGuard<ChatPageTranslationController> guard(this);
  const int generation = m_generation;
  const std::shared_ptr<ChatTranslationRepository> cache = m_deps.translationCache;
  bool restored = false;
  for (const std::shared_ptr<ChatMessage>& message : messages) {
    if (!message) continue;
    // A translation may have been cached before the message had its server id, so the lookup
    // offers each id the message has now.
    QStringList ids{message->id};
    if (message->clientMessageId) ids.append(*message->clientMessageId);
    if (message->serverMessageId) ids.append(*message->serverMessageId);
    const QString text = message->text;
    const std::optional<ChatTranslationRecord> record = co_await cache->restore(conversationId, ids, text);
    // Checked after every lookup, not once at the end: the user may switch conversations in the
    // middle of a long list, and m_auto then belongs to another conversation.
    if (!guard || guard->m_generation != generation || guard->m_observedId != conversationId) co_return;
    if (!record) continue;
    message->setAutoTranslation(record->translatedText, record->sourceText, record->targetLanguage);
    AutoState& kept = guard->m_auto[chatMessageKeyId(*message)];
    kept = AutoState{record->sourceText, record->translatedText, record->targetLanguage, false, std::nullopt};
    restored = true;
  }
  // One redraw for the whole list instead of one per restored message.
  if (restored) guard->redraw();
}

// ---- automatic translation ----

bool ChatPageTranslationController::stillObserved(qsizetype index, const std::shared_ptr<ChatMessage>& message,
                                                  bool anyChanged) const {
  // The same object in the same place is required; an insertion or replacement ends the known part
  // there. Two empty slots also count as the same.
  if (m_observedObjects[size_t(index)] != message) return false;
  if (!message) return true;
  // Messages are changed in place, so the same object can hold new content. The revisions need
  // comparing only when the global change count has moved since the last observe.
  if (anyChanged && message->revision() != m_observed.at(index).revision) return false;
#ifndef QT_NO_DEBUG
  const ObservedMessage& observed = m_observed.at(index);
  const AutoTranslationMessageSnapshot now = describeForAutoTranslation(*message);
  Q_ASSERT_X(message->revision() == observed.revision && now.messageId == observed.messageId &&
                 now.sameContentAs(observed.description),
             "ChatMessage", "a field automatic translation reads changed in place without markChanged()");
#endif
  return true;
}

void ChatPageTranslationController::observeAutomaticTranslations(const Conversation& conversation) {
  const QList<std::shared_ptr<ChatMessage>>& messages = conversation.messages();
  // The leading messages that are the objects of the last observe, unchanged since, are known to the controller as
  // they are: only the rest is described (a new message costs one, not the conversation). While no message
  // changed in place anywhere, the objects alone tell.
  const bool incremental = m_autoController.hasBaseline();
  const quint64 changeCount = ChatMessage::changeCount();
  qsizetype kept = 0;
  if (incremental) {
    const bool anyChanged = changeCount != m_observedChangeCount;
    const qsizetype common = std::min(messages.size(), m_observed.size());
#ifdef QT_NO_DEBUG
    // While no message changed in place, the objects alone tell (a debug build checks every one).
    if (!anyChanged) kept = sameLeadingMessages(messages, m_observedObjects, common);
#endif
    while (kept < common && stillObserved(kept, messages.at(kept), anyChanged)) ++kept;
  } else {
    m_observed.clear();
    m_observedObjects.clear();
  }
  m_observedChangeCount = changeCount;
  QStringList gone;
  // Everything after the unchanged start is given up and described afresh. If A B C D was observed
  // and the list is now A X C D E, kept is 1, gone is B C D and the descriptions are X C D E.
  // Revision 0 marks an empty slot, which has no id to report.
  for (qsizetype i = kept; i < m_observed.size(); ++i) {
    if (m_observed.at(i).revision != 0) gone.append(m_observed.at(i).messageId);
  }
  m_observed.resize(kept);
  m_observedObjects.resize(size_t(kept));
  QList<AutoTranslationMessageSnapshot> descriptions;
  descriptions.reserve(messages.size() - kept);
  for (qsizetype i = kept; i < messages.size(); ++i) {
    const std::shared_ptr<ChatMessage>& message = messages.at(i);
    ObservedMessage observed;
    if (message) {
      AutoTranslationMessageSnapshot description = describeForAutoTranslation(*message);
      observed.revision = message->revision();
      observed.messageId = description.messageId;
#ifndef QT_NO_DEBUG
      observed.description = description;
#endif
      descriptions.append(std::move(description));
    }
    m_observed.append(std::move(observed));
    m_observedObjects.push_back(message);
  }
  // A redraw that changed no message ends here. The first pass goes on even with no messages, so
  // that an empty conversation gets its baseline too.
  if (descriptions.isEmpty() && gone.isEmpty() && incremental) return;
  const QList<AutoTranslationRequest> requests = incremental
                                                     ? m_autoController.observeChanges(descriptions, gone, m_settings)
                                                     : m_autoController.observe(descriptions, m_settings);
  for (const AutoTranslationRequest& request : requests) {
    for (qsizetype i = kept; i < messages.size(); ++i) {
      const std::shared_ptr<ChatMessage>& message = messages.at(i);
      if (!message) continue;
      // Snapshots carry the server id when there is one and the local id otherwise, so a request
      // can name the message by either.
      if (message->id == request.messageId || message->serverMessageId == request.messageId) {
        translateAutomatically(conversation.id, message, request);
        break;
      }
    }
  }
}

void ChatPageTranslationController::translateAutomatically(const QString& conversationId,
                                                           const std::shared_ptr<ChatMessage>& message,
                                                           const AutoTranslationRequest& request) {
  const QString key = chatMessageKeyId(*message);
  if (message->isAutoTranslating) return;
  // The flag on the message is not enough: the host may have replaced the object while its
  // translation runs, and only the state kept by key still knows of it.
  if (const auto kept = m_auto.constFind(key); kept != m_auto.cend() && kept->running) return;
  const DisplayPreferences preferences = currentPreferences();
  if (!preferences.onlineTranslationEnabled()) return;
  message->isAutoTranslating = true;
  message->autoTranslationError.reset();
  // Stored before the redraw, so that prepare finds the running state and marks the message, even
  // if it is a new object by then.
  m_auto.insert(key, AutoState{request.text, std::nullopt, std::nullopt, true, std::nullopt});
  redraw();
  // Only the two languages differ from the user's preferences: the source is detected from the
  // text, and the target follows the composer's setting instead of the display preferences.
  DisplayPreferencesChanges changes;
  changes.translationSourceLanguage = TranslationLanguage::autoDetect;
  changes.translationTargetLanguage = displayLanguageFor(request.language);
  runDetached(runAutomaticTranslation(conversationId, message, key, request, preferences.copyWith(changes)),
              QStringLiteral("Automatic translation failed"));
}

// The parameters are taken by value because the caller returns at the first wait, which would
// leave references dangling. The shared pointer keeps the message alive until the answer comes,
// even if its conversation drops it.
QCoro::Task<void> ChatPageTranslationController::runAutomaticTranslation(QString conversationId,
                                                                         std::shared_ptr<ChatMessage> message,
                                                                         QString key, AutoTranslationRequest request,
                                                                         DisplayPreferences preferences) {
  const AwaitGuard<ChatPageTranslationController> guard(this);
  const int generation = m_generation;
  QPointer<ChatTranslationClient> client = m_client;
  const QLocale locale = m_deps.locale;
  const std::optional<ChatTranslationResult> result = co_await client->translate(locale, preferences, request.text);
  if (!guard || guard->m_generation != generation) co_return;
  const QString language = composerTranslationLanguageName(request.language);
  AutoState state{request.text, std::nullopt, std::nullopt, false, std::nullopt};
  // The message gets its result even when another conversation is shown by now; only the entry in
  // m_auto below depends on the conversation.
  message->isAutoTranslating = false;
  if (result) {
    state.translatedText = result->text;
    state.targetLanguage = language;
    message->setAutoTranslation(result->text, request.text, language);
    message->autoTranslationError.reset();
  } else {
    state.error = kAutoTranslationFailed;
    message->autoTranslationError = kAutoTranslationFailed;
  }
  // A conversation left meanwhile keeps nothing on this page.
  if (guard->m_observedId == conversationId) guard->m_auto.insert(key, state);
  guard->redraw();
  // Failures are not cached. They stay only in the message and in m_auto.
  if (!result || !guard->m_deps.translationCache) co_return;
  const std::shared_ptr<ChatTranslationRepository> cache = guard->m_deps.translationCache;
  ChatTranslationRecord record;
  record.sourceText = request.text;
  record.translatedText = result->text;
  record.targetLanguage = language;
  record.serverMessageId = message->serverMessageId;
  // A message without a client id is recorded under its local id, which runRestore also offers, so
  // its record can be found before any server id exists.
  record.clientMessageId = message->clientMessageId ? message->clientMessageId : std::optional(message->id);
  // The translation is already shown by now, so a failed save costs only the cached copy and is
  // logged. Nothing of the controller is used from here on, as it may be gone when the save ends.
  try {
    co_await cache->save(conversationId, record);
  } catch (const std::exception& failure) {
    warnTranslationNotCached(failure);
  }
}

// ---- translation on request ----

void ChatPageTranslationController::translateMessage(const std::shared_ptr<ChatMessage>& message,
                                                     const std::optional<QString>& selectedText) {
  if (m_disposed || !message) return;
  // A selection of only spaces counts as none and the whole message is translated; if that is
  // blank too, the user gets a toast and no state changes.
  const QString source = (!isBlankTranslationText(selectedText) ? *selectedText : message->text).trimmed();
  if (source.isEmpty()) {
    if (m_deps.toast) m_deps.toast(kNothingToTranslate);
    return;
  }
  const QString key = chatMessageKeyId(*message);
  const DisplayPreferences preferences = currentPreferences();
  if (!preferences.onlineTranslationEnabled()) {
    // The refusal replaces an earlier translation, both in the kept state and on the message, so
    // the next prepare does not bring the old text back.
    m_manual.insert(key, ManualState{message->text, std::nullopt, false, kTranslationUnavailable});
    message->translatedText.reset();
    message->isTranslating = false;
    message->translationError = kTranslationUnavailable;
    redraw();
    return;
  }
  // The earlier translation is carried along while the new one runs, so asking again does not
  // blank the text until the answer arrives.
  m_manual.insert(key, ManualState{message->text, message->translatedText, true, std::nullopt});
  message->isTranslating = true;
  message->translationError.reset();
  redraw();
  runDetached(runManualTranslation(message, key, source, preferences), QStringLiteral("Translating a message failed"));
}

QCoro::Task<void> ChatPageTranslationController::runManualTranslation(std::shared_ptr<ChatMessage> message, QString key,
                                                                      QString source, DisplayPreferences preferences) {
  const AwaitGuard<ChatPageTranslationController> guard(this);
  const int generation = m_generation;
  QPointer<ChatTranslationClient> client = m_client;
  const QLocale locale = m_deps.locale;
  const std::optional<ChatTranslationResult> result = co_await client->translate(locale, preferences, source);
  if (!guard || guard->m_generation != generation) co_return;
  ManualState state{message->text, std::nullopt, false, std::nullopt};
  if (result) {
    state.translatedText = result->text;
  } else {
    state.error = kTranslationUnavailable;
  }
  message->translatedText = state.translatedText;
  message->isTranslating = false;
  message->translationError = state.error;
  // Kept for the message while its conversation stays open on this page.
  if (guard->m_manual.contains(key)) guard->m_manual.insert(key, state);
  guard->redraw();
}

}  // namespace tovan
