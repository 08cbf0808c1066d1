/*
 * Pins down two ways of reading chat JSON. The lenient readers take a value and answer a wrong
 * type with a fallback: false, 0, an empty text or list, or no value. The strict ones take a map
 * and throw on a wrong type. The tables hold JSON text that is parsed on the spot, so an absent
 * value can be a row like the others and a number keeps the form it was written in, which tells 7
 * from 7.0.
 */
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "features/chat/model/chat_json_readers.h"

using namespace tovan;
using namespace tovan::chat_json;

namespace {
// The value of "v" in a JSON object text; an absent "v" is undefined.
JsonValue valueOf(const char* objectText) { return parseJsonText(objectText).toObject().value(QStringLiteral("v")); }
}  // namespace

class ChatJsonReadersTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void boolFromJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << QByteArray(R"({"v":true})") << true;
    QTest::newRow("false") << QByteArray(R"({"v":false})") << false;
    // The word counts in capitals or mixed case too, but it is not trimmed: with a leading blank
    // it reads as false.
    QTest::newRow("text TRUE") << QByteArray(R"({"v":"TRUE"})") << true;
    QTest::newRow("text True") << QByteArray(R"({"v":"True"})") << true;
    QTest::newRow("text true with a leading blank") << QByteArray(R"({"v":" true"})") << false;
    QTest::newRow("text yes") << QByteArray(R"({"v":"yes"})") << false;
    // Numbers are not taken as flags, so even 1 is false.
    QTest::newRow("number 1") << QByteArray(R"({"v":1})") << false;
    QTest::newRow("null") << QByteArray(R"({"v":null})") << false;
    QTest::newRow("absent") << QByteArray("{}") << false;
  }

  void boolFromJson() {
    QFETCH(QByteArray, json);
    QFETCH(bool, expected);
    // The prefix is needed: inside this class the plain name means the test function of the same
    // name.
    QCOMPARE(chat_json::boolFromJson(valueOf(json.constData())), expected);
  }

  void intFromJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << QByteArray(R"({"v":12})") << qint64(12);
    // Reals are cut toward zero, not rounded. 12.9 gives 12 and -12.9 gives -12, where rounding
    // down would give -13.
    QTest::newRow("real truncated") << QByteArray(R"({"v":12.9})") << qint64(12);
    QTest::newRow("negative real truncated toward zero") << QByteArray(R"({"v":-12.9})") << qint64(-12);
    // Far beyond 64 bits. A plain C++ conversion would be undefined here, so the largest value is
    // expected instead.
    QTest::newRow("huge real clamped") << QByteArray(R"({"v":1e30})") << std::numeric_limits<qint64>::max();
    QTest::newRow("text 42") << QByteArray(R"({"v":"42"})") << qint64(42);
    // Unlike flags, number texts are trimmed, and a plus sign is allowed.
    QTest::newRow("text with blanks and sign") << QByteArray(R"({"v":" +42 "})") << qint64(42);
    // 1 times 16 plus 15 is 31. In the next row the sign stands before the prefix.
    QTest::newRow("hexadecimal text") << QByteArray(R"({"v":"0x1F"})") << qint64(31);
    QTest::newRow("negative hexadecimal text") << QByteArray(R"({"v":"-0x10"})") << qint64(-16);
    // The whole text must be an integer: no 4 is taken from the front of 4x, and the text 4.5
    // gives 0 although the real 4.5 would be cut to 4.
    QTest::newRow("text 4x") << QByteArray(R"({"v":"4x"})") << qint64(0);
    QTest::newRow("real text") << QByteArray(R"({"v":"4.5"})") << qint64(0);
    // One above the largest qint64. As text it gives 0, while a real that is too large is clamped.
    QTest::newRow("text beyond 64 bits") << QByteArray(R"({"v":"9223372036854775808"})") << qint64(0);
    QTest::newRow("empty text") << QByteArray(R"({"v":""})") << qint64(0);
    QTest::newRow("flag true") << QByteArray(R"({"v":true})") << qint64(0);
    QTest::newRow("null") << QByteArray(R"({"v":null})") << qint64(0);
  }

  void intFromJson() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, expected);
    QCOMPARE(chat_json::intFromJson(valueOf(json.constData())), expected);
  }

  void textReaders() {
    QCOMPARE(stringFromJson(JsonValue(QStringLiteral("  a b "))), std::optional(QStringLiteral("a b")));
    // Text of blanks alone counts as no value, not as an empty text.
    QVERIFY(!stringFromJson(JsonValue(QStringLiteral(" \t "))));
    QVERIFY(!stringFromJson(JsonValue(3)));
    // The required form turns the missing value into an empty text.
    QCOMPARE(requiredStringFromJson(JsonValue(QStringLiteral("  "))), QString());
    // Blank message content is still content, so it comes back as an empty text; a number gives no
    // value.
    QCOMPARE(messageContentFromJson(JsonValue(QStringLiteral("  "))), std::optional(QString()));
    QVERIFY(!messageContentFromJson(JsonValue(3)));
    // Entries are judged one by one: the blank text and the 3 are dropped, and b is trimmed.
    QCOMPARE(stringListFromJson(valueOf(R"({"v":["a"," ",3," b "]})")),
             (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A single text is not taken for a list of one.
    QVERIFY(stringListFromJson(JsonValue(QStringLiteral("a"))).isEmpty());
  }

  void dateTimeFromJson() {
    const auto trimmed = chat_json::dateTimeFromJson(JsonValue(QStringLiteral(" 2026-01-05T08:30:00.5Z ")));
    QVERIFY(trimmed.has_value());
    // The half second is written back with three digits, .5 as .500.
    QCOMPARE(trimmed->toIso8601(), QStringLiteral("2026-01-05T08:30:00.500Z"));
    QVERIFY(!chat_json::dateTimeFromJson(JsonValue(QStringLiteral("soon"))));
    QVERIFY(!chat_json::dateTimeFromJson(JsonValue(QString())));
    // A number is not read as a time.
    QVERIFY(!chat_json::dateTimeFromJson(JsonValue(1767601800)));
  }

  void mapReaders() {
    const JsonObject nested = parseJsonText(R"({"a":1})").toObject();
    QCOMPARE(mapFromJson(nested), std::optional(nested));
    QVERIFY(!mapFromJson(JsonValue(nullptr)));
    QVERIFY(!mapFromJson(JsonArray{}));
    QCOMPARE(requiredMapFromJson(JsonValue(3)), JsonObject());
    // An empty object is still a map, so two of the four entries stay; 1 and "x" are dropped.
    QCOMPARE(mapListFromJson(valueOf(R"({"v":[{},1,{"a":1},"x"]})")).size(), 2);
    QVERIFY(mapListFromJson(valueOf(R"({"v":{"a":1}})")).isEmpty());
  }

  void syncVersionMustBeAnInteger_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<qint64>("expected");
    // In this table -1 means no value. Absent and null are both accepted as that.
    QTest::newRow("absent") << QByteArray("{}") << false << qint64(-1);
    QTest::newRow("null") << QByteArray(R"({"sync_version":null})") << false << qint64(-1);
    QTest::newRow("integer") << QByteArray(R"({"sync_version":7})") << false << qint64(7);
    // The value is whole, yet it is refused: the written form decides. The 0 in the failing rows
    // is not read.
    QTest::newRow("real 7.0") << QByteArray(R"({"sync_version":7.0})") << true << qint64(0);
    QTest::newRow("text 7") << QByteArray(R"({"sync_version":"7"})") << true << qint64(0);
  }

  void syncVersionMustBeAnInteger() {
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    QFETCH(qint64, expected);
    const JsonObject map = parseJsonText(json).toObject();
    if (fails) {
      // Caught by hand because the message has to be checked too, not just the type.
      try {
        optionalStrictIntFromJson(map);
        QFAIL("accepted");
      } catch (const FormatException& error) {
        QCOMPARE(error.message(), QStringLiteral("sync_version must be an integer"));
      }
      return;
    }
    QCOMPARE(optionalStrictIntFromJson(map).value_or(-1), expected);
  }

  // Strict numbers truncate any number; strict optional integers take only integers.
  void strictNumbers_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("number");  // -1: TypeError
    QTest::addColumn<int>("integer");
    QTest::newRow("3") << QByteArray(R"({"v":3})") << 3 << 3;
    QTest::newRow("3.0") << QByteArray(R"({"v":3.0})") << 3 << -1;
    QTest::newRow("3.7") << QByteArray(R"({"v":3.7})") << 3 << -1;
    QTest::newRow("text 3") << QByteArray(R"({"v":"3"})") << -1 << -1;
    QTest::newRow("flag") << QByteArray(R"({"v":true})") << -1 << -1;
  }

  void strictNumbers() {
    QFETCH(QByteArray, json);
    QFETCH(int, number);
    QFETCH(int, integer);
    const JsonObject map = parseJsonText(json).toObject();
    const QLatin1StringView key("v");
    // A negative entry picks the throwing branch, so a real negative result cannot be put in this
    // table.
    if (number < 0) {
      QVERIFY_THROWS_EXCEPTION(TypeError, strictNumber(map, key));
    } else {
      QCOMPARE(strictNumber(map, key), number);
    }
    if (integer < 0) {
      QVERIFY_THROWS_EXCEPTION(TypeError, strictOptionalInt(map, key));
    } else {
      QCOMPARE(strictOptionalInt(map, key), std::optional<qint64>(integer));
    }
  }

  void strictTexts() {
    const JsonObject map = parseJsonText(R"({"t":"  a ","e":"","n":null,"x":1})").toObject();
    // Strict texts are not trimmed.
    QCOMPARE(strictString(map, QLatin1StringView("t")), QStringLiteral("  a "));
    QCOMPARE(strictString(map, QLatin1StringView("e")), QString());
    // Null and missing are treated alike: an error in the required reader, no value in the
    // optional one.
    QVERIFY_THROWS_EXCEPTION(TypeError, strictString(map, QLatin1StringView("n")));
    QVERIFY_THROWS_EXCEPTION(TypeError, strictString(map, QLatin1StringView("missing")));
    QVERIFY(!strictOptionalString(map, QLatin1StringView("n")));
    QVERIFY(!strictOptionalString(map, QLatin1StringView("missing")));
    // Being optional excuses an absent value, not one of the wrong type.
    QVERIFY_THROWS_EXCEPTION(TypeError, strictOptionalString(map, QLatin1StringView("x")));
  }
};

QTEST_GUILESS_MAIN(ChatJsonReadersTest)
#include "tst_chat_json_readers.moc"
