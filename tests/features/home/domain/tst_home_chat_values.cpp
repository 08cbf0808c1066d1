/*
 * Pins fixed results of small helpers for avatar indexes, member names, default avatar tokens and
 * integers read from JSON.
 */
#include <QtTest>

#include "features/home/domain/home_chat_values.h"

using namespace tovan;

class TstHomeChatValues : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void valueRules() {
    QCOMPARE(home_values::chatAvatarIndex(QStringLiteral("abc")), 0);
    QCOMPARE(home_values::chatAvatarIndex(QStringLiteral("c1")), 4);
    QVERIFY(home_values::looksLikeGeneratedMemberName(QStringLiteral(" hermes_x-1 ")));
    QVERIFY(!home_values::looksLikeGeneratedMemberName(QStringLiteral("Userx_1")));
    QVERIFY(home_values::isDefaultUserAvatarToken(QStringLiteral(" Default_Avatar12 ")));
    // The token may end in digits or ".png", but an underscore before the digits rules it out.
    QVERIFY(home_values::isDefaultUserAvatarToken(QStringLiteral("default_avatar.png")));
    QVERIFY(!home_values::isDefaultUserAvatarToken(QStringLiteral("default_avatar_1")));
    // Fractions are cut, not rounded, and text is trimmed before it is read; leftover characters
    // as in "4x" give no number.
    QCOMPARE(home_values::integer(JsonValue(2.9)), 2);
    QCOMPARE(home_values::integer(JsonValue(QStringLiteral(" -4 "))), -4);
    QVERIFY(!home_values::integer(JsonValue(QStringLiteral("4x"))));
  }
};

QTEST_GUILESS_MAIN(TstHomeChatValues)
#include "tst_home_chat_values.moc"
