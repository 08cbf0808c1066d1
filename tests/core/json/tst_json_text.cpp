/*
 * Checks the JSON reader, the writer and the splitter that cuts an object into its members' texts
 * without parsing them. Most tests parse a text and compare the value, or write a value and read
 * it back; integers and reals have to stay distinct and keys have to keep their order on the way.
 * Reader and splitter take both UTF-8 and UTF-16, so several tests run the same text through both
 * forms. Broken input has to end in a FormatException.
 */
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"

using namespace tovan;

// Lets a JsonValue be a column of the test data.
Q_DECLARE_METATYPE(tovan::JsonValue)

namespace {

// Reads the text as UTF-8 and as UTF-16; both readers must agree.
JsonValue parseBoth(const QByteArray& utf8) {
  const JsonValue value = parseJsonText(utf8);
  const JsonValue fromUtf16 = parseJsonText(QString::fromUtf8(utf8));
  // QCOMPARE returns without a value when it fails, so it cannot be used in a function that
  // returns one; a disagreement ends the program instead.
  if (!(fromUtf16 == value)) qFatal("UTF-8 and UTF-16 readers disagree on %s", utf8.constData());
  return value;
}

}  // namespace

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
    QTest::addColumn<JsonValue::Type>("type");
    QTest::addColumn<JsonValue>("expected");
    QTest::newRow("integer") << QByteArray("3") << JsonValue::Type::Integer << JsonValue(3);
    QTest::newRow("real with zero fraction") << QByteArray("3.0") << JsonValue::Type::Real << JsonValue(3.0);
    // An exponent makes a number real even when its value is whole.
    QTest::newRow("exponent") << QByteArray("1e2") << JsonValue::Type::Real << JsonValue(100.0);
    // The kind stays integer, so the sign of the zero is lost.
    QTest::newRow("negative zero integer") << QByteArray("-0") << JsonValue::Type::Integer << JsonValue(0);
    QTest::newRow("largest integer") << QByteArray("9223372036854775807") << JsonValue::Type::Integer
                                     << JsonValue(std::numeric_limits<qint64>::max());
    // One more than the largest qint64, so the number falls back to a double, which holds 2^63
    // exactly.
    QTest::newRow("beyond 64 bits") << QByteArray("9223372036854775808") << JsonValue::Type::Real
                                    << JsonValue(9223372036854775808.0);
    // A number too small for a double becomes 0.0, whereas one too large, such as 1e400, is
    // rejected further down.
    QTest::newRow("underflow") << QByteArray("1e-400") << JsonValue::Type::Real << JsonValue(0.0);
    QTest::newRow("numeric text") << QByteArray("\"3\"") << JsonValue::Type::String << JsonValue(QStringLiteral("3"));
  }

  void numberKinds() {
    QFETCH(QByteArray, text);
    QFETCH(JsonValue::Type, type);
    QFETCH(JsonValue, expected);
    const JsonValue value = parseBoth(text);
    QCOMPARE(value.type(), type);
    QCOMPARE(value, expected);
  }

  void keysKeepTheirOrder() {
    const QByteArray text = R"({"z":1,"a":{"y":[true,false,null],"b":"x"},"m":2.5})";
    const JsonObject map = parseJsonText(text).toObject();
    QCOMPARE(map.keys().first(), QStringLiteral("z"));
    // The writer adds no blanks, so a compact text comes back byte for byte.
    QCOMPARE(toJsonText(map), text);
  }

  void repeatedKeyKeepsFirstPositionAndLastValue() {
    const JsonObject map = parseJsonText(R"({"a":1,"b":2,"a":3})").toObject();
    QCOMPARE(map.size(), 2);
    // The second "a" changes the value to 3 but stays ahead of "b".
    QCOMPARE(toJsonText(map), QByteArray(R"({"a":3,"b":2})"));
  }

  void largeObjectsFindRepeatedKeys() {
    QByteArray text = "{";
    for (int i = 0; i < 100; ++i) text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    // The loop leaves a comma after k99, so the repeated keys simply continue the list. They must
    // change k5 and k70 without adding members.
    text += "\"k5\":-5,\"k70\":-70}";
    const JsonObject object = parseJsonText(text).toObject();
    QCOMPARE(object.size(), 100);
    QCOMPARE(object.value(QLatin1StringView("k5")).toInteger(), -5);
    QCOMPARE(object.value(QLatin1StringView("k70")).toInteger(), -70);
    // The repeat came last in the text, but the key keeps its first place.
    QCOMPARE(object.keys().at(70), QStringLiteral("k70"));
  }

  void realsAlwaysWriteAsReals() {
    // 12 is the only integer here; the other values must come back as reals.
    const JsonArray values{3.0, -0.5, 1e21, 0.1, 1e-7, 12};
    const QByteArray text = toJsonText(values);
    // 3.0 needs its fraction written out to be read as a real again. 1e+21 and 1e-07 need none,
    // since the exponent already marks them as real.
    QCOMPARE(text, QByteArray("[3.0,-0.5,1e+21,0.1,1e-07,12]"));
    const JsonArray back = parseJsonText(text).toArray();
    for (qsizetype i = 0; i < values.size(); ++i) {
      QCOMPARE(back.at(i).type(), values.at(i).type());
      QCOMPARE(back.at(i), values.at(i));
    }
  }

  void stringsRoundTrip() {
    QString text = QStringLiteral("聊天 \"q\" \\ / \b\f\n\r\t \x01 😀 end");
    text.append(QChar(0xD800));  // a lone surrogate survives through its escape
    const QByteArray json = toJsonText(JsonValue(text));
    QVERIFY(json.contains("\\u0001"));
    // A lone surrogate has no valid UTF-8 form, so the writer has to escape it. Other text outside
    // ASCII is written as it is.
    QVERIFY(json.contains("\\ud800"));
    QVERIFY(json.contains("聊天"));
    QCOMPARE(parseJsonText(json).toString(), text);
  }

  void escapesAreDecoded() {
    const QByteArray text = "\"\\u804a\\ud83d\\ude00\\/\\\"\"";
    QCOMPARE(parseBoth(text).toString(), QStringLiteral("聊😀/\""));
    // Text of several bytes per character stands both in a plain string and behind an escape, so
    // it is read with and without decoding before it.
    QCOMPARE(parseBoth("[\"聊天😀 x\",\"a\\n聊😀\"]"),
             JsonValue(JsonArray{QStringLiteral("聊天😀 x"), QStringLiteral("a\n聊😀")}));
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
    // C3 opens a sequence of two bytes, but 28 is not a continuation byte.
    QTest::newRow("invalid UTF-8") << QByteArray("\"\xC3\x28\"");
    // C0 AF would spell a slash in two bytes, where UTF-8 allows only the shortest form.
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xC0\xAF\"");
    // These three bytes would encode the surrogate U+D800, which UTF-8 forbids.
    QTest::newRow("encoded surrogate") << QByteArray("\"\xED\xA0\x80\"");
    QTest::newRow("unterminated") << QByteArray("{\"a\":\"b");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("non-text key") << QByteArray("{1:2}");
    // 600 levels are refused, while deepButAllowedNesting needs 500 to pass, so the limit has to
    // lie between them.
    QTest::newRow("too deep") << QByteArray(600, '[') + QByteArray(600, ']');
  }

  void invalidTextIsRejected() {
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(FormatException, parseJsonText(text));
    // fromUtf8 replaces malformed bytes with U+FFFD, which is valid inside a string, so those rows
    // can fail only in the UTF-8 reader.
    if (QUtf8StringView(text).isValidUtf8()) {
      QVERIFY_THROWS_EXCEPTION(FormatException, parseJsonText(QString::fromUtf8(text)));
    }
  }

  // UTF-16 text has no encoding errors of its own but a surrogate that is not part of a pair.
  void loneSurrogatesAreInvalidUtf16() {
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const auto quoted = [](const QString& inner) -> QString { return QChar(0x22) + inner + QChar(0x22); };
    QCOMPARE(parseJsonText(QStringView(quoted(QString(high) + low))).toString(), QString(high) + low);
    // In order: a high surrogate before the closing quote, a low one without a high one, a pair
    // the wrong way round, and a high one behind an escape.
    const QStringList invalid{quoted(QString(high)), quoted(QString(low)),
                              quoted(QString(QLatin1Char('a')) + low + high), quoted(QStringLiteral("\\n") + high)};
    for (const QString& text : invalid) QVERIFY_THROWS_EXCEPTION(FormatException, parseJsonText(QStringView(text)));
  }

  void splitKeepsEachValueAsItsText() {
    const QString text = QStringLiteral(
        " { \"a\" : [1,{\"x\":\"]}\\\"\\\\\"}] , \"b\\u0041\":\"q\\\\\\\\\" ,\"c\":-3.5e1,\"d\":{},\"a\":null } ");
    const auto texts = [](const QList<JsonMemberText>& members) {
      QStringList seen;
      for (const JsonMemberText& member : members) seen.append(member.key + QLatin1Char('=') + member.value.toString());
      return seen;
    };
    const JsonObjectTextParts parts = splitJsonObjectText(text);
    // Both members named "a" are listed, unlike in the parser, where the later value replaces the
    // earlier one.
    QCOMPARE(texts(parts.members),
             (QStringList{QStringLiteral("a=[1,{\"x\":\"]}\\\"\\\\\"}]"), QStringLiteral("bA=\"q\\\\\\\\\""),
                          QStringLiteral("c=-3.5e1"), QStringLiteral("d={}"), QStringLiteral("a=null")}));
    // No nested key was asked for, so none is reported even though the object has members.
    QVERIFY(!parts.nested);
    // A member's text is a complete JSON value and can be parsed later by itself.
    QCOMPARE(parseJsonText(parts.members[0].value), parseJsonText(QByteArray("[1,{\"x\":\"]}\\\"\\\\\"}]")));
    QVERIFY(splitJsonObjectText(u" {} ").members.isEmpty());
  }

  // One pass also splits the object under a nested key; its last value counts.
  void splitNestedObject_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("nested");  // empty: none
    const QString inner = QStringLiteral("{\"x\":{\"y\":[1]},\"z\":\"}\"}");
    QTest::newRow("object") << QStringLiteral("{\"a\":1,\"n\":") + inner + QStringLiteral("}")
                            << QStringList{QStringLiteral("x={\"y\":[1]}"), QStringLiteral("z=\"}\"")};
    // One empty string stands for an object that is there but has no members; an empty list means
    // that there is no nested object.
    QTest::newRow("empty object") << QStringLiteral("{\"n\":{}}") << QStringList{QString()};
    // The inner object is under another key, so it does not count.
    QTest::newRow("absent") << QStringLiteral("{\"a\":{\"x\":1}}") << QStringList();
    QTest::newRow("a list") << QStringLiteral("{\"n\":[{\"x\":1}]}") << QStringList();
    // The later null cancels the object that was already split. The next row has the opposite
    // order and keeps the object.
    QTest::newRow("object then null") << QStringLiteral("{\"n\":{\"x\":1},\"n\":null}") << QStringList();
    QTest::newRow("null then object") << QStringLiteral("{\"n\":null,\"n\":{\"x\":1}}")
                                      << QStringList{QStringLiteral("x=1")};
  }

  void splitNestedObject() {
    QFETCH(QString, text);
    QFETCH(QStringList, nested);
    const JsonObjectTextParts parts = splitJsonObjectText(text, QLatin1StringView("n"));
    const QByteArray utf8 = text.toUtf8();
    const Utf8JsonObjectTextParts utf8Parts = splitJsonObjectText(QByteArrayView(utf8), QLatin1StringView("n"));
    QCOMPARE(parts.nested.has_value(), !nested.isEmpty());
    QCOMPARE(utf8Parts.nested.has_value(), !nested.isEmpty());
    // Both results were compared with the same expectation above, so past this line the UTF-8 one
    // holds a value too.
    if (!parts.nested) return;
    QStringList seen;
    for (const JsonMemberText& member : *parts.nested)
      seen.append(member.key + QLatin1Char('=') + member.value.toString());
    // Turns an object without members into the form its row expects.
    if (seen.isEmpty()) seen.append(QString());
    QCOMPARE(seen, nested);
    QStringList seenUtf8;
    for (const Utf8JsonMemberText& member : *utf8Parts.nested)
      seenUtf8.append(member.key + QLatin1Char('=') + QString::fromUtf8(member.value));
    if (seenUtf8.isEmpty()) seenUtf8.append(QString());
    QCOMPARE(seenUtf8, nested);
  }

  // A string that needs decoding is allocated once at its size: a stored snapshot holds tens of thousands.
  void decodedStringsTakeNoSpareRoom_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("Chinese") << QStringLiteral("你好，世界");
    QTest::newRow("ASCII then Chinese") << QStringLiteral("status: 已读");
    QTest::newRow("emoji") << QStringLiteral("👍🏽 好的 👨‍👩‍👧");
    // The quote, backslash, newline and tab are escaped by the writer, so the decoded string is
    // shorter than its JSON text.
    QTest::newRow("escapes") << QStringLiteral("a\"b\\c\n\t/\u00e9");
  }

  void decodedStringsTakeNoSpareRoom() {
    QFETCH(QString, value);
    const QByteArray text = toJsonText(JsonValue(value));
    const QString fromUtf8 = parseJsonText(QByteArrayView(text)).toString();
    const QString fromUtf16 = parseJsonText(QStringView(QString::fromUtf8(text))).toString();
    QCOMPARE(fromUtf8, value);
    QCOMPARE(fromUtf16, value);
    // A string grown piece by piece would usually have a capacity above its size.
    QCOMPARE(fromUtf8.capacity(), fromUtf8.size());
    QCOMPARE(fromUtf16.capacity(), fromUtf16.size());
  }

  void splitRejectsBrokenStructure_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("not an object") << QStringLiteral("[1]");
    QTest::newRow("empty") << QString();
    QTest::newRow("unterminated string") << QStringLiteral("{\"a\":\"b}");
    // The backslash makes the last quote part of the string, which then runs to the end of the
    // text.
    QTest::newRow("escaped closing quote") << QStringLiteral("{\"a\":\"b\\\"}");
    // The brace arrives while the list is still open, so closing marks have to match in kind.
    QTest::newRow("unclosed list") << QStringLiteral(R"({"a":[1,2})");
    QTest::newRow("missing colon") << QStringLiteral(R"({"a" 1})");
    QTest::newRow("missing comma") << QStringLiteral(R"({"a":1 "b":2})");
    QTest::newRow("text after the object") << QStringLiteral(R"({"a":1} x)");
  }

  void splitRejectsBrokenStructure() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(FormatException, splitJsonObjectText(text));
    // Several rows have a key "a", so this call also takes the broken text through the search for
    // a nested object.
    QVERIFY_THROWS_EXCEPTION(FormatException, splitJsonObjectText(text, QLatin1StringView("a")));
  }

  void objectsAndValues() {
    JsonObject object{{QStringLiteral("b"), 1}, {QStringLiteral("a"), nullptr}};
    QVERIFY(object.value(QLatin1StringView("a")).isNull());
    QVERIFY(object.value(QLatin1StringView("missing")).isUndefined());
    // isAbsent() is true for a null member and for a missing one, which isNull() and isUndefined()
    // tell apart.
    QVERIFY(object.value(QLatin1StringView("a")).isAbsent() && object.value(QLatin1StringView("missing")).isAbsent());
    object.insert(QStringLiteral("b"), QStringLiteral("x"));  // replaced in place
    object.insert(QStringLiteral("c"), JsonArray{true});
    QCOMPARE(object.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    QCOMPARE(toJsonText(object), QByteArray(R"({"b":"x","a":null,"c":[true]})"));
    // Equal objects may list their keys in another order; the number kinds must agree.
    const JsonObject reordered{{QStringLiteral("c"), JsonArray{true}},
                               {QStringLiteral("a"), nullptr},
                               {QStringLiteral("b"), QStringLiteral("x")}};
    QCOMPARE(object, reordered);
    // Equality includes the number kind, although toReal() below reads the integer 3 as 3.0.
    QVERIFY(JsonValue(3) != JsonValue(3.0));
    QVERIFY(JsonValue(nullptr) != JsonValue());
    object.remove(u"a");
    QCOMPARE(object.size(), 2);
    // The other object still has "a", so the two differ in size.
    QVERIFY(!(object == reordered));
    // Wrong-kind reads give empty values.
    QCOMPARE(JsonValue(3).toString(), QString());
    // Text is not converted to a number, even when it holds only digits.
    QCOMPARE(JsonValue(QStringLiteral("3")).toInteger(), 0);
    QCOMPARE(JsonValue(3).toReal(), 3.0);
    QVERIFY(JsonValue(QStringLiteral("x")).toObject().isEmpty());
  }

  void bridgesToQtJson() {
    const JsonValue value = parseJsonText(R"({"b":[1,2.5,"x",null,false],"a":{"n":-7}})");
    const QJsonValue qt = value.toQJsonValue();
    // Qt sorts the keys, so "a" comes out ahead of "b".
    QCOMPARE(QJsonDocument(qt.toObject()).toJson(QJsonDocument::Compact),
             QByteArray(R"({"a":{"n":-7},"b":[1,2.5,"x",null,false]})"));
    const JsonValue back = JsonValue::fromQJsonValue(qt);
    // The order is lost on the way through Qt, but object equality ignores order, so the values
    // still match.
    QCOMPARE(back, value);
    QVERIFY(back.toObject().value(QLatin1StringView("a")).toObject().value(QLatin1StringView("n")).isInteger());
  }

  void deepButAllowedNesting() {
    // Writing the parsed value back has to cope with the same depth as reading it.
    const QByteArray text = QByteArray(500, '[') + QByteArray(500, ']');
    QCOMPARE(toJsonText(parseJsonText(text)), text);
  }
};

QTEST_GUILESS_MAIN(JsonTextTest)
#include "tst_json_text.moc"
