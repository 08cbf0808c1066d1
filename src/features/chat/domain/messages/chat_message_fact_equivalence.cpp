/*
 * Compares two messages by converting both to JSON and walking the two trees together, stopping at
 * the first difference. Numbers, objects and arrays get their own rules; other pairs, mismatched
 * kinds included, fall back to the equality of JsonValue itself.
 */
#include "features/chat/domain/messages/chat_message_fact_equivalence.h"

#include <cmath>

namespace tovan {

namespace {

bool integerEqualsReal(qint64 integer, double real) {
  // 2^63 is exactly representable; every integral double in [-2^63, 2^63) converts without loss.
  if (!std::isfinite(real) || std::trunc(real) != real) return false;
  // The upper bound is exclusive because 2^63 is one past the largest qint64, and casting it would
  // be undefined behaviour.
  if (real < -9223372036854775808.0 || real >= 9223372036854775808.0) return false;
  return static_cast<qint64>(real) == integer;
}

bool deeplyEqual(const JsonValue& a, const JsonValue& b) {
  if (a.isNumber() && b.isNumber()) {
    // Compared as integers, since doubles would merge 9007199254740992 and 9007199254740993.
    if (a.isInteger() && b.isInteger()) return a.toInteger() == b.toInteger();
    if (a.isReal() && b.isReal()) return a.toReal() == b.toReal();
    return a.isInteger() ? integerEqualsReal(a.toInteger(), b.toReal()) : integerEqualsReal(b.toInteger(), a.toReal());
  }
  if (a.isObject() && b.isObject()) {
    const JsonObject& left = a.toObject();
    const JsonObject& right = b.toObject();
    if (left.size() != right.size()) return false;
    for (const JsonObject::Member& member : left) {
      // With equal sizes, finding each left key on the right also rules out extra keys there;
      // contains keeps a missing key apart from a stored value.
      if (!right.contains(QStringView(member.first)) ||
          !deeplyEqual(member.second, right.value(QStringView(member.first)))) {
        return false;
      }
    }
    return true;
  }
  if (a.isArray() && b.isArray()) {
    const JsonArray& left = a.toArray();
    const JsonArray& right = b.toArray();
    if (left.size() != right.size()) return false;
    for (qsizetype i = 0; i < left.size(); ++i) {
      if (!deeplyEqual(left[i], right[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

bool haveEquivalentChatMessageFacts(const DmMessage& a, const DmMessage& b) {
  return deeplyEqual(a.toJson(), b.toJson());
}

}  // namespace tovan
