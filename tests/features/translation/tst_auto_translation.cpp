/*
 * Checks which chat messages get picked for automatic translation, first as a rule for one message
 * and then as a controller that watches a message list over time. The policy turns a single text,
 * its settings and any earlier translation into a request or nothing. The controller compares each
 * snapshot list with what it saw before, so the steps inside a controller test build on one
 * another and cannot be reordered. The last test pins what the fingerprint of a snapshot does and
 * does not take in.
 */
#include <QtTest>

#include "features/translation/domain/auto_translation.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace auto_translation_test {

constexpr auto kAutomatic = ComposerTranslationMode::automatic;
// Meets both settings a request needs, automatic mode and a concrete language; the policy rows
// below show that either one missing gives no request.
const ComposerSettings kEnglish{kAutomatic, ComposerTranslationLanguage::english};

AutoTranslationMessageSnapshot message(const QString& id, const QString& text, bool eligible = true,
                                       bool isText = true) {
  AutoTranslationMessageSnapshot snapshot;
  snapshot.messageId = id;
  snapshot.text = text;
  snapshot.eligible = eligible;
  snapshot.isText = isText;
  return snapshot;
}

// Ids and texts carry the index, so entry 3 is "m3" with "hello 3". The tests below lean on index
// and id agreeing until a message is taken out.
QList<AutoTranslationMessageSnapshot> baseline(int count) {
  QList<AutoTranslationMessageSnapshot> messages;
  for (int i = 0; i < count; ++i) messages.append(message(u"m%1"_s.arg(i), u"hello %1"_s.arg(i)));
  return messages;
}

}  // namespace auto_translation_test

using namespace auto_translation_test;

class AutoTranslationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The enums travel as int and are cast back in the test body. A null translatedSource means that
  // no earlier translation exists.
  void policyDecidesPerMessage_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("translatedSource");
    QTest::addColumn<bool>("requested");
    const int text = int(AutoTranslationContentKind::text);
    const int english = int(ComposerTranslationLanguage::english);
    const int automatic = int(ComposerTranslationMode::automatic);
    QTest::newRow("readable text") << text << u" hello "_s << automatic << english << QString() << true;
    // Digits alone are enough for a request, while the Cyrillic row further down gets none, so the
    // rule is not simply whether the text holds letters.
    QTest::newRow("digits count") << text << u"2024"_s << automatic << english << QString() << true;
    QTest::newRow("kana") << text << u"ありがとう"_s << automatic << english << QString() << true;
    QTest::newRow("emoji and punctuation") << text << u"😀！？…"_s << automatic << english << QString() << false;
    QTest::newRow("cyrillic only") << text << u"привет"_s << automatic << english << QString() << false;
    QTest::newRow("blank") << text << u"   "_s << automatic << english << QString() << false;
    QTest::newRow("attachment") << int(AutoTranslationContentKind::attachment) << u"hello"_s << automatic << english
                                << QString() << false;
    QTest::newRow("mode off") << text << u"hello"_s << int(ComposerTranslationMode::off) << english << QString()
                              << false;
    // Automatic mode is not enough: with the language also left at automatic there is no target to
    // translate into.
    QTest::newRow("no language chosen") << text << u"hello"_s << automatic
                                        << int(ComposerTranslationLanguage::automatic) << QString() << false;
    // The stored source has no outer blanks and the text has them, yet they count as the same
    // text, so nothing is requested again.
    QTest::newRow("already translated") << text << u" hello "_s << automatic << english << u"hello"_s << false;
    // The stored translation was made from "hi", which no longer matches "hello", so it does not
    // stand in the way of a new request.
    QTest::newRow("translated from another text") << text << u"hello"_s << automatic << english << u"hi"_s << true;
  }
  void policyDecidesPerMessage() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(int, language);
    QFETCH(QString, translatedSource);
    QFETCH(bool, requested);
    // The earlier translation's language is fixed to English, so in the last two rows the source
    // text alone decides. The id is passed with blanks around it to check that the request carries
    // it trimmed.
    const std::optional<AutoTranslationRequest> request = AutoTranslationPolicy().createRequest(
        AutoTranslationContentKind(kind), u" m1 "_s, ComposerTranslationLanguage(language), text,
        translatedSource.isNull() ? std::nullopt : std::optional(translatedSource),
        std::optional(ComposerTranslationLanguage::english), ComposerTranslationMode(mode));
    QCOMPARE(request.has_value(), requested);
    if (request) {
      QCOMPARE(request->messageId, u"m1"_s);
      QCOMPARE(request->text, text.trimmed());
    }
  }

  // The baseline, later arrivals, unchanged lists, sending messages and messages that leave and come back.
  void controllerOffersOnlyWhatArrivesOrChanges() {
    AutoTranslationController controller;
    QList<AutoTranslationMessageSnapshot> messages = baseline(10);
    // The first list after construction is only recorded: ten eligible messages give no request.
    // The second call shows that an unchanged list gives none either.
    QVERIFY(controller.observe(messages, kEnglish).isEmpty());
    QVERIFY(controller.observe(messages, kEnglish).isEmpty());

    messages.append(message(u"m10"_s, u"new one"_s));
    messages.append(message(u"m11"_s, u"😀"_s));
    messages.append(message(u"m12"_s, u"still sending"_s, false));
    // Of the three arrivals just m10 qualifies: m11 holds nothing but an emoji and m12 is not
    // eligible yet.
    QCOMPARE(controller.observe(messages, kEnglish),
             (QList<AutoTranslationRequest>{{u"m10"_s, u"new one"_s, ComposerTranslationLanguage::english}}));
    QVERIFY(controller.observe(messages, kEnglish).isEmpty());

    // m12 becomes eligible with its text unchanged, and that alone makes it due. m11 changes too
    // but is still emoji only, so the count is 1, not 2.
    messages[12].eligible = true;
    messages[11].text = u"😀😀"_s;
    QCOMPARE(controller.observe(messages, kEnglish).size(), 1);

    // A cached translation in the current language counts as a change but asks for nothing; one in another
    // language asks for a new translation.
    messages[0].translatedSourceText = messages[0].text;
    messages[0].translatedLanguage = ComposerTranslationLanguage::english;
    messages[1].translatedSourceText = messages[1].text;
    messages[1].translatedLanguage = ComposerTranslationLanguage::japanese;
    QCOMPARE(controller.observe(messages, kEnglish),
             (QList<AutoTranslationRequest>{{u"m1"_s, u"hello 1"_s, ComposerTranslationLanguage::english}}));

    // m2 was part of the baseline and was never offered. Leaving asks for nothing, but on its
    // return it counts as an arrival and is offered, so the controller must forget messages that
    // leave.
    const AutoTranslationMessageSnapshot gone = messages.takeAt(2);
    QVERIFY(controller.observe(messages, kEnglish).isEmpty());
    messages.append(gone);
    QCOMPARE(controller.observe(messages, kEnglish).size(), 1);

    // After a reset the next list is a new baseline, so even m20, which would otherwise count as
    // an arrival, is not offered.
    controller.reset();
    messages.append(message(u"m20"_s, u"after reset"_s));
    QVERIFY(controller.observe(messages, kEnglish).isEmpty());
  }

  // Told only what changed after its last observe, the controller offers what the whole list would offer.
  void controllerTakesChangesAsTheWholeList() {
    AutoTranslationController whole;
    AutoTranslationController changes;
    QList<AutoTranslationMessageSnapshot> messages = baseline(6);
    QVERIFY(whole.observe(messages, kEnglish).isEmpty());
    QVERIFY(changes.observe(messages, kEnglish).isEmpty());
    // How many requests both offer; -1 when they differ.
    const auto step = [&](const QList<AutoTranslationMessageSnapshot>& changed, const QStringList& gone) {
      // Each call moves both controllers forward, so it must run exactly once for each state of
      // the list, after the list has been edited.
      const QList<AutoTranslationRequest> expected = whole.observe(messages, kEnglish);
      return changes.observeChanges(changed, gone, kEnglish) == expected ? expected.size() : qsizetype(-1);
    };

    messages.append(message(u"m6"_s, u"arrived"_s));
    QCOMPARE(step({messages.last()}, {}), 1);
    QCOMPARE(step({}, {}), 0);
    // Changed text, a message that left, one that left and came back in the same step.
    messages[5].text = u"edited"_s;
    const AutoTranslationMessageSnapshot left = messages.takeAt(4);
    // Taking out m4 moves m5 to index 4 and m6 to index 5. Both are named as gone and as changed,
    // which means replaced; m6 is the same as before, so only the edited m5 is offered.
    QCOMPARE(step({messages[4], messages[5]}, {left.messageId, u"m5"_s, u"m6"_s}), 1);
    // m4 comes back one step after it left, so it is offered as an arrival, unlike the copy below
    // that is replaced within a single step.
    messages.append(left);
    QCOMPARE(step({messages.last()}, {}), 1);
    // A message replaced by an unchanged copy asks for nothing.
    QCOMPARE(step({messages[0]}, {messages[0].messageId}), 0);
  }

  void fingerprintTellsAbsentFromEmpty() {
    AutoTranslationMessageSnapshot withEmpty = message(u"m"_s, u"a"_s);
    // An optional holding a null string is still set, and must not look like an optional that is
    // not set.
    withEmpty.translatedSourceText = QString();
    QVERIFY(withEmpty.fingerprint() != message(u"m"_s, u"a"_s).fingerprint());
    QVERIFY(message(u"m"_s, u"a"_s, true, false).fingerprint() != message(u"m"_s, u"a"_s).fingerprint());
    // The id stays out of the fingerprint, so two messages with the same content match.
    QCOMPARE(message(u"x"_s, u"a"_s).fingerprint(), message(u"y"_s, u"a"_s).fingerprint());
  }
};

QTEST_GUILESS_MAIN(AutoTranslationTest)
#include "tst_auto_translation.moc"
