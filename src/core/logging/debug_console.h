#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>

namespace tovan {

class JsonValue;

// The developer console the switchable logs write to, one call per printed line.
using DebugConsoleSink = std::function<void(const QString& line)>;

void debugConsolePrint(const QString& line);
// Replaces where printed lines go (tests capture them); an empty sink restores the default output.
void setDebugConsoleSink(DebugConsoleSink sink);

// A value as the logs print it: "无" for none (undefined or null), a text unchanged, anything else as JSON
// indented by two spaces.
QString formatDebugLogValue(const QJsonValue& value);
// The same for the wire format's JSON values, keeping their key order and integers apart from reals.
QString formatDebugLogJson(const JsonValue& value);

// Prints the header line, then every entry split at line breaks (one print per line), then the footer line.
void printDebugLogBlock(const DebugConsoleSink& print, const QString& header, const QStringList& entries,
                        const QString& footer);

}  // namespace tovan
