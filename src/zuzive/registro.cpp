// The open-file registry: the streams that the opening functions opened,
// with their names, the library mutex that guards them, the trappable-read
// counter, the start-up call and the exit step that reports unclosed files.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "atexit.h"
#include "comun/marco.h"
#include "env.h"
#include "plataforma.h"
#include "rovezer.h"
#include "vezurev.h"
#include "videruzorado.h"
#include "vxmutex.h"
#include "base_windows.h"
#include "winmutex.h"
#include "zuzive.h"
#include "zuzive/interno.h"

namespace {

// What a report says of an entry (its name, and the module and line that
// opened it) is written when a report needs it, from the entry's own
// copies: an open only copies the two texts.
struct i_entrada_registro {
  FILE *file;
  char16_t *filename;  // owned
  char *modulo;        // owned
  int linea;
  uint32_t contexto_trapable;
  uint32_t ThreadId;
};

// Guarded by the library mutex, all but the mutex itself.
std::atomic<vxmutex_t *> s_mutex_libreria{nullptr};
i_entrada_registro *s_array_files = nullptr;
int32_t s_num_files = 0;
// How many entries each stream has (guarded as the array is; never
// destroyed, as the array is not). A stream has one entry unless it was
// closed past the library and its address came back for another open.
std::unordered_map<FILE *, uint32_t> &i_entradas() {
  static auto *m = new std::unordered_map<FILE *, uint32_t>;
  return *m;
}
uint32_t s_en_contexto_trapable = 0;

// Makes the first creation of the library mutex happen once when threads
// race for it. Never destroyed: the exit step may run after static
// destructors.
std::mutex &i_mutex_creacion() {
  static auto *m = new std::mutex;
  return *m;
}

// Made at load (a fork during a first use would leave the child inside a
// half-run static initialiser) and taken across a fork, so that a child
// finds the library mutex either made or not begun. The mutex tables'
// handlers are registered first: they are locked while this one is held.
[[maybe_unused]] const bool s_creacion_al_cargar =
    (winmutex_prepara_fork(), i_mutex_creacion(),
     zuzive::plataforma::registra_ganchos_fork([] { i_mutex_creacion().lock(); },
                                               [] { i_mutex_creacion().unlock(); },
                                               [] { i_mutex_creacion().unlock(); }),
     true);

void i_al_salir_libreria(void *parametro);

bool i_es_modo_lectura(const char16_t *modo) {
  return widestr_cadenas_iguales_may_o_min(modo, u"rt") || widestr_cadenas_iguales_may_o_min(modo, u"rb") ||
         widestr_cadenas_iguales_may_o_min(modo, u"r");
}

// The form in which two names are compared: lower case, "/" as "\".
char16_t *i_normaliza(const char16_t *nombre) {
  char16_t *n = widestr_copia(nombre);
  widestr_nousar_convertir_a_minusculas(n, ZUZIVE_MODULO, __LINE__);
  for (char16_t *p = n; p && *p; ++p)
    if (*p == u'/') *p = u'\\';
  return n;
}

// The array grows and shrinks geometrically, so that a process with
// thousands of streams open does not copy them all on every open and close;
// with no entries it is released and left null, as the checks above expect.
int32_t s_capacidad = 0;

void i_redimensiona(int32_t n) {
  int32_t capacidad = s_capacidad;
  if (n == 0)
    capacidad = 0;
  else if (n > capacidad)
    capacidad = capacidad < 8 ? 8 : capacidad + capacidad / 2;
  else if (n < capacidad / 4)
    capacidad = capacidad / 2;
  if (capacidad == s_capacidad && (capacidad != 0 || !s_array_files)) return;
  s_array_files = static_cast<i_entrada_registro *>(
      dudaved_realloc(s_array_files, static_cast<size_t>(capacidad) * sizeof(i_entrada_registro)));
  s_capacidad = capacidad;
}

// The entry's description for a report, "name (abierto en module, línea n)".
char16_t *i_descripcion(const i_entrada_registro &e) {
  auto modulo_u = ZZ_ANCHO_PROPIO(unicode_convierte_ANSI_a_UNICODE(e.modulo ? e.modulo : ""));
  return copiaforu_nousar_formatea(u"%s (abierto en %s, línea %d)", e.filename ? e.filename : u"", modulo_u.get(),
                                   e.linea);
}

void i_libera_entrada(i_entrada_registro &e) {
  widestr_destruye(&e.filename);
  dorudar_destruye(&e.modulo);
}

// Step 2 of the exit step, with the library mutex held.
void i_avisa_ficheros_no_cerrados() {
  if (s_num_files == 0 || !env_esta_definido_ENPRUEBA()) return;
  auto texto = ZZ_ANCHO_PROPIO(widestr_copia(u"ATENCION - No se han cerrado los siguientes ficheros: "));
  for (int32_t i = 0; i < s_num_files; ++i) {
    widestr_cad_concatena(texto.direccion(), ZZ_ANCHO_PROPIO(i_descripcion(s_array_files[i])));
    widestr_cad_concatena(texto.direccion(), u" ");
  }
  if (vxstdc_getenv("REDAZOZI"))
    assert_aviso(texto);
  else
    vxassert_caja_mensaje_u(nullptr, texto);  // the system's default title
}

void i_al_salir_libreria(void *parametro) {
  auto *bloque = static_cast<uint64_t *>(parametro);
  auto *mutex = reinterpret_cast<vxmutex_t *>(bloque[0]);
  auto *direccion = reinterpret_cast<std::atomic<vxmutex_t *> *>(bloque[1]);
  vxmutex_entra(mutex);
  if (s_num_files != 0 || s_array_files) i_avisa_ficheros_no_cerrados();
  // Threads still running while the process ends may be inside a call on
  // one of these streams, holding its name: then the entries stay for them.
  if ((s_num_files != 0 || s_array_files) && !winmutex_hay_otros_hilos()) {
    // The streams themselves stay open: only the registry goes.
    for (int32_t i = 0; i < s_num_files; ++i) i_libera_entrada(s_array_files[i]);
    dudaved_free_pp(&s_array_files, sizeof(i_entrada_registro));
    s_num_files = 0;
    s_capacidad = 0;
    i_entradas().clear();
  }
  ZZ_NO_NULO(mutex);
  vxmutex_t *esperado = mutex;
  direccion->compare_exchange_strong(esperado, nullptr);
  vxmutex_sal(mutex);
  vxmutex_destruye_saliendo(&mutex);
}

// The first entry of the stream, or -1. With thousands of streams open a
// scan from the start would cost every close and every report a walk over
// all of them: a stream of one entry is looked for from the end, where the
// newest (most often the next closed) are, and one that is not in the
// registry is not looked for at all.
int32_t i_busca(FILE *file) {
  auto c = i_entradas().find(file);
  if (c == i_entradas().end()) return -1;
  if (c->second == 1) {
    for (int32_t i = s_num_files - 1; i >= 0; --i)
      if (s_array_files[i].file == file) return i;
    return -1;
  }
  for (int32_t i = 0; i < s_num_files; ++i)
    if (s_array_files[i].file == file) return i;
  return -1;
}

// Holds the library mutex for a scope when asked to.
class Bloqueo {
 public:
  explicit Bloqueo(bool bloquear) : m_(bloquear ? i_entra_mutex_libreria() : nullptr) {}
  ~Bloqueo() {
    if (m_) i_sal_mutex_libreria(&m_);
  }
  Bloqueo(const Bloqueo &) = delete;
  Bloqueo &operator=(const Bloqueo &) = delete;

