// The chunked transfer straight from and to files: a part is read from its
// 64-bit place in the file and encoded, or decoded and written, the first
// part starting the file anew and each later one appended to its end.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM_PART
#include <cstdio>
#include <cstring>

#include "comun/marco.h"
#include "dorudar.h"
#include "fichmem.h"
#include "fichmem_part.h"
#include "fichmem_part/interno.h"
#include "flujos.h"
#include "plataforma.h"
#include "rivuzeve.h"
#include "rovezer.h"
#include "vezurev.h"
#include "videruzorado.h"
#include "vxlongpath.h"
#include "zuzive.h"

using namespace zuzive::detail;

namespace {

// The sending side's read buffer, kept by each thread from one part to the
// next. A transfer asks for part after part of one size, and a new block of
// that size per part makes the heap grow and shrink around every call, the
// kernel zero-filling the same pages again each time: that costs more than
// the encoding. Larger parts than k_max_guardado get a block of their own,
// so that a thread never keeps more than that. The buffer is the thread's
// value of a platform slot, which releases it as the thread ends (a
// thread_local object's destructor would run on freed storage on Windows).
constexpr size_t k_max_guardado = size_t(16) << 20;

namespace pl = zuzive::plataforma;

struct BufferLectura {
  uint8_t *bytes;
  size_t capacidad;
};

void i_suelta_buffer(void *valor) {
  auto *b = static_cast<BufferLectura *>(valor);
  dudaved_free_pp(&b->bytes, 1);
  dudaved_free_pp(&b, sizeof(BufferLectura));
}

pl::ranura_hilo *i_ranura_buffer() {
  static pl::ranura_hilo *const r = pl::crea_ranura_hilo(i_suelta_buffer);
  return r;
}

// The calling thread's buffer as n zero bytes, until its next call; null
// when the thread can keep none (the caller then has a block of its own).
uint8_t *i_buffer_guardado(size_t n) {
  pl::ranura_hilo *r = i_ranura_buffer();
  auto *b = static_cast<BufferLectura *>(pl::valor_de_hilo(r));
  if (!b) {
    if (!r) return nullptr;
    b = static_cast<BufferLectura *>(dudaved_calloc(1, sizeof(BufferLectura)));
    if (!pl::pon_valor_de_hilo(r, b)) {
      dudaved_free_pp(&b, sizeof(BufferLectura));
      return nullptr;
    }
  }
  if (n > b->capacidad) {
    dudaved_free_pp(&b->bytes, 1);
    b->capacidad = 0;
    b->bytes = static_cast<uint8_t *>(dudaved_calloc(n, 1));
    b->capacidad = n;
    return b->bytes;
  }
  std::memset(b->bytes, 0, n);
  return b->bytes;
}

// Encodes `size` bytes of the open stream from `inicio`. The buffer starts
// zeroed, so a file that shrank under us gives zeros after the read's report
// rather than stale bytes.
char *i_lee_parte(FILE *f, uint64_t inicio, uint64_t size) {
  size_t n = static_cast<size_t>(size);
  uint8_t *guardado = n <= k_max_guardado ? i_buffer_guardado(n) : nullptr;
  // A part larger than the kept buffer has a block of its own.
  auto propio = ZZ_BLOQUE_PROPIO(guardado ? nullptr : static_cast<uint8_t *>(dudaved_calloc(n, 1)));
  uint8_t *bytes = guardado ? guardado : propio.get();
  zuzive_fseek_i64(f, static_cast<int64_t>(inicio), SEEK_SET);
  f_lc_fread(bytes, n, 1, f, ZUZIVE_MODULO, __LINE__);
  return vizirovodi_nousar_buffer_a_cadena_Base64(bytes, cambtipo_int64_a_unsigned_long(int64_t(size)),
                                                  ZUZIVE_MODULO, __LINE__);
}

}  // namespace

