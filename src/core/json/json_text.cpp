/*
 * Turns JSON text into JsonValue trees and back, and cuts an object's text into member slices
 * without building its values. One reader template serves both encodings: a cursor moves forward
 * over the caller's text, readValue picks a routine by the next unit, and objects and arrays
 * recurse through it. Splitting shares the key and separator code but jumps over values by quotes
 * and brackets alone, so a malformed value may show only when its slice is parsed. A reader serves
 * one call and is dropped, so a failure can throw without unwinding its stacks. Writing walks the
 * tree depth first into one byte array.
 */
#include "core/json/json_text.h"

#include <QHash>
#include <QString>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/errors/format_exception.h"

namespace tovan {
namespace {

// Reading recurses once per level, so this bound also limits the call stack.
constexpr int kMaxDepth = 512;
// Counts distinct keys: the first 32 are found by scanning, and the 33rd new key builds the index.
constexpr qsizetype kIndexedObjectSize = 32;
// Measured in units of the input: a text of 64 is still cached, one of 65 is not.
constexpr std::size_t kInternedValueLength = 64;

// Reads UTF-8 (Char = char) or UTF-16 (Char = char16_t) text.
template <typename Char>
class JsonReader {
 public:
  using View = std::basic_string_view<Char>;

  // Holds pointers into the text and no copy, so the caller's buffer has to outlive the reader.
  explicit JsonReader(View text) : m_begin(text.data()), m_pos(text.data()), m_end(text.data() + text.size()) {}

  JsonValue readDocument() {
    skipWhitespace();
    // The argument is the number of levels already open around the value; an outermost array
    // therefore runs at depth 1.
    JsonValue value = readValue(0);
    expectEnd();
    return value;
  }

  // The members of the document's object in text order, each value as its offset and length in the text.
  struct MemberSpan {
    QString key;
    // Counted from the start of the whole text, for nested members too, so both lists are cut from
    // the same view.
    qsizetype offset;
    qsizetype length;
  };
  // With a nested key, the members of the last object under that key are split too, into `nested`; it stays
  // empty when the key is absent or its last value is no object.
  QList<MemberSpan> readObjectMemberSpans(QLatin1StringView nestedKey = {},
                                          std::optional<QList<MemberSpan>>* nested = nullptr) {
    skipWhitespace();
    QList<MemberSpan> members = readMemberSpans(nestedKey, nested);
    expectEnd();
    return members;
  }

 private:
  // The reported offset is the cursor's, in bytes for UTF-8 and in 16-bit units for UTF-16.
  // Because it never returns, a switch case or a non-void function can end with it.
  [[noreturn]] void fail(const char* what) const {
    throw FormatException(QStringLiteral("Invalid JSON at offset %1: %2")
                              .arg(static_cast<qint64>(m_pos - m_begin))
                              .arg(QLatin1StringView(what)));
  }