 private:
  vxmutex_t *m_;
};

}  // namespace

// ---- the library mutex -----------------------------------------------------------

vxmutex_t *i_dame_mutex_libreria() {
  vxmutex_t *m = s_mutex_libreria.load(std::memory_order_acquire);
  if (m) return m;
  std::lock_guard<std::mutex> g(i_mutex_creacion());
  m = s_mutex_libreria.load(std::memory_order_relaxed);
  if (!m) {
    m = vxmutex_crea_u(u"zuzive_mutex");
    void *parametro = dudaved_parametro(2, static_cast<int>(sizeof(vxmutex_t *)), m,
                                        static_cast<int>(sizeof(&s_mutex_libreria)), &s_mutex_libreria);
    nousar_atexit_anade(i_al_salir_libreria, parametro, ZUZIVE_MODULO, __LINE__);
    s_mutex_libreria.store(m, std::memory_order_release);
  }
  return m;
}

vxmutex_t *i_entra_mutex_libreria() {
  vxmutex_t *m = i_dame_mutex_libreria();
  vxmutex_entra(m);
  return m;
}

void i_sal_mutex_libreria(vxmutex_t **mutex) {
  if (!ZZ_NO_NULO(mutex)) return;
  vxmutex_sal(*mutex);
  *mutex = nullptr;
}

