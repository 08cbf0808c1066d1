#pragma once

#include <QByteArray>

namespace tovan {

// count bytes from the operating system's secure random source (through OpenSSL). Throws std::runtime_error
// when the source fails.
QByteArray secureRandomBytes(qsizetype count);

}  // namespace tovan
