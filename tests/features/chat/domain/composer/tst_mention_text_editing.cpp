/*
 * Drives a text editing controller whose text contains mention tokens and checks that a token
 * survives an edit whole or disappears whole. Tests load text and tokens through restoreDraft or
 * insertMention, then hand over a complete new value through setValue, as a text field would, and
 * the controller works out what changed. Results are read back as text, selection, painted pieces
 * and the last edit intent. That intent can be taken once, so tests consume the one left by their
 * setup before looking at the edit under test. Positions are UTF-16 offsets, and range ends are
 * exclusive.
 */
#include <QtTest>

#include "features/chat/domain/composer/mention_text_editing_controller.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// When no id is given it is the lower-cased name, so target("Alice") has the id "alice" and the
// display text "@Alice".
MessageMentionTarget target(const QString& name, const QString& type = u"user"_s, const QString& id = QString()) {
  return MessageMentionTarget{type, id.isEmpty() ? name.toLower() : id, name, u"@"_s + name};
}

// Expects a display text that starts with "@" and drops that character for the name and id. For
// "@Alice" at 3 the range is 3 to 9, the id "alice" and the name "Alice".
ChatDraftMention mentionAt(int start, const QString& displayText) {
  return ChatDraftMention{start,
                          start + static_cast<int>(displayText.size()),
                          u"user"_s,
                          displayText.mid(1).toLower(),
                          displayText.mid(1),
                          displayText};
}

// The text with one token per display text given, placed at the given starts, and the caret at the end.
void setUp(MentionTextEditingController& controller, const QString& text, const QList<int>& starts,
           const QStringList& displayTexts) {
  QList<ChatDraftMention> mentions;
  for (qsizetype i = 0; i < starts.size(); ++i) mentions.append(mentionAt(starts[i], displayTexts[i]));
  // restoreDraft drops mentions that do not fit the text, so the count after it proves that every
  // token of the row was accepted. It also leaves a programmatic edit intent behind, which the
  // caller has to consume.
  controller.restoreDraft(mentions, text);
  QCOMPARE(controller.tokenCount(), starts.size());
}

// Hands over the whole text after the edit, not the keystroke; the caret is where the field would
// have it once the edit is done.
void type(MentionTextEditingController& controller, const QString& text, int caret) {
  controller.setValue(TextEditingValue{text, TextSelection::collapsed(caret), {}});
}

// Flattens the painted tokens into start and end pairs: one token from 3 to 9 gives {3, 9}, two
// tokens give four numbers.
QList<int> ranges(const MentionTextEditingController& controller) {
  QList<int> result;
  for (const MentionTextPiece& piece : controller.buildTextSpan()) {
    if (piece.isMention) result << piece.start << piece.end;
  }
  return result;
}

}  // namespace

class MentionTextEditingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row: a text with tokens, the value the field hands over, and what the controller keeps.
  void editsKeepTokensWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedCaret");
    QTest::addColumn<QList<int>>("expectedRanges");
    QTest::addColumn<bool>("touched");

    // The deleted unit is 9 to 10 and the token ends at 9, so the two do not overlap.
    QTest::newRow("backspace of the trailing space keeps the token")
        << u"hi @Alice "_s << QList<int>{3} << QStringList{u"@Alice"_s} << u"hi @Alice"_s << 9 << u"hi @Alice"_s << 9
        << QList<int>{3, 9} << false;
    // Here the deleted unit is 8 to 9, inside the token's 3 to 9. The token goes from 3 on, and
    // the caret lands where it began.
    QTest::newRow("backspace into the token removes it whole")
        << u"hi @Alice"_s << QList<int>{3} << QStringList{u"@Alice"_s} << u"hi @Alic"_s << 8 << u"hi "_s << 3
        << QList<int>{} << true;
    // Taking the space as well keeps the remaining text from starting with a blank: the token 0 to
    // 6 and the space at 6 go, leaving "hello".
    QTest::newRow("deleting inside takes the token and one following space")
        << u"@Alice hello"_s << QList<int>{0} << QStringList{u"@Alice"_s} << u"@lice hello"_s << 1 << u"hello"_s << 0
        << QList<int>{} << true;
    // An insertion at the token's end, offset 6, counts as touching it, so the typed text takes
    // the token's place.
    QTest::newRow("typing right after the token replaces it")
        << u"@Alice"_s << QList<int>{0} << QStringList{u"@Alice"_s} << u"@Alicex"_s << 7 << u"x"_s << 1 << QList<int>{}
        << true;
    QTest::newRow("a line break right after the token replaces it")
        << u"@Alice"_s << QList<int>{0} << QStringList{u"@Alice"_s} << u"@Alice\n"_s << 7 << u"\n"_s << 1
        << QList<int>{} << true;
    // The start is treated differently from the end: an insertion at offset 0 does not touch the
    // token and shifts it by one, from 0 to 6 to 1 to 7.
    QTest::newRow("typing before the token moves it")
        << u"@Alice"_s << QList<int>{0} << QStringList{u"@Alice"_s} << u"x@Alice"_s << 1 << u"x@Alice"_s << 1
        << QList<int>{1, 7} << false;
    // The selection removed is 2 to 6, "c @B". What goes in the end is the token 4 to 8 and the
    // space after it; the "c " in front is put back, and the caret stands at 4.
    QTest::newRow("deleting a selection across the token's start keeps the text outside it")
        << u"abc @Bob xyz"_s << QList<int>{4} << QStringList{u"@Bob"_s} << u"abob xyz"_s << 2 << u"abc xyz"_s << 4
        << QList<int>{} << true;
    // The edit replaces 1 to 8 with "z" and so reaches into both tokens, 0 to 2 and 7 to 9. The
    // range widens to 0 to 9 and "z" takes its place. The space after the second token stays,
    // unlike in the pure deletions above.
    QTest::newRow("replacing across two tokens removes both and what lies between")
        << u"@A mid @B end"_s << QList<int>{0, 7} << QStringList{u"@A"_s, u"@B"_s} << u"@zB end"_s << 2 << u"z end"_s
        << 1 << QList<int>{} << true;
    QTest::newRow("an edit after a token leaves it in place")
        << u"@Al hi"_s << QList<int>{0} << QStringList{u"@Al"_s} << u"@Al hix"_s << 7 << u"@Al hix"_s << 7
        << QList<int>{0, 3} << false;
    // Two units are inserted at offset 4, behind the first token and ahead of the second, so 5 to
    // 7 becomes 7 to 9.
    QTest::newRow("an edit before one token and after another moves only the later one")
        << u"@A x @B"_s << QList<int>{0, 5} << QStringList{u"@A"_s, u"@B"_s} << u"@A xyz @B"_s << 6 << u"@A xyz @B"_s
        << 6 << QList<int>{0, 2, 7, 9} << false;
    QTest::newRow("CJK text before the token counts in UTF-16 units")
        << u"你好 @小明"_s << QList<int>{3} << QStringList{u"@小明"_s} << u"你好呀 @小明"_s << 3 << u"你好呀 @小明"_s
        << 3 << QList<int>{4, 7} << false;
  }
  void editsKeepTokensWhole() {
    QFETCH(QString, text);
    QFETCH(QList<int>, starts);
    QFETCH(QStringList, tokens);
    QFETCH(QString, edited);
    QFETCH(int, caret);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedCaret);
    QFETCH(QList<int>, expectedRanges);
    QFETCH(bool, touched);

    MentionTextEditingController controller;
    setUp(controller, text, starts, tokens);
    // Takes the intent that restoreDraft left, so that the one read after typing belongs to the
    // typed edit.
    QVERIFY(controller.consumeLastEditIntent()->isProgrammatic);
    type(controller, edited, caret);

    QCOMPARE(controller.text(), expectedText);
    QCOMPARE(controller.selection(), TextSelection::collapsed(expectedCaret));
    QCOMPARE(ranges(controller), expectedRanges);
    const std::optional<MentionEditIntent> intent = controller.consumeLastEditIntent();
    QVERIFY(intent);
    QCOMPARE(intent->didTouchMentionToken, touched);
    // The intent carries the text after the token rule was applied, not the raw text the field
    // handed over.
    QCOMPARE(intent->text, expectedText);
    QVERIFY(!intent->isProgrammatic);
    // Reading the intent clears it, so a second read finds nothing.
    QVERIFY(!controller.consumeLastEditIntent());
  }

  void caretMovesNeverTouchTokens() {
    MentionTextEditingController controller;
    setUp(controller, u"hi @Alice there"_s, {3}, {u"@Alice"_s});
    int notified = 0;
    connect(&controller, &MentionTextEditingController::valueChanged, this, [&] { ++notified; });
    // The text is unchanged and the selection 4 to 7 lies inside the token 3 to 9. Listeners are
    // still notified, but the intent is a plain selection and the token stays.
    controller.setValue(TextEditingValue{u"hi @Alice there"_s, TextSelection{4, 7}, {}});
    QCOMPARE(notified, 1);
    QCOMPARE(ranges(controller), (QList<int>{3, 9}));
    const std::optional<MentionEditIntent> intent = controller.consumeLastEditIntent();
    QCOMPARE(intent->kind, MentionEditIntentKind::selection);
    QVERIFY(!intent->didTouchMentionToken);
  }

  void insertMentionAppends_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");
    // The typed "@" at offset 5 gives way to the token's own, and no space is put in front
    // although a letter precedes it.
    QTest::newRow("a trailing @ is replaced") << u"hello@"_s << u"hello@Alice "_s << 5;
    QTest::newRow("after a word a space is added") << u"hello"_s << u"hello @Alice "_s << 6;
    QTest::newRow("empty text") << QString() << u"@Alice "_s << 0;
    QTest::newRow("after a space nothing is added") << u"hello "_s << u"hello @Alice "_s << 6;
    // A line break is not treated like a trailing space: one is still added at offset 3, so the
    // token starts at 4.
    QTest::newRow("a line break at the end still gets a space") << u"hi\n"_s << u"hi\n @Alice "_s << 4;
  }
  void insertMentionAppends() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(int, start);
    MentionTextEditingController controller;
    type(controller, text, 0);  // the caret anywhere: mentions always go to the end
    controller.insertMention(target(u"Alice"_s));
    QCOMPARE(controller.text(), expected);
    QCOMPARE(controller.selection(), TextSelection::collapsed(static_cast<int>(expected.size())));
    // "@Alice" has six units; the space added behind it is outside the token.
    QCOMPARE(ranges(controller), (QList<int>{start, start + 6}));
    const std::optional<MentionEditIntent> intent = controller.consumeLastEditIntent();
    QCOMPARE(intent->kind, MentionEditIntentKind::programmatic);
    // Spaces that the insertion adds around the token are not reported as inserted text.
    QCOMPARE(intent->insertedText, u"@Alice"_s);
    QVERIFY(intent->isProgrammatic);
  }

  // The picker opens when the inserted text is exactly "@" and it stands at the start of the text
  // or after whitespace. The rows vary one of these conditions at a time.
  void pickerTrigger_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("triggers");
    QTest::newRow("@ into an empty field") << QString() << u"@"_s << 1 << true;
    QTest::newRow("@ after a space") << u"hi "_s << u"hi @"_s << 4 << true;
    QTest::newRow("@ after an ideographic space") << u"你好\u3000"_s << u"你好\u3000@"_s << 4 << true;
    QTest::newRow("@ after a line break") << u"hi\n"_s << u"hi\n@"_s << 4 << true;
    // The "@" goes in at offset 2, between the two blanks; what follows it does not matter.
    QTest::newRow("@ in the middle after a space") << u"a  b"_s << u"a @ b"_s << 3 << true;
    QTest::newRow("@ after a letter") << u"a"_s << u"a@"_s << 2 << false;
    QTest::newRow("pasting @x") << QString() << u"@x"_s << 2 << false;
    // The inserted text is " @", two units, so it does not count as a typed "@" even though a
    // blank precedes it.
    QTest::newRow("pasting a blank and @ at once") << u"ab"_s << u"ab @"_s << 4 << false;
    // The field already holds "@", but moving the caret inserts nothing.
    QTest::newRow("a caret move") << u"@"_s << u"@"_s << 0 << false;
  }
  void pickerTrigger() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, caret);
    QFETCH(bool, triggers);
    MentionTextEditingController controller;
    type(controller, before, static_cast<int>(before.size()));
    // Discards the intent of the preparing edit, so the one checked below comes from the second
    // edit.
    controller.consumeLastEditIntent();
    type(controller, after, caret);
    const std::optional<MentionEditIntent> intent = controller.consumeLastEditIntent();
    QVERIFY(intent);
    QCOMPARE(MentionTextEditingController::shouldTriggerMentionPicker(*intent), triggers);
  }

  void programmaticAndTouchingEditsNeverTrigger() {
    MentionTextEditingController controller;
    controller.insertMention(target(u"Al"_s));
    QVERIFY(!MentionTextEditingController::shouldTriggerMentionPicker(*controller.consumeLastEditIntent()));
    // "@" typed right after the token (no space) touches it.
    type(controller, u"@Al"_s, 3);  // removes the trailing space only
    // With the space gone the token ends at 3, exactly where the "@" is typed. It replaces the
    // token, and the picker stays closed although the field now holds a lone "@".
    type(controller, u"@Al@"_s, 4);
    const std::optional<MentionEditIntent> intent = controller.consumeLastEditIntent();
    QVERIFY(intent->didTouchMentionToken);
    QCOMPARE(controller.text(), u"@"_s);
    QVERIFY(!MentionTextEditingController::shouldTriggerMentionPicker(*intent));
  }

  void sendingAndDraftsSkipTokensOffWordBoundaries() {
    MentionTextEditingController controller;
    controller.insertMention(target(u"Alice"_s));
    controller.insertMention(target(u"Alice"_s));
    controller.insertMention(target(u"Bot"_s, u"agent"_s, u"a1"_s));
    QCOMPARE(controller.text(), u"@Alice @Alice @Bot "_s);
    // The list for sending names a repeated target once, while the draft export keeps every
    // position: two targets here against three draft mentions.
    QCOMPARE(controller.filteredMentions(),
             (QList<MessageMentionTarget>{target(u"Alice"_s), target(u"Bot"_s, u"agent"_s, u"a1"_s)}));
    QCOMPARE(controller.exportDraftMentions().size(), 3);

    // A letter typed before the first token: still a token (painted), but not on a word boundary.
    type(controller, u"x@Alice @Alice @Bot "_s, 1);
    QCOMPARE(ranges(controller), (QList<int>{1, 7, 8, 14, 15, 19}));
    // The first token, now at 1 to 7, has a letter before it and is left out of the export, so the
    // first exported start is 8. Alice is still among the targets through her second token.
    const QList<ChatDraftMention> exported = controller.exportDraftMentions();
    QCOMPARE(exported.size(), 2);
    QCOMPARE(exported.first().start, 8);
    QCOMPARE(controller.filteredMentions().size(), 2);

    controller.clear();
    QCOMPARE(controller.text(), QString());
    QVERIFY(controller.filteredMentions().isEmpty());
    QCOMPARE(controller.consumeLastEditIntent()->kind, MentionEditIntentKind::programmatic);
  }

  void restoreDraftKeepsOnlyFittingMentions() {
    MentionTextEditingController controller;
    // Not on a boundary: dropped.
    controller.restoreDraft({mentionAt(0, u"@Alice"_s)}, u"@Alicex"_s);
    QCOMPARE(controller.tokenCount(), 0);
    QCOMPARE(controller.text(), u"@Alicex"_s);

    // Out of order and overlapping: sorted, the first by start kept; a slice that does not match is dropped;
    // ranges outside the text are dropped.
    const ChatDraftMention overlapping{0, 7, u"user"_s, u"x"_s, u"Al @Bo"_s, u"@Al @Bo"_s};
    // Of the five, "@Cy" fails because the text has "@Cx" at 8, and "@Zed" starts at 20 in a text
    // of 11 units. That leaves "@Al" at 0 and "@Bo" at 4.
    controller.restoreDraft(
        {mentionAt(4, u"@Bo"_s), mentionAt(0, u"@Al"_s), overlapping, mentionAt(8, u"@Cy"_s), mentionAt(20, u"@Zed"_s)},
        u"@Al @Bo @Cx"_s);
    const QList<ChatDraftMention> exported = controller.exportDraftMentions();
    QCOMPARE(exported, (QList<ChatDraftMention>{mentionAt(0, u"@Al"_s), mentionAt(4, u"@Bo"_s)}));
    QCOMPARE(controller.selection(), TextSelection::collapsed(11));
    const std::optional<MentionEditIntent> intent = controller.consumeLastEditIntent();
    // Restoring reports the whole text as inserted and puts the caret at its end.
    QCOMPARE(intent->insertedText, u"@Al @Bo @Cx"_s);
    QVERIFY(intent->isProgrammatic);
  }

  void paintingMarksValidTokensOnly() {
    MentionTextEditingController controller;
    // An empty text gives one empty piece, not an empty list.
    QCOMPARE(controller.buildTextSpan(), (QList<MentionTextPiece>{{0, 0, false}}));
    controller.restoreDraft({mentionAt(3, u"@Alice"_s)}, u"hi @Alice there"_s);
    // The pieces join without gaps and cover the whole text, token or not.
    QCOMPARE(controller.buildTextSpan(), (QList<MentionTextPiece>{{0, 3, false}, {3, 9, true}, {9, 15, false}}));
    // Drops the tokens but leaves their text, so what was a mention is then painted as ordinary
    // text in a single piece.
    controller.clearMentionTargets();
    QCOMPARE(controller.text(), u"hi @Alice there"_s);
    QCOMPARE(controller.buildTextSpan(), (QList<MentionTextPiece>{{0, 15, false}}));
  }

  void boundaryAndTrimUseTheTrimSet() {
    // The start and the end of the text count as boundaries, so a token that fills the whole text
    // is valid.
    QVERIFY(isMentionTokenBoundary(u"@A"_s, 0, 2));
    // The ideographic space before and the no-break space after both count as boundaries.
    QVERIFY(isMentionTokenBoundary(u"x\u3000@A\u00a0"_s, 2, 4));
    QVERIFY(!isMentionTokenBoundary(u"x@A"_s, 1, 3));
    QVERIFY(!isMentionTokenBoundary(u"@Ax"_s, 0, 2));
    // The byte order mark, the ideographic space and the paragraph separator are trimmed like
    // ordinary blanks; the blank between "a" and "b" stays.
    QCOMPARE(trimWhitespace(u"\ufeff\u3000 a b\u2029\t"_s), u"a b"_s);
    QCOMPARE(trimWhitespace(u" \u3000 "_s), QString());
  }
};

// No GUI application is created, as the controller is tested without a widget. The moc include has
// to follow, since the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MentionTextEditingTest)
#include "tst_mention_text_editing.moc"
