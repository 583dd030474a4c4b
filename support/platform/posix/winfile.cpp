// The Unicode library's file operations over POSIX descriptors: opening for
// reading, writing and appending, whole writes and reads, sizes, and the
// read-only whole-file mapping behind the mapped memory files.
#include "winfile.h"

#include <cerrno>
#include <atomic>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "dorudar.h"
#include "ficheros.h"
#include "idioma_textos.h"
#include "llamadas.h"
#include "plataforma.h"
#include "unicode.h"
#include "vxassert.h"
#include "vxlongpath.h"
#include "winbase.h"

namespace zuzive::plataforma {
namespace {

constexpr const char *k_modulo = "winfile";
constexpr uint32_t k_marca_fichero = 0x57464931;  // "WFI1"
constexpr uint32_t k_marca_mapeo = 0x57464D31;    // "WFM1"
constexpr uint32_t k_marca_cerrado = 0x57464330;

// One descriptor shared by a file handle and the mappings made from it: the
// last of them to be closed closes it. A mapping so keeps the open file,
// and with it the sharing marks of the open, after the handle is closed.
struct Descriptor {
  int fd;
  std::atomic<int> usos;
};

void i_suelta(Descriptor *d) {
  if (d->usos.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    comparticion_suelta(d->fd);
    llamadas().close(d->fd);  // never retried on EINTR: the descriptor is gone either way
    delete d;
  }
}

struct Fichero {
  uint32_t marca;
  Descriptor *d;
  int fd;
  bool regular;
  uint64_t tam_visto;  // the size of the last query (or of the open)
};

struct Mapeo {
  uint32_t marca;
  Descriptor *d;
  uint64_t tam;
  void *vista;
};

Fichero *i_fichero(winfile_handle h) {
  if (h == nullptr || h == WINFILE_HANDLE_INVALIDO) return nullptr;
  auto *f = static_cast<Fichero *>(h);
  return f->marca == k_marca_fichero ? f : nullptr;
}

Mapeo *i_mapeo(winfile_handle h) {
  if (h == nullptr || h == WINFILE_HANDLE_INVALIDO) return nullptr;
  auto *m = static_cast<Mapeo *>(h);
  return m->marca == k_marca_mapeo ? m : nullptr;
}

void i_error(uint32_t codigo) { SetLastError(codigo); }

// Opens the name with the flags (its status in *st), refuses directories as the system's own
// file opening does, and takes the open's place in the sharing rule of
// every open made through the library (vxlongpath.h): what it does and
// what it denies. Names of any length (abre_ruta walks the long ones).
// Returns the descriptor or -1 with the last error (32 when another
// holder's sharing refuses it).
int i_abre(const char16_t *nombre, int flags, int modo_comparticion, struct stat *st_salida = nullptr) {
  if (nombre == nullptr || *nombre == 0) {
    i_error(nombre ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::string ruta = zuzive::detail::a_utf8(nombre);
  // O_NONBLOCK: a FIFO under the name would hold the open until its other
  // end came, for ever if none does (a writer with no reader fails with
  // ENXIO instead). A file under a lease answers EWOULDBLOCK (a FIFO never
  // does): that open waits for the lease to be broken, as any open would.
  int sin_espera = O_NONBLOCK;
  int fd;
  do {
    fd = abre_ruta(ruta.c_str(), flags | O_CLOEXEC | O_NOCTTY | sin_espera, 0666);
    if (fd < 0 && errno == EWOULDBLOCK && sin_espera) {
      sin_espera = 0;
      errno = EINTR;
    }
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EISDIR) {
      i_error(ERROR_ACCESS_DENIED);
    } else {
      pon_ultimo_error_de_errno();
    }
    return -1;
  }
  // The transfers block as ever. The status flags are those of the open:
  // setting them back without O_NONBLOCK needs no F_GETFL first.
  if (sin_espera && ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    pon_ultimo_error_de_errno();
    llamadas().close(fd);
    return -1;
  }
  struct stat st;
  if (llamadas().fstat(fd, &st) != 0) {
    pon_ultimo_error_de_errno();
    llamadas().close(fd);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    llamadas().close(fd);
    i_error(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (st_salida) *st_salida = st;
  int acceso = flags & O_ACCMODE;
  if (!comparticion_toma(fd, acceso != O_WRONLY, acceso != O_RDONLY, modo_comparticion)) {
    uint32_t codigo = GetLastError();
    llamadas().close(fd);
    i_error(codigo);
    return -1;
  }
  return fd;
}

// Writers are not mapped: their handles keep no status.
const struct stat k_sin_estado {};

winfile_handle i_envuelve(int fd, const struct stat &st) {
  if (fd < 0) return nullptr;
  return new Fichero{k_marca_fichero, new Descriptor{fd, 1}, fd, S_ISREG(st.st_mode) != 0,
                     static_cast<uint64_t>(st.st_size)};
}

winfile_handle i_abre_lectura(const char16_t *nombre, int modo_comparticion) {
  struct stat st {};
  int fd = i_abre(nombre, O_RDONLY, modo_comparticion, &st);
  return i_envuelve(fd, st);
}

// Opening for writing truncates only once the sharing is granted (a refused
// open leaves another holder's file as it was) and only regular files: a
// device or FIFO (/dev/full) has nothing to truncate and ftruncate fails.
int i_abre_escritura(const char16_t *nombre, bool anadir) {
  int fd = i_abre(nombre, O_WRONLY | O_CREAT | (anadir ? O_APPEND : 0), 0);
  if (fd < 0) return -1;
  if (!anadir) {
    struct stat st;
    if (llamadas().fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0 &&
        llamadas().ftruncate(fd, 0) != 0) {
      pon_ultimo_error_de_errno();
      comparticion_suelta(fd);
      llamadas().close(fd);
      return -1;
    }
  }
  return fd;
}

bool i_escribe_todo(int fd, const void *bytes, uint32_t n) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  uint64_t resta = n;
  while (resta > 0) {
    size_t trozo = resta > (1u << 30) ? (1u << 30) : static_cast<size_t>(resta);
    ssize_t r = llamadas().write(fd, p, trozo);
    if (r < 0) {
      if (errno == EINTR) continue;
      pon_ultimo_error_de_errno();
      return false;
    }
    if (r == 0) {
      i_error(ERROR_DISK_FULL);
      return false;
    }
    p += r;
    resta -= static_cast<uint64_t>(r);
  }
  return true;
}

// Reports the failure of the last call on the name, in the library's
// language, with the system's text of the last error.
void i_informa(zuzive::detail::texto_propio que_id, const char16_t *nombre) {
  uint32_t codigo = GetLastError();
  const std::u16string que = zuzive::detail::de_utf8(zuzive::detail::texto(que_id));
  char16_t *sistema = strgetlasterror_texto_cod_error(codigo);
  char16_t *mensaje = copiaforu_nousar_formatea(u"%s %s: %s", que.c_str(), nombre ? nombre : u"(null)", sistema);
  error_interno_msg_u(u"winfile", k_modulo, __LINE__, mensaje, FALSO);
  widestr_nousar_destruye(&mensaje, k_modulo, __LINE__);
  widestr_nousar_destruye(&sistema, k_modulo, __LINE__);
  SetLastError(codigo);
}

}  // namespace
}  // namespace zuzive::plataforma

using namespace zuzive::plataforma;

extern "C" {

winfile_handle winfile_abre_fichero_lectura(const char16_t *nombre) {
  return i_abre_lectura(nombre, VXLONGPATH_SH_DENYWR);
}

winfile_handle winfile_abre_fichero_lectura_compartida(const char16_t *nombre) { return i_abre_lectura(nombre, 0); }

winfile_handle winfile_abre_fichero_escritura(const char16_t *nombre) {
  int fd = i_abre_escritura(nombre, false);
  if (fd < 0) {
    i_informa(zuzive::detail::texto_propio::no_abre_para_escribir, nombre);
    return WINFILE_HANDLE_INVALIDO;
  }
  return i_envuelve(fd, k_sin_estado);
}

winfile_handle winfile_abre_fichero_escritura_seguro(const char16_t *nombre) {
  int fd = i_abre_escritura(nombre, false);
  return fd < 0 ? WINFILE_HANDLE_INVALIDO : i_envuelve(fd, k_sin_estado);
}

winfile_handle winfile_abre_fichero_append_escritura_seguro(const char16_t *nombre) {
  int fd = i_abre_escritura(nombre, true);
  return fd < 0 ? WINFILE_HANDLE_INVALIDO : i_envuelve(fd, k_sin_estado);
}

void winfile_graba_buffer(winfile_handle fichero, const char16_t *nombre, const void *bytes, uint32_t n) {
  if (!winfile_graba_buffer_seguro(fichero, bytes, n)) i_informa(zuzive::detail::texto_propio::no_escribe_en, nombre);
}

int16_t winfile_graba_buffer_seguro(winfile_handle fichero, const void *bytes, uint32_t n) {
  Fichero *f = i_fichero(fichero);
  if (!f) {
    i_error(ERROR_INVALID_HANDLE);
    return FALSO;
  }
  if (n == 0) return CIERTO;
  if (!bytes) {
    i_error(ERROR_INVALID_PARAMETER);
    return FALSO;
  }
  return i_escribe_todo(f->fd, bytes, n) ? CIERTO : FALSO;
}

void winfile_cierra_fichero(winfile_handle *fichero) {
  if (!fichero) return;
  if (Fichero *f = i_fichero(*fichero)) {
    i_suelta(f->d);
    f->marca = k_marca_cerrado;
    delete f;
  }
  *fichero = nullptr;
}

int16_t winfile_dame_tamanyo_ex(winfile_handle fichero, uint64_t *tam) {
  Fichero *f = i_fichero(fichero);
  if (!f || !tam) {
    i_error(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSO;
  }
  struct stat st;
  if (llamadas().fstat(f->fd, &st) != 0) {
    pon_ultimo_error_de_errno();
    return FALSO;
  }
  *tam = static_cast<uint64_t>(st.st_size);
  f->regular = S_ISREG(st.st_mode);
  f->tam_visto = *tam;
  return CIERTO;
}

uint32_t winfile_dame_tamanyo(winfile_handle fichero) {
  uint64_t tam = 0;
  if (!winfile_dame_tamanyo_ex(fichero, &tam)) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(tam);
}

int16_t winfile_lee(winfile_handle fichero, void *buffer, uint32_t n, uint32_t *leidos) {
  if (leidos) *leidos = 0;
  Fichero *f = i_fichero(fichero);
  if (!f || (!buffer && n)) {
    i_error(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSO;
  }
  auto *p = static_cast<uint8_t *>(buffer);
  uint64_t hecho = 0;
  while (hecho < n) {
    uint64_t resta = n - hecho;
    size_t trozo = resta > (1u << 30) ? (1u << 30) : static_cast<size_t>(resta);
    ssize_t r = llamadas().read(f->fd, p + hecho, trozo);
    if (r < 0) {
      if (errno == EINTR) continue;
      pon_ultimo_error_de_errno();
      if (leidos) *leidos = static_cast<uint32_t>(hecho);
      return FALSO;
    }
    if (r == 0) break;
    hecho += static_cast<uint64_t>(r);
  }
  if (leidos) *leidos = static_cast<uint32_t>(hecho);
  return CIERTO;
}

winfile_handle winfile_crea_mapeo_lectura(winfile_handle fichero, uint64_t tam) {
  Fichero *f = i_fichero(fichero);
  if (!f) {
    i_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A view beyond the end of the file would fault on its first read past
  // the end: the mapping may not exceed the size last seen on the handle
  // (when it was opened or last asked, which is what a caller maps by).
  if (tam == 0 || !f->regular || tam > f->tam_visto || tam > SIZE_MAX) {
    i_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  f->d->usos.fetch_add(1, std::memory_order_relaxed);
  return new Mapeo{k_marca_mapeo, f->d, tam, nullptr};
}

const void *winfile_mapea_vista_lectura(winfile_handle mapeo) {
  Mapeo *m = i_mapeo(mapeo);
  if (!m || m->vista) {
    i_error(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void *v = llamadas().mmap(nullptr, static_cast<size_t>(m->tam), PROT_READ, MAP_SHARED, m->d->fd, 0);
  if (v == MAP_FAILED) {
    pon_ultimo_error_de_errno();
    return nullptr;
  }
  m->vista = v;
  return v;
}

int16_t winfile_desmapea_vista(winfile_handle mapeo, const void *vista) {
  Mapeo *m = i_mapeo(mapeo);
  if (!m || !vista || m->vista != vista) {
    i_error(ERROR_INVALID_PARAMETER);
    return FALSO;
  }
  if (llamadas().munmap(m->vista, static_cast<size_t>(m->tam)) != 0) {
    pon_ultimo_error_de_errno();
    return FALSO;
  }
  m->vista = nullptr;
  return CIERTO;
}

void winfile_cierra_mapeo(winfile_handle *mapeo) {
  if (!mapeo) return;
  if (Mapeo *m = i_mapeo(*mapeo)) {
    if (m->vista) llamadas().munmap(m->vista, static_cast<size_t>(m->tam));
    i_suelta(m->d);
    m->marca = k_marca_cerrado;
    delete m;
  }
  *mapeo = nullptr;
}

}  // extern "C"
