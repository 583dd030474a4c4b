// `zuzive hash ALGO FILE|-` and `zuzive hmac ALGO KEY FILE|-`: the library's
// digests, checksums and one-at-a-time hashes of a file or of standard
// input. The digests stream through the library's engines; the functions
// that take one whole buffer get the whole input.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "comandos.h"
#include "md5/md5_nucleo.h"
#include "sha1/sha1_nucleo.h"
#include "vxhash.h"
#include "vxhash/proveedor.h"
#include "vxhash/sumas.h"
#include "zuzive.h"

namespace zztool {
namespace {

constexpr size_t k_trozo = 1u << 20;

std::string i_hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// The input, read in pieces handed to `trozo`. False (with a message) when
// it cannot be opened or read.
template <class F>
bool i_lee(const std::string &ruta, F &&trozo) {
  std::ifstream fichero;
  std::istream *in = &std::cin;
  uint64_t total = 0;
  if (ruta != "-") {
    fichero.open(ruta, std::ios::binary);
    if (!fichero) {
      informa_no_abre(ruta, "rb", errno);
      return false;
    }
    // Only a regular file has a size to show progress against; pipes and
    // devices are read to their end.
    std::error_code ec;
    if (std::filesystem::is_regular_file(ruta, ec)) {
      const auto tam = std::filesystem::file_size(ruta, ec);
      if (!ec) total = tam;
    }
    in = &fichero;
  }
  Progreso progreso("hashing", total);
  std::string buf(k_trozo, '\0');
  uint64_t hecho = 0;
  while (*in) {
    in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<size_t>(in->gcount());
    if (n == 0) break;
    trozo(reinterpret_cast<const uint8_t *>(buf.data()), n);
    hecho += n;
    progreso.avanza(hecho);
  }
  if (in->bad()) {
    informa_no_lee(ruta);
    return false;
  }
  return true;
}

bool i_lee_todo(const std::string &ruta, std::string &todo) {
  return i_lee(ruta, [&](const uint8_t *p, size_t n) { todo.append(reinterpret_cast<const char *>(p), n); });
}

// SHA-256 or HMAC-SHA-256 of bytes through the provider routine, which
// takes the length as 32 bits.
bool i_sha256(bool hmac, const std::string &clave, const std::string &datos, std::string &resultado) {
  if (datos.size() > UINT32_MAX || clave.size() > UINT32_MAX) {
    std::fprintf(stderr, "zuzive: sha256 takes inputs below 4 GiB\n");
    return false;
  }
  if (datos.empty()) {
    // The library gives no digest of empty input.
    std::fprintf(stderr, "zuzive: sha256: the input is empty\n");
    return false;
  }
  uint32_t cb = 0;
  uint8_t *pb = nullptr;
  const bool bien = zuzive::detail::i_hash_proveedor(hmac, clave.data(), static_cast<uint32_t>(clave.size()),
                                                      datos.data(), static_cast<uint32_t>(datos.size()), &cb, &pb);
  if (bien) resultado = i_hex(pb, cb);
  if (pb) zuzive::detail::i_proveedor_sha256().libera(pb);
  if (!bien) std::fprintf(stderr, "zuzive: the cryptography provider failed\n");
  return bien;
}

// The value for ALGO of the input, as hexadecimal text.
bool i_calcula(const std::string &algo, const std::string &ruta, std::string &r) {
  using namespace zuzive::detail;
  char num[32];
  if (algo == "md5") {
    ContextoMd5 c;
    i_md5_inicia(c);
    if (!i_lee(ruta, [&](const uint8_t *p, size_t n) { i_md5_actualiza(c, p, n); })) return false;
    i_md5_termina(c);
    r = i_hex(c.digesto, 16);
  } else if (algo == "sha1") {
    EstadoSha1 e;
    i_sha1_inicia(e);
    if (!i_lee(ruta, [&](const uint8_t *p, size_t n) { i_sha1_actualiza(e, p, n); })) return false;
    uint8_t d[20];
    i_sha1_termina(e, d);
    r = i_hex(d, 20);
  } else if (algo == "bytesum") {
    uint32_t h = 0;  // the byte sum of the pieces adds up
    if (!i_lee(ruta, [&](const uint8_t *p, size_t n) { h += vxhash_calcula_crc32(p, n); })) return false;
    std::snprintf(num, sizeof num, "%08" PRIx32, h);
    r = num;
  } else if (algo == "murmur64") {
    uint64_t h = vxhash_calcula_murmurOAAT64("", 0);
    if (!i_lee(ruta, [&](const uint8_t *p, size_t n) { h = vxhash_update_murmurOAAT64(h, p, n); })) return false;
    std::snprintf(num, sizeof num, "%016" PRIx64, h);
    r = num;
  } else {
    std::string todo;
    if (!i_lee_todo(ruta, todo)) return false;
    if (algo == "sha256") return i_sha256(false, "", todo, r);
    uint32_t (*f)(const void *, uint64_t) = algo == "weighted"   ? vxhash_calcular_CRC
                                            : algo == "jenkins"  ? vxhash_calcula_JenkinsOAAT32
                                            : algo == "murmur32" ? vxhash_calcula_murmurOAAT32
                                                                 : nullptr;
    if (f == nullptr) return false;
    std::snprintf(num, sizeof num, "%08" PRIx32, f(todo.data(), todo.size()));
    r = num;
  }
  return true;
}

const char *const k_algoritmos[] = {"md5", "sha1", "sha256", "bytesum", "weighted", "jenkins", "murmur32", "murmur64"};

int i_hash(const std::vector<std::string> &args);
int i_hmac(const std::vector<std::string> &args);

const Comando k_hash{"hash", "digest, checksum or one-at-a-time hash of a file",
                     "usage: zuzive hash ALGO FILE|-\n"
                     "  Prints the value of FILE (or standard input for -) and the name.\n"
                     "  ALGO: md5 sha1 sha256 (hexadecimal digests; sha256 refuses empty input),\n"
                     "        bytesum weighted jenkins murmur32 (32-bit, 8 hex digits),\n"
                     "        murmur64 (64-bit, 16 hex digits).\n",
                     i_hash};
const Comando k_hmac{"hmac", "HMAC of a file under a key",
                     "usage: zuzive hmac ALGO KEY FILE|-\n"
                     "  Prints the HMAC of FILE (or standard input for -) under the bytes of KEY.\n"
                     "  ALGO: sha1 sha256 (sha256 refuses empty input).\n",
                     i_hmac};
ZZ_COMANDO(k_hash);
ZZ_COMANDO(k_hmac);

int i_hash(const std::vector<std::string> &args) {
  if (args.size() != 2) return uso_incorrecto(k_hash, "expected ALGO and FILE");
  bool conocido = false;
  for (const char *a : k_algoritmos) conocido = conocido || args[0] == a;
  if (!conocido) return uso_incorrecto(k_hash, "unknown algorithm '" + args[0] + "'");
  std::string r;
  if (!i_calcula(args[0], args[1], r)) return SALIDA_FALLO;
  std::printf("%s  %s\n", r.c_str(), args[1].c_str());
  return SALIDA_OK;
}

int i_hmac(const std::vector<std::string> &args) {
  if (args.size() != 3) return uso_incorrecto(k_hmac, "expected ALGO, KEY and FILE");
  const std::string &algo = args[0], &clave = args[1], &ruta = args[2];
  if (algo != "sha1" && algo != "sha256") return uso_incorrecto(k_hmac, "unknown algorithm '" + algo + "'");
  std::string todo, r;
  if (!i_lee_todo(ruta, todo)) return SALIDA_FALLO;
  if (algo == "sha256") {
    if (!i_sha256(true, clave, todo, r)) return SALIDA_FALLO;
  } else {
    uint8_t d[20];
    zuzive::detail::i_hmac_sha1(clave.data(), clave.size(), todo.data(), todo.size(), d);
    r = i_hex(d, 20);
  }
  std::printf("%s  %s\n", r.c_str(), ruta.c_str());
  return SALIDA_OK;
}

}  // namespace
}  // namespace zztool
