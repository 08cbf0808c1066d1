#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>

namespace tovan {

// JSON text reader and writer over Qt's CBOR value types.
//
// QJsonValue cannot serve the records that must tell 3 from 3.0: Qt 6.4's JSON parser stores every integral
// number as an integer, and QJsonObject sorts its keys. QCborValue keeps integers and reals apart and QCborMap
// keeps keys in insertion order, so JSON read here keeps its number kinds and JSON written here keeps the
// key order the records give.
//
// Reading (RFC 8259): a number without fraction or exponent that fits 64 bits is an integer, every other
// number a real; objects become QCborMap with text keys (a repeated key keeps its first position and its
// last value), arrays QCborArray. Invalid JSON, invalid UTF-8, a real number outside the double range or a
// nesting deeper than 512 levels throws FormatException. The text may be any JSON value.
QCborValue parseJsonText(QByteArrayView utf8);

// Compact JSON text (no white space). Reals always carry a fraction or an exponent ("3.0"), so they read
// back as reals; a non-finite real, undefined and non-JSON values are written as null. Map keys that are
// not texts are written in their text form.
QByteArray toJsonText(const QCborValue& value);

}  // namespace tovan
