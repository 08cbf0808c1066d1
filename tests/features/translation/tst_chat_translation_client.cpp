/*
 * Runs the translation client against two local HTTP servers that play the two services, then
 * checks both the answer and the requests they recorded. A translation works out target codes from
 * the setting, the locale and the text, and falls back from the preferred service to the other
 * when an answer is unusable. Bing needs a page fetch first, whose values then go into its
 * translation posts and are reused for a while. Responses have to be set up on the fixture before
 * translate is called.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "fake_backend.h"
#include "features/translation/data/chat_translation_client.h"
#include "manual_clock.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

// Lets these types be used as test data columns. The macro specialises a global template, so it
// must stay outside the namespaces and use full type names.
Q_DECLARE_METATYPE(tovan::TranslationLanguage)
Q_DECLARE_METATYPE(tovan::testing::ScriptedResponse)

namespace {

const QByteArray kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// A page with the values a bing post needs: IG and IID go into the query, the first number and the
// token of the array into the form. Tests make variants by replacing exact pieces of this text,
// and a replace that finds nothing changes nothing, so edits here must be carried over to them.
const QString kPage = QString::fromUtf8(R"html(<html><body data-iid="translator.9"><script>
var _G={IG:"IG1234",EventID:"x"};
var params_AbusePreventionHelper = [1712345678,"tok-en_1",3600000];
</script></body></html>)html");

ScriptedResponse text(const QString& body) {
  ScriptedResponse response;
  response.body = body.toUtf8();
  response.withHeader("Content-Type", "text/html; charset=utf-8");
  return response;
}

// A google answer of the given segments.
ScriptedResponse googleAnswer(const QStringList& segments) {
  // Segments "a" and "b" give [[["a","source"],["b","source"]],null,"en"]: the translated text is
  // the first entry of each inner array.
  QJsonArray inner;
  for (const QString& segment : segments) inner.append(QJsonArray{segment, QStringLiteral("source")});
  return ScriptedResponse::json(QJsonArray{inner, QJsonValue::Null, QStringLiteral("en")});
}

ScriptedResponse bingAnswer(const QString& translation) {
  // The translation sits at [0].translations[0].text, a different shape from the google answer.
  return ScriptedResponse::json(QJsonArray{
      QJsonObject{{QStringLiteral("translations"), QJsonArray{QJsonObject{{QStringLiteral("text"), translation}}}}}});
}

// Starts from the English defaults and overrides just the translation settings. Online translation
// is on unless a test turns it off, since nothing is sent without it.
DisplayPreferences preferences(TranslationEngine engine, TranslationLanguage target,
                               TranslationLanguage source = TranslationLanguage::autoDetect, bool online = true) {
  DisplayPreferencesChanges changes;
  changes.onlineTranslationEnabled = online;
  changes.translationEngine = engine;
  changes.translationSourceLanguage = source;
  changes.translationTargetLanguage = target;
  return DisplayPreferences::defaults(QLocale(QLocale::English)).copyWith(changes);
}

struct Fixture {
  Fixture() {
    // Both servers start before the client is built, because their base URLs go into its
    // endpoints.
    QVERIFY(google.start());
    QVERIFY(bing.start());
    client = std::make_unique<ChatTranslationClient>(ChatTranslationEndpoints{google.baseUrl(), bing.baseUrl()});
  }

  std::optional<ChatTranslationResult> translate(const DisplayPreferences& prefs, const QString& input,
                                                 const QLocale& locale = QLocale(QLocale::English)) {
    // Runs the client's task to its end, so the recorded requests can be checked as soon as this
    // returns.
    return runTask(client->translate(locale, prefs, input));
  }

  // Target codes in the order the requests were recorded, repeats included, so both the sequence
  // and the number of attempts can be compared.
  QStringList googleTargets() const {
    QStringList targets;
    for (const RecordedRequest& request : google.requestsTo(QStringLiteral("/translate_a/single"))) {
      targets.append(request.query.queryItemValue(QStringLiteral("tl")));
    }
    return targets;
  }

  QList<RecordedRequest> bingTranslations() const { return bing.requestsTo(QStringLiteral("/ttranslatev3")); }
  qsizetype pageFetches() const { return bing.requestsTo(QStringLiteral("/translator")).size(); }

  // The client is declared after the servers and so is destroyed before them.
  FakeBackend google;
  FakeBackend bing;
  std::unique_ptr<ChatTranslationClient> client;
};

QMap<QString, QString> formFields(const QByteArray& body) {
  QMap<QString, QString> fields;
  // Full decoding turns %20 back into a blank. The body is percent-encoded ASCII, so reading it as
  // Latin-1 loses nothing.
  for (const auto& [key, value] : QUrlQuery(QString::fromLatin1(body)).queryItems(QUrl::FullyDecoded)) {
    fields.insert(key, value);
  }
  return fields;
}

}  // namespace

class ChatTranslationClientTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Which languages are tried, in which order, with both services echoing the input (so every attempt fails).
  void targetCodesFollowTheTextAndTheLocale_data() {
    QTest::addColumn<TranslationLanguage>("target");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Ten letters and no ideograph make this text English already, so Chinese is tried first and
    // English stays as the second choice.
    QTest::newRow("english text, target english")
        << TranslationLanguage::english << english << u"helloworld"_s << QStringList{u"zh-CN"_s, u"en"_s};
    // Two letters do not outnumber two ideographs, so the text does not pass for English and the
    // chosen target is the only one tried.
    QTest::newRow("2 letters vs 2 ideographs, target english")
        << TranslationLanguage::english << english << u"你好ab"_s << QStringList{u"en"_s};
    // The same text as in the row above, but with Chinese as the target its ideographs count as
    // Chinese text, so English goes first.
    QTest::newRow("an ideograph, target chinese")
        << TranslationLanguage::chineseSimplified << english << u"你好ab"_s << QStringList{u"en"_s, u"zh-CN"_s};
    QTest::newRow("japanese whatever the text")
        << TranslationLanguage::japanese << english << u"hello"_s << QStringList{u"ja"_s};
    // Hong Kong maps to the traditional code, so the region matters here and not just the
    // language.
    QTest::newRow("system zh-HK") << TranslationLanguage::system << QLocale(QLocale::Chinese, QLocale::HongKong)
                                  << u"hello"_s << QStringList{u"zh-TW"_s};
    QTest::newRow("system zh-CN, chinese text")
        << TranslationLanguage::system << QLocale(QLocale::Chinese, QLocale::China) << u"你好"_s
        << QStringList{u"en"_s, u"zh-CN"_s};
    QTest::newRow("system de-DE") << TranslationLanguage::system << QLocale(QLocale::German, QLocale::Germany)
                                  << u"hello"_s << QStringList{u"de"_s};
    // The C locale names no usable language and falls back to English. "123" has no letters, so it
    // is not taken for English text and no Chinese attempt is added.
    QTest::newRow("system C locale") << TranslationLanguage::system << QLocale::c() << u"123"_s << QStringList{u"en"_s};
  }

  void targetCodesFollowTheTextAndTheLocale() {
    QFETCH(TranslationLanguage, target);
    QFETCH(QLocale, locale);
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    Fixture fixture;
    // The echo comes back with added blanks and a line break, so the client must trim it before it
    // can see that nothing was translated.
    fixture.google.handle("GET", u"/translate_a/single"_s, [](const RecordedRequest& request) {
      return googleAnswer({u"  "_s + request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded) + u"\n"_s});
    });
    fixture.bing.script("GET", u"/translator"_s, text(kPage));
    fixture.bing.handle("POST", u"/ttranslatev3"_s, [](const RecordedRequest& request) {
      return bingAnswer(formFields(request.body).value(u"text"_s));
    });

    // One call walks through all targets and both services, since each echo counts as a failure,
    // and ends with no result.
    QVERIFY(!fixture.translate(preferences(TranslationEngine::google, target), input, locale));
    QCOMPARE(fixture.googleTargets(), expected);
    QStringList bingTargets;
    for (const RecordedRequest& request : fixture.bingTranslations()) {
      bingTargets.append(formFields(request.body).value(u"to"_s));
    }
    // Bing has its own codes, such as zh-Hans for zh-CN, so the number of attempts is compared and
    // not the codes.
    QCOMPARE(bingTargets.size(), expected.size());
    // The bing attempts of one translation share a single page fetch.
    QCOMPARE(fixture.pageFetches(), 1);
  }

  void googleRequestShapeAndJoinedSegments() {
    Fixture fixture;
    // The empty middle segment must neither break the joining nor end it early: the result is the
    // first and third put together.
    fixture.google.script("GET", u"/translate_a/single"_s, googleAnswer({u"你好，"_s, u""_s, u"世界"_s}));
    // An unescaped & would cut the text short in the query, and a plus sign must arrive as a plus
    // sign, not as a blank.
    const QString input = u"Hello & good+day"_s;

    const auto result = fixture.translate(
        preferences(TranslationEngine::google, TranslationLanguage::japanese, TranslationLanguage::system), input);
    QVERIFY(result);
    QCOMPARE(result->text, u"你好，世界"_s);
    const QList<RecordedRequest> requests = fixture.google.requests();
    QCOMPARE(requests.size(), 1);
    const RecordedRequest& request = requests.first();
    QCOMPARE(request.header("User-Agent"), kUserAgent);
    QCOMPARE(request.query.queryItemValue(u"client"_s), u"gtx"_s);
    // The source language was set to system, which is sent as auto just like automatic detection.
    QCOMPARE(request.query.queryItemValue(u"sl"_s), u"auto"_s);
    QCOMPARE(request.query.queryItemValue(u"tl"_s), u"ja"_s);
    QCOMPARE(request.query.queryItemValue(u"dt"_s), u"t"_s);
    QCOMPARE(request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded), input);
    // The first usable answer ends the search: the other service gets no request, not even for its
    // page.
    QVERIFY(fixture.bing.requests().isEmpty());
  }

  // The page's values reach the form and the query; the IID has two forms and a fallback.
  void bingRequestShape_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("iid");
    QTest::addColumn<TranslationLanguage>("source");
    QTest::addColumn<QString>("fromLang");
    QTest::newRow("data-iid, auto source")
        << kPage << u"translator.9"_s << TranslationLanguage::autoDetect << u"auto-detect"_s;
    QString iidQuery = kPage;
    // Removes the attribute and puts the IID into an address instead, where it must be cut off
    // before the next parameter: "translator.77", not "translator.77&y=1".
    iidQuery.replace(u"data-iid=\"translator.9\""_s, u"src=\"/x?IID=translator.77&y=1\""_s);
    QTest::newRow("IID= in an address, system source")
        << iidQuery << u"translator.77"_s << TranslationLanguage::system << u"auto-detect"_s;
    QString noIid = kPage;
    noIid.replace(u"data-iid=\"translator.9\""_s, QString());
    // With no IID on the page a fixed fallback value is sent. This row also covers a concrete
    // source language, which goes out as its own code.
    QTest::newRow("no IID, english source") << noIid << u"translator.5026"_s << TranslationLanguage::english << u"en"_s;
    QString quotedIg = kPage;
    // Some pages may write the IG key in quotes; both spellings must yield the same value.
    quotedIg.replace(u"IG:\"IG1234\""_s, u"\"IG\":\"IG1234\""_s);
    QTest::newRow("quoted IG key") << quotedIg << u"translator.9"_s << TranslationLanguage::autoDetect
                                   << u"auto-detect"_s;
  }

  void bingRequestShape() {
    QFETCH(QString, page);
    QFETCH(QString, iid);
    QFETCH(TranslationLanguage, source);
    QFETCH(QString, fromLang);
    Fixture fixture;
    fixture.bing.script("GET", u"/translator"_s, text(page));
    // The blanks around the answer are there to check that the result is trimmed.
    fixture.bing.script("POST", u"/ttranslatev3"_s, bingAnswer(u" 你好 "_s));

    const auto result = fixture.translate(
        preferences(TranslationEngine::bing, TranslationLanguage::chineseSimplified, source), u"good morning"_s);
    QVERIFY(result);
    QCOMPARE(result->text, u"你好"_s);
    // "good morning" holds no ideograph, so only zh-CN is tried and google is never asked.
    QVERIFY(fixture.google.requests().isEmpty());
    const QList<RecordedRequest> pages = fixture.bing.requestsTo(u"/translator"_s);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first().header("User-Agent"), kUserAgent);
    const QList<RecordedRequest> posts = fixture.bingTranslations();
    QCOMPARE(posts.size(), 1);
    const RecordedRequest& post = posts.first();
    QCOMPARE(post.query.queryItemValue(u"isVertical"_s), u"1"_s);
    QCOMPARE(post.query.queryItemValue(u"IG"_s), u"IG1234"_s);
    QCOMPARE(post.query.queryItemValue(u"IID"_s), iid);
    QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Origin is the bare base URL, while Referer also names the page that the credentials were
    // read from.
    QCOMPARE(post.header("Origin"), fixture.bing.baseUrl().toUtf8());
    QCOMPARE(post.header("Referer"), (fixture.bing.baseUrl() + u"/translator"_s).toUtf8());
    QCOMPARE(post.header("User-Agent"), kUserAgent);
    // Comparing the whole body pins the order of the fields and the encoding of a blank as %20,
    // not as a plus sign. Token and key are the second and first entries of the array in the page.
    QCOMPARE(post.body,
             "fromLang=" + fromLang.toUtf8() + "&to=zh-Hans&text=good%20morning&token=tok-en_1&key=1712345678");
  }

  // With the target set to system the Taiwan locale picks traditional Chinese, for which bing must
  // get zh-Hant and not the google code zh-TW.
  void bingSendsZhHantForTraditionalChinese() {
    Fixture fixture;
    fixture.bing.script("GET", u"/translator"_s, text(kPage));
    fixture.bing.script("POST", u"/ttranslatev3"_s, bingAnswer(u"早安"_s));
    QVERIFY(fixture.translate(preferences(TranslationEngine::bing, TranslationLanguage::system), u"morning"_s,
                              QLocale(QLocale::Chinese, QLocale::Taiwan)));
    QCOMPARE(formFields(fixture.bingTranslations().first().body).value(u"to"_s), u"zh-Hant"_s);
  }

  // Each failing shape of the preferred service falls through to the other one.
  void unusableAnswersFallThrough_data() {
    QTest::addColumn<ScriptedResponse>("googleResponse");
    // Once trimmed this equals the input, so it counts as no translation even though the service
    // answered normally.
    QTest::newRow("input echoed with blanks") << googleAnswer({u"  hello there \n"_s});
    QTest::newRow("empty translation") << googleAnswer({u""_s});
    // This row and those below fail at different stages: the status, the parsing, the outer shape,
    // the segment content and the connection itself.
    QTest::newRow("server error") << ScriptedResponse::json(QJsonArray{}, 500);
    QTest::newRow("not JSON") << text(u"<html>busy</html>"_s);
    QTest::newRow("object in place of array") << ScriptedResponse::json(QJsonObject{{u"a"_s, 1}});
    QTest::newRow("segments without texts") << ScriptedResponse::json(QJsonArray{QJsonArray{QJsonArray{1, 2}}});
    QTest::newRow("broken connection") << ScriptedResponse::broken();
  }

  void unusableAnswersFallThrough() {
    QFETCH(ScriptedResponse, googleResponse);
    Fixture fixture;
    fixture.google.script("GET", u"/translate_a/single"_s, googleResponse);
    fixture.bing.script("GET", u"/translator"_s, text(kPage));
    // Bing answers properly in each row, so getting its text back proves that the google answer
    // was rejected.
    fixture.bing.script("POST", u"/ttranslatev3"_s, bingAnswer(u"你好"_s));

    const auto result = fixture.translate(
        preferences(TranslationEngine::google, TranslationLanguage::chineseSimplified), u"hello there"_s);
    QVERIFY(result);
    QCOMPARE(result->text, u"你好"_s);
    // The network layer may resend a GET whose connection broke; only zh-CN is asked for.
    QStringList targets = fixture.googleTargets();
    targets.removeDuplicates();
    QCOMPARE(targets, QStringList{u"zh-CN"_s});
  }

  // Two targets × two services, every one failing: four translation requests and none.
  void everyAttemptFailingGivesNone() {
    Fixture fixture;
    fixture.google.script("GET", u"/translate_a/single"_s, ScriptedResponse::json(QJsonArray{}, 503));
    fixture.bing.script("GET", u"/translator"_s, text(kPage));
    // Bing fails here with a well-formed but empty array, google with a server error; both have to
    // count as failures.
    fixture.bing.script("POST", u"/ttranslatev3"_s, ScriptedResponse::json(QJsonArray{}));

    QVERIFY(!fixture.translate(preferences(TranslationEngine::bing, TranslationLanguage::english), u"hello"_s));
    QCOMPARE(fixture.googleTargets(), (QStringList{u"zh-CN"_s, u"en"_s}));
    QCOMPARE(fixture.bingTranslations().size(), 2);
    // The first attempt of each target is bing, the preferred engine.
    QCOMPARE(fixture.bing.requests().first().path, u"/translator"_s);
    // The first failed post does not throw the credentials away: the second target uses them
    // without another page fetch.
    QCOMPARE(fixture.pageFetches(), 1);
  }

  // Credentials are reused for 20 minutes, fetched again after; a page without them fails only bing, and the
  // next attempt fetches the page again.
  void credentialsReuseWindowAndMissingCredentials() {
    // Put in place before the client exists and declared before the fixture, so the manual clock
    // covers the client's whole life.
    ScopedManualClock clock;
    Fixture fixture;
    fixture.bing.script("GET", u"/translator"_s, text(kPage));
    fixture.bing.script("POST", u"/ttranslatev3"_s, bingAnswer(u"你好"_s));
    const DisplayPreferences prefs = preferences(TranslationEngine::bing, TranslationLanguage::chineseSimplified);

    QVERIFY(fixture.translate(prefs, u"hi"_s));
    // Nineteen minutes after the fetch the credentials are still in use, so the page count stays
    // at 1.
    clock.clock.advance(19 * 60 * 1000);
    QVERIFY(fixture.translate(prefs, u"hi"_s));
    QCOMPARE(fixture.pageFetches(), 1);
    // This brings the age to exactly 20 minutes, which already counts as expired: the page is
    // fetched a second time.
    clock.clock.advance(60 * 1000);
    QVERIFY(fixture.translate(prefs, u"hi"_s));
    QCOMPARE(fixture.pageFetches(), 2);

    // Expired, and the new page holds no token: bing fails, google answers.
    clock.clock.advance(21 * 60 * 1000);
    QString noToken = kPage;
    // Leaves the array with its numbers but no token, so the page loads normally and yet gives no
    // credentials.
    noToken.replace(u"\"tok-en_1\""_s, QString());
    fixture.bing.script("GET", u"/translator"_s, text(noToken));
    fixture.google.script("GET", u"/translate_a/single"_s, googleAnswer({u"您好"_s}));
    const auto fallback = fixture.translate(prefs, u"hi"_s);
    QVERIFY(fallback);
    QCOMPARE(fallback->text, u"您好"_s);
    QCOMPARE(fixture.pageFetches(), 3);
    // The three earlier translations made one post each. The count stays at 3 because no post is
    // sent without credentials.
    QCOMPARE(fixture.bingTranslations().size(), 3);
    // No time has passed since the failed page, yet it is fetched again: a failure is not
    // remembered the way credentials are.
    QVERIFY(fixture.translate(prefs, u"hi"_s));
    QCOMPARE(fixture.pageFetches(), 4);
  }

  void onlineTranslationOffSendsNothing() {
    Fixture fixture;
    // Google would give a usable answer, so the missing result can only come from the switch being
    // off.
    fixture.google.script("GET", u"/translate_a/single"_s, googleAnswer({u"你好"_s}));
    const DisplayPreferences prefs = preferences(TranslationEngine::google, TranslationLanguage::chineseSimplified,
                                                 TranslationLanguage::autoDetect, false);
    QVERIFY(!fixture.translate(prefs, u"hello"_s));
    QVERIFY(fixture.google.requests().isEmpty());
    QVERIFY(fixture.bing.requests().isEmpty());
  }

  // The other tests pass in local addresses, so this is the one check that the built-in ones
  // encrypt the message text on its way.
  void defaultEndpointsUseHttps() {
    const ChatTranslationEndpoints endpoints;
    QCOMPARE(QUrl(endpoints.googleBaseUrl).scheme(), u"https"_s);
    QCOMPARE(QUrl(endpoints.bingBaseUrl).scheme(), u"https"_s);
  }
};

QTEST_GUILESS_MAIN(ChatTranslationClientTest)
#include "tst_chat_translation_client.moc"
