#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "features/chat/data/store/composer_settings_store.h"
#include "features/chat/presentation/composer/chat_composer_translation_control.h"
#include "features/chat/presentation/page/chat_page_translation_controller.h"
#include "features/display_settings/data/preferences_display_preferences_store.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "features/translation/data/preferences_chat_translation_store.h"
#include "features/translation/domain/chat_translation_repository.h"
#include "shared/utils/models/conversation.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace page_translation_test {

const QString kTranslate = u"/translate_a/single"_s;

// One message as the home projects it: a fresh object at every snapshot.
struct MessageSpec {
  QString id;
  QString text;
  MessageKind kind = MessageKind::friend_;
  ChatMessageDeliveryState state = ChatMessageDeliveryState::sent;
  std::optional<QString> clientId;
};

// The translators answer "T(<text>)"; the bing side has no credentials, so every translation is one google
// request.
struct Fixture {
  explicit Fixture(bool online = true) {
    google.handle("GET", kTranslate, [](const RecordedRequest& request) {
      const QString q = request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded);
      QJsonArray segment;
      segment.append(QString(u"T("_s + q + u")"_s));
      segment.append(q);
      QJsonArray segments;
      segments.append(segment);
      QJsonArray answer;
      answer.append(segments);
      return ScriptedResponse::json(answer);
    });
    bing.script("GET", u"/translator"_s, ScriptedResponse::json(QJsonValue(u""_s)));
    google.start();
    bing.start();
    prefs = std::make_unique<PreferenceStore>(dir.filePath(u"prefs.sqlite"_s));
    QVERIFY(prefs->write(u"display.translation.onlineEnabled"_s, online));
    display =
        std::make_unique<DisplayPreferencesController>(std::make_shared<PreferencesDisplayPreferencesStore>(*prefs));
    display->load();
    settings = std::make_shared<ComposerSettingsStore>(*prefs);
    cache = std::make_shared<ChatTranslationRepository>(std::make_shared<PreferencesChatTranslationStore>(*prefs));
  }

  std::unique_ptr<ChatPageTranslationController> page() {
    ChatPageTranslationController::Dependencies deps;
    deps.displayPreferences = [this] { return display.get(); };
    deps.redraw = [this] { ++redraws; };
    deps.toast = [this](const QString& text) { toasts.append(text); };
    deps.settingsStore = settings;
    deps.translationCache = cache;
    deps.endpoints = ChatTranslationEndpoints{google.baseUrl(), bing.baseUrl()};
    deps.locale = QLocale(QLocale::Chinese, QLocale::China);
    return std::make_unique<ChatPageTranslationController>(std::move(deps));
  }

  void chooseAutomatic(ComposerTranslationLanguage language) {
    runTask(settings->save(u"c1"_s, ComposerSettings{ComposerTranslationMode::automatic, language}));
  }

  static std::shared_ptr<Conversation> snapshot(const QList<MessageSpec>& specs) {
    auto conversation = std::make_shared<Conversation>(u"c1"_s, ConversationKind::friend_);
    for (const MessageSpec& spec : specs) {
      ChatMessage::Init init;
      init.state = spec.state;
      init.clientMessageId = spec.clientId;
      if (spec.state != ChatMessageDeliveryState::sending) init.serverMessageId = spec.id;
      conversation->messages().append(
          std::make_shared<ChatMessage>(spec.clientId.value_or(spec.id), u"小明"_s, spec.text, spec.kind, init));
    }
    return conversation;
  }

  qsizetype requests() const { return google.requestsTo(kTranslate).size(); }
  QStringList requestedTexts() const {
    QStringList texts;
    for (const RecordedRequest& request : google.requestsTo(kTranslate)) {
      texts.append(request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded));
    }
    return texts;
  }

  QTemporaryDir dir;
  FakeBackend google;
  FakeBackend bing;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<DisplayPreferencesController> display;
  std::shared_ptr<ComposerSettingsStore> settings;
  std::shared_ptr<ChatTranslationRepository> cache;
  int redraws = 0;
  QStringList toasts;
};

// One snapshot: a redraw over fresh message objects, the event loop's turn, then the redraw the page asks for
// over the same objects (as after a translation result).
std::shared_ptr<Conversation> redraw(ChatPageTranslationController& page, const QList<MessageSpec>& specs) {
  std::shared_ptr<Conversation> conversation = Fixture::snapshot(specs);
  page.prepare(*conversation);
  QTest::qWait(5);
  page.prepare(*conversation);
  return conversation;
}