// ---- entries -------------------------------------------------------------------------

void i_registra_fichero(FILE *file, const char16_t *filename, const char16_t *modo, const char *modulo, int linea) {
  // A failed check still enters the stream.
  ZZ_NO_NULO(file);
  ZZ_NO_NULO(filename);
  Bloqueo b(true);
  if (s_num_files == 0 && s_array_files)
    error_interno_msg_u(u"s_array_files == NULL", ZUZIVE_MODULO, __LINE__, filename, FALSO);
  if (s_num_files != 0 && !s_array_files)
    error_interno_msg_u(u"s_array_files != NULL", ZUZIVE_MODULO, __LINE__, filename, FALSO);
  if (env_esta_definido_ENPRUEBA()) {
    bool lectura = i_es_modo_lectura(modo);
    for (int32_t i = 0; i < s_num_files; ++i) {
      ZZ_COMPRUEBA_MSG_U(s_array_files[i].file != file, u"s_array_files[i].file != file",
                         ZZ_ANCHO_PROPIO(i_descripcion(s_array_files[i])));
      if (!lectura)
        ZZ_COMPRUEBA_MSG_U(!widestr_cadenas_iguales_may_o_min(s_array_files[i].filename, filename),
                           u"!widestr_cadenas_iguales_may_o_min(s_array_files[i].filename, filename)",
                           ZZ_ANCHO_PROPIO(i_descripcion(s_array_files[i])));
    }
  }
  ++i_entradas()[file];
  i_redimensiona(s_num_files + 1);
  s_array_files[s_num_files] = {file, widestr_copia(filename ? filename : u""), cad_copia_cadena(modulo), linea,
                                s_en_contexto_trapable, GetCurrentThreadId()};
  ++s_num_files;
}

void i_quita_fichero(FILE *file, int16_t bloquear, char16_t **nombre) {
  Bloqueo b(bloquear == CIERTO);
  int32_t i = i_busca(file);
  if (i < 0) {
    if (nombre) *nombre = widestr_copia(i_nombre_fichero(file, FALSO));
    if (env_esta_definido_ENPRUEBA()) error_interno("", ZUZIVE_MODULO, __LINE__, 0);
    return;
  }
  if (auto c = i_entradas().find(file); c != i_entradas().end() && --c->second == 0) i_entradas().erase(c);
  // The name goes to the caller that asks for it, else with the entry.
  if (nombre) {
    *nombre = s_array_files[i].filename;
    s_array_files[i].filename = nullptr;
  }
  i_libera_entrada(s_array_files[i]);
  // The last entry fills the gap: removal does not keep the order.
  if (i != s_num_files - 1) s_array_files[i] = s_array_files[s_num_files - 1];
  --s_num_files;
  i_redimensiona(s_num_files);  // size 0 releases the array and leaves it null
}