  static bool isWhitespace(Char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  // An object from its opening brace, each member's value skipped, or split in turn under the nested key.
  QList<MemberSpan> readMemberSpans(QLatin1StringView nestedKey, std::optional<QList<MemberSpan>>* nested) {
    QList<MemberSpan> members;
    if (m_pos == m_end || *m_pos != '{') fail("expected an object");
    ++m_pos;
    skipWhitespace();
    if (m_pos != m_end && *m_pos == '}') {
      ++m_pos;
      return members;
    }
    while (true) {
      QString key = readKey();
      const Char* value = m_pos;
      // The inner call passes no `nested`, so splitting goes one level down and a key of the same
      // name inside the nested object is left alone.
      const bool split = nested && key == nestedKey;
      if (split && m_pos != m_end && *m_pos == '{') {
        *nested = readMemberSpans({}, nullptr);
      } else {
        // A later non-object value under the nested key discards what an earlier one filled in,
        // since the last value counts.
        if (split) nested->reset();
        skipValue();
      }
      // The cursor now stands right behind the value, before any white space. In {"a": 12} the
      // value starts at offset 6 and has length 2.
      members.append({std::move(key), value - m_begin, m_pos - value});
      if (readMemberSeparator()) break;
    }
    return members;
  }

  void skipWhitespace() {
    while (m_pos != m_end && isWhitespace(*m_pos)) ++m_pos;
  }

  void expectEnd() {
    skipWhitespace();
    if (m_pos != m_end) fail("unexpected text after the value");
  }

  bool consumeLiteral(const char* literal, qsizetype length) {
    // The length is tested first because the text need not end in a zero. What follows the literal
    // is not looked at: in "truex" the x is refused by whichever check comes next.
    if (m_end - m_pos < length) return false;
    for (qsizetype i = 0; i < length; ++i) {
      if (m_pos[i] != static_cast<Char>(literal[i])) return false;
    }
    m_pos += length;
    return true;
  }

  JsonValue readValue(int depth) {
    if (m_pos == m_end) fail("unexpected end of text");
    switch (*m_pos) {
      case '{': return readObject(depth + 1);
      case '[': return readArray(depth + 1);
      // A plain string comes back as a view and goes through the value cache; one that had to be
      // decoded is moved in uncached.
      case '"': {
        ++m_pos;
        View plain;
        QString text;
        if (readString(plain, text)) return JsonValue(stringValue(plain));
        return JsonValue(std::move(text));
      }
      case 't':
        if (consumeLiteral("true", 4)) return JsonValue(true);
        fail("invalid literal");
      case 'f':
        if (consumeLiteral("false", 5)) return JsonValue(false);
        fail("invalid literal");
      case 'n':
        if (consumeLiteral("null", 4)) return JsonValue(nullptr);
        fail("invalid literal");
      // Any other first unit lands here, and readNumber refuses what is neither '-' nor a digit.
      // That is also how the trailing comma in [1,] is caught.
      default: return readNumber();
    }
  }

  // A key and its ':', at the key's opening quote; leaves the reader at the value.
  QString readKey() {
    if (m_pos == m_end || *m_pos != '"') fail("expected a key");
    ++m_pos;
    View plain;
    QString key;
    const bool isPlain = readString(plain, key);
    skipWhitespace();
    if (m_pos == m_end || *m_pos != ':') fail("expected ':'");
    ++m_pos;
    skipWhitespace();
    // The view points into the input and not at the cursor, so it still holds the key after the
    // ':' has been passed.
    return isPlain ? internedKey(plain) : key;
  }

  // After a member's value: true at the object's closing brace, false after a ','.
  bool readMemberSeparator() {
    skipWhitespace();
    if (m_pos == m_end) fail("unterminated object");
    if (*m_pos == ',') {
      ++m_pos;
      // Only white space is skipped after the comma, so in {"a":1,} the next readKey meets '}' and
      // fails.
      skipWhitespace();
      return false;
    }
    if (*m_pos == '}') {
      ++m_pos;
      return true;
    }
    fail("expected ',' or '}'");
  }

  // Members and elements are gathered on stacks shared by every level and moved into a list of the exact size
  // when their object or array closes: one allocation per object or array instead of a growing list's several.
  JsonValue readObject(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    ++m_pos;  // '{'
    // Members below this mark belong to enclosing objects that are still open; indexes in this
    // function count from it.
    const std::size_t base = m_members.size();
    // Repeated keys are found by a linear scan while the object is small and through an index beyond that.
    QHash<QString, qsizetype> index;
    // Adds a member or, for a repeated key, replaces the value in place: {"a":1,"b":2,"a":3} gives
    // a = 3, then b = 2. Positions are kept as indexes because the vector may move its elements
    // when it grows.
    const auto add = [&](QString key, JsonValue value) {
      const qsizetype count = static_cast<qsizetype>(m_members.size() - base);
      qsizetype found = -1;
      if (!index.isEmpty()) {
        found = index.value(key, -1);
      } else {
        for (qsizetype i = 0; i < count && found < 0; ++i) {
          if (m_members[base + i].first == key) found = i;
        }
      }
      if (found >= 0) {
        m_members[base + found].second = std::move(value);
        return;
      }
      // An empty index means the object is still small. At the 33rd distinct key the 32 stored
      // ones are entered first, and from then on each new key is added as it comes.
      if (!index.isEmpty() || count == kIndexedObjectSize) {
        if (index.isEmpty()) {
          for (qsizetype i = 0; i < count; ++i) index.insert(m_members[base + i].first, i);
        }
        index.insert(key, count);
      }
      m_members.emplace_back(std::move(key), std::move(value));
    };
    skipWhitespace();
    if (m_pos != m_end && *m_pos == '}') {
      ++m_pos;
      return JsonObject();
    }
    while (true) {
      QString key = readKey();
      // The value is read completely before the member is added. A nested object uses the same
      // stack above this one's members and has to be off it again before anything is pushed here.
      JsonValue value = readValue(depth);
      add(std::move(key), std::move(value));
      if (readMemberSeparator()) break;
    }
    QList<JsonObject::Member> members;
    members.reserve(static_cast<qsizetype>(m_members.size() - base));
    std::move(m_members.begin() + base, m_members.end(), std::back_inserter(members));
    // Drops the moved-from members, leaving the stack as the enclosing object had it.
    m_members.resize(base);
    return JsonObject(std::move(members));
  }

  JsonValue readArray(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    ++m_pos;  // '['
    skipWhitespace();
    if (m_pos != m_end && *m_pos == ']') {
      ++m_pos;
      return JsonArray();
    }
    // As with members, elements of outer arrays lie below this mark. An empty array has already
    // returned without touching the stack.
    const std::size_t base = m_elements.size();
    while (true) {
      // An inner array pushes and removes its own elements during this call, so its result lands
      // directly behind this array's earlier ones.
      m_elements.push_back(readValue(depth));
      skipWhitespace();
      if (m_pos == m_end) fail("unterminated array");
      if (*m_pos == ',') {
        ++m_pos;
        skipWhitespace();
        continue;
      }
      if (*m_pos == ']') {
        ++m_pos;
        break;
      }
      fail("expected ',' or ']'");
    }
    JsonArray array;
    array.reserve(static_cast<qsizetype>(m_elements.size() - base));
    std::move(m_elements.begin() + base, m_elements.end(), std::back_inserter(array));
    m_elements.resize(base);
    return array;
  }

  // Whether a unit can stand in a string as it is: no quote, escape or control character, and in UTF-8 plain
  // ASCII, in UTF-16 no surrogate.
  static bool isPlainUnit(Char c) {
    // Plain char may be signed; without the conversion a byte from 0x80 up could compare as
    // negative and be taken for a control character.
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    if (u < 0x20 || u == '"' || u == '\\') return false;
    if constexpr (sizeof(Char) == 1) {
      return u < 0x80;
    } else {
      return !QChar::isSurrogate(u);
    }
  }

  static QString toQString(View plain) {
    if constexpr (sizeof(Char) == 1) {
      // Plain UTF-8 text is pure ASCII here, which Latin-1 decodes to the same characters without
      // UTF-8 decoding.
      return QString(QLatin1StringView(plain.data(), plain.size()));
    } else {
      return QStringView(plain.data(), plain.size()).toString();
    }
  }

  // The UTF-16 length of the string from `from` to its closing quote, so that it is allocated once at its size
  // (in UTF-8 every non-ASCII character takes the slow path; a stored snapshot holds tens of thousands of such
  // strings). Only counts: the text is checked as it is read.
  qsizetype decodedLength(const Char* from) const {
    qsizetype units = 0;
    for (const Char* p = from; p != m_end && *p != '"'; ++p) {
      const auto c = static_cast<std::make_unsigned_t<Char>>(*p);
      if (c == '\\') {
        // An escape yields one unit. For 'u' the four digits are passed over as well, held to the
        // end of the text; for other escapes the loop steps over the escaped unit, so \" does not
        // end the count.
        ++units;
        if (++p == m_end) break;
        if (*p == 'u') p += qMin<qsizetype>(4, m_end - p - 1);
      } else if constexpr (sizeof(Char) == 1) {
        // Continuation bytes count nothing, and a lead byte counts the units its character needs:
        // C3 A9 gives 1, while F0 9F 98 80 gives 2 for its surrogate pair.
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
      } else {
        ++units;
      }
    }
    return units;
  }

  // Reads a string after its opening quote. Returns true with `plain` viewing the input when every unit stands
  // as it is; otherwise fills `text`.
  bool readString(View& plain, QString& text) {
    // The common case costs one scan and no allocation here. If the scan stops at anything but a
    // quote, the part already passed is copied and decoding goes on from there.
    const Char* start = m_pos;
    while (m_pos != m_end && isPlainUnit(*m_pos)) ++m_pos;
    if (m_pos != m_end && *m_pos == '"') {
      plain = View(start, m_pos - start);
      ++m_pos;
      return true;
    }
    text.reserve(decodedLength(start));
    text.append(toQString(View(start, m_pos - start)));
    while (true) {
      if (m_pos == m_end) fail("unterminated string");
      const auto c = static_cast<std::make_unsigned_t<Char>>(*m_pos);
      if (c == '"') {
        ++m_pos;
        return false;
      }
      // Control characters have to be escaped in JSON strings, so a raw line break is refused.
      if (c < 0x20) fail("control character in string");
      if (c == '\\') {
        readEscape(text);
      } else if (c < 0x80) {
        text.append(QLatin1Char(static_cast<char>(c)));
        ++m_pos;
      } else if constexpr (sizeof(Char) == 1) {
        readUtf8Sequence(text);
      } else {
        readUtf16Unit(text);
      }
    }
  }

  void readEscape(QString& text) {
    ++m_pos;  // '\'
    if (m_pos == m_end) fail("unterminated escape");
    switch (*m_pos++) {
      case '"': text.append(QLatin1Char('"')); return;
      case '\\': text.append(QLatin1Char('\\')); return;
      case '/': text.append(QLatin1Char('/')); return;
      case 'b': text.append(QChar(0x08)); return;
      case 'f': text.append(QChar(0x0C)); return;
      case 'n': text.append(QChar(0x0A)); return;
      case 'r': text.append(QChar(0x0D)); return;
      case 't': text.append(QChar(0x09)); return;
      case 'u': text.append(QChar(readHex4())); return;
      // The switch has already stepped past the letter; going back makes the error offset name it.
      default: --m_pos; fail("invalid escape");
    }
  }

  char16_t readHex4() {
    if (m_end - m_pos < 4) fail("invalid \\u escape");
    char16_t unit = 0;
    for (int i = 0; i < 4; ++i, ++m_pos) {
      const Char c = *m_pos;
      // Each digit shifts the earlier ones up by four bits: 0041 passes through 0, 0 and 4 to
      // 0x41.
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        unit |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        unit |= c - 'A' + 10;
      } else {
        fail("invalid \\u escape");
      }
    }
    return unit;
  }

