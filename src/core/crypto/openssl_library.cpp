#include "core/crypto/openssl_library.h"

#include <openssl/opensslv.h>
#include <QLibrary>
#include <stdexcept>
#include <string>

namespace tovan {
namespace {

template <typename Pointer>
void resolve(QLibrary& library, Pointer& entry, const char* name) {
  entry = reinterpret_cast<Pointer>(library.resolve(name));
  if (!entry) throw std::runtime_error(std::string("libcrypto lacks ") + name);
}

OpenSslLibrary load() {
#ifdef Q_OS_WIN
  QLibrary library(QStringLiteral("libcrypto-%1-x64").arg(OPENSSL_VERSION_MAJOR));
#else
  // The major version the client was built against names the library's ABI (libcrypto.so.3).
  QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
#endif
  if (!library.load())
    throw std::runtime_error("libcrypto could not be loaded: " + library.errorString().toStdString());
  // The library stays loaded for the process: QLibrary unloads only when asked.
  OpenSslLibrary entries;
  resolve(library, entries.cipherContextNew, "EVP_CIPHER_CTX_new");
  resolve(library, entries.cipherContextFree, "EVP_CIPHER_CTX_free");
  resolve(library, entries.cipherContextCtrl, "EVP_CIPHER_CTX_ctrl");
  resolve(library, entries.aes256Gcm, "EVP_aes_256_gcm");
  resolve(library, entries.encryptInit, "EVP_EncryptInit_ex");
  resolve(library, entries.encryptUpdate, "EVP_EncryptUpdate");
  resolve(library, entries.encryptFinal, "EVP_EncryptFinal_ex");
  resolve(library, entries.decryptInit, "EVP_DecryptInit_ex");
  resolve(library, entries.decryptUpdate, "EVP_DecryptUpdate");
  resolve(library, entries.decryptFinal, "EVP_DecryptFinal_ex");
  resolve(library, entries.randomBytes, "RAND_bytes");
  return entries;
}

}  // namespace

const OpenSslLibrary& OpenSslLibrary::get() {
  // A throwing initialiser leaves the static uninitialised: the next call loads again.
  static const OpenSslLibrary library = load();
  return library;
}

}  // namespace tovan
