#pragma once

#include <QLatin1StringView>

namespace tovan {

// A JSON object key written as a string literal.
inline QLatin1StringView jsonKey(const char* text) { return QLatin1StringView(text); }

}  // namespace tovan
