#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tovan {

// The libcrypto entry points the client calls, resolved when first needed: the library is loaded on the first
// encryption or secure random draw rather than with the program, whose start calls neither.
struct OpenSslLibrary {
  decltype(&EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
  decltype(&EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
  decltype(&EVP_CIPHER_CTX_ctrl) cipherContextCtrl = nullptr;
  decltype(&EVP_aes_256_gcm) aes256Gcm = nullptr;
  decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
  decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
  decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
  decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
  decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
  decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
  decltype(&RAND_bytes) randomBytes = nullptr;

  // Loaded once, from any thread. Throws std::runtime_error when libcrypto or one of the entry points is missing;
  // a later call tries again.
  static const OpenSslLibrary& get();
};

}  // namespace tovan
