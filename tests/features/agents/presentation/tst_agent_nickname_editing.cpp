/*
 * Checks nickname editing at three levels: the edit view model alone, the dialog driven by keys
 * and mouse, and the setup field bound to its view model. DialogWindow opens the dialog over a
 * real window and keeps the coroutine that waits for its answer, so a test acts on the widgets and
 * then waits for the answered flag. Blank text must be refused with an error that stays until a
 * visible character is typed, and both controls must stop at 40 characters.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "features/agents/presentation/providers/agent_nickname_edit_view_model.h"
#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "features/agents/presentation/widgets/agent_nickname_edit_dialog.h"
#include "features/agents/presentation/widgets/agent_nickname_field.h"
#include "features/agents/presentation/widgets/agent_nickname_input.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// A shown window with its overlay, and the dialog opened over it.
struct DialogWindow {
  // The call to drive() runs at once up to its co_await, so the dialog exists by the time it is
  // looked up by object name. A failed QVERIFY returns from the constructor with dialog still
  // null.
  explicit DialogWindow(const QString& nickname) {
    window.resize(480, 600);
    overlay = new OverlayLayer(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    task.emplace(drive(showAgentNicknameEditDialog(&window, nickname)));
    dialog = overlay->findChild<AgentNicknameEditDialog*>(u"agentNicknameEditDialog"_s);
  }
  // No nickname is a valid outcome, so answered is set apart from answer. The coroutine writes to
  // members through this, so the DialogWindow must stay in place until it finishes.
  QCoro::Task<void> drive(QCoro::Task<std::optional<QString>> shown) {
    answer = co_await std::move(shown);
    answered = true;
  }
  QLineEdit* edit() const { return dialog->input()->lineEdit(); }
  QPushButton* button(const QString& suffix) const {
    return overlay->findChild<QPushButton*>(u"agentNicknameEditDialog-"_s + suffix);
  }

  QWidget window;
  OverlayLayer* overlay = nullptr;
  // Turns null when the dialog is deleted, which lets a test check that it is still there. edit()
  // needs it non-null.
  QPointer<AgentNicknameEditDialog> dialog;
  std::optional<QCoro::Task<void>> task;
  std::optional<QString> answer;
  bool answered = false;
};

// Types the text one key at a time; QTest::keyClicks maps only ASCII characters to keys.
void typeText(QWidget* widget, const QString& text) {
  for (const QChar character : text) {
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
  }
}

QString toastText() { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

}  // namespace

class AgentNicknameEditingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs after each test and data row, so that a toast left over from one cannot be read by
  // toastText() in the next.
  void cleanup() {
    if (auto* toast = AppToast::current()) delete toast;
  }

  // The model trims its first text, so setting 助手 again is no change. Three spaces give the first
  // signal and the refused submit the second; a repeated refusal adds none because the error is
  // already shown. Four spaces keep the error, and the letter in "  a" clears it.
  void theEditModelClearsItsErrorOnlyForAVisibleCharacter() {
    AgentNicknameEditViewModel model(u"  助手 "_s);
    QCOMPARE(model.nickname(), u"助手"_s);
    QSignalSpy changes(&model, &AgentNicknameEditViewModel::changed);
    model.updateNickname(u"助手"_s);
    QCOMPARE(changes.size(), 0);
    model.updateNickname(u"   "_s);
    QCOMPARE(model.submit(), std::nullopt);
    QVERIFY(model.showsEmptyError());
    QCOMPARE(model.submit(), std::nullopt);
    QCOMPARE(changes.size(), 2);  // the edit and the first refusal only
    model.updateNickname(u"    "_s);
    QVERIFY(model.showsEmptyError());
    model.updateNickname(u"  a"_s);
    QVERIFY(!model.showsEmptyError());
    QCOMPARE(model.submit(), std::optional<QString>(u"a"_s));
  }

  void theDialogAnswersTheTrimmedNickname() {
    DialogWindow shown(u"  编程助手 "_s);
    QVERIFY(shown.dialog);
    QCOMPARE(shown.edit()->text(), u"编程助手"_s);
    QVERIFY(waitUntil([&] { return shown.edit()->hasFocus(); }, 2000));
    QTest::mouseClick(shown.button(u"save"_s), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return shown.answered; }));
    QCOMPARE(shown.answer, std::optional<QString>(u"编程助手"_s));
  }

  void aBlankNicknameKeepsTheDialogOpen() {
    DialogWindow shown(u"助手"_s);
    QVERIFY(waitUntil([&] { return shown.edit()->hasFocus(); }, 2000));
    // With the old text selected, the three spaces replace it and Return submits blank text.
    shown.edit()->selectAll();
    QTest::keyClicks(shown.edit(), u"   "_s);
    QTest::keyClick(shown.edit(), Qt::Key_Return);
    QVERIFY(shown.dialog);
    QCOMPARE(shown.dialog->input()->errorText(), u"智能体昵称不能为空"_s);
    QCOMPARE(toastText(), u"智能体昵称不能为空"_s);
    QVERIFY(shown.edit()->hasFocus());
    QTest::keyClicks(shown.edit(), u" "_s);
    QCOMPARE(shown.dialog->input()->errorText(), u"智能体昵称不能为空"_s);
    typeText(shown.edit(), u"新"_s);
    QCOMPARE(shown.dialog->input()->errorText(), QString());
    QTest::keyClick(shown.edit(), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return shown.answered; }));
    QCOMPARE(shown.answer, std::optional<QString>(u"新"_s));
  }

  void cancelEscapeAndThePressOutsideAnswerNone_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("cancel") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("outside") << 2;
  }
  void cancelEscapeAndThePressOutsideAnswerNone() {
    QFETCH(int, way);
    DialogWindow shown(u"助手"_s);
    if (way == 0) QTest::mouseClick(shown.button(u"cancel"_s), Qt::LeftButton);
    if (way == 1) QTest::keyClick(shown.dialog, Qt::Key_Escape);
    // The dialog widget itself receives the press meant as outside, so a point near its corner is
    // used.
    if (way == 2) QTest::mouseClick(shown.dialog, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(waitUntil([&] { return shown.answered; }));
    QCOMPARE(shown.answer, std::nullopt);
  }

  void theFortyFirstCharacterIsRefusedInBothControls() {
    DialogWindow shown(QString(40, u'字'));
    // The dialog opens with the text selected; typing at its end is what can overflow it.
    shown.edit()->end(false);
    typeText(shown.edit(), u"多"_s);
    QCOMPARE(shown.edit()->text(), QString(40, u'字'));
    shown.dialog->cancel();

    AgentSetupViewModel model(nullptr, u"OpenClaw"_s, QString(), QString(), u"https://api.example.test"_s);
    AgentNicknameField field(&model);
    // Here 41 keys are sent, and the view model must hold the same 40 characters as the field.
    QTest::keyClicks(field.lineEdit(), QString(41, u'a'));
    QCOMPARE(field.lineEdit()->text(), QString(40, u'a'));
    QCOMPARE(model.nickname(), QString(40, u'a'));
  }

  void theSetupFieldFollowsItsViewModel() {
    AgentSetupViewModel model(nullptr, u"OpenClaw"_s, QString(), u"小满"_s, u"https://api.example.test"_s);
    AgentNicknameField field(&model);
    QCOMPARE(field.lineEdit()->text(), u"小满的OpenClaw"_s);
    // A replaced nickname comes in with the caret at its end.
    field.lineEdit()->setSelection(0, 2);
    // The suggested name joins the owner's name, 的 and the source, so 小满 with Hermes gives
    // 小满的Hermes.
    model.updateSource(u"Hermes"_s);
    QCOMPARE(field.lineEdit()->text(), u"小满的Hermes"_s);
    QVERIFY(!field.lineEdit()->hasSelectedText());
    QCOMPARE(field.lineEdit()->cursorPosition(), int(field.lineEdit()->text().size()));
    // Typing reaches the view model; the refusal's flag shows under the field until a nickname is typed.
    field.lineEdit()->clear();
    QTest::keyClicks(field.lineEdit(), u" "_s);
    // The view model keeps the text as typed, spaces included; the refusal comes from
    // generateCode().
    QCOMPARE(model.nickname(), u" "_s);
    QVERIFY(!runTask(model.generateCode()));
    QCOMPARE(field.input()->errorText(), u"请输入智能体昵称"_s);
    typeText(field.lineEdit(), u"猫"_s);
    QCOMPARE(model.nickname(), u" 猫"_s);
    QCOMPARE(field.input()->errorText(), QString());
    // Another view model moves the binding.
    AgentSetupViewModel other(nullptr, u"Hermes"_s, QString(), u"阿青"_s, u"https://api.example.test"_s);
    field.setViewModel(&other);
    QCOMPARE(field.lineEdit()->text(), u"阿青的Hermes"_s);
    // A change in the former view model must no longer reach the field.
    model.updateNickname(u"旧的"_s);
    QCOMPARE(field.lineEdit()->text(), u"阿青的Hermes"_s);
  }
};

QTEST_MAIN(AgentNicknameEditingTest)
#include "tst_agent_nickname_editing.moc"