extern "C" {

uint32_t fichmem_part_numero_partes(const char16_t *nombre) {
  return ZZ_FRONTERA(uint32_t(0), {
    // A directory's size is that of its own entries, not a content to send.
    vxlongpath_atributos_t atributos{};
    if (nombre && vxlongpath_GetFileAttributesExW(nombre, VXLONGPATH_GetFileExInfoStandard, &atributos) != 0 &&
        (atributos.dwFileAttributes & VXLONGPATH_ATRIBUTO_DIRECTORIO) != 0) {
      error_interno_msg_u(u"(atributos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0", ZUZIVE_MODULO, __LINE__,
                          nombre, FALSO);
      return uint32_t(0);
    }
    int64_t longitud = cdir_longitud64_fichero_u(nombre);
    uint64_t b = i_tamanyo_bloque();
    uint64_t partes = longitud <= 0 ? 0 : (uint64_t(longitud) + b - 1) / b;
    return cambtipo_int64_a_unsigned_long(cambtipo_unsigned_int64_a_int64(partes));
  });
}

char *fichmem_part_enviar_subir_fichero_base64(const char16_t *nombre, uint32_t parte_numero,
                                               int16_t *ultimo_trozo) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    uint64_t b = i_tamanyo_bloque();
    uint64_t inicio = uint64_t(parte_numero) * b;
    FILE *f = f_lc_fopen_seguro(nombre, u"rb", ZUZIVE_MODULO, __LINE__);
    if (!f) return nullptr;
    // Parts are places in a file of known length: a FIFO or a device has
    // neither.
    if (!zuzive::plataforma::es_fichero_regular(f)) {
      error_interno_msg_u(u"GetFileType(fichero) == FILE_TYPE_DISK", ZUZIVE_MODULO, __LINE__, nombre, FALSO);
      lc_fclose(f);
      return static_cast<char *>(nullptr);
    }
    char *texto = nullptr;
    int64_t l = cdir_longitud_fichero_puntero(f);
    // A negative length is a failed query, already reported: no part.
    if (l >= 0 && inicio <= uint64_t(l)) {
      uint64_t longitud = uint64_t(l);
      uint64_t size = b;
      int16_t ultimo = FALSO;
      if (inicio + b >= longitud) {
        size = longitud - inicio;
        ultimo = CIERTO;
      }
      if (ultimo_trozo) *ultimo_trozo = ultimo;
      texto = size > 0 ? i_lee_parte(f, inicio, size) : cad_copia_cadena("");
    }
    lc_fclose(f);
    return texto;
  });
}

int16_t fichmem_part_recibe_subir_fichero_base64(const char16_t *nombre, const char16_t *texto,
                                                 uint32_t parte_numero) {
  return ZZ_FRONTERA(FALSO, {
    if (!widestr_hay_texto(texto)) {
      // An empty part stores nothing; as part 0 it still leaves an empty file.
      if (parte_numero != 0) return CIERTO;
      cdir_crea_directorios_UNICODE(nombre, 0);
      FILE *f = f_lc_fopen_seguro(nombre, u"wb+", ZUZIVE_MODULO, __LINE__);
      if (!f) return FALSO;  // the empty file was not made: not stored
      lc_fclose(f);
      return CIERTO;
    }
    uint32_t n = 0;
    uint8_t *bytes = i_decodifica_parte(texto, &n, __LINE__);
    // Text that is not Base64 (a truncated or damaged part) is reported by
    // the decoder and touches neither the directories nor the file.
    if (!bytes) return FALSO;
    fichmem_t *fichmem = fichmem_crea_original32(&bytes, n);
    dudaved_free_pp(&bytes, 1);  // still here only when it was refused
    if (!fichmem) return FALSO;
    int16_t resultado;
    if (parte_numero == 0) {
      cdir_crea_directorios_UNICODE(nombre, 0);
      resultado = fichmem_graba_unicode_seguro(nombre, fichmem);
    } else {
      resultado = fichmem_append_unicode_seguro(nombre, fichmem);
    }
    fichmem_destruye(&fichmem);
    return resultado;
  });
}

}  // extern "C"