  // A non-ASCII unit of UTF-16 text; a surrogate must be the high half of a pair.
  void readUtf16Unit(QString& text) {
    const char16_t unit = *m_pos;
    if (QChar::isSurrogate(unit)) {
      // The length test comes before the look at the second unit, which would otherwise lie past
      // the end for a high surrogate that closes the text.
      if (!QChar::isHighSurrogate(unit) || m_end - m_pos < 2 || !QChar::isLowSurrogate(m_pos[1])) {
        fail("invalid UTF-16");
      }
      text.append(QChar(unit));
      text.append(QChar(m_pos[1]));
      m_pos += 2;
      return;
    }
    text.append(QChar(unit));
    ++m_pos;
  }

  // Decodes one character and appends one or two units. For E2 82 AC the lead gives 2, and the
  // next bytes make it 0x82 and then 0x20AC. The cursor moves only after every check, so errors
  // point at the lead byte.
  void readUtf8Sequence(QString& text) {
    const auto lead = static_cast<unsigned char>(*m_pos);
    int length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF, so
    // neither is accepted.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
      minimum = 0x10000;
    } else {
      fail("invalid UTF-8");
    }
    if (m_end - m_pos < length) fail("invalid UTF-8");
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(m_pos[i]);
      if ((next & 0xC0) != 0x80) fail("invalid UTF-8");
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Encoded surrogates
    // such as ED A0 80, which is U+D800, are refused too.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      fail("invalid UTF-8");
    }
    m_pos += length;
    if (codePoint >= 0x10000) {
      text.append(QChar(QChar::highSurrogate(codePoint)));
      text.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
      text.append(QChar(static_cast<char16_t>(codePoint)));
    }
  }

