/*
 * Checks editing of an agent's description at three levels: the view model alone, the page around
 * it, and the text field that limits input. Saving goes through a function given to the view
 * model, here one that writes into a shared record, so tests can see what was sent and force a
 * failure. The view model counts code points, while the field has its own count of visible
 * characters, and tests cover both.
 */
#include <QPlainTextEdit>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/pages/agent_description_page.h"
#include "features/agents/presentation/providers/agent_description_view_model.h"
#include "features/agents/presentation/widgets/agent_permission_controls.h"
#include "features/agents/presentation/widgets/character_limited_text_edit.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// A save operation that stores what it is given (trimmed at the end, as a server might) or fails.
struct Store {
  // Counts attempts, including failed ones, so 0 proves that a save was stopped before it reached
  // the operation.
  int calls = 0;
  bool fail = false;
  QString last;
};

// The parameters are taken by value so the coroutine frame keeps the record and the text alive
// across suspension. The text is recorded before a failure is thrown, and on success it comes back
// unchanged, trailing blanks included.
QCoro::Task<QString> storeText(std::shared_ptr<Store> store, QString text) {
  ++store->calls;
  store->last = text;
  if (store->fail) throw AgentExternalPermissionApiException(1004, u"简介保存失败"_s);
  co_return text;
}

// Returns a bare pointer: a test either wraps it in a unique_ptr or passes it to a page. The save
// function holds its own share of the record, so the record lasts as long as the view model.
AgentDescriptionViewModel* model(bool canEdit, const QString& text, qint64 max, std::shared_ptr<Store> store) {
  return new AgentDescriptionViewModel(canEdit, text, max,
                                       [store](QString value) { return storeText(store, std::move(value)); });
}

}  // namespace

class AgentDescriptionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this after every test function, so a dark theme set by one does not carry over.
  void cleanup() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void limitCountsCodePoints() {
    auto store = std::make_shared<Store>();
    std::unique_ptr<AgentDescriptionViewModel> vm(model(true, QString(), 200, store));
    // The limit is inclusive: 200 characters can be saved and 201 cannot.
    vm->updateDraft(QString(200, u'字'));
    QVERIFY(vm->state().canSave());
    vm->updateDraft(QString(201, u'字'));
    QVERIFY(vm->state().isOverLimit());
    QVERIFY(!vm->state().canSave());
    // Saving directly bypasses the disabled button, which shows that the view model enforces the
    // limit itself.
    runTask(vm->save());
    QCOMPARE(vm->state().errorMessage, u"Agent 简介最多 200 字。"_s);
    QCOMPARE(store->calls, 0);
    // A character of two code points counts 2.
    vm->updateDraft(QString(199, u'字') + QString::fromUcs4(U"\U0001F600"));
    // The emoji is one code point but two UTF-16 units, so the total is 199 + 1 = 200 although the
    // string's size is 201.
    QCOMPARE(vm->state().characterCount(), 200);
    vm->updateDraft(QString(199, u'字') + QString::fromUcs4(U"👍🏽"));
    // The thumb and its skin tone are two code points, giving 199 + 2 = 201.
    QCOMPARE(vm->state().characterCount(), 201);
  }

  void savingTellsOnceAndKeepsTheAnswer() {
    auto store = std::make_shared<Store>();
    auto* vm = model(true, u"旧简介"_s, 200, store);
    QStringList told;
    AgentDescriptionPage page(vm, [&](const QString& text) { told << text; });
    page.show();
    QVERIFY(!page.saveButton()->isEnabled());
    // A trailing blank alone counts as a change and enables saving.
    page.field()->editor()->setPlainText(u"旧简介 "_s);
    QVERIFY(page.saveButton()->isEnabled());
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return vm->state().saved; }));
    QCOMPARE(store->last, u"旧简介 "_s);
    QCOMPARE(vm->state().description, u"旧简介 "_s);
    // The saved text is now the one the draft is compared with, so there is nothing left to save.
    QVERIFY(!page.saveButton()->isEnabled());
    QCOMPARE(told, QStringList{u"旧简介 "_s});
    // Typing again clears saved; a second save does not tell again.
    page.field()->editor()->setPlainText(u"新简介"_s);
    QVERIFY(!vm->state().saved);
    runTask(vm->save());
    QVERIFY(vm->state().saved);
    QCOMPARE(told.size(), 1);
  }

  void failedSaveKeepsTheDraft() {
    auto store = std::make_shared<Store>();
    store->fail = true;
    std::unique_ptr<AgentDescriptionViewModel> vm(model(true, QString(), 200, store));
    vm->updateDraft(u"草稿"_s);
    runTask(vm->save());
    QCOMPARE(vm->state().errorMessage, u"简介保存失败"_s);
    QCOMPARE(vm->state().draft, u"草稿"_s);
    QVERIFY(!vm->state().saving);
    // After a failure the same draft can be sent again without further typing.
    QVERIFY(vm->state().canSave());
  }

  void readOnly() {
    auto store = std::make_shared<Store>();
    // A description of blanks only is treated as not filled in, so the placeholder text is shown.
    auto* vm = model(false, u"   "_s, 200, store);
    AgentDescriptionPage page(vm);
    QCOMPARE(page.findChild<QLabel*>(u"agentDescriptionText"_s)->text(), u"暂未填写 Agent 简介"_s);
    QVERIFY(!page.field());
    QVERIFY(!page.saveButton());
    // A read-only page has no field, yet the view model also refuses a change made from code and
    // explains why.
    vm->updateDraft(u"x"_s);
    QCOMPARE(vm->state().errorMessage, u"当前用户只能查看 Agent 简介。"_s);
    runTask(vm->save());
    QCOMPARE(store->calls, 0);
  }

  // The field keeps what fits of typed or pasted text and shows its counter; a text that came longer shows the
  // over-limit line under the field and cannot be saved.
  void fieldLimitAndCounter() {
    auto store = std::make_shared<Store>();
    auto* vm = model(true, QString(), 5, store);
    AgentDescriptionPage page(vm);
    page.show();
    QPlainTextEdit* editor = page.field()->editor();
    editor->setFocus();
    // Of seven typed characters the first five stay and the last two are dropped.
    QTest::keyClicks(editor, u"abcdefg"_s);
    QCOMPARE(editor->toPlainText(), u"abcde"_s);
    QCOMPARE(page.field()->counterText(), u"5/5"_s);
    QTextCursor cursor = editor->textCursor();
    // Inserting in the middle of a full text drops the new characters and does not push the old
    // ones off the end.
    cursor.setPosition(2);
    editor->setTextCursor(cursor);
    editor->insertPlainText(u"XY"_s);
    QCOMPARE(editor->toPlainText(), u"abcde"_s);
    QCOMPARE(vm->state().draft, u"abcde"_s);

    // Text that was already there is not cut to the limit, unlike typed text.
    auto* longer = model(true, u"abcdefgh"_s, 5, store);
    AgentDescriptionPage over(longer);
    QCOMPARE(over.field()->errorText(), u"Agent 简介最多 5 字"_s);
    QVERIFY(!over.saveButton()->isEnabled());
    // The emoji with its skin tone is one visible character here, so the result is 3 where
    // counting code points would give 4.
    QCOMPARE(CharacterLimitedTextEdit::graphemeCount(QString::fromUcs4(U"a👍🏽b")), 3);
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR to write them.
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      auto store = std::make_shared<Store>();
      // One character above the limit, so the pictures include the error line.
      AgentDescriptionPage page(model(true, QString(201, u'长'), 200, store));
      page.resize(420, 700);
      page.show();
      // Twice the pixels with a ratio of 2 keeps the layout at its logical size and doubles the
      // detail.
      QPixmap picture(page.size() * 2);
      picture.setDevicePixelRatio(2);
      page.render(&picture);
      picture.save(QStringLiteral("%1/description_%2.png").arg(out, dark ? u"dark"_s : u"light"_s));
    }
  }
};

QTEST_MAIN(AgentDescriptionTest)
#include "tst_agent_description.moc"
