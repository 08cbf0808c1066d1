#include "core/json/json_text.h"

#include <QCborArray>
#include <QCborMap>
#include <QString>
#include <charconv>
#include <cmath>

#include "core/errors/format_exception.h"

namespace tovan {
namespace {

constexpr int kMaxDepth = 512;

class JsonReader {
 public:
  explicit JsonReader(QByteArrayView text)
      : m_begin(text.data()), m_pos(text.data()), m_end(text.data() + text.size()) {}

  QCborValue readDocument() {
    skipWhitespace();
    QCborValue value = readValue(0);
    skipWhitespace();
    if (m_pos != m_end) fail("unexpected text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw FormatException(QStringLiteral("Invalid JSON at offset %1: %2")
                              .arg(static_cast<qint64>(m_pos - m_begin))
                              .arg(QLatin1StringView(what)));
  }

  void skipWhitespace() {
    while (m_pos != m_end && (*m_pos == ' ' || *m_pos == '\n' || *m_pos == '\r' || *m_pos == '\t')) ++m_pos;
  }

  bool consumeLiteral(const char* literal, qsizetype length) {
    if (m_end - m_pos < length || QByteArrayView(m_pos, length) != QByteArrayView(literal, length)) return false;
    m_pos += length;
    return true;
  }

  QCborValue readValue(int depth) {
    if (m_pos == m_end) fail("unexpected end of text");
    switch (*m_pos) {
      case '{': return readObject(depth + 1);
      case '[': return readArray(depth + 1);
      case '"': {
        ++m_pos;
        QLatin1StringView ascii;
        QString text;
        if (readString(ascii, text)) return QCborValue(ascii);
        return QCborValue(text);
      }
      case 't':
        if (consumeLiteral("true", 4)) return QCborValue(true);
        fail("invalid literal");
      case 'f':
        if (consumeLiteral("false", 5)) return QCborValue(false);
        fail("invalid literal");
      case 'n':
        if (consumeLiteral("null", 4)) return QCborValue(nullptr);
        fail("invalid literal");
      default: return readNumber();
    }
  }

  QCborValue readObject(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    ++m_pos;  // '{'
    QCborMap map;
    skipWhitespace();
    if (m_pos != m_end && *m_pos == '}') {
      ++m_pos;
      return map;
    }
    while (true) {
      if (m_pos == m_end || *m_pos != '"') fail("expected a key");
      ++m_pos;
      QLatin1StringView asciiKey;
      QString key;
      const bool isAscii = readString(asciiKey, key);
      skipWhitespace();
      if (m_pos == m_end || *m_pos != ':') fail("expected ':'");
      ++m_pos;
      skipWhitespace();
      QCborValue value = readValue(depth);
      if (isAscii) {
        map.insert(asciiKey, value);
      } else {
        map.insert(key, value);
      }
      skipWhitespace();
      if (m_pos == m_end) fail("unterminated object");
      if (*m_pos == ',') {
        ++m_pos;
        skipWhitespace();
        continue;
      }
      if (*m_pos == '}') {
        ++m_pos;
        return map;
      }
      fail("expected ',' or '}'");
    }
  }

  QCborValue readArray(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    ++m_pos;  // '['
    QCborArray array;
    skipWhitespace();
    if (m_pos != m_end && *m_pos == ']') {
      ++m_pos;
      return array;
    }
    while (true) {
      array.append(readValue(depth));
      skipWhitespace();
      if (m_pos == m_end) fail("unterminated array");
      if (*m_pos == ',') {
        ++m_pos;
        skipWhitespace();
        continue;
      }
      if (*m_pos == ']') {
        ++m_pos;
        return array;
      }
      fail("expected ',' or ']'");
    }
  }