  // Moves past one value without building it, following only its structure: strings and brackets. The
  // value's text is checked when it is read.
  void skipValue() {
    if (m_pos == m_end) fail("unexpected end of text");
    if (*m_pos == '"') {
      ++m_pos;
      skipString();
      return;
    }
    // A scalar runs up to white space or a delimiter and may even be empty: {"a":} yields a slice
    // of length 0, which fails when it is parsed.
    if (*m_pos != '{' && *m_pos != '[') {
      while (m_pos != m_end && !isWhitespace(*m_pos) && *m_pos != ',' && *m_pos != '}' && *m_pos != ']') ++m_pos;
      return;
    }
    int depth = 0;
    while (m_pos != m_end) {
      const Char c = *m_pos++;
      if (c == '"') {
        skipString();
      } else if (c == '{' || c == '[') {
        // Levels are counted from this value and not from the document, just as when its slice is
        // parsed on its own.
        if (++depth > kMaxDepth) fail("nesting too deep");
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return;
      }
    }
    fail("unterminated value");
  }

  // After the opening quote: past the closing one, the first quote after an even run of backslashes.
  void skipString() {
    while (true) {
      const Char* quote = findQuote();
      if (!quote) fail("unterminated string");
      qsizetype backslashes = 0;
      // An even run means the backslashes escape each other: \\" closes the string, while \" does
      // not. Counting stops at the cursor, which never lies inside a run.
      for (const Char* p = quote; p != m_pos && p[-1] == '\\'; --p) ++backslashes;
      m_pos = quote + 1;
      if (backslashes % 2 == 0) return;
    }
  }

