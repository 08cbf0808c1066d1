/*
 * Fills an uninitialised buffer through RAND_bytes and returns it once that reports 1.
 */
#include "core/crypto/secure_random.h"

#include <stdexcept>

#include "core/crypto/openssl_library.h"

namespace tovan {

QByteArray secureRandomBytes(qsizetype count) {
  QByteArray bytes(count, Qt::Uninitialized);
  // A zero count returns an empty array without loading libcrypto.
  if (count > 0 &&
      OpenSslLibrary::get().randomBytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return bytes;
}

}  // namespace tovan