  // Reads a string after its opening quote. Returns true with `ascii` viewing the input when the string is
  // plain ASCII without escapes; otherwise fills `text`.
  bool readString(QLatin1StringView& ascii, QString& text) {
    const char* start = m_pos;
    while (m_pos != m_end) {
      const auto c = static_cast<unsigned char>(*m_pos);
      if (c == '"') {
        ascii = QLatin1StringView(start, m_pos - start);
        ++m_pos;
        return true;
      }
      if (c == '\\' || c < 0x20 || c >= 0x80) break;
      ++m_pos;
    }
    text.reserve((m_pos - start) + 16);
    text.append(QLatin1StringView(start, m_pos - start));
    while (true) {
      if (m_pos == m_end) fail("unterminated string");
      const auto c = static_cast<unsigned char>(*m_pos);
      if (c == '"') {
        ++m_pos;
        return false;
      }
      if (c < 0x20) fail("control character in string");
      if (c == '\\') {
        readEscape(text);
      } else if (c < 0x80) {
        text.append(QLatin1Char(static_cast<char>(c)));
        ++m_pos;
      } else {
        readUtf8Sequence(text);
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
      default: --m_pos; fail("invalid escape");
    }
  }

  char16_t readHex4() {
    if (m_end - m_pos < 4) fail("invalid \\u escape");
    char16_t unit = 0;
    for (int i = 0; i < 4; ++i, ++m_pos) {
      const char c = *m_pos;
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

  void readUtf8Sequence(QString& text) {
    const auto lead = static_cast<unsigned char>(*m_pos);
    int length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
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

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // Whether a number that does not fit a double is too small rather than too large: the decimal exponent
  // of its first significant digit is negative.
  static bool isUnderflow(const char* start, const char* end) {
    const char* p = start;
    if (*p == '-') ++p;
    qint64 magnitude = 0;
    bool significant = false;
    while (p != end && isDigit(*p)) {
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
      for (; p != end; ++p) exponent = qMin<qint64>(exponent * 10 + (*p - '0'), qint64(1) << 40);
      magnitude += negative ? -exponent : exponent;
    }
    return magnitude < 0;
  }

  QCborValue readNumber() {
    const char* start = m_pos;
    bool isInteger = true;
    if (m_pos != m_end && *m_pos == '-') ++m_pos;
    if (m_pos == m_end || !isDigit(*m_pos)) fail("invalid value");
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
    if (isInteger) {
      qint64 integer = 0;
      const auto [end, error] = std::from_chars(start, m_pos, integer);
      if (error == std::errc() && end == m_pos) return QCborValue(integer);
      // Too large for 64 bits: kept as a real.
    }
    double real = 0;
    const auto [end, error] = std::from_chars(start, m_pos, real);
    if (error == std::errc::result_out_of_range && isUnderflow(start, m_pos)) return QCborValue(0.0);
    if (error != std::errc() || end != m_pos) fail("number out of range");
    if (!std::isfinite(real)) fail("number out of range");
    return QCborValue(real);
  }

  const char* m_begin;
  const char* m_pos;
  const char* m_end;
};

void appendHexEscape(QByteArray& out, char16_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  out.append(escape, 6);
}

void writeString(QByteArray& out, QStringView text) {
  out.append('"');
  const char16_t* p = text.utf16();
  const char16_t* end = p + text.size();
  while (p != end) {
    const char16_t unit = *p++;
    if (unit < 0x80) {
      switch (unit) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        default:
          if (unit < 0x20) {
            appendHexEscape(out, unit);
          } else {
            out.append(static_cast<char>(unit));
          }
      }
    } else if (unit < 0x800) {
      out.append(static_cast<char>(0xC0 | (unit >> 6)));
      out.append(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (QChar::isHighSurrogate(unit) && p != end && QChar::isLowSurrogate(*p)) {
      const char32_t codePoint = QChar::surrogateToUcs4(unit, *p++);
      const char bytes[4] = {static_cast<char>(0xF0 | (codePoint >> 18)),
                             static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)),
                             static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (codePoint & 0x3F))};
      out.append(bytes, 4);
    } else if (QChar::isSurrogate(unit)) {
      // A lone surrogate has no UTF-8 form; the escape keeps it.
      appendHexEscape(out, unit);
    } else {
      const char bytes[3] = {static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (unit & 0x3F))};
      out.append(bytes, 3);
    }
  }
  out.append('"');
}

void writeInteger(QByteArray& out, qint64 value) {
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
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const QByteArrayView digits(buffer, result.ptr - buffer);
  out.append(digits);
  if (!digits.contains('.') && !digits.contains('e')) out.append(".0", 2);
}

void writeValue(QByteArray& out, const QCborValue& value);

void writeKey(QByteArray& out, const QCborValue& key) {
  if (key.isString()) {
    writeString(out, key.toString());
  } else if (key.isInteger()) {
    out.append('"');
    writeInteger(out, key.toInteger());
    out.append('"');
  } else {
    QByteArray text;
    writeValue(text, key);
    writeString(out, QString::fromUtf8(text));
  }
}

void writeValue(QByteArray& out, const QCborValue& value) {
  switch (value.type()) {
    case QCborValue::Integer: writeInteger(out, value.toInteger()); return;
    case QCborValue::Double: writeReal(out, value.toDouble()); return;
    case QCborValue::String: writeString(out, value.toString()); return;
    case QCborValue::True: out.append("true", 4); return;
    case QCborValue::False: out.append("false", 5); return;
    case QCborValue::Array: {
      const QCborArray array = value.toArray();
      out.append('[');
      bool first = true;
      for (const QCborValue& element : array) {
        if (!first) out.append(',');
        first = false;
        writeValue(out, element);
      }
      out.append(']');
      return;
    }
    case QCborValue::Map: {
      const QCborMap map = value.toMap();
      out.append('{');
      bool first = true;
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first) out.append(',');
        first = false;
        writeKey(out, it.key());
        out.append(':');
        writeValue(out, it.value());
      }
      out.append('}');
      return;
    }
    default: out.append("null", 4); return;
  }
}

}  // namespace

QCborValue parseJsonText(QByteArrayView utf8) { return JsonReader(utf8).readDocument(); }

QByteArray toJsonText(const QCborValue& value) {
  QByteArray out;
  writeValue(out, value);
  return out;
}

}  // namespace tovan