  const Char* findQuote() const {
    if constexpr (sizeof(Char) == 1) {
      return static_cast<const Char*>(std::memchr(m_pos, '"', m_end - m_pos));
    } else {
      const qsizetype at = QStringView(m_pos, m_end - m_pos).indexOf(u'"');
      return at < 0 ? nullptr : m_pos + at;
    }
  }

  static bool isDigit(Char c) { return c >= '0' && c <= '9'; }

  // Whether a number that does not fit a double is too small rather than too large: the decimal exponent
  // of its first significant digit is negative.
  static bool isUnderflow(const char* start, const char* end) {
    // The result is the power of ten of the leading digit plus the written exponent. 1e-400 gives
    // 0 - 400, below zero; 0.001e500 gives -3 + 500, so it is too large.
    const char* p = start;
    if (*p == '-') ++p;
    qint64 magnitude = 0;
    bool significant = false;
    while (p != end && *p >= '0' && *p <= '9') {
      if (*p != '0') significant = true;
      if (significant) ++magnitude;
      ++p;
    }
    if (significant) {
      --magnitude;
    } else if (p != end && *p == '.') {
      for (++p; p != end && *p == '0'; ++p) --magnitude;
      --magnitude;
    }
    while (p != end && *p != 'e' && *p != 'E') ++p;
    if (p != end) {
      ++p;
      const bool negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      qint64 exponent = 0;
      // The cap keeps an exponent of any length from overflowing the 64-bit sum.
      for (; p != end; ++p) exponent = qMin<qint64>(exponent * 10 + (*p - '0'), qint64(1) << 40);
      magnitude += negative ? -exponent : exponent;
    }
    return magnitude < 0;
  }

