#pragma once

#include <QString>

namespace tovan {

// A random UUID version 4 in lower-case text (8-4-4-4-12 hexadecimal digits) from the secure random source.
QString newUuidV4();

}  // namespace tovan
