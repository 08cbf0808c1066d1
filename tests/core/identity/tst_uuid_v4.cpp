/*
 * Draws 512 ids in turn from the two generators and checks them against one pattern, for repeats
 * and for the spread of the variant digit.
 */
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "core/identity/client_message_id.h"
#include "core/identity/uuid_v4.h"

class UuidV4Test : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void idsAreLowerCaseVersion4AndDistinct() {
    static const QRegularExpression kPattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    QSet<QChar> variants;
    for (int i = 0; i < 512; ++i) {
      const QString id = i % 2 ? tovan::newUuidV4() : tovan::newClientMessageId();
      QVERIFY2(kPattern.match(id).hasMatch(), qPrintable(id));
      // Index 19 is the first digit of the fourth group: 8 + 1 + 4 + 1 + 4 + 1 characters come
      // before it.
      variants.insert(id.at(19));
      seen.insert(id);
    }
    QCOMPARE(seen.size(), 512);
    // All four variant digits occur: the two fixed bits leave the other two random.
    QCOMPARE(variants.size(), 4);
  }
};

QTEST_GUILESS_MAIN(UuidV4Test)
#include "tst_uuid_v4.moc"
