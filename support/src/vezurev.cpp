// vezurev: tracked memory. Each block carries a 16-byte header (a mark and
// the size) so that blocks can be counted and a foreign pointer handed to
// the release functions is reported instead of corrupting the heap.
//
// Blocks of 2 MiB and more are reservations of pages of their own
// (paginas.h), advised for huge pages: the heap would map them anyway, but
// at 4 KiB a page every first touch of a large fresh block costs a fault,
// which dominates work that runs at memory speed. A reservation grows
// without its bytes being copied and its new pages are zero until written,
// so a block grown far ahead costs memory only for the pages actually
// touched.
#include "vezurev.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env.h"
#include "idioma_textos.h"
#include "paginas.h"
#include "plataforma.h"
#include "vxassert.h"

namespace {

namespace pl = zuzive::plataforma;

constexpr uint64_t k_marca = 0x5A5A56455A555245ull;  // live block
constexpr uint64_t k_marca_mapa = 0x5A5A56454D415041ull;  // live block, own mapping
constexpr uint64_t k_marca_libre = 0x4C494252454C4942ull;
constexpr size_t k_cabecera = 16;
// From this size (header included) a block is a mapping of its own.
constexpr size_t k_umbral_mapa = size_t(2) << 20;
constexpr size_t k_pagina_grande = size_t(2) << 20;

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

bool i_es_grande(size_t tam) { return tam >= k_umbral_mapa - k_cabecera; }

size_t i_pagina() { return pl::tam_pagina(); }

// Bytes mapped for a block of tam bytes (tam is below SIZE_MAX - 2 MiB).
size_t i_largo_mapa(size_t tam) {
  size_t p = i_pagina();
  return (tam + k_cabecera + p - 1) / p * p;
}

// Advice only: without huge pages the block still works.
void i_aconseja(void *mapa, size_t largo) { pl::aconseja_paginas_grandes(mapa, largo); }

// A new mapping of `largo` bytes starting on a huge-page boundary (where a
// huge page can back it from the first byte), zero-filled; null when the
// address space or memory cannot be had.
void *i_mapea(size_t largo) {
  if (largo > SIZE_MAX - k_pagina_grande) return nullptr;
  size_t con_margen = largo + k_pagina_grande;
  void *m = pl::reserva_paginas(con_margen);
  if (!m) {
    // No room for the alignment margin: the block itself may still fit.
    m = pl::reserva_paginas(largo);
    if (!m) return nullptr;
    i_aconseja(m, largo);
    return m;
  }
  auto base = reinterpret_cast<uintptr_t>(m);
  uintptr_t inicio = (base + k_pagina_grande - 1) & ~(uintptr_t(k_pagina_grande) - 1);
  if (inicio > base) pl::libera_paginas(m, inicio - base);
  size_t cola = (base + con_margen) - (inicio + largo);
  if (cola > 0) pl::libera_paginas(reinterpret_cast<void *>(inicio + largo), cola);
  i_aconseja(reinterpret_cast<void *>(inicio), largo);
  return reinterpret_cast<void *>(inicio);
}

// Released mappings kept for the next large blocks. A mapping handed back
// to the kernel costs its page faults again when the next one is made (and
// on a virtual machine that reports free memory to its host, a host fault
// per page as well); a kept one is reused warm. Kept mappings are marked
// lazily freeable, so under memory pressure the kernel takes their pages
// back without asking; the pool holds only a few and a bounded total.
// Plain storage with no destructor: usable at any point of exit.
struct Guardado {
  void *mapa;
  size_t largo;
};
constexpr size_t k_guardados_max = 4;
constexpr size_t k_guardado_total_max = size_t(2) << 30;
constinit Guardado s_guardados[k_guardados_max] = {};
constinit size_t s_guardado_total = 0;
constinit std::atomic_flag s_guardados_cerrojo = ATOMIC_FLAG_INIT;

struct CerrojoGuardados {
  CerrojoGuardados() {
    while (s_guardados_cerrojo.test_and_set(std::memory_order_acquire)) s_guardados_cerrojo.wait(true);
  }
  ~CerrojoGuardados() {
    s_guardados_cerrojo.clear(std::memory_order_release);
    s_guardados_cerrojo.notify_one();
  }
};

// A fork while another thread holds the pool's lock would leave the child
// with a lock nobody releases: the lock is taken across the fork.
[[maybe_unused]] const bool s_bifurcacion = zuzive::plataforma::registra_ganchos_fork(
    [] {
      while (s_guardados_cerrojo.test_and_set(std::memory_order_acquire)) s_guardados_cerrojo.wait(true);
    },
    // Threads that came for the lock while the fork held it sleep on it:
    // letting it go wakes them, as the holder's release does.
    [] {
      s_guardados_cerrojo.clear(std::memory_order_release);
      s_guardados_cerrojo.notify_all();
    },
    [] { s_guardados_cerrojo.clear(std::memory_order_release); });

// A kept mapping of at least `largo` bytes cut down to exactly that, or
// null. The smallest that fits is taken, so that a small block does not
// take (and split) one a larger block could have reused whole.
void *i_toma_guardado(size_t largo) {
  Guardado elegido{nullptr, 0};
  {
    CerrojoGuardados cerrojo;
    size_t mejor = k_guardados_max;
    for (size_t i = 0; i < k_guardados_max; ++i)
      if (s_guardados[i].mapa && s_guardados[i].largo >= largo &&
          (mejor == k_guardados_max || s_guardados[i].largo < s_guardados[mejor].largo))
        mejor = i;
    if (mejor == k_guardados_max) return nullptr;
    elegido = s_guardados[mejor];
    s_guardados[mejor] = Guardado{nullptr, 0};
    s_guardado_total -= elegido.largo;
  }
  if (elegido.largo > largo) pl::libera_paginas(static_cast<char *>(elegido.mapa) + largo, elegido.largo - largo);
  return elegido.mapa;
}

// Keeps a released mapping for reuse, or gives it back when the pool has
// no room for it (the oldest kept ones make room first).
void i_guarda_o_desmapea(void *mapa, size_t largo) {
  if (largo > k_guardado_total_max) {
    pl::libera_paginas(mapa, largo);
    return;
  }
  // The header's page stays: a second release of the block must still
  // find its "released" mark.
  size_t p = i_pagina();
  pl::aconseja_paginas_prescindibles(static_cast<char *>(mapa) + p, largo - p);
  Guardado fuera[k_guardados_max] = {};
  size_t n_fuera = 0;
  {
    CerrojoGuardados cerrojo;
    // Room is made by giving back kept mappings from the first slot on (a
    // pool this small needs no age order).
    size_t libre = k_guardados_max;
    for (size_t i = 0; i < k_guardados_max; ++i)
      if (!s_guardados[i].mapa) {
        libre = i;
        break;
      }
    for (size_t i = 0; i < k_guardados_max && (libre == k_guardados_max ||
                                                s_guardado_total + largo > k_guardado_total_max);
         ++i) {
      if (!s_guardados[i].mapa) continue;
      fuera[n_fuera++] = s_guardados[i];
      s_guardado_total -= s_guardados[i].largo;
      s_guardados[i] = Guardado{nullptr, 0};
      if (libre == k_guardados_max) libre = i;
    }
    s_guardados[libre] = Guardado{mapa, largo};
    s_guardado_total += largo;
  }
  for (size_t i = 0; i < n_fuera; ++i) pl::libera_paginas(fuera[i].mapa, fuera[i].largo);
}

// The block's storage, or null when it cannot be had. A kept mapping
// serves a large block first (zeroed when `ceros`: a warm page is cleared
// faster than a fresh one is faulted in), unless the block is `disperso`:
// grown ahead of its contents, whose untouched pages must stay uncommitted,
// which only a fresh mapping gives.
Cabecera *i_obtiene(size_t tam, bool ceros, bool disperso = false) {
  if (tam > SIZE_MAX - k_umbral_mapa) return nullptr;
  if (i_es_grande(tam)) {
    size_t largo = i_largo_mapa(tam);
    void *m = disperso ? nullptr : i_toma_guardado(largo);
    if (m && ceros) std::memset(m, 0, largo);
    if (!m) m = i_mapea(largo);
    auto *c = static_cast<Cabecera *>(m);
    if (c) c->marca = k_marca_mapa;
    return c;
  }
  auto *c = static_cast<Cabecera *>(ceros ? std::calloc(1, tam + k_cabecera) : std::malloc(tam + k_cabecera));
  if (c) c->marca = k_marca;
  return c;
}

void i_suelta(Cabecera *c) {
  uint64_t marca = c->marca;
  c->marca = k_marca_libre;
  if (marca == k_marca_mapa)
    i_guarda_o_desmapea(c, i_largo_mapa(static_cast<size_t>(c->tam)));
  else
    std::free(c);
}

void *i_reserva(size_t tam, bool ceros, const char *modulo, int linea) {
  Cabecera *c = i_obtiene(tam, ceros);
  if (!c) i_sin_memoria(tam, modulo, linea);
  c->tam = tam;
  s_vivos.fetch_add(1, std::memory_order_relaxed);
  return reinterpret_cast<char *>(c) + k_cabecera;
}

// Gives the block the new size, keeping its first bytes; with `ceros` the
// bytes beyond the old size read as zero. Null when the memory cannot be
// had, the block then untouched.
Cabecera *i_cambia(Cabecera *c, size_t tam, bool ceros) {
  if (tam > SIZE_MAX - k_umbral_mapa) return nullptr;
  auto viejo = static_cast<size_t>(c->tam);
  size_t comunes = viejo < tam ? viejo : tam;
  bool era_mapa = c->marca == k_marca_mapa;
  if (era_mapa && i_es_grande(tam)) {
    size_t largo_viejo = i_largo_mapa(viejo), largo = i_largo_mapa(tam);
    if (largo != largo_viejo) {
      void *m = pl::cambia_paginas(c, largo_viejo, largo);
      if (!m) return nullptr;
      c = static_cast<Cabecera *>(m);
      if (largo > largo_viejo) i_aconseja(c, largo);
    }
    // The pages added are fresh zeros; only the rest of the old last page
    // (or what a shrink left past the end) may hold old bytes.
    if (ceros && tam > viejo) {
      size_t limpio_desde = largo_viejo - k_cabecera;
      size_t hasta = tam < limpio_desde ? tam : limpio_desde;
      if (hasta > viejo) std::memset(reinterpret_cast<char *>(c) + k_cabecera + viejo, 0, hasta - viejo);
    }
    c->tam = tam;
    return c;
  }
  if (!era_mapa && !i_es_grande(tam)) {
    void *p = std::realloc(c, tam + k_cabecera);
    if (!p) return nullptr;
    c = static_cast<Cabecera *>(p);
    if (ceros && tam > viejo) std::memset(static_cast<char *>(p) + k_cabecera + viejo, 0, tam - viejo);
    c->tam = tam;
    return c;
  }
  // From the heap to a mapping or back: a new block and one copy. A block
  // grown to zeros may be grown far ahead (its gap never written).
  Cabecera *nuevo = i_obtiene(tam, ceros, ceros);
  if (!nuevo) return nullptr;
  std::memcpy(reinterpret_cast<char *>(nuevo) + k_cabecera, reinterpret_cast<char *>(c) + k_cabecera, comunes);
  if (ceros && tam > comunes && nuevo->marca == k_marca)
    std::memset(reinterpret_cast<char *>(nuevo) + k_cabecera + comunes, 0, tam - comunes);
  nuevo->tam = tam;
  i_suelta(c);
  return nuevo;
}

// A released mapped block is no longer memory at all: its header can only
// be read back when its page is still mapped. Headers of mapped blocks lie
// on a page boundary, so only such headers need asking.
bool i_legible(const Cabecera *c) {
  auto dir = reinterpret_cast<uintptr_t>(c);
  if (dir % i_pagina() != 0) return true;
  return pl::pagina_mapeada(c);
}

Cabecera *i_cabecera(void *bloque, const char *modulo, int linea) {
  auto *c = reinterpret_cast<Cabecera *>(static_cast<char *>(bloque) - k_cabecera);
  if (!i_legible(c)) {
    error_interno("bloque liberado dos veces", modulo, linea, 0);
    return nullptr;
  }
  if (c->marca != k_marca && c->marca != k_marca_mapa) {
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
    i_suelta(c);
    s_vivos.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  Cabecera *nuevo = i_cambia(c, tam, false);
  if (!nuevo) i_sin_memoria(tam, modulo, linea);
  return reinterpret_cast<char *>(nuevo) + k_cabecera;
}

void *dudaved_nousar_realloc_ceros_o_nulo(void *bloque, size_t tam, const char *modulo, int linea) {
  if (!bloque || tam == 0) {
    error_interno(!bloque ? "(bloque) != NULL" : "tam > 0", modulo, linea, 0);
    return nullptr;
  }
  Cabecera *c = i_cabecera(bloque, modulo, linea);
  if (!c) return nullptr;
  Cabecera *nuevo = i_cambia(c, tam, true);
  return nuevo ? reinterpret_cast<char *>(nuevo) + k_cabecera : nullptr;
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
  i_suelta(c);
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