const char16_t *i_nombre_fichero(FILE *file, int16_t bloquear) {
  if (!file) return u"(fichero NULL)";
  Bloqueo b(bloquear == CIERTO);
  int32_t i = i_busca(file);
  return i >= 0 ? s_array_files[i].filename : u"(no abierto con zuzive)";
}

bool i_fichero_registrado(FILE *file, int16_t bloquear) {
  if (!file) return false;
  Bloqueo b(bloquear == CIERTO);
  return i_busca(file) >= 0;
}

size_t i_copia_entradas(i_entrada_vista *destino, size_t capacidad) {
  auto n = static_cast<size_t>(s_num_files);
  for (size_t i = 0; i < n && i < capacidad && destino; ++i)
    destino[i] = {s_array_files[i].file, s_array_files[i].contexto_trapable, s_array_files[i].ThreadId};
  return n;
}

uint32_t i_contextos_trapables_abiertos() { return s_en_contexto_trapable; }

// ---- exported ------------------------------------------------------------------------------

extern "C" {

ZUZIVE_API void zuzive_inicializa(void) {
  ZZ_FRONTERA_VOID({
    i_dame_mutex_libreria();
    rovezer_set_func_comprobar_fichero_no_esta_abierto(zuzive_comprobar_fichero_no_esta_abierto);
  });
}

ZUZIVE_API void zuzive_comprobar_fichero_no_esta_abierto(const char16_t *nombre) {
  ZZ_FRONTERA_VOID({
    if (!ZZ_NO_NULO(nombre)) return;
    Bloqueo b(true);
    if (s_num_files == 0) return;
    auto buscado = ZZ_ANCHO_PROPIO(i_normaliza(nombre));
    for (int32_t i = 0; i < s_num_files; ++i) {
      bool igual = widestr_cadenas_iguales(ZZ_ANCHO_PROPIO(i_normaliza(s_array_files[i].filename)), buscado) == CIERTO;
      if (igual) {
        error_interno_msg_u(u"fichero_abierto", ZUZIVE_MODULO, __LINE__,
                            ZZ_ANCHO_PROPIO(i_descripcion(s_array_files[i])), FALSO);
        break;
      }
    }
  });
}

ZUZIVE_API void zuzive_chk_no_hay_ficheros_abiertos(void) {
  ZZ_FRONTERA_VOID({
    Bloqueo b(true);
    uint32_t ThreadId = GetCurrentThreadId();
    for (int32_t i = 0; i < s_num_files; ++i) {
      if (s_array_files[i].ThreadId != ThreadId) continue;
      error_interno_msg_u(u"s_array_files[i].ThreadId != ThreadId", ZUZIVE_MODULO, __LINE__,
                          s_array_files[i].filename, FALSO);
      error_interno_msg_u(u"s_array_files[i].ThreadId != ThreadId", ZUZIVE_MODULO, __LINE__,
                          ZZ_ANCHO_PROPIO(i_descripcion(s_array_files[i])), FALSO);
    }
  });
}

ZUZIVE_API void zuzive_set_lecturas_trapables(void) {
  ZZ_FRONTERA_VOID({
    Bloqueo b(true);
    ++s_en_contexto_trapable;
    ZZ_COMPRUEBA(s_en_contexto_trapable > 0);
  });
}

ZUZIVE_API void zuzive_reset_lecturas_trapables(void) {
  ZZ_FRONTERA_VOID({
    Bloqueo b(true);
    ZZ_COMPRUEBA(s_en_contexto_trapable > 0);
    --s_en_contexto_trapable;
    // The counter is 32-bit, the width of the ULONG that the text names;
    // the 64-bit ULONG_MAX of this platform could never be reached.
    if (s_en_contexto_trapable == UINT32_MAX)
      error_interno("s_en_contexto_trapable != ULONG_MAX", ZUZIVE_MODULO, __LINE__, 0);
  });
}

}  // extern "C"