// A change to one message, in place.
using Edit = std::function<void(ChatMessage&)>;

}  // namespace page_translation_test

Q_DECLARE_METATYPE(page_translation_test::Edit)

using namespace page_translation_test;

class ChatPageTranslationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every snapshot brings new message objects without translations. Across 20 of them (streaming deltas of an
  // agent reply included) each new message is sent to the translators exactly once, and the translations stay on
  // screen.
  void everySnapshotKeepsTranslationsAndSendsNothingTwice() {
    Fixture fixture;
    fixture.chooseAutomatic(ComposerTranslationLanguage::english);
    auto page = fixture.page();
    QList<MessageSpec> messages{{u"s1"_s, u"早上好"_s}, {u"s2"_s, u"吃了吗"_s}};

    redraw(*page, messages);  // the baseline: nothing already shown is translated
    messages.append({u"s3"_s, u"下午开会"_s});
    std::shared_ptr<Conversation> current = redraw(*page, messages);
    // The result lands on the objects on screen, and the page redraws them.
    QVERIFY(waitUntil([&] {
      page->prepare(*current);
      return current->messages()[2]->autoTranslatedText.has_value();
    }));
    int snapshots = 2;
    QString reply;
    for (const QString& delta : {u"好"_s, u"的，"_s, u"我"_s, u"会"_s, u"准"_s, u"时"_s, u"到"_s, u"。"_s}) {
      reply += delta;
      QList<MessageSpec> streaming = messages;
      streaming.append({u"s4"_s, reply, MessageKind::agent, ChatMessageDeliveryState::sending, u"c-4"_s});
      redraw(*page, streaming);
      ++snapshots;
    }
    messages.append({u"s4"_s, reply, MessageKind::agent, ChatMessageDeliveryState::sent, u"c-4"_s});
    current = redraw(*page, messages);
    ++snapshots;
    QVERIFY(waitUntil([&] {
      page->prepare(*current);
      return current->messages()[3]->autoTranslatedText.has_value();
    }));
    std::shared_ptr<Conversation> last;
    while (snapshots < 20) {
      last = redraw(*page, messages);
      ++snapshots;
    }
    QTest::qWait(50);
    last = redraw(*page, messages);

    QCOMPARE(fixture.requestedTexts(), (QStringList{u"下午开会"_s, u"好的，我会准时到。"_s}));
    QCOMPARE(last->messages()[2]->autoTranslatedText, u"T(下午开会)"_s);
    QCOMPARE(last->messages()[2]->autoTranslationSourceText, u"下午开会"_s);
    QCOMPARE(last->messages()[2]->autoTranslationTargetLanguage, u"english"_s);
    QCOMPARE(last->messages()[3]->autoTranslatedText, u"T(好的，我会准时到。)"_s);
    QVERIFY(!last->messages()[0]->autoTranslatedText);

    // Reopened in a new page: the cached results come back by id and text, without a request.
    auto reopened = fixture.page();
    std::shared_ptr<Conversation> shown = redraw(*reopened, messages);
    QVERIFY(waitUntil([&] { return shown->messages()[3]->autoTranslatedText.has_value(); }));
    QCOMPARE(shown->messages()[2]->autoTranslatedText, u"T(下午开会)"_s);
    for (int i = 0; i < 3; ++i) shown = redraw(*reopened, messages);
    QCOMPARE(shown->messages()[3]->autoTranslatedText, u"T(好的，我会准时到。)"_s);
    QCOMPARE(fixture.requests(), 2);
  }

  // The composer's choice: saved for the conversation, shown on the control, and only later messages are
  // translated (the baseline starts again). "关闭自动翻译" stops it.
  void composerChoiceSavesAndStartsANewBaseline() {
    Fixture fixture;
    auto page = fixture.page();
    QList<MessageSpec> messages{{u"s1"_s, u"hello"_s}};
    std::shared_ptr<Conversation> conversation = redraw(*page, messages);
    std::unique_ptr<ChatComposerTranslationControl> control(page->createComposerControl([&] { return conversation; }));
    QCOMPARE(control->label(), u"翻译"_s);
    QCOMPARE(control->toolTip(), u"自动翻译已关闭"_s);

    control->choose(u"japanese"_s);
    QCOMPARE(control->label(), u"日本語"_s);
    QCOMPARE(control->toolTip(), u"自动翻译：日本語"_s);
    QVERIFY(waitUntil([&] {
      return fixture.settings->read(u"c1"_s) ==
             ComposerSettings{ComposerTranslationMode::automatic, ComposerTranslationLanguage::japanese};
    }));
    conversation = redraw(*page, messages);
    messages.append({u"s2"_s, u"see you"_s});
    conversation = redraw(*page, messages);
    QVERIFY(waitUntil([&] { return fixture.requests() == 1; }));
    QCOMPARE(fixture.requestedTexts(), QStringList{u"see you"_s});
    QCOMPARE(fixture.google.requestsTo(kTranslate).first().query.queryItemValue(u"tl"_s), u"ja"_s);

    control->choose(u"off"_s);
    QCOMPARE(control->label(), u"翻译"_s);
    messages.append({u"s3"_s, u"later"_s});
    redraw(*page, messages);
    redraw(*page, messages);
    QTest::qWait(50);
    QCOMPARE(fixture.requests(), 1);
    QVERIFY(waitUntil([&] { return fixture.settings->read(u"c1"_s).mode == ComposerTranslationMode::off; }));
  }

  // A translation the user asked for stays under its message when the next snapshot brings a new object.
  void requestedTranslationOutlivesTheNextSnapshot() {
    Fixture fixture;
    auto page = fixture.page();
    const QList<MessageSpec> messages{
        {u"s1"_s, u"  你好  "_s, MessageKind::friend_, ChatMessageDeliveryState::sent, u"c-1"_s}};
    std::shared_ptr<Conversation> conversation = redraw(*page, messages);
    page->translateMessage(conversation->messages()[0]);
    QVERIFY(conversation->messages()[0]->isTranslating);
    QVERIFY(waitUntil([&] { return conversation->messages()[0]->translatedText.has_value(); }));
    QCOMPARE(fixture.requestedTexts(), QStringList{u"你好"_s});

    conversation = redraw(*page, messages);
    QCOMPARE(conversation->messages()[0]->translatedText, u"T(你好)"_s);
    QVERIFY(!conversation->messages()[0]->isTranslating);

    // A selection is translated instead of the whole text; blank text asks for nothing.
    page->translateMessage(conversation->messages()[0], u" 好 "_s);
    QVERIFY(waitUntil([&] { return conversation->messages()[0]->translatedText == u"T(好)"_s; }));
    auto blank = Fixture::snapshot({{u"s2"_s, u"   "_s}});
    page->translateMessage(blank->messages()[0]);
    QCOMPARE(fixture.toasts, QStringList{u"没有可翻译的文本"_s});
    QCOMPARE(fixture.requests(), 2);
  }

  // With "在线翻译" off nothing leaves the machine: a requested translation shows the notice, automatic
  // translation does nothing and shows nothing.
  void offlineSendsNothing() {
    Fixture fixture(false);
    fixture.chooseAutomatic(ComposerTranslationLanguage::english);
    auto page = fixture.page();
    QList<MessageSpec> messages{{u"s1"_s, u"你好"_s}};
    std::shared_ptr<Conversation> conversation = redraw(*page, messages);
    page->translateMessage(conversation->messages()[0]);
    QCOMPARE(conversation->messages()[0]->translationError, u"网络错误，无法翻译"_s);
    QVERIFY(!conversation->messages()[0]->isTranslating);

    messages.append({u"s2"_s, u"新消息"_s});
    conversation = redraw(*page, messages);
    QTest::qWait(50);
    conversation = redraw(*page, messages);
    QCOMPARE(conversation->messages()[0]->translationError, u"网络错误，无法翻译"_s);
    QVERIFY(!conversation->messages()[1]->isAutoTranslating);
    QVERIFY(!conversation->messages()[1]->autoTranslationError);
    QCOMPARE(fixture.google.requests().size(), 0);
    QCOMPARE(fixture.bing.requests().size(), 0);
  }

  // The page keeps a message's object across snapshots and changes some of its fields in place: a change to what
  // automatic translation reads makes the message new or changed to it, and so translated in the chosen language;
  // a new revision alone asks for nothing.
  void inPlaceChangesAreSeen_data() {
    QTest::addColumn<Edit>("before");
    QTest::addColumn<Edit>("change");
    QTest::addColumn<QStringList>("requested");
    const Edit nothing = [](ChatMessage&) {};
    const Edit translated = [](ChatMessage& m) { m.setAutoTranslation(u"T(你好)"_s, u"你好"_s, u"english"_s); };
    QTest::newRow("revision only") << nothing << Edit([](ChatMessage& m) { m.markChanged(); }) << QStringList{};
    QTest::newRow("text") << nothing << Edit([](ChatMessage& m) { m.setText(u"下午开会"_s); })
                          << QStringList{u"下午开会"_s};
    QTest::newRow("delivery") << Edit([](ChatMessage& m) { m.setState(ChatMessageDeliveryState::sending); })
                              << Edit([](ChatMessage& m) { m.setState(ChatMessageDeliveryState::sent); })
                              << QStringList{u"你好"_s};
    QTest::newRow("server id") << nothing << Edit([](ChatMessage& m) {
      m.serverMessageId = u"s2"_s;
      m.markChanged();
    }) << QStringList{u"你好"_s};
    QTest::newRow("local id") << Edit([](ChatMessage& m) { m.serverMessageId.reset(); }) << Edit([](ChatMessage& m) {
      m.id = u"local-2"_s;
      m.markChanged();
    }) << QStringList{u"你好"_s};
    QTest::newRow("attachments") << Edit([](ChatMessage& m) { m.setAttachments({ChatAttachment{u"a.pdf"_s}}); })
                                 << Edit([](ChatMessage& m) { m.setAttachments({}); }) << QStringList{u"你好"_s};
    QTest::newRow("translation source") << translated << Edit([](ChatMessage& m) {
      m.setAutoTranslation(u"T(早)"_s, u"早"_s, u"english"_s);
    }) << QStringList{u"你好"_s};
    QTest::newRow("translation target") << translated << Edit([](ChatMessage& m) {
      m.setAutoTranslation(u"T(你好)"_s, u"你好"_s, u"japanese"_s);
    }) << QStringList{u"你好"_s};
  }

  void inPlaceChangesAreSeen() {
    QFETCH(Edit, before);
    QFETCH(Edit, change);
    QFETCH(QStringList, requested);
    Fixture fixture;
    fixture.chooseAutomatic(ComposerTranslationLanguage::english);
    auto page = fixture.page();
    std::shared_ptr<Conversation> conversation =
        Fixture::snapshot({{u"s0"_s, u"早上好"_s}, {u"s1"_s, u"你好"_s}, {u"s3"_s, u"晚安"_s}});
    before(*conversation->messages()[1]);
    page->prepare(*conversation);  // the baseline
    QTest::qWait(5);
    page->prepare(*conversation);

    change(*conversation->messages()[1]);
    page->prepare(*conversation);
    if (requested.isEmpty()) {
      QTest::qWait(50);
    } else {
      QVERIFY(waitUntil([&] { return fixture.requests() == requested.size(); }));
    }
    QCOMPARE(fixture.requestedTexts(), requested);
  }

  // A failed automatic translation shows its notice on every later snapshot and is not asked for again.
  void failedAutomaticTranslationIsNotRepeated() {
    Fixture fixture;
    fixture.google.script("GET", kTranslate, ScriptedResponse::json(QJsonArray{}, 500));
    fixture.chooseAutomatic(ComposerTranslationLanguage::english);
    auto page = fixture.page();
    QList<MessageSpec> messages;
    redraw(*page, messages);
    messages.append({u"s1"_s, u"你好"_s});
    std::shared_ptr<Conversation> conversation;
    QVERIFY(waitUntil([&] {
      conversation = redraw(*page, messages);
      return conversation->messages()[0]->autoTranslationError.has_value();
    }));
    for (int i = 0; i < 5; ++i) conversation = redraw(*page, messages);
    QCOMPARE(conversation->messages()[0]->autoTranslationError, u"翻译失败，请稍后重试"_s);
    QCOMPARE(fixture.requests(), 1);
  }
};

QTEST_MAIN(ChatPageTranslationTest)
#include "tst_chat_page_translation.moc"
