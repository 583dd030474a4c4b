// A digest or HMAC of the system's cryptography library (libcrypto; BCrypt
// on Windows), fed in pieces: MD5, SHA-1 and SHA-256, and their HMACs.
#ifndef ZZ_TOOL_DIGESTO_H
#define ZZ_TOOL_DIGESTO_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zztool {

class Digesto {
 public:
  // algo is "md5", "sha1" or "sha256"; with a key (clave not null) the
  // HMAC of that digest under it. bien() tells whether it could start.
  Digesto(const char *algo, const std::string *clave);
  ~Digesto();
  Digesto(const Digesto &) = delete;
  Digesto &operator=(const Digesto &) = delete;
  bool bien() const { return bien_; }
  // False once the library failed (and from then on).
  bool actualiza(const uint8_t *p, size_t n);
  // The value as hexadecimal text; false when the library failed. Once.
  bool termina(std::string &hex);

 private:
  bool bien_ = false;
  void *alg_ = nullptr, *ctx_ = nullptr;  // the library's objects
  size_t longitud_ = 0;                   // of the value
};

}  // namespace zztool

#endif
