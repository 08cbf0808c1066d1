// The composer bar, its text field over the mention-aware text model, the emoji sheet and the composer as the
// chat page hosts it, driven with key and mouse events offscreen.
#include <QAccessible>
#include <QDir>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/composer/chat_composer_bar.h"
#include "features/chat/presentation/composer/chat_composer_emoji_picker.h"
#include "features/chat/presentation/composer/chat_composer_text_field.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Two UTF-16 units: the heart and the variation selector that asks for its colour form. Code that
// handles emoji one unit at a time would lose the second.
const QString kHeart = u"\u2764\ufe0f"_s;

// A window with an overlay layer and the widget at the bottom.
struct Host {
  // Widgets under test live on the test's stack and are declared before their Host, so the Host is
  // destroyed first and must let go of them. The QPointer covers content that was deleted earlier.
  QWidget window;
  OverlayLayer* overlay = nullptr;
  QPointer<QWidget> content;
  // The content stays owned by the test.
  ~Host() {
    // This body runs before the members are destroyed. Without it the window would delete its
    // child, a stack object, and that object would then be destroyed a second time.
    if (content) content->setParent(nullptr);
  }
  explicit Host(QWidget* widget, QSize size = {480, 420}) : content(widget) {
    window.resize(size);
    content->setParent(&window);
    content->setGeometry(0, size.height() - content->sizeHint().height() - 10, size.width(),
                         content->sizeHint().height());
    // Created after the content, so it is stacked above it: later siblings are drawn on top.
    overlay = new OverlayLayer(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
};

// The sheet was hidden and is deleted once deferred deletions run.
bool sheetClosed(Host& host) {
  // A deleteLater() is not carried out by merely continuing in the test, so the pending deletions
  // are flushed here. The search then tells a closed sheet from one that still exists, even if
  // hidden.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return !host.window.findChild<ChatComposerEmojiGrid*>();
}

void pressEnter(QWidget* field, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false,
                Qt::Key key = Qt::Key_Return) {
  // Built by hand because the auto-repeat flag has to be set. The event goes straight to the
  // field, so neither focus nor a shown window is needed, and no key release follows.
  QKeyEvent press(QEvent::KeyPress, key, modifiers, u"\r"_s, autoRepeat);
  QApplication::sendEvent(field, &press);
}

}  // namespace

class ChatComposerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before each test and each data row. The appearance is shared by the whole process, so a
  // test that stopped in the dark theme would otherwise affect the next one.
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void sendFollowsTextAndPendingAttachments() {
    MentionTextEditingController controller;
    ChatComposerBar bar;
    bar.setController(&controller);
    QSignalSpy sends(&bar, &ChatComposerBar::sendRequested);
    QVERIFY(!bar.sendButton()->isEnabled());
    // Two spaces and an ideographic space, which must count as blank too. The caret offset 3 is
    // the end of the text.
    controller.setValue(TextEditingValue{u"  \u3000"_s, TextSelection::collapsed(3), {}});
    QVERIFY(!bar.sendButton()->isEnabled());
    pressEnter(bar.textField());
    QCOMPARE(sends.count(), 0);
    QCOMPARE(controller.text(), u"  \u3000"_s);  // no line break either

    // The text is still blank here, so the attachments alone enable the button and let Enter send.
    bar.setHasPendingAttachments(true);
    QVERIFY(bar.sendButton()->isEnabled());
    pressEnter(bar.textField());
    QCOMPARE(sends.count(), 1);
    bar.setHasPendingAttachments(false);

    controller.setValue(TextEditingValue{u"你好"_s, TextSelection::collapsed(2), {}});
    QVERIFY(bar.sendButton()->isEnabled());
    QTest::mouseClick(bar.sendButton(), Qt::LeftButton);
    // The spy counts from the start of the test: one send by Enter with attachments, one by this
    // click.
    QCOMPARE(sends.count(), 2);
  }

