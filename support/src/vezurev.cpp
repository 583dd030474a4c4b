// vezurev: tracked memory. Each block carries a 16-byte header (a mark and
// the size) so that blocks can be counted and a foreign pointer handed to
// the release functions is reported instead of corrupting the heap.
#include "vezurev.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env.h"
#include "idioma_textos.h"
#include "vxassert.h"

namespace {

constexpr uint64_t k_marca = 0x5A5A56455A555245ull;  // live block
constexpr uint64_t k_marca_libre = 0x4C494252454C4942ull;
constexpr size_t k_cabecera = 16;

std::atomic<int64_t> s_vivos{0};

struct Cabecera {
  uint64_t marca;
  uint64_t tam;
};

[[noreturn]] void i_sin_memoria(size_t tam, const char *modulo, int linea) {
  char texto[96];
  std::snprintf(texto, sizeof texto, zuzive::detail::texto(zuzive::detail::texto_propio::sin_memoria), tam);
  error_interno_msg("memoria != NULL", modulo, linea, texto, FALSO);
  std::abort();
}

void *i_reserva(size_t tam, bool ceros, const char *modulo, int linea) {
  if (tam > SIZE_MAX - k_cabecera) i_sin_memoria(tam, modulo, linea);
  void *p = ceros ? std::calloc(1, tam + k_cabecera) : std::malloc(tam + k_cabecera);
  if (!p) i_sin_memoria(tam, modulo, linea);
  auto *c = static_cast<Cabecera *>(p);
  c->marca = k_marca;
  c->tam = tam;
  s_vivos.fetch_add(1, std::memory_order_relaxed);
  return static_cast<char *>(p) + k_cabecera;
}

Cabecera *i_cabecera(void *bloque, const char *modulo, int linea) {
  auto *c = reinterpret_cast<Cabecera *>(static_cast<char *>(bloque) - k_cabecera);
  if (c->marca != k_marca) {
    error_interno(c->marca == k_marca_libre ? "bloque liberado dos veces" : "bloque no reservado con vezurev",
                  modulo, linea, 0);
    return nullptr;
  }
  return c;
}

// In a test run, blocks still live at exit are reported on standard error.
struct InformeSalida {
  ~InformeSalida() {
    int64_t n = s_vivos.load();
    if (n > 0 && env_esta_definido_ENPRUEBA())
      std::fprintf(stderr, zuzive::detail::texto(zuzive::detail::texto_propio::bloques_vivos_al_salir),
                   static_cast<long long>(n));
  }
} s_informe_salida;

}  // namespace

extern "C" {

void *dudaved_nousar_malloc(size_t tam, const char *modulo, int linea) { return i_reserva(tam, false, modulo, linea); }

void *dudaved_nousar_calloc(size_t n, size_t tam, const char *modulo, int linea) {
  if (tam != 0 && n > SIZE_MAX / tam) i_sin_memoria(SIZE_MAX, modulo, linea);
  return i_reserva(n * tam, true, modulo, linea);
}

void *dudaved_nousar_realloc(void *bloque, size_t tam, const char *modulo, int linea) {
  if (!bloque) return tam ? i_reserva(tam, false, modulo, linea) : nullptr;
  Cabecera *c = i_cabecera(bloque, modulo, linea);
  if (!c) return nullptr;
  if (tam == 0) {
    c->marca = k_marca_libre;
    std::free(c);
    s_vivos.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  if (tam > SIZE_MAX - k_cabecera) i_sin_memoria(tam, modulo, linea);
  void *p = std::realloc(c, tam + k_cabecera);
  if (!p) i_sin_memoria(tam, modulo, linea);
  c = static_cast<Cabecera *>(p);
  c->tam = tam;
  return static_cast<char *>(p) + k_cabecera;
}

void dudaved_nousar_free_pp(void **pp, size_t, const char *modulo, int linea) {
  if (!pp) {
    error_interno("(pp) != NULL", modulo, linea, 0);
    return;
  }
  if (!*pp) return;
  Cabecera *c = i_cabecera(*pp, modulo, linea);
  *pp = nullptr;
  if (!c) return;
  c->marca = k_marca_libre;
  std::free(c);
  s_vivos.fetch_sub(1, std::memory_order_relaxed);
}

void *dudaved_nousar_asigna_doble_puntero_no_null(void **pp, const char *modulo, int linea) {
  if (!pp || !*pp) {
    error_interno("(*pp) != NULL", modulo, linea, 0);
    return nullptr;
  }
  void *p = *pp;
  *pp = nullptr;
  return p;
}

void *dudaved_parametro(int n, ...) {
  if (n < 0) n = 0;
  auto *bloque = static_cast<uint64_t *>(i_reserva(static_cast<size_t>(n) * 8 + 8, true, "vezurev", __LINE__));
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; ++i) {
    int tam = va_arg(ap, int);
    // Default argument promotion makes every small value an int; anything
    // wider travels as a 64-bit value (pointers are 64-bit here).
    if (tam <= 4)
      bloque[i] = static_cast<uint64_t>(static_cast<int64_t>(va_arg(ap, int)));
    else
      bloque[i] = va_arg(ap, uint64_t);
  }
  va_end(ap);
  return bloque;
}

int64_t dudaved_bloques_vivos(void) { return s_vivos.load(); }

}  // extern "C"
