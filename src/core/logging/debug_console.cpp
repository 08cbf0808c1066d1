/*
 * Formats JSON values for the developer console and prints lines to it. The two format functions
 * share one layout, written by an appendIndented overload for each JSON type. Printed lines go to
 * a process-wide sink when one is set, otherwise to the lcConsole category. printDebugLogBlock
 * takes its own print function and does not consult that sink.
 */
#include "core/logging/debug_console.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "core/json/json_text.h"
#include "core/json/json_value.h"
#include "core/json/qt_json_text.h"
#include "core/logging/log_categories.h"

namespace tovan {
namespace {

// Returned by reference so that setDebugConsoleSink can assign to it; it starts empty, which
// selects the category output.
DebugConsoleSink& sink() {
  static DebugConsoleSink current;
  return current;
}

// Appends at the current position: the caller has already written the indentation or key, so the
// opening bracket continues that line. The depth is the value's own, and its members sit one level
// deeper. At depth 0, {"a":[1]} puts "a" after two spaces, 1 after four, and the list's closing
// bracket after two.
void appendIndented(QString& out, const QJsonValue& value, int depth) {
  const QString inner(2 * (depth + 1), QLatin1Char(' '));
  const QString outer(2 * depth, QLatin1Char(' '));
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    if (object.isEmpty()) {
      out += QStringLiteral("{}");
      return;
    }
    out += QStringLiteral("{\n");
    bool first = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
      // The separator precedes each member but the first, so no comma trails the last one.
      if (!first) out += QStringLiteral(",\n");
      first = false;
      // The JSON writer quotes and escapes the key, so a quote or line break inside it cannot
      // upset the layout.
      out += inner + QString::fromUtf8(compactJson(QJsonValue(it.key()))) + QStringLiteral(": ");
      appendIndented(out, it.value(), depth + 1);
    }
    out += QLatin1Char('\n') + outer + QLatin1Char('}');
    return;
  }
  if (value.isArray()) {
    const QJsonArray array = value.toArray();
    if (array.isEmpty()) {
      out += QStringLiteral("[]");
      return;
    }
    out += QStringLiteral("[\n");
    for (qsizetype i = 0; i < array.size(); ++i) {
      if (i > 0) out += QStringLiteral(",\n");
      out += inner;
      appendIndented(out, array.at(i), depth + 1);
    }
    out += QLatin1Char('\n') + outer + QLatin1Char(']');
    return;
  }
  out += QString::fromUtf8(compactJson(value));
}

// Mirrors the overload above, so a layout change belongs in both; toJsonText keeps a real such as
// 2.0 distinct from 2.
void appendIndented(QString& out, const JsonValue& value, int depth) {
  const QString inner(2 * (depth + 1), QLatin1Char(' '));
  const QString outer(2 * depth, QLatin1Char(' '));
  if (value.isObject()) {
    const JsonObject& object = value.toObject();
    if (object.isEmpty()) {
      out += QStringLiteral("{}");
      return;
    }
    out += QStringLiteral("{\n");
    bool first = true;
    for (const auto& [key, member] : object) {
      if (!first) out += QStringLiteral(",\n");
      first = false;
      out += inner + QString::fromUtf8(toJsonText(JsonValue(key))) + QStringLiteral(": ");
      appendIndented(out, member, depth + 1);
    }
    out += QLatin1Char('\n') + outer + QLatin1Char('}');
    return;
  }
  if (value.isArray()) {
    const JsonArray& array = value.toArray();
    if (array.isEmpty()) {
      out += QStringLiteral("[]");
      return;
    }
    out += QStringLiteral("[\n");
    for (qsizetype i = 0; i < array.size(); ++i) {
      if (i > 0) out += QStringLiteral(",\n");
      out += inner;
      appendIndented(out, array.at(i), depth + 1);
    }
    out += QLatin1Char('\n') + outer + QLatin1Char(']');
    return;
  }
  out += QString::fromUtf8(toJsonText(value));
}

}  // namespace

void debugConsolePrint(const QString& line) {
  if (const auto& current = sink()) {
    current(line);
    return;
  }
  // Without noquote, QDebug would put the line in quotes and escape its contents.
  qCDebug(lcConsole).noquote() << line;
}

void setDebugConsoleSink(DebugConsoleSink sink_) { sink() = std::move(sink_); }

QString formatDebugLogValue(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return QStringLiteral("无");
  // Only a top-level text is printed bare; texts nested in a list or object keep their JSON
  // quotes.
  if (value.isString()) return value.toString();
  QString out;
  appendIndented(out, value, 0);
  return out;
}

QString formatDebugLogJson(const JsonValue& value) {
  if (value.isAbsent()) return QStringLiteral("无");
  if (value.isString()) return value.toString();
  QString out;
  appendIndented(out, value, 0);
  return out;
}

// The print function must not be empty, since calling an empty std::function throws.
void printDebugLogBlock(const DebugConsoleSink& print, const QString& header, const QStringList& entries,
                        const QString& footer) {
  print(header);
  for (const QString& entry : entries) {
    // The two-character break comes first in the pattern, so "a\r\nb" splits into two lines rather
    // than three.
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = entry.split(kLineBreak);
    for (const QString& line : lines) print(line);
  }
  print(footer);
}

}  // namespace tovan
