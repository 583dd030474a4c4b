// The Unicode library's file operations over POSIX descriptors: opening for
// reading, writing and appending, whole writes and reads, sizes, and the
// read-only whole-file mapping behind the mapped memory files.
#include "winfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "descriptores.h"
#include "ficheros.h"
#include "llamadas.h"
#include "plataforma.h"
#include "base_windows.h"

namespace zuzive::plataforma {
namespace {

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

}  // namespace

winfile_handle abre_fichero(const char *ruta, apertura_fichero como, aviso_comparticion *aviso) {
  if (ruta == nullptr || *ruta == 0) {
    i_error(ruta ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int flags = O_RDONLY;
  int modo_comparticion = 0;
  switch (como) {
    case apertura_fichero::lectura: modo_comparticion = k_comparte_niega_escribir; break;
    case apertura_fichero::lectura_compartida: break;
    case apertura_fichero::escritura: flags = O_WRONLY | O_CREAT; break;
    case apertura_fichero::anadido: flags = O_WRONLY | O_CREAT | O_APPEND; break;
  }
  fichero_abierto a;
  if (!abre_compartido(ruta, flags | O_NOCTTY, como == apertura_fichero::escritura, modo_comparticion, aviso, &a)) {
    // As the system's own file opening: a directory is access denied.
    if (errno == EISDIR) i_error(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Only readers are mapped: writers' handles keep no status.
  const bool lector = (flags & O_ACCMODE) == O_RDONLY;
  return new Fichero{k_marca_fichero, new Descriptor{a.fd, 1}, a.fd, lector && a.regular, lector ? a.tam : 0};
}

}  // namespace zuzive::plataforma

using namespace zuzive::plataforma;

extern "C" {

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
  size_t hecho = 0;
  const bool bien = lee_todo(f->fd, buffer, n, &hecho) >= 0;
  if (!bien) pon_ultimo_error_de_errno();
  if (leidos) *leidos = static_cast<uint32_t>(hecho);
  return bien ? CIERTO : FALSO;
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