  // Keys, and short values such as ids, types and states, repeat across the objects of a document; small
  // caches let them share one string each.
  template <std::size_t Slots>
  static QString interned(View text, std::array<QString, Slots>& cache) {
    // The hash only chooses a slot and the comparison below decides, so a collision costs a new
    // string but never returns a wrong one. Replacing a slot leaves strings handed out earlier
    // intact, since QString shares its data by reference count.
    quint32 hash = 2166136261u;
    for (const Char c : text) hash = (hash ^ static_cast<quint32>(c)) * 16777619u;
    QString& slot = cache[hash % Slots];
    bool same = slot.size() == static_cast<qsizetype>(text.size());
    if (same) {
      if constexpr (sizeof(Char) == 1) {
        same = slot == QLatin1StringView(text.data(), text.size());
      } else {
        same = slot == QStringView(text.data(), text.size());
      }
    }
    if (!same) slot = toQString(text);
    return slot;
  }

  QString internedKey(View key) { return interned(key, m_keyCache); }

  QString stringValue(View text) {
    if (text.size() > kInternedValueLength) return toQString(text);
    return interned(text, m_valueCache);
  }

  // The grammar is checked by hand first, because from_chars alone would also take forms such as
  // leading zeros or "inf".
  JsonValue readNumber() {
    const Char* start = m_pos;
    bool isInteger = true;
    if (m_pos != m_end && *m_pos == '-') ++m_pos;
    if (m_pos == m_end || !isDigit(*m_pos)) fail("invalid value");
    // Nothing more is taken after a leading zero, so in 01 the 1 remains and fails as unexpected
    // text.
    if (*m_pos == '0') {
      ++m_pos;
    } else {
      while (m_pos != m_end && isDigit(*m_pos)) ++m_pos;
    }
    if (m_pos != m_end && *m_pos == '.') {
      isInteger = false;
      ++m_pos;
      if (m_pos == m_end || !isDigit(*m_pos)) fail("invalid number");
      while (m_pos != m_end && isDigit(*m_pos)) ++m_pos;
    }
    if (m_pos != m_end && (*m_pos == 'e' || *m_pos == 'E')) {
      isInteger = false;
      ++m_pos;
      if (m_pos != m_end && (*m_pos == '+' || *m_pos == '-')) ++m_pos;
      if (m_pos == m_end || !isDigit(*m_pos)) fail("invalid number");
      while (m_pos != m_end && isDigit(*m_pos)) ++m_pos;
    }
    // The number is ASCII; UTF-16 text is narrowed for the conversions.
    QByteArray narrowed;
    // Both pointers may refer to `narrowed`, which is why it is declared outside the branch and
    // lives until the conversions are done.
    const char* first = nullptr;
    const char* last = nullptr;
    if constexpr (sizeof(Char) == 1) {
      first = start;
      last = m_pos;
    } else {
      narrowed.resize(m_pos - start);
      std::copy(start, m_pos, narrowed.begin());
      first = narrowed.constData();
      last = first + narrowed.size();
    }
    if (isInteger) {
      qint64 integer = 0;
      const auto [end, error] = std::from_chars(first, last, integer);
      // An integer beyond 64 bits, such as 9223372036854775808, falls through and becomes a real.
      if (error == std::errc() && end == last) return JsonValue(integer);
      // Too large for 64 bits: kept as a real.
    }
    double real = 0;
    const auto [end, error] = std::from_chars(first, last, real);
    // from_chars reports too large and too small with the same error; only the too small one is
    // accepted, as zero.
    if (error == std::errc::result_out_of_range && isUnderflow(first, last)) return JsonValue(0.0);
    if (error != std::errc() || end != last) fail("number out of range");
    if (!std::isfinite(real)) fail("number out of range");
    return JsonValue(real);
  }

