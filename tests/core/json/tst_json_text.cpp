#include <QCborArray>
#include <QCborMap>
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"

using tovan::FormatException;
using tovan::parseJsonText;
using tovan::toJsonText;

class JsonTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt 6.4's own parser reads 3.0 as the integer 3 and sorts object keys; this reader must not.
  void qtParserLosesTheNumberKind() {
    const QJsonValue qtValue = QJsonDocument::fromJson(R"({"a":3.0})").object().value(QStringLiteral("a"));
    QCOMPARE(qtValue.toVariant().metaType(), QMetaType::fromType<qlonglong>());
  }

  void numberKinds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QCborValue>("expected");
    QTest::newRow("integer") << QByteArray("3") << int(QCborValue::Integer) << QCborValue(3);
    QTest::newRow("real with zero fraction") << QByteArray("3.0") << int(QCborValue::Double) << QCborValue(3.0);
    QTest::newRow("exponent") << QByteArray("1e2") << int(QCborValue::Double) << QCborValue(100.0);
    QTest::newRow("negative zero integer") << QByteArray("-0") << int(QCborValue::Integer) << QCborValue(0);
    QTest::newRow("largest integer")
        << QByteArray("9223372036854775807") << int(QCborValue::Integer)
        << QCborValue(std::numeric_limits<qint64>::max());
    QTest::newRow("beyond 64 bits") << QByteArray("9223372036854775808") << int(QCborValue::Double)
                                    << QCborValue(9223372036854775808.0);
    QTest::newRow("underflow") << QByteArray("1e-400") << int(QCborValue::Double) << QCborValue(0.0);
    QTest::newRow("numeric text") << QByteArray("\"3\"") << int(QCborValue::String) << QCborValue(QStringLiteral("3"));
  }

  void numberKinds() {
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QFETCH(QCborValue, expected);
    const QCborValue value = parseJsonText(text);
    QCOMPARE(int(value.type()), type);
    QCOMPARE(value, expected);
  }

  void keysKeepTheirOrder() {
    const QByteArray text = R"({"z":1,"a":{"y":[true,false,null],"b":"x"},"m":2.5})";
    const QCborMap map = parseJsonText(text).toMap();
    QCOMPARE(map.keys().first().toString(), QStringLiteral("z"));
    QCOMPARE(toJsonText(map), text);
  }

  void repeatedKeyKeepsFirstPositionAndLastValue() {
    const QCborMap map = parseJsonText(R"({"a":1,"b":2,"a":3})").toMap();
    QCOMPARE(map.size(), 2);
    QCOMPARE(toJsonText(map), QByteArray(R"({"a":3,"b":2})"));
  }

  void realsAlwaysWriteAsReals() {
    const QCborArray values{3.0, -0.5, 1e21, 0.1, 1e-7, 12};
    const QByteArray text = toJsonText(values);
    QCOMPARE(text, QByteArray("[3.0,-0.5,1e+21,0.1,1e-07,12]"));
    const QCborArray back = parseJsonText(text).toArray();
    for (qsizetype i = 0; i < values.size(); ++i) {
      QCOMPARE(back.at(i).type(), values.at(i).type());
      QCOMPARE(back.at(i), values.at(i));
    }
  }

  void stringsRoundTrip() {
    QString text = QStringLiteral("聊天 \"q\" \\ / \b\f\n\r\t \x01 😀 end");
    text.append(QChar(0xD800));  // a lone surrogate survives through its escape
    const QByteArray json = toJsonText(QCborValue(text));
    QVERIFY(json.contains("\\u0001"));
    QVERIFY(json.contains("\\ud800"));
    QVERIFY(json.contains("聊天"));
    QCOMPARE(parseJsonText(json).toString(), text);
  }

  void escapesAreDecoded() {
    const QByteArray text = "\"\\u804a\\ud83d\\ude00\\/\\\"\"";
    QCOMPARE(parseJsonText(text).toString(), QStringLiteral("聊😀/\""));
  }

  void invalidTextIsRejected_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("trailing text") << QByteArray("{} x");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("single quotes") << QByteArray("{'a':1}");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("bare fraction") << QByteArray("1.");
    QTest::newRow("plus sign") << QByteArray("+1");
    QTest::newRow("NaN") << QByteArray("NaN");
    QTest::newRow("overflowing real") << QByteArray("1e400");
    QTest::newRow("raw control character") << QByteArray("\"a\nb\"");
    QTest::newRow("bad escape") << QByteArray("\"\\x\"");
    QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
    QTest::newRow("invalid UTF-8") << QByteArray("\"\xC3\x28\"");
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xC0\xAF\"");
    QTest::newRow("encoded surrogate") << QByteArray("\"\xED\xA0\x80\"");
    QTest::newRow("unterminated") << QByteArray("{\"a\":\"b");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("non-text key") << QByteArray("{1:2}");
    QTest::newRow("too deep") << QByteArray(600, '[') + QByteArray(600, ']');
  }

  void invalidTextIsRejected() {
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(FormatException, parseJsonText(text));
  }

  void deepButAllowedNesting() {
    const QByteArray text = QByteArray(500, '[') + QByteArray(500, ']');
    QCOMPARE(toJsonText(parseJsonText(text)), text);
  }
};

QTEST_GUILESS_MAIN(JsonTextTest)
#include "tst_json_text.moc"
