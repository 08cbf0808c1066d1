/*
 * Follows a chat draft through its layers: the binding watches a text controller, the view model
 * decides when to write, the repository merges edits with what was loaded, and a store keeps one
 * envelope per account. MemoryDraftStore replaces the lowest layer where a test has to hold back a
 * read or make a write fail; other tests use the preference-backed store on temporary files. Much
 * of the care goes to order: edits made during a load must survive it, writes must wait for it,
 * and disposal must save what is pending. The ends of the file cover the stored JSON, draft ids
 * and composer settings.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "async_gate.h"
#include "core/errors/state_error.h"
#include "core/storage/preference_store.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/data/store/composer_settings_store.h"
#include "features/chat/data/store/local_chat_text_draft_repository.h"
#include "features/chat/data/store/preferences_chat_text_draft_store.h"
#include "features/chat/domain/composer/conversation_draft_identity.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer_draft_binding.h"
#include "manual_clock.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The retention test measures ages back from this moment, so it has to agree with the manual
// clock's start: a second's difference would move the 30-day edge.
const Instant kNow = Instant::parse(u"2026-01-01T00:00:00Z");

Instant secondsAgo(qint64 seconds) {
  return Instant::fromMicrosSinceEpoch(kNow.microsSinceEpoch() - seconds * 1000000);
}

ChatTextDraft draft(const QString& id, const QString& text, QList<ChatDraftMention> mentions = {}) {
  return ChatTextDraft(id, text, std::move(mentions), kNow);
}

// Drafts in memory; reads can be held back, writes can fail.
class MemoryDraftStore final : public ChatTextDraftStore {
 public:
  QCoro::Task<ChatTextDraftStoreEnvelope> read(QString) override {
    ++reads;
    // The gate is awaited before stored is copied, so a held read returns what is stored when the
    // gate opens, not when it was asked for.
    if (readGate) co_await readGate->wait();
    co_return stored;
  }
  // The arguments are taken by value, so the coroutine owns them even if it outlives the caller's
  // variables.
  QCoro::Task<void> write(QString accountId, ChatTextDraftStoreEnvelope envelope) override {
    // A failing write uses up one failure and leaves writes, accounts and stored as they were, so
    // those lists hold successful writes only.
    if (failingWrites > 0) {
      --failingWrites;
      throw StateError(u"Failed to persist chat text drafts"_s);
    }
    accounts.append(accountId);
    writes.append(envelope);
    stored = envelope;
    co_return;
  }
  QCoro::Task<void> clear(QString) override {
    ++clears;
    stored = ChatTextDraftStoreEnvelope::empty();
    co_return;
  }

  ChatTextDraftStoreEnvelope stored;
  QList<ChatTextDraftStoreEnvelope> writes;
  QStringList accounts;
  int reads = 0;
  int clears = 0;
  int failingWrites = 0;
  // Not owned; null lets reads finish without waiting.
  AsyncGate* readGate = nullptr;
};

ChatTextDraftStoreEnvelope envelopeWith(const QList<ChatTextDraft>& drafts, std::optional<Instant> retainedAt = {}) {
  ChatTextDraftStoreEnvelope envelope;
  envelope.retainedAt = retainedAt;
  for (const ChatTextDraft& d : drafts)
    envelope.drafts.insert(d.conversationId(), ChatTextDraftRecordDto::fromDomain(d));
  return envelope;
}

QStringList idsOf(const ChatTextDraftStoreEnvelope& envelope) { return envelope.drafts.keys(); }

}  // namespace

class ChatTextDraftsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;
  int m_files = 0;
  std::unique_ptr<PreferenceStore> openPrefs() {
    // Numbers the files, prefs-1.sqlite, prefs-2.sqlite and so on, so values written by one test
    // are not seen by the next. The directory lives as long as the test object.
    return std::make_unique<PreferenceStore>(m_dir.filePath(u"prefs-%1.sqlite"_s.arg(++m_files)));
  }

 private Q_SLOTS:
  void envelopeJsonForm() {
    // The end is exclusive: in "hi @Alice " the @ is at index 3 and the last letter at 8, giving 3
    // to 9.
    const ChatDraftMention mention{3, 9, u"agent"_s, u"a1"_s, u"Alice"_s, u"@Alice"_s};
    ChatTextDraftStoreEnvelope envelope = envelopeWith(
        {ChatTextDraft(u"c1"_s, u"hi @Alice "_s, {mention}, Instant::parse(u"2026-01-05T08:30:00.000123+08:00"_s))});
    // The exact text is compared because this is the stored form. 08:30 at +08:00 becomes 00:30 in
    // UTC with its microseconds kept, and an unset retained_at is written as null.
    QCOMPARE(
        envelope.toJsonText(),
        uR"({"schema_version":1,"retained_at":null,"drafts":{"c1":{"conversation_id":"c1","text":"hi @Alice ","mentions":[{"start":3,"end":9,"target_type":"agent","target_id":"a1","display_name":"Alice","display_text":"@Alice"}],"updated_at":"2026-01-05T00:30:00.000123Z"}}})"_s);
    envelope.retainedAt = Instant::parse(u"2026-01-06T00:00:00Z"_s);
    QCOMPARE(ChatTextDraftStoreEnvelope::fromJsonText(envelope.toJsonText()), envelope);
    // A time without a zone is local time, kept in UTC.
    const ChatTextDraftStoreEnvelope local = ChatTextDraftStoreEnvelope::fromJsonText(
        uR"({"schema_version":1,"drafts":{"c1":{"conversation_id":"c1","text":"x","mentions":[],"updated_at":"2026-01-05T08:30:00"}}})"_s);
    QVERIFY(local.drafts.value(u"c1"_s).updatedAt.isUtc());
    // This JSON has no retained_at at all, which reads the same as null.
    QVERIFY(!local.retainedAt);
  }

  void unreadableEnvelopeIsRemoved_data() {
    QTest::addColumn<QString>("stored");
    // Each row breaks the envelope itself, so nothing in it can be used. Even the version "1" as
    // text is refused; it must be a number.
    QTest::newRow("not JSON") << u"{"_s;
    QTest::newRow("a list") << u"[]"_s;
    QTest::newRow("schema version 2") << uR"({"schema_version":2,"drafts":{}})"_s;
    QTest::newRow("schema version as text") << uR"({"schema_version":"1","drafts":{}})"_s;
    QTest::newRow("drafts not an object") << uR"({"schema_version":1,"drafts":[]})"_s;
    QTest::newRow("retained_at not a date") << uR"({"schema_version":1,"retained_at":"soon","drafts":{}})"_s;
  }
  void unreadableEnvelopeIsRemoved() {
    QFETCH(QString, stored);
    auto prefs = openPrefs();
    PreferencesChatTextDraftStore store(*prefs);
    // The account id is trimmed in the key, so the value written for " u1 " is the one read for
    // "u1".
    const QString key = PreferencesChatTextDraftStore::keyForAccount(u" u1 "_s);
    QCOMPARE(key, u"chat.text_drafts.v1.u1"_s);
    QVERIFY(prefs->write(key, stored));
    QCOMPARE(runTask(store.read(u"u1"_s)), ChatTextDraftStoreEnvelope::empty());
    // Reading also deletes the bad value, so the next read starts from nothing stored.
    QVERIFY(!prefs->containsKey(key));
  }

  void brokenDraftIsDroppedAlone() {
    auto prefs = openPrefs();
    PreferencesChatTextDraftStore store(*prefs);
    const QString good = uR"({"conversation_id":"ok","text":"好","mentions":[],"updated_at":"2026-01-05T08:30:00Z"})"_s;
    // Four drafts are broken, each in its own way: a map key that differs from conversation_id, a
    // date that does not parse, a mention without display_text, and a number in place of an
    // object. A bad mention costs the whole draft, not just the mention.
    QVERIFY(prefs->write(
        PreferencesChatTextDraftStore::keyForAccount(u"u1"_s),
        uR"({"schema_version":1,"retained_at":null,"drafts":{"ok":%1,)"
        uR"("renamed":{"conversation_id":"other","text":"x","mentions":[],"updated_at":"2026-01-05T08:30:00Z"},)"
        uR"("bad_date":{"conversation_id":"bad_date","text":"x","mentions":[],"updated_at":"yesterday"},)"
        uR"("no_display":{"conversation_id":"no_display","text":"x","mentions":[{"start":0,"end":1,"target_type":"user","target_id":"u","display_name":"u"}],"updated_at":"2026-01-05T08:30:00Z"},)"
        uR"("not_object":3}})"_s.arg(good)));
    const ChatTextDraftStoreEnvelope envelope = runTask(store.read(u"u1"_s));
    QCOMPARE(idsOf(envelope), QStringList{u"ok"_s});
    QCOMPARE(envelope.drafts.value(u"ok"_s).text, u"好"_s);
    // Unlike an unreadable envelope, one with some bad drafts stays in the preferences.
    QVERIFY(prefs->containsKey(PreferencesChatTextDraftStore::keyForAccount(u"u1"_s)));
  }

  void retentionOlderThanThirtyDaysIsDiscarded_data() {
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("kept");
    // The limit is inclusive: 30 * 86400 = 2592000 seconds is still kept, 2592001 is not.
    QTest::newRow("exactly 30 days") << qint64(30 * 86400) << true;
    QTest::newRow("30 days and a second") << qint64(30 * 86400 + 1) << false;
  }
  void retentionOlderThanThirtyDaysIsDiscarded() {
    QFETCH(qint64, age);
    QFETCH(bool, kept);
    ScopedManualClock time;
    auto store = std::make_shared<MemoryDraftStore>();
    store->stored = envelopeWith({draft(u"c1"_s, u"hi"_s)}, secondsAgo(age));
    LocalChatTextDraftRepository repository(u"u1"_s, store, &time.clock);
    runTask(repository.load());
    QCOMPARE(repository.draftFor(u"c1"_s).has_value(), kept);
    // Expired drafts are also cleared from the store, once, and not merely hidden in memory.
    QCOMPARE(store->clears, kept ? 0 : 1);
    QCOMPARE(repository.retainedAt().has_value(), kept);
  }

  void stagedChangesSurviveTheLoad() {
    auto store = std::make_shared<MemoryDraftStore>();
    store->stored = envelopeWith({draft(u"a"_s, u"stored a"_s), draft(u"b"_s, u"stored b"_s), draft(u"c"_s, u"c"_s)});
    AsyncGate gate;
    store->readGate = &gate;
    LocalChatTextDraftRepository repository(u"u1"_s, store);
    auto loading = repository.load();
    // Staged while the read is held. The typed text for a must win over the stored one, the
    // removal of b must be remembered although b has not been loaded yet, and the untouched c must
    // come from the store.
    repository.stage(draft(u"a"_s, u"typed a"_s));
    repository.stageRemoval(u"b"_s);
    gate.open();
    runTask(std::move(loading));
    QCOMPARE(repository.drafts().keys(), (QStringList{u"a"_s, u"c"_s}));
    QCOMPARE(repository.draftFor(u"a"_s)->text(), u"typed a"_s);
    QCOMPARE(store->reads, 1);
    runTask(repository.load());  // loads once
    QCOMPARE(store->reads, 1);
  }

  void clearAccountBeforeTheLoadIgnoresWhatWasStored() {
    auto store = std::make_shared<MemoryDraftStore>();
    store->stored = envelopeWith({draft(u"a"_s, u"stored"_s)}, secondsAgo(10));
    AsyncGate gate;
    store->readGate = &gate;
    LocalChatTextDraftRepository repository(u"u1"_s, store);
    auto loading = repository.load();
    // Asked for while the read is held, so the load finishes with old drafts in hand. They must
    // not reappear in memory after the clear, nor may the old retention time.
    auto clearing = repository.clearAccount();
    gate.open();
    runTask(std::move(loading));
    runTask(std::move(clearing));
    QVERIFY(repository.drafts().isEmpty());
    QVERIFY(!repository.retainedAt());
    QCOMPARE(store->clears, 1);
  }

  // A write asked for while the load is still reading must not replace the other conversations' drafts.
  void earlyWriteWaitsForTheLoad() {
    auto store = std::make_shared<MemoryDraftStore>();
    store->stored = envelopeWith({draft(u"a"_s, u"stored a"_s), draft(u"b"_s, u"stored b"_s)});
    AsyncGate gate;
    store->readGate = &gate;
    LocalChatTextDraftRepository repository(u"u1"_s, store);
    auto loading = repository.load();
    repository.stage(draft(u"c"_s, u"typed c"_s));
    auto retained = repository.onSessionRetained(secondsAgo(1));
    auto writing = repository.persist();
    // Gives a premature write the chance to happen; with the gate shut, nothing may have reached
    // the store.
    QTest::qWait(20);
    QVERIFY(store->writes.isEmpty());
    gate.open();
    runTask(std::move(loading));
    runTask(std::move(retained));
    runTask(std::move(writing));
    QVERIFY(!store->writes.isEmpty());
    // The load brings a and b and the staged c joins them; writing before the load would have left
    // c alone.
    QCOMPARE(idsOf(store->stored), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(store->stored.retainedAt, std::optional<Instant>(secondsAgo(1)));
  }

  void writesRunInOrderAndAFailureDoesNotStopTheNext() {
    auto store = std::make_shared<MemoryDraftStore>();
    LocalChatTextDraftRepository repository(u" u1 "_s, store);
    runTask(repository.load());
    // Fails the first of the two writes asked for below; both are requested before either is
    // awaited.
    store->failingWrites = 1;
    repository.stage(draft(u"a"_s, u"one"_s));
    auto first = repository.persist();
    repository.stage(draft(u"b"_s, u"two"_s));
    auto second = repository.persist();
    // The failure goes to the caller whose write failed and does not block the queue.
    QVERIFY_THROWS_EXCEPTION(StateError, runTask(std::move(first)));
    runTask(std::move(second));
    QCOMPARE(store->writes.size(), 1);
    // A write carries the whole envelope, so the second one also saves a, which the failed first
    // write could not.
    QCOMPARE(idsOf(store->writes.first()), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(store->accounts, QStringList{u"u1"_s});

    runTask(repository.onRetentionUnlocked());
    // Removes one conversation's draft from the store and leaves b in place.
    runTask(repository.clearConversation(u"a"_s));
    QCOMPARE(idsOf(store->stored), QStringList{u"b"_s});
  }

  void viewModelWritesFirstDraftAtOnceAndDebouncesTheRest() {
    ScopedManualClock time;
    auto store = std::make_shared<MemoryDraftStore>();
    auto repository = std::make_shared<LocalChatTextDraftRepository>(u"u1"_s, store, &time.clock);
    ChatTextDraftsViewModel viewModel(repository, &time.clock);
    runTask(viewModel.load());
    QVERIFY(viewModel.state().isLoaded);

    viewModel.onDraftChanged(u"c1"_s, {}, u"h"_s);
    // The first draft of a conversation is written without moving the clock.
    QVERIFY(waitUntil([&] { return store->writes.size() == 1; }));
    viewModel.onDraftChanged(u"c1"_s, {}, u"he"_s);
    // Another edit restarts the 300 ms delay. "he" would be due at 300, but "hel" arrives at 200
    // and moves that to 500; 299 ms later, at 499, nothing has been written, and the last
    // millisecond triggers the write. "he" itself is never stored.
    time.clock.advance(200);
    viewModel.onDraftChanged(u"c1"_s, {}, u"hel"_s);
    time.clock.advance(299);
    QTest::qWait(10);
    QCOMPARE(store->writes.size(), 1);
    time.clock.advance(1);
    QVERIFY(waitUntil([&] { return store->writes.size() == 2; }));
    QCOMPARE(store->stored.drafts.value(u"c1"_s).text, u"hel"_s);
    QCOMPARE(time.clock.timersDeletedInTheirTimeout(), 0);

    // Only spaces: removed and written at once.
    viewModel.onDraftChanged(u"c1"_s, {}, u" \u3000 "_s);
    // The ideographic space U+3000 counts as blank too. The clock is not advanced here, so this
    // write did not wait for the delay.
    QVERIFY(waitUntil([&] { return store->writes.size() == 3; }));
    QVERIFY(store->stored.drafts.isEmpty());
    QVERIFY(!viewModel.draftFor(u"c1"_s));

    // Pending edits are written on flushAll.
    viewModel.onDraftChanged(u"c2"_s, {}, u"a"_s);
    viewModel.onDraftChanged(u"c2"_s, {}, u"ab"_s);
    // "a" is the first draft of c2 and goes out at once; "ab" would wait for its timer. The flush
    // writes it without any clock step and leaves no timer behind.
    runTask(viewModel.flushAll());
    QCOMPARE(store->stored.drafts.value(u"c2"_s).text, u"ab"_s);
    QCOMPARE(viewModel.pendingTimerCount(), 0);
  }

  void viewModelReportsFailuresAndDisposesOnce() {
    auto store = std::make_shared<MemoryDraftStore>();
    auto repository = std::make_shared<LocalChatTextDraftRepository>(u"u1"_s, store);
    QList<QString> reported;
    // The callback records the error and then throws one of its own, which must not escape through
    // the view model either.
    ChatTextDraftsViewModel viewModel(repository, nullptr, [&](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const StateError& e) {
        reported.append(e.message());
      }
      throw std::runtime_error("the reporter itself fails");
    });
    runTask(viewModel.load());
    // One failure is enough to break the immediate write of the first draft; the retry by flushAll
    // succeeds, so one report is expected.
    store->failingWrites = 1;
    viewModel.onDraftChanged(u"c1"_s, {}, u"x"_s);
    runTask(viewModel.flushAll());
    QCOMPARE(reported, QList<QString>{u"Failed to persist chat text drafts"_s});
    QCOMPARE(store->stored.drafts.value(u"c1"_s).text, u"x"_s);  // the flush wrote it again

    viewModel.onDraftChanged(u"c1"_s, {}, u"xy"_s);  // debounced, written by the disposal
    auto first = viewModel.disposeAsync();
    // Called before the first disposal is awaited; both tasks must finish, and the pending "xy"
    // must be saved.
    auto second = viewModel.disposeAsync();
    runTask(std::move(first));
    runTask(std::move(second));
    QCOMPARE(store->stored.drafts.value(u"c1"_s).text, u"xy"_s);
    const qsizetype writes = store->writes.size();
    // Edits after disposal are ignored in memory as well as in the store, so draftFor still gives
    // "xy".
    viewModel.onDraftChanged(u"c1"_s, {}, u"ignored"_s);
    QTest::qWait(10);
    QCOMPARE(store->writes.size(), writes);
    QCOMPARE(viewModel.draftFor(u"c1"_s)->text(), u"xy"_s);
  }

  void bindingRestoresUnlessTheUserTypedFirst() {
    auto store = std::make_shared<MemoryDraftStore>();
    store->stored = envelopeWith(
        {draft(u"a"_s, u"stored a"_s), draft(u"b"_s, u"hi @Bo"_s, {{3, 6, u"user"_s, u"b"_s, u"Bo"_s, u"@Bo"_s}})});
    AsyncGate gate;
    store->readGate = &gate;
    auto repository = std::make_shared<LocalChatTextDraftRepository>(u"u1"_s, store);
    ChatTextDraftsViewModel viewModel(repository);
    MentionTextEditingController controller;
    // Bound before the load, so the stored draft of a can only arrive later, after the user has
    // begun to type.
    ChatComposerDraftBinding binding(&controller, u"a"_s, &viewModel);
    auto loading = viewModel.load();
    controller.setValue(TextEditingValue{u"typed"_s, TextSelection::collapsed(5), {}});
    gate.open();
    runTask(std::move(loading));
    QCOMPARE(controller.text(), u"typed"_s);  // what the user typed wins

    // Switching writes A's draft first, then shows B's stored draft with its mention.
    runTask(binding.switchConversation(u"b"_s));
    // The old conversation's text has to be stored before the controller takes the new one, or
    // "typed" would be lost or end up under b.
    QCOMPARE(store->stored.drafts.value(u"a"_s).text, u"typed"_s);
    QCOMPARE(controller.text(), u"hi @Bo"_s);
    QCOMPARE(controller.exportDraftMentions().size(), 1);

    // After an accepted send the composer stays empty, and the stored draft is gone.
    binding.clearAfterAcceptedSend();
    // Stands for a later change notice from the view model, which must not bring the sent text
    // back into the composer.
    Q_EMIT viewModel.changed();
    QCOMPARE(controller.text(), QString());
    // The removal reaches the store asynchronously, hence the wait.
    QVERIFY(waitUntil([&] { return !store->stored.drafts.contains(u"b"_s); }));

    // c has no draft, so switching has to show an empty composer and not keep the earlier text.
    runTask(binding.switchConversation(u"c"_s));
    QCOMPARE(controller.text(), QString());
    runTask(binding.disposeAsync());
    // After disposal the binding no longer listens, so this edit creates no draft for c.
    controller.setValue(TextEditingValue{u"after"_s, TextSelection::collapsed(5), {}});
    QVERIFY(!viewModel.draftFor(u"c"_s));
  }

  // A draft with a mention typed before quitting comes back after a restart, with its mention token.
  void draftSurvivesARestart() {
    const QString path = m_dir.filePath(u"restart.sqlite"_s);
    {
      // The block closes the first store before the same file is opened again, so the second half
      // can rely only on what was saved. Being declared first, prefs outlives the repository, view
      // model and binding that work on it.
      PreferenceStore prefs(path);
      auto repository = std::make_shared<LocalChatTextDraftRepository>(
          u"u1"_s, std::make_shared<PreferencesChatTextDraftStore>(prefs));
      ChatTextDraftsViewModel viewModel(repository);
      runTask(viewModel.load());
      MentionTextEditingController controller;
      ChatComposerDraftBinding binding(&controller, u"c1"_s, &viewModel);
      controller.setValue(TextEditingValue{u"你好 "_s, TextSelection::collapsed(3), {}});
      // Inserted as a mention and not as plain text. The next setValue adds text behind it, and
      // the mention has to survive that edit.
      controller.insertMention(MessageMentionTarget{u"agent"_s, u"a1"_s, u"小助手"_s, u"@小助手"_s});
      controller.setValue(TextEditingValue{u"你好 @小助手 明天见"_s, TextSelection::collapsed(12), {}});
      // Quitting: the page's binding and then the home's view model are disposed.
      runTask(binding.disposeAsync());
      runTask(viewModel.disposeAsync());
    }
    PreferenceStore prefs(path);
    auto repository =
        std::make_shared<LocalChatTextDraftRepository>(u"u1"_s, std::make_shared<PreferencesChatTextDraftStore>(prefs));
    ChatTextDraftsViewModel viewModel(repository);
    MentionTextEditingController controller;
    ChatComposerDraftBinding binding(&controller, u"c1"_s, &viewModel);
    // The binding already exists, so the loaded draft reaches the controller through the view
    // model without a switch of conversation.
    runTask(viewModel.load());
    QCOMPARE(controller.text(), u"你好 @小助手 明天见"_s);
    // Offsets count UTF-16 units: "你好 " is 0 to 3, "@小助手" is 3 to 7, and the rest with its leading
    // space is 7 to 11. The true flag marks the mention, so it came back as a token and not as
    // bare text.
    QCOMPARE(controller.buildTextSpan(), (QList<MentionTextPiece>{{0, 3, false}, {3, 7, true}, {7, 11, false}}));
    QCOMPARE(controller.filteredMentions(),
             QList<MessageMentionTarget>{(MessageMentionTarget{u"agent"_s, u"a1"_s, u"小助手"_s, u"@小助手"_s})});
  }

  void draftStorageId_data() {
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("expected");
    QTest::newRow("remote id") << u"r1"_s << u"l1"_s << u"r1"_s;
    QTest::newRow("remote id with spaces") << u" r1 "_s << u"l1"_s << u"r1"_s;
    // A remote id made of spaces counts as missing, so the local id is used; whichever is chosen
    // is trimmed. A draft therefore keeps one key however the id was padded.
    QTest::newRow("blank remote id") << u"   "_s << u" l1 "_s << u"l1"_s;
    QTest::newRow("no remote id") << QString() << u"l1"_s << u"l1"_s;
  }
  void draftStorageId() {
    QFETCH(QString, remote);
    QFETCH(QString, local);
    QFETCH(QString, expected);
    QCOMPARE(ConversationDraftIdentity::draftStorageId(remote, local), expected);
  }

  void composerSettingsFallBackPerValue() {
    auto prefs = openPrefs();
    ComposerSettingsStore store(*prefs);
    QCOMPARE(store.read(u"c1"_s), ComposerSettings::defaults());
    // A blank conversation id, and the null one read further down, share the "default" keys; other
    // ids are trimmed first.
    QCOMPARE(ComposerSettingsStore::modeKey(u"  "_s), u"chat.composer.default.mode"_s);
    QCOMPARE(ComposerSettingsStore::languageKey(u" c1 "_s), u"chat.composer.c1.language"_s);
    // "auto" is not a stored mode name; the saved form is "automatic". The mode alone falls back
    // to off, while the valid language beside it is kept.
    QVERIFY(prefs->write(u"chat.composer.c1.mode"_s, u"auto"_s));
    QVERIFY(prefs->write(u"chat.composer.c1.language"_s, u"english"_s));
    QCOMPARE(store.read(u"c1"_s),
             (ComposerSettings{ComposerTranslationMode::off, ComposerTranslationLanguage::english}));
    runTask(store.save(u" "_s, {ComposerTranslationMode::automatic, ComposerTranslationLanguage::korean}));
    QCOMPARE(prefs->getString(u"chat.composer.default.mode"_s), std::optional<QString>(u"automatic"_s));
    QCOMPARE(store.read(QString()),
             (ComposerSettings{ComposerTranslationMode::automatic, ComposerTranslationLanguage::korean}));
    QCOMPARE(composerTranslationLanguageLabel(ComposerTranslationLanguage::korean), u"한국어"_s);
  }
};

// Needs no window: the controller and binding are tested without widgets, and a core application
// provides the event loop the waits spin.
QTEST_GUILESS_MAIN(ChatTextDraftsTest)
#include "tst_chat_text_drafts.moc"