  // The cursor stays between the two ends. The text may be a slice of a larger one, so code has to
  // compare with m_end before reading a unit.
  const Char* m_begin;
  const Char* m_pos;
  const Char* m_end;
  // Kept apart from the value cache so that values do not push out keys.
  std::array<QString, 256> m_keyCache;
  std::array<QString, 256> m_valueCache;
  std::vector<JsonObject::Member> m_members;
  std::vector<JsonValue> m_elements;
};

// Room for `extra` more bytes past the current size, growing the capacity geometrically.
char* grow(QByteArray& out, qsizetype extra) {
  // With size 100, capacity 120 and 62 extra bytes, 162 are needed and 240 reserved. The returned
  // pointer holds only until the array changes again, and the caller has to fill or cut off the
  // new bytes.
  const qsizetype size = out.size();
  if (out.capacity() < size + extra) out.reserve(qMax(size + extra, out.capacity() * 2));
  out.resize(size + extra);
  return out.data() + size;
}

char* writeHexEscape(char* p, char16_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '\\';
  *p++ = 'u';
  *p++ = kHex[(unit >> 12) & 0xF];
  *p++ = kHex[(unit >> 8) & 0xF];
  *p++ = kHex[(unit >> 4) & 0xF];
  *p++ = kHex[unit & 0xF];
  return p;
}

char* writeShortEscape(char* p, char letter) {
  *p++ = '\\';
  *p++ = letter;
  return p;
}

void writeString(QByteArray& out, QStringView text) {
  // Every UTF-16 unit takes at most six bytes (an escape), plus the two quotes.
  const qsizetype start = out.size();
  // Reserving the worst case once lets the loop write through a raw pointer without checks. For
  // a"b that is 20 bytes, of which 6 are used and the rest truncated at the end.
  char* const begin = grow(out, text.size() * 6 + 2);
  char* p = begin;
  *p++ = '"';
  const char16_t* unit = text.utf16();
  const char16_t* const end = unit + text.size();
  while (unit != end) {
    const char16_t c = *unit++;
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\') {
        *p++ = static_cast<char>(c);
        continue;
      }
      switch (c) {
        case '"': p = writeShortEscape(p, '"'); break;
        case '\\': p = writeShortEscape(p, '\\'); break;
        case '\b': p = writeShortEscape(p, 'b'); break;
        case '\f': p = writeShortEscape(p, 'f'); break;
        case '\n': p = writeShortEscape(p, 'n'); break;
        case '\r': p = writeShortEscape(p, 'r'); break;
        case '\t': p = writeShortEscape(p, 't'); break;
        default: p = writeHexEscape(p, c);
      }
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (QChar::isHighSurrogate(c) && unit != end && QChar::isLowSurrogate(*unit)) {
      // Takes the low half as well, so the loop does not see it again: D83D DE00 becomes F0 9F 98
      // 80.
      const char32_t codePoint = QChar::surrogateToUcs4(c, *unit++);
      *p++ = static_cast<char>(0xF0 | (codePoint >> 18));
      *p++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (QChar::isSurrogate(c)) {
      // A lone surrogate has no UTF-8 form; the escape keeps it.
      p = writeHexEscape(p, c);
    } else {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *p++ = '"';
  out.truncate(start + (p - begin));
}

void writeInteger(QByteArray& out, qint64 value) {
  // The longest value, -9223372036854775808, has 20 characters, so the conversion cannot run out
  // of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr - buffer);
}

void writeReal(QByteArray& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null", 4);
    return;
  }
  char buffer[40];
  // Without a format or precision, to_chars gives the shortest digits that read back as the same
  // double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const QByteArrayView digits(buffer, result.ptr - buffer);
  out.append(digits);
  // 3.0 comes out as "3" and needs the suffix, or it would be read back as an integer; 1e+30
  // already carries its exponent.
  if (!digits.contains('.') && !digits.contains('e')) out.append(".0", 2);
}

void writeValue(QByteArray& out, const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Integer: writeInteger(out, value.toInteger()); return;
    case JsonValue::Type::Real: writeReal(out, value.toReal()); return;
    case JsonValue::Type::String: writeString(out, value.toString()); return;
    case JsonValue::Type::Bool: value.isTrue() ? out.append("true", 4) : out.append("false", 5); return;
    case JsonValue::Type::Array: {
      out.append('[');
      bool first = true;
      for (const JsonValue& element : value.toArray()) {
        if (!first) out.append(',');
        first = false;
        writeValue(out, element);
      }
      out.append(']');
      return;
    }
    case JsonValue::Type::Object: {
      out.append('{');
      bool first = true;
      for (const JsonObject::Member& member : value.toObject()) {
        if (!first) out.append(',');
        first = false;
        writeString(out, member.first);
        out.append(':');
        writeValue(out, member.second);
      }
      out.append('}');
      return;
    }
    // Null stands in for an undefined element so that later array elements keep their positions.
    case JsonValue::Type::Undefined:
    case JsonValue::Type::Null: out.append("null", 4); return;
  }
}

}  // namespace