  void enterKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<int>("sends");
    QTest::addColumn<QString>("text");
    // The text stays "ab" after the send, because the bar only emits a request. Emptying the text
    // is up to whoever handles it, as ChatComposer does.
    QTest::newRow("Enter sends") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 1 << u"ab"_s;
    QTest::newRow("Shift+Enter breaks the line at the selection")
        << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << 0 << u"a\n"_s;
    // Only the main Return key sends. The keypad key, like a held Return in the next row, becomes
    // a line break, so holding the key down cannot send repeatedly.
    QTest::newRow("keypad Enter reaches the field")
        << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 0 << u"a\n"_s;
    QTest::newRow("a key repeat reaches the field")
        << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 0 << u"a\n"_s;
  }
  void enterKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(int, sends);
    QFETCH(QString, text);
    MentionTextEditingController controller;
    ChatComposerBar bar;
    bar.setController(&controller);
    QSignalSpy sent(&bar, &ChatComposerBar::sendRequested);
    QSignalSpy edited(&bar, &ChatComposerBar::textEdited);
    // "ab" with "b" selected.
    controller.setValue(TextEditingValue{u"ab"_s, TextSelection{1, 2}, {}});
    pressEnter(bar.textField(), Qt::KeyboardModifiers(modifiers), autoRepeat, Qt::Key(key));
    QCOMPARE(sent.count(), sends);
    QCOMPARE(controller.text(), text);
    // The break replaces the selected "b": "ab" becomes "a\n" with the caret at 2. The last
    // textEdited signal must carry the whole new text and not just the inserted part.
    if (sends == 0) {
      QCOMPARE(controller.selection(), TextSelection::collapsed(2));
      QCOMPARE(edited.last().first().toString(), text);
    }
  }

  void inputMethodCompositionNeverSends() {
    MentionTextEditingController controller;
    ChatComposerBar bar;
    bar.setController(&controller);
    controller.setValue(TextEditingValue{u"你"_s, TextSelection::collapsed(1), {}});
    QSignalSpy sent(&bar, &ChatComposerBar::sendRequested);
    // Only preedit text, nothing committed: during this phase Enter belongs to the input method,
    // so it must not send the half-written word.
    QInputMethodEvent composing(u"hao"_s, {});
    QApplication::sendEvent(bar.textField(), &composing);
    QVERIFY(bar.textField()->isComposing());
    pressEnter(bar.textField());
    QCOMPARE(sent.count(), 0);
    // An event with an empty preedit and a commit string ends the composition. The committed
    // character lands after the first one, and from then on Enter sends again.
    QInputMethodEvent commit;
    commit.setCommitString(u"好"_s);
    QApplication::sendEvent(bar.textField(), &commit);
    QVERIFY(!bar.textField()->isComposing());
    QCOMPARE(controller.text(), u"你好"_s);
    pressEnter(bar.textField());
    QCOMPARE(sent.count(), 1);
  }

  void typingInTheFieldFollowsTheMentionRules() {
    MentionTextEditingController controller;
    ChatComposerBar bar;
    bar.setController(&controller);
    Host host(&bar);
    bar.textField()->setFocus();
    QTest::keyClicks(bar.textField(), u"hi "_s);
    QCOMPARE(controller.text(), u"hi "_s);
    // Inserted at the caret: 3 units of "hi ", 3 of the token and a trailing space put the caret
    // at 7. The field is compared as well as the controller, because each holds its own copy of
    // the text.
    controller.insertMention(MessageMentionTarget{u"user"_s, u"u1"_s, u"小明"_s, u"@小明"_s});
    QCOMPARE(bar.textField()->toPlainText(), u"hi @小明 "_s);
    QCOMPARE(bar.textField()->textCursor().position(), 7);
    QTest::keyClick(bar.textField(), Qt::Key_Backspace);  // the space
    QCOMPARE(controller.text(), u"hi @小明"_s);
    QTest::keyClick(bar.textField(), Qt::Key_Backspace);  // into the token: it goes whole
    QCOMPARE(controller.text(), u"hi "_s);
    QCOMPARE(bar.textField()->toPlainText(), u"hi "_s);
    // The caret must fall back to where the token began, 3, and not stay inside the removed range.
    // The typing that follows would otherwise land in the wrong place or let the two texts drift
    // apart.
    QCOMPARE(bar.textField()->textCursor().position(), 3);
    QTest::keyClicks(bar.textField(), u"ok"_s);
    QCOMPARE(controller.text(), u"hi ok"_s);
  }

  void fieldIsThreeToFourLinesTall() {
    MentionTextEditingController controller;
    ChatComposerBar bar;
    bar.setController(&controller);
    Host host(&bar);
    ChatComposerTextField* field = bar.textField();
    // The controller is empty here, so this is the minimum height.
    QCOMPARE(field->height(), field->heightForLines(3));
    // Offset 7 is the end of the four lines, four digits and three breaks. The field grows by one
    // line and stops there, so the eight lines below must give the same height.
    controller.setValue(TextEditingValue{u"1\n2\n3\n4"_s, TextSelection::collapsed(7), {}});
    QCOMPARE(field->height(), field->heightForLines(4));
    controller.setValue(TextEditingValue{u"1\n2\n3\n4\n5\n6\n7\n8"_s, TextSelection::collapsed(15), {}});
    QCOMPARE(field->height(), field->heightForLines(4));
    // The lines beyond the fourth must be reachable by scrolling and not just cut off.
    QVERIFY(field->verticalScrollBar()->maximum() > 0);
  }

  void emojiSheet() {
    QStringList inserted;
    ChatComposerEmojiPickerSheet sheet([&](const QString& e) { inserted << e; });
    sheet.resize(400, 320);
    sheet.show();
    QCOMPARE(sheet.currentCategory(), u"frequent"_s);
    QCOMPARE(sheet.grid()->count(), 8);
    QVERIFY(sheet.findChild<QPushButton*>(u"emoji-category-frequent"_s)->isChecked());
    QTest::mouseClick(sheet.findChild<QPushButton*>(u"emoji-category-smileys"_s), Qt::LeftButton);
    QCOMPARE(sheet.grid()->count(), 10);
    const int cell = sheet.grid()->cellRect(0).height();
    // Ten emoji take two rows of square cells. Cell 9 sits one cell right and one cell down, which
    // fits eight columns: 9 / 8 = 1 and 9 % 8 = 1.
    QCOMPARE(sheet.grid()->heightForWidth(sheet.grid()->width()), 2 * cell);
    QCOMPARE(sheet.grid()->cellRect(9).topLeft(), QPoint(cell, cell));

    QSignalSpy closes(&sheet, &ChatComposerEmojiPickerSheet::closeRequested);
    // Back to the first category, because index 6 is the heart only there.
    sheet.selectCategory(u"frequent"_s);
    QTest::mouseClick(sheet.grid(), Qt::LeftButton, {}, sheet.grid()->cellRect(6).center());
    QCOMPARE(inserted, QStringList{kHeart});
    // Comparing with kHeart alone would not notice if both sides lost the variation selector, so
    // the length is checked separately.
    QCOMPARE(inserted.first().size(), 2);  // U+2764 U+FE0F
    // One pick gives one insertion and one request to close. The sheet only asks, and its host
    // does the closing.
    QCOMPARE(closes.count(), 1);
    QCOMPARE(ChatComposerEmojiGrid::cellKey(kHeart), u"chat-composer-emoji-item-"_s + kHeart);
  }

  void composerInsertsEmojiAndClosesWithoutAChoice() {
    ChatComposer composer;
    Host host(&composer);
    MentionTextEditingController& controller = *composer.controller();
    controller.setValue(TextEditingValue{u"abc"_s, TextSelection{1, 2}, {}});
    composer.openEmojiPicker();
    auto* grid = host.window.findChild<ChatComposerEmojiGrid*>(u"chat-composer-emoji-grid"_s);
    QVERIFY(grid);
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(0).center());
    // The emoji replaces the selected "b". It lies outside the basic plane and takes two UTF-16
    // units, so the caret ends at 1 + 2 = 3.
    QCOMPARE(controller.text(), u"a\U0001F600c"_s);
    QCOMPARE(controller.selection(), TextSelection::collapsed(3));
    QVERIFY(sheetClosed(host));

    // Without a selection the emoji goes to the end; Escape closes without inserting.
    controller.setValue(TextEditingValue{u"x"_s, TextSelection{}, {}});
    composer.insertEmoji(kHeart);
    QCOMPARE(controller.text(), u"x"_s + kHeart);
    composer.openEmojiPicker();
    // Looked up again because the earlier grid was deleted with its sheet and the old pointer
    // dangles.
    grid = host.window.findChild<ChatComposerEmojiGrid*>();
    QVERIFY(grid);
    // Sent to the grid's parent, so Escape has to work there as well as on the grid itself.
    QTest::keyClick(grid->parentWidget(), Qt::Key_Escape);
    QVERIFY(sheetClosed(host));
    QCOMPARE(controller.text(), u"x"_s + kHeart);
  }

  // The keyboard: Enter chooses nothing until an arrow key puts the keyboard on a cell; Escape and a choice give
  // the focus back to the text field. The sheet is drawn over the dimmed window.
  void emojiKeyboardAndFocus() {
    ChatComposer composer;
    Host host(&composer, {480, 600});
    // Focus moves only inside an active window, so activation is requested before the focus
    // checks. The result is kept and not asserted, since the drawing checks do not need it.
    QApplication::setActiveWindow(&host.window);
    // Without a window manager (plain X11) the window is never active: the drawing is still checked.
    const bool active = QTest::qWaitForWindowActive(&host.window);
    auto* field = composer.bar()->textField();
    MentionTextEditingController& controller = *composer.controller();
    controller.setValue(TextEditingValue{u"x"_s, TextSelection{}, {}});
    // The emoji button takes the focus on its click, as a mouse click does.
    composer.bar()->findChild<QAbstractButton*>(u"chat-composer-emoji-button"_s)->setFocus();
    composer.openEmojiPicker();
    auto* grid = host.window.findChild<ChatComposerEmojiGrid*>();
    QVERIFY(grid);
    // Cell positions are used next, so this waits for a layout that gives each column at least a
    // pixel. Before that the sampled point would mean nothing.
    QTRY_VERIFY(grid->isVisible() && grid->width() > ChatComposerEmojiGrid::kColumns);

    // Here Qt paints the widgets into a picture. The later screen grab reads what is really
    // displayed, which can differ when overlay and window are composed wrongly.
    const QImage shot = host.window.grab().toImage();
    if (const QString dir = qEnvironmentVariable("TOVAN_GRAB_DIR"); !dir.isEmpty()) {
      shot.save(QDir(dir).filePath(u"emoji-open-in-window.png"_s));
    }
    // One pixel inside the first cell's corner, where the sheet's background shows and not the
    // emoji.
    const QPoint inSheet = grid->mapTo(&host.window, grid->cellRect(0).topLeft()) + QPoint(1, 1);
    QCOMPARE(shot.pixelColor(inSheet).rgb(), V4ThemeColors::of(grid).surface.rgb());
    // What the display shows (on X11 without a compositor too, under QT_QPA_PLATFORM=xcb): the sheet's surface.
    QTest::qWait(50);
    const QImage shown = host.window.screen()->grabWindow(host.window.winId()).toImage();
    // Some platforms cannot read the screen and return a null image, in which case only the widget
    // grab above counts.
    if (!shown.isNull()) {
      // The grab is in device pixels: at a ratio of 2 the logical point (100, 200) is found at
      // (200, 400).
      const QPoint at = inSheet * shown.devicePixelRatio();
      QCOMPARE(shown.pixelColor(at).rgb(), V4ThemeColors::of(grid).surface.rgb());
    }
    // Placed after the drawing checks so that those still run where the window cannot become
    // active.
    if (!active) QSKIP("the window cannot be activated for the keyboard checks");
    QTRY_VERIFY(grid->hasFocus());

    // No cell is current yet, so both keys must leave the text and the sheet alone.
    QTest::keyClick(grid, Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(controller.text(), u"x"_s);
    QVERIFY(!sheetClosed(host));
    QTest::keyClick(grid, Qt::Key_Escape);
    QVERIFY(sheetClosed(host));
    // The emoji button had the focus when the sheet opened. The focus must go to the text field
    // all the same, not back to the previous holder.
    QTRY_VERIFY(field->hasFocus());

    composer.openEmojiPicker();
    grid = host.window.findChild<ChatComposerEmojiGrid*>();
    QTRY_VERIFY(grid->hasFocus());
    // The first arrow enters the grid at cell 0 and the second moves to cell 1, so Return picks
    // the second emoji.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(grid->currentIndex(), 1);
    QTest::keyClick(grid, Qt::Key_Return);
    // The value has no selection, so the emoji is added after the "x".
    QCOMPARE(controller.text(), u"x\U0001F602"_s);
    QVERIFY(sheetClosed(host));
    QTRY_VERIFY(field->hasFocus());
  }

  // Each painted cell reads as a button labelled "插入表情 " + its emoji, pressed like a click.
  void emojiCellsForAssistiveTechnology() {
    QStringList inserted;
    ChatComposerEmojiPickerSheet sheet([&](const QString& e) { inserted << e; });
    sheet.resize(400, 320);
    sheet.show();
    // One interface is kept for the whole test. After the category changes it must report the new
    // cells, so the children cannot be a list fixed when it was first queried.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(sheet.grid());
    QVERIFY(grid);
    QCOMPARE(grid->childCount(), 8);
    QAccessibleInterface* heart = grid->child(6);
    QVERIFY(heart);
    QCOMPARE(heart->role(), QAccessible::Button);
    QCOMPARE(heart->text(QAccessible::Name), u"插入表情 "_s + kHeart);
    QCOMPARE(grid->indexOfChild(heart), 6);
    // Only sizes are compared, because an accessible rect is in screen coordinates while cellRect
    // is relative to the grid.
    QCOMPARE(heart->rect().size(), sheet.grid()->cellRect(6).size());
    sheet.selectCategory(u"smileys"_s);
    QCOMPARE(grid->childCount(), 10);
    QCOMPARE(grid->child(9)->text(QAccessible::Name), u"插入表情 \U0001F621"_s);
    QVERIFY(grid->child(9)->actionInterface());
    // The press goes through the interface without a mouse event and must reach the same callback
    // as a click.
    grid->child(9)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(inserted, QStringList{u"\U0001F621"_s});
  }

  void atOpensTheMentionPickerOnlyInGroups() {
    ChatComposer composer;
    Host host(&composer);
    QSignalSpy picker(&composer, &ChatComposer::mentionPickerRequested);
    composer.setConversation(u"g1"_s, true);
    auto* field = composer.bar()->textField();
    field->setFocus();
    QTest::keyClicks(field, u"@"_s);
    QCOMPARE(picker.count(), 1);
    // The chosen target takes the place of the "@" that opened the picker. Inserting at the caret
    // alone would give "@@助手 ".
    composer.insertMentionTargets({MessageMentionTarget{u"agent"_s, u"a1"_s, u"助手"_s, u"@助手"_s}});
    QCOMPARE(composer.controller()->text(), u"@助手 "_s);
    // Here "@" follows a letter, as in a mail address, so the count stays at 1.
    QTest::keyClicks(field, u"a@"_s);  // after a letter
    QCOMPARE(picker.count(), 1);

    composer.setConversation(u"dm1"_s, false);
    // With the text cleared, the next "@" stands at the start, where it opened the picker in the
    // group. Only the conversation kind can make the difference now.
    composer.controller()->clear();
    QTest::keyClicks(field, u"@"_s);
    QCOMPARE(picker.count(), 1);
  }

  void sendingHandsOutTheSubmissionAndClearsTheComposer() {
    // The spy stores signal arguments as QVariant, which needs the struct known to the meta-type
    // system.
    qRegisterMetaType<ChatComposerSubmission>();
    ChatComposer composer;
    composer.setConversation(u"g1"_s, true);
    QSignalSpy submitted(&composer, &ChatComposer::submitted);
    composer.insertMentionTargets({MessageMentionTarget{u"user"_s, u"u1"_s, u"乙"_s, u"@乙"_s}});
    composer.setPendingImages({LocalAttachmentFile{u"/tmp/a.png"_s}});
    pressEnter(composer.bar()->textField());
    QCOMPARE(submitted.count(), 1);
    const auto submission = submitted.first().first().value<ChatComposerSubmission>();
    // The trailing space after the token is still there: the composer hands the text out as typed
    // and leaves trimming to the sending step.
    QCOMPARE(submission.text, u"@乙 "_s);
    QCOMPARE(submission.mentions.size(), 1);
    QCOMPARE(submission.images.size(), 1);
    // Text, images and button state are checked separately, since leftover images would keep
    // sending enabled with an empty field.
    QCOMPARE(composer.controller()->text(), QString());
    QVERIFY(composer.pendingImages().isEmpty());
    QVERIFY(!composer.bar()->sendButton()->isEnabled());
  }

  // Pictures of the composer for review (written when TOVAN_GRAB_DIR is set), and a check that the CJK hint
  // and text are drawn inside the field.
  void grabs() {
    const QString directory = qEnvironmentVariable("TOVAN_GRAB_DIR");
    for (const bool dark : {false, true}) {
      // The theme is set before the composers are built, so they start out in the colours being
      // checked.
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      ChatComposer composer;
      composer.setHintText(u"发消息给 小明（Shift+Enter 换行）"_s);
      composer.setShowCancelTask(true);
      composer.resize(420, composer.sizeHint().height());
      composer.show();
      QVERIFY(QTest::qWaitForWindowExposed(&composer));
      // One composer stays empty to show its hint, the other has text and a mention. Offset 12 is
      // the end of the text, so the mention is appended.
      ChatComposer filled;
      filled.controller()->setValue(TextEditingValue{u"今天的会议改到下午三点，"_s, TextSelection::collapsed(12), {}});
      filled.insertMentionTargets({MessageMentionTarget{u"agent"_s, u"a1"_s, u"日程助手"_s, u"@日程助手"_s}});
      filled.resize(420, filled.sizeHint().height());
      filled.show();
      QVERIFY(QTest::qWaitForWindowExposed(&filled));
      for (const qreal ratio : {1.0, 2.0}) {
        for (ChatComposer* view : {&composer, &filled}) {
          // Sized in device pixels: at ratio 2 a width of 420 becomes 840. With the ratio set on
          // the image, render() still works in logical coordinates.
          QImage image(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
          image.setDevicePixelRatio(ratio);
          image.fill(dark ? Qt::black : Qt::white);
          view->render(&image);
          // Something other than the background and the panel is drawn inside the field (the text).
          const QRect field = view->bar()->textField()->geometry().translated(view->bar()->pos());
          QSet<QRgb> colours;
          // pixel() takes device pixels, hence the scaling by ratio. A step of 2 both ways reads a
          // quarter of the pixels, which is enough to meet the glyph edges.
          for (int y = field.top() * ratio; y < field.bottom() * ratio; y += 2) {
            for (int x = field.left() * ratio; x < field.right() * ratio; x += 2) colours.insert(image.pixel(x, y));
          }
          // Plain surfaces give only a few colours, while smoothed glyph edges add many shades.
          // The check runs whether or not pictures are saved.
          QVERIFY(colours.size() > 4);
          if (!directory.isEmpty()) {
            QDir().mkpath(directory);
            image.save(QDir(directory).filePath(
                u"composer-%1-%2-%3x.png"_s
                    .arg(view == &composer ? u"hint"_s : u"text"_s, dark ? u"dark"_s : u"light"_s)
                    .arg(int(ratio))));
          }
        }
      }
    }
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }

  void grabEmojiSheet() {
    const QString directory = qEnvironmentVariable("TOVAN_GRAB_DIR");
    // This slot has no check on the drawing, so without a target directory there is nothing for it
    // to do.
    if (directory.isEmpty()) QSKIP("pictures only on request");
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      ChatComposerEmojiPickerSheet sheet([](const QString&) {});
      sheet.selectCategory(u"smileys"_s);
      sheet.resize(420, 300);
      sheet.show();
      QVERIFY(QTest::qWaitForWindowExposed(&sheet));
      for (const qreal ratio : {1.0, 2.0}) {
        QImage image(sheet.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::gray);
        sheet.render(&image);
        image.save(QDir(directory).filePath(u"emoji-%1-%2x.png"_s.arg(dark ? u"dark"_s : u"light"_s).arg(int(ratio))));
      }
    }
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(ChatComposerTest)
#include "tst_chat_composer.moc"
