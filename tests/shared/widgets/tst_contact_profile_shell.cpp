/*
 * Checks the profile shell, its detail rows and the agent status label by what a user meets:
 * texts, positions and taps. shellWith() builds and shows a shell from an identity, an optional
 * title and an optional trailing view, and the tests then look widgets up in it by object name.
 * Those names, the Chinese texts and the pixel gaps are what the tests hold fixed. A widget found
 * this way must not be used after its shell is gone. The detail rows are built directly, without a
 * shell.
 */
#include <QSignalSpy>
#include <QtTest>

#include "shared/utils/agent_profile_status_label.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/profile_detail_info_row.h"

using namespace tovan;

namespace {

// The shell has no parent, so the returned pointer owns it. It gets a fixed size and is shown here
// because the tests compare geometry, which the layouts settle when the shell appears.
std::unique_ptr<ContactProfileShell> shellWith(ContactProfileIdentity identity, std::optional<QString> title = {},
                                               QWidget* trailing = nullptr) {
  ContactProfileShellConfig config;
  config.identity = std::move(identity);
  config.title = std::move(title);
  config.headerTrailing = trailing;
  auto shell = std::make_unique<ContactProfileShell>(std::move(config));
  shell->resize(390, 640);
  shell->show();
  return shell;
}

// Searches all descendants by object name and gives null when there is none, which callers read as
// "this line is not shown".
ElidedLabel* line(const ContactProfileShell& shell, const char* name) {
  return shell.findChild<ElidedLabel*>(QString::fromLatin1(name));
}

}  // namespace

class ContactProfileShellTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void identityLines_data() {
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<bool>("showNickname");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("nicknameLine");  // empty: no line
    QTest::addColumn<QString>("accountLine");
    // Both inputs carry outer spaces that must not reach the label: " 小雨 " becomes "昵称：小雨".
    QTest::newRow("both") << QStringLiteral(" 小雨 ") << true << QStringLiteral(" a@b.c ")
                          << QStringLiteral("昵称：小雨") << QStringLiteral("账号：a@b.c");
    QTest::newRow("blank nickname") << QStringLiteral("  ") << true << QStringLiteral("138") << QString()
                                    << QStringLiteral("账号：138");
    QTest::newRow("nickname hidden") << QStringLiteral("小雨") << false << QStringLiteral("138") << QString()
                                     << QStringLiteral("账号：138");
    QTest::newRow("blank account") << QStringLiteral("小雨") << true << QStringLiteral("   ")
                                   << QStringLiteral("昵称：小雨") << QString();
  }
  void identityLines() {
    QFETCH(QString, nickname);
    QFETCH(bool, showNickname);
    QFETCH(QString, account);
    QFETCH(QString, nicknameLine);
    QFETCH(QString, accountLine);
    auto shell = shellWith({.displayName = QStringLiteral("林小雨"),
                            .nickname = nickname,
                            .showNickname = showNickname,
                            .account = account});
    auto* nick = line(*shell, "contactProfileNickname");
    auto* acct = line(*shell, "contactProfileAccount");
    // A missing label counts as an empty text, so a row with an empty expected column passes when
    // the label was not created.
    QCOMPARE(nick ? nick->text() : QString(), nicknameLine);
    QCOMPARE(acct ? acct->text() : QString(), accountLine);
    // The account line keeps its 2 px gap even without a nickname line.
    if (acct) {
      // The line above is the nickname when there is one, else the display name, as in the two
      // rows without a nickname line.
      const QWidget* above = nick ? static_cast<QWidget*>(nick) : line(*shell, "contactProfileDisplayName");
      // bottom() is the last pixel row inside a widget, so + 1 gives the first row below it and +
      // 2 is the gap.
      QCOMPARE(acct->geometry().top(), above->geometry().bottom() + 1 + 2);
    }
  }

  void blankTitleLeavesTheTrailingViewAtTheRightEdge() {
    auto* trailing = new QWidget();
    trailing->setFixedSize(40, 40);
    // The title is present but holds blanks, which must count the same as no title.
    auto shell = shellWith({.displayName = QStringLiteral("A")}, QStringLiteral("   "), trailing);
    QVERIFY(!shell->findChild<QWidget*>(QStringLiteral("contactProfileTitle")));
    QCoreApplication::processEvents();
    // right() is the last pixel column inside the view, hence the - 1; the 6 is the margin. In a
    // header 390 wide the 40 px view ends at column 383.
    QCOMPARE(trailing->geometry().right(), shell->header()->width() - 6 - 1);

    auto titled = shellWith({.displayName = QStringLiteral("A")}, QStringLiteral(" 资料 "));
    auto* title = titled->findChild<ElidedLabel*>(QStringLiteral("contactProfileTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("资料"));
    auto* back = titled->findChild<QWidget*>(QStringLiteral("contactProfileBackButton"));
    // Again + 1 steps past the button's last column, and 8 is the gap before the title.
    QCOMPARE(title->geometry().left(), back->geometry().right() + 1 + 8);
  }

  void tappableAvatarCallsItsAction() {
    // Declared before the shell, whose tap function refers to it, so the counter outlives the
    // shell.
    int taps = 0;
    auto shell = shellWith({.displayName = QStringLiteral("Bot"),
                            .onAvatarTap = [&taps] { ++taps; },
                            .avatarTooltip = QStringLiteral("查看智能体头像")});
    auto* target = shell->findChild<QAbstractButton*>(QStringLiteral("contactProfileAvatarButton"));
    QVERIFY(target);
    QCOMPARE(target->toolTip(), QStringLiteral("查看智能体头像"));
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(taps, 1);
    auto plain = shellWith({.displayName = QStringLiteral("Bot")});
    QVERIFY(!plain->findChild<QAbstractButton*>(QStringLiteral("contactProfileAvatarButton")));
  }

  void statusLabel() {
    // The first argument chooses between 在线 and 离线, the second adds the 公开- prefix.
    QCOMPARE(agentProfileStatusLabel(false, true), QStringLiteral("公开-离线"));
    QCOMPARE(agentProfileStatusLabel(true, false), QStringLiteral("在线"));
    QCOMPARE(agentProfileStatusLabel(true, true), QStringLiteral("公开-在线"));
  }

  void detailRowCutsLongLabelsAndOnlyTappableRowsReact() {
    ProfileDetailInfoRow plain(glyphs::badge(), QStringLiteral("一个非常非常长的标签名称"), QStringLiteral("值"));
    plain.resize(360, plain.sizeHint().height());
    // The twelve-character label is wider than the limit, so its rect stops at exactly
    // kLabelMaxWidth and the shown text ends in an ellipsis (U+2026).
    QCOMPARE(plain.labelRect().width(), ProfileDetailInfoRow::kLabelMaxWidth);
    QVERIFY(plain.shownLabel().endsWith(QChar(0x2026)));
    // A short label with Latin letters (fractional advances) is shown whole.
    ProfileDetailInfoRow fits(glyphs::badge(), QStringLiteral("Agent简介"), QStringLiteral("编辑"));
    fits.resize(360, fits.sizeHint().height());
    QCOMPARE(fits.shownLabel(), QStringLiteral("Agent简介"));
    // This row was given no tap function, so a click on it must not even emit clicked().
    QSignalSpy clicked(&plain, &QAbstractButton::clicked);
    QTest::mouseClick(&plain, Qt::LeftButton);
    QCOMPARE(clicked.size(), 0);
    QVERIFY(!plain.isTappable());

    int taps = 0;
    ProfileDetailInfoRow tappable(glyphs::badge(), QStringLiteral("备注"), QStringLiteral("同事"), std::nullopt,
                                  [&taps] { ++taps; });
    // Has to be the same 360 px as the plain row, because the right edges of the two values are
    // compared below.
    tappable.resize(360, tappable.sizeHint().height());
    QTest::mouseClick(&tappable, Qt::LeftButton);
    QCOMPARE(taps, 1);
    // Values of both kinds of rows end at the same place.
    QCOMPARE(tappable.valueRect().right(), plain.valueRect().right());
    QCOMPARE(tappable.chevronSlot().size(), QSize(20, 20));
  }
};

QTEST_MAIN(ContactProfileShellTest)
#include "tst_contact_profile_shell.moc"