// The result owns its strings, so the text may be released once this returns.
JsonValue parseJsonText(QByteArrayView utf8) {
  return JsonReader<char>(std::string_view(utf8.data(), utf8.size())).readDocument();
}

JsonValue parseJsonText(QStringView utf16) {
  return JsonReader<char16_t>(std::u16string_view(utf16.utf16(), utf16.size())).readDocument();
}

namespace {

// Spans are taken by value so that their keys can be moved out. The slices are views and stay
// valid only as long as the caller's text.
template <typename View, typename Span>
QList<BasicJsonMemberText<View>> memberTexts(View text, QList<Span> spans) {
  QList<BasicJsonMemberText<View>> members;
  members.reserve(spans.size());
  for (Span& span : spans) members.append({std::move(span.key), text.sliced(span.offset, span.length)});
  return members;
}

template <typename Char, typename View>
BasicJsonObjectTextParts<View> splitObjectText(View text, std::basic_string_view<Char> chars,
                                               QLatin1StringView nestedKey) {
  using Reader = JsonReader<Char>;
  std::optional<QList<typename Reader::MemberSpan>> nested;
  BasicJsonObjectTextParts<View> parts;
  // This call has to finish before `nested` is looked at, since reading the members is what fills
  // it. Without a nested key the reader gets no target and splits one level only.
  parts.members =
      memberTexts(text, Reader(chars).readObjectMemberSpans(nestedKey, nestedKey.isNull() ? nullptr : &nested));
  if (nested) parts.nested = memberTexts(text, std::move(*nested));
  return parts;
}

}  // namespace

JsonObjectTextParts splitJsonObjectText(QStringView utf16, QLatin1StringView nestedKey) {
  return splitObjectText<char16_t>(utf16, std::u16string_view(utf16.utf16(), utf16.size()), nestedKey);
}

Utf8JsonObjectTextParts splitJsonObjectText(QByteArrayView utf8, QLatin1StringView nestedKey) {
  return splitObjectText<char>(utf8, std::string_view(utf8.data(), utf8.size()), nestedKey);
}

QByteArray toJsonText(const JsonValue& value) {
  QByteArray out;
  writeValue(out, value);
  return out;
}

}  // namespace tovan
