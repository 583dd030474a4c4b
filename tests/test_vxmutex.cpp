// Named mutexes and the shared-object protocol under them, with real
// processes (re-runs of this binary) and real threads.
#include <signal.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>
#endif

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "objeto_compartido.h"
#endif
#include "vxcompartida.h"
#include "vxmutex.h"
#include "zuzive.h"
#include "vxmutex/vxmutex_interno.h"
#include "vezurev.h"
#include "atexit.h"
#include "winmutex.h"
#ifndef _WIN32
#include "winmutex_interno.h"
#endif
#include "dorudar.h"
#include "unicode.h"
#ifndef _WIN32
#include "llamadas.h"
#endif
#include "plataforma.h"
#ifdef _WIN32
#include "objetos.h"
#endif
#include "base_windows.h"
#include "zz_test.h"

#define ZUZIVE_MODULO "prueba"

namespace pl = zuzive::plataforma;

namespace {

// ---- helpers ------------------------------------------------------------------

std::string i_directorio_privado() { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zuzive"; }

// Files left in the private directory.
std::vector<std::string> i_ficheros_privados() {
  std::vector<std::string> r;
  std::error_code e;
  for (const auto &f : std::filesystem::directory_iterator(i_directorio_privado(), e))
    r.push_back(f.path().filename().string());
  return r;
}

// Whether a mutex between applications of that name exists for anyone: its
// file in the private directory on Linux, its kernel object on Windows
// (where no file is kept, so that the private directory stays empty).
bool i_mutex_vive(std::u16string_view nombre) {
#ifdef _WIN32
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, pl::nombre_kernel("mutex", nombre, false).c_str());
  if (!h) return false;
  CloseHandle(h);
  return true;
#else
  std::error_code e;
  return std::filesystem::exists(
      i_directorio_privado() + "/" + pl::nombre_fichero_objeto("mutex", zuzive::detail::a_utf8(nombre)), e);
#endif
}

// Children signal with files that they have got so far.
bool i_espera_fichero(const std::string &ruta) { return zztest::espera_fichero(ruta); }

#ifndef _WIN32
// True once a thread waits for the mutex: its kernel word carries the
// waiters' mark (2 in the lock word of an intra-process one, the
// FUTEX_WAITERS bit in a robust one), and the holder's release must wake it.
bool i_con_esperas(vxmutex_t *m, bool robusto) {
  winmutex_nativo *n = reinterpret_cast<const winmutex_cabeza *>(m->mutex)->n;
  if (!robusto) return __atomic_load_n(&n->cerrojo, __ATOMIC_ACQUIRE) == 2;
  const unsigned w = __atomic_load_n(reinterpret_cast<unsigned *>(&n->m->__data.__lock), __ATOMIC_ACQUIRE);
  return (w & FUTEX_WAITERS) != 0;
}
#endif

// Tries the system's mutex under a handle without waiting, as the calling
// thread, and gives it back at once when granted: 0 when it was free, EBUSY
// when another thread holds it (the answers of pthread_mutex_trylock).
int i_prueba_sin_esperar(winmutex_handle mutex) {
#ifndef _WIN32
  winmutex_nativo *n = reinterpret_cast<const winmutex_cabeza *>(mutex)->n;
  if (!n->m) {
    int libre = 0;
    if (!__atomic_compare_exchange_n(&n->cerrojo, &libre, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return EBUSY;
    winmutex_deja_cerrojo(n);
    return 0;
  }
  const int r = pthread_mutex_trylock(n->m);
  if (r == 0) pthread_mutex_unlock(n->m);
  return r;
#else
  HANDLE h = reinterpret_cast<const winmutex_cabeza *>(mutex)->n->h;
  const DWORD r = WaitForSingleObject(h, 0);
  if (r == WAIT_TIMEOUT) return EBUSY;
  if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return EINVAL;
  ReleaseMutex(h);
  return 0;
#endif
}

#ifndef _WIN32
struct Sonda {
  std::atomic<int> nuevos{0};
  std::atomic<int> reclamados{0};
};
#endif

#ifndef _WIN32
bool i_inicializa_sonda(void *mem, size_t tam, bool reclamado, void *ctx) {
  auto *s = static_cast<Sonda *>(ctx);
  (reclamado ? s->reclamados : s->nuevos)++;
  std::memset(mem, 0, tam);
  return true;
}
#endif

#ifndef _WIN32
pl::opciones_objeto i_opciones(size_t tam, Sonda *s = nullptr) {
  pl::opciones_objeto op;
  op.tam = tam;
  op.inicializa = s ? i_inicializa_sonda : nullptr;
  op.contexto = s;
  return op;
}
#endif

// ---- child helpers --------------------------------------------------------------

#ifndef _WIN32
// args: name, barrier file. Opens the object, writes 42 into its first byte,
// tells whether it made it (exit code 10 new, 11 existed), waits for the barrier.
ZZ_HIJA(hija_objeto_abre_y_espera) {
  bool ya = false;
  auto op = i_opciones(64);
  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", args[0], op, &ya);
  if (!o) return 1;
  static_cast<unsigned char *>(pl::memoria_objeto(o))[0] = 42;
  zztest::escribe_fichero(args[1] + ".listo." + std::to_string(getpid()), ya ? "1" : "0");
  if (!i_espera_fichero(args[1])) return 2;
  pl::cierra_objeto(o);
  return ya ? 11 : 10;
}
#endif

#ifndef _WIN32
// args: name, rounds. Opens and closes the object over and over.
ZZ_HIJA(hija_objeto_abre_y_cierra) {
  int vueltas = std::stoi(args[1]);
  auto op = i_opciones(64);
  for (int i = 0; i < vueltas; ++i) {
    pl::ObjetoCompartido *o = pl::abre_objeto("prueba", args[0], op, nullptr);
    if (!o) return 1;
    auto *c = static_cast<std::atomic<int> *>(pl::memoria_objeto(o));
    c->fetch_add(1);
    if (!pl::cierra_objeto(o)) return 2;
  }
  return 0;
}
#endif

// ---- the shared-object protocol -------------------------------------------------------

#ifndef _WIN32
class ObjetoCompartido : public zztest::ConTemporal {};
#else
class ObjetoCompartido : public zztest::ConTemporal {};
#endif

TEST_F(ObjetoCompartido, UnaAperturaPorProcesoConCuentaYSinRestosAlCerrar) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  Sonda s;
  bool ya = true;
  pl::ObjetoCompartido *a = pl::abre_objeto("prueba", "uno", i_opciones(100, &s), &ya);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(ya);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(s.nuevos.load(), 1);
  EXPECT_EQ(pl::tam_objeto(a), 100u);
  pl::ObjetoCompartido *b = pl::abre_objeto("prueba", "uno", i_opciones(100, &s), &ya);
  ASSERT_EQ(b, a);  // one mapping per name per process
  EXPECT_TRUE(ya);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(s.nuevos.load(), 1);
  // Another class of object with the same name is another object.
  pl::ObjetoCompartido *c = pl::abre_objeto("otra", "uno", i_opciones(100), &ya);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_FALSE(ya);
  EXPECT_TRUE(pl::cierra_objeto(c));
  EXPECT_EQ(i_ficheros_privados(), std::vector<std::string>{pl::nombre_fichero_objeto("prueba", "uno")});
  EXPECT_TRUE(pl::cierra_objeto(a));
  EXPECT_EQ(i_ficheros_privados().size(), 1u);  // b still holds it
  EXPECT_TRUE(pl::cierra_objeto(b));
  EXPECT_TRUE(i_ficheros_privados().empty());
#endif
}

// The process's own bytes of an object: all zero at the first opening in
// the process (whatever the heap left there before), one for every opening,
// new again once the last reference is gone; an opening that needs more than
// the object has is refused.
TEST_F(ObjetoCompartido, LosBytesPropiosDelProcesoEmpiezanACeroYSonDeTodasLasAperturas) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): the process's own bytes");
#ifndef _WIN32
  constexpr size_t k_local = 40;
  pl::opciones_objeto op = i_opciones(64);
  op.tam_local = k_local;
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    SCOPED_TRACE(vuelta);
    pl::ObjetoCompartido *a = pl::abre_objeto("prueba", "local", op, nullptr);
    ASSERT_NE(a, nullptr);
    auto *l = static_cast<unsigned char *>(pl::local_objeto(a));
    ASSERT_NE(l, nullptr);
    size_t distintos = 0;
    for (size_t i = 0; i < k_local; ++i) distintos += l[i] != 0;
    EXPECT_EQ(distintos, 0u);
    // What the next round's bytes must not show.
    std::memset(l, 0xA5, k_local);
    pl::ObjetoCompartido *b = pl::abre_objeto("prueba", "local", op, nullptr);
    ASSERT_EQ(b, a);
    EXPECT_EQ(pl::local_objeto(b), l);
    pl::opciones_objeto mas = op;
    mas.tam_local = k_local + 1;
    EXPECT_EQ(pl::abre_objeto("prueba", "local", mas, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(pl::cierra_objeto(b));
    EXPECT_TRUE(pl::cierra_objeto(a));
  }
  pl::ObjetoCompartido *sin = pl::abre_objeto("prueba", "sin local", i_opciones(64), nullptr);
  ASSERT_NE(sin, nullptr);
  EXPECT_EQ(pl::local_objeto(sin), nullptr);
  EXPECT_TRUE(pl::cierra_objeto(sin));
  EXPECT_TRUE(i_ficheros_privados().empty());
#endif
}

TEST_F(ObjetoCompartido, DosProcesosVenLaMismaMemoriaYElUltimoBorraElFichero) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  std::string barrera = tmp_.en("fin");
  zztest::Hijo h = zztest::hijo_lanza("hija_objeto_abre_y_espera", {"compartido", barrera});
  ASSERT_TRUE(i_espera_fichero(barrera + ".listo." + std::to_string(h.pid)));
  bool ya = false;
  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", "compartido", i_opciones(64), &ya);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(ya);
  EXPECT_EQ(static_cast<unsigned char *>(pl::memoria_objeto(o))[0], 42);
  zztest::escribe_fichero(barrera, "");
  EXPECT_EQ(h.espera(), 10);  // the child made it
  EXPECT_EQ(i_ficheros_privados().size(), 1u);  // the child's close left it to us
  EXPECT_TRUE(pl::cierra_objeto(o));
  EXPECT_TRUE(i_ficheros_privados().empty());
#endif
}

TEST_F(ObjetoCompartido, UnObjetoDeUsuariosMuertosSeReclamaComoNuevo) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  std::string barrera = tmp_.en("nunca");
  zztest::Hijo h = zztest::hijo_lanza("hija_objeto_abre_y_espera", {"huerfano", barrera});
  ASSERT_TRUE(i_espera_fichero(barrera + ".listo." + std::to_string(h.pid)));
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  std::string fichero = i_directorio_privado() + "/" + pl::nombre_fichero_objeto("prueba", "huerfano");
  ASSERT_TRUE(zztest::existe(fichero));  // the dead user could not remove it

  // Asking only to open finds nothing: the object died with its users.
  pl::opciones_objeto solo = i_opciones(64);
  solo.solo_abrir = true;
  EXPECT_EQ(pl::abre_objeto("prueba", "huerfano", solo, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(zztest::existe(fichero));

  h = zztest::hijo_lanza("hija_objeto_abre_y_espera", {"huerfano", barrera});
  ASSERT_TRUE(i_espera_fichero(barrera + ".listo." + std::to_string(h.pid)));
  h.mata(SIGKILL);
  h.espera();
  Sonda s;
  bool ya = true;
  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", "huerfano", i_opciones(64, &s), &ya);
  ASSERT_NE(o, nullptr);
  EXPECT_FALSE(ya);  // reclaimed counts as new
  EXPECT_EQ(s.reclamados.load(), 1);
  EXPECT_EQ(s.nuevos.load(), 0);
  EXPECT_EQ(static_cast<unsigned char *>(pl::memoria_objeto(o))[0], 0);  // the callback cleared the 42
  EXPECT_TRUE(pl::cierra_objeto(o));
  EXPECT_FALSE(zztest::existe(fichero));
#endif
}

TEST_F(ObjetoCompartido, SoloAbrirNoCreaYElTamanyoMinimoMapeaElFicheroEntero) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  pl::opciones_objeto solo = i_opciones(16);
  solo.solo_abrir = true;
  solo.tam_exacto = false;
  EXPECT_EQ(pl::abre_objeto("prueba", "nada", solo, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(i_ficheros_privados().empty());

  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", "nada", i_opciones(4096), nullptr);
  ASSERT_NE(o, nullptr);
  bool ya = false;
  pl::ObjetoCompartido *p = pl::abre_objeto("prueba", "nada", solo, &ya);
  EXPECT_EQ(p, o);
  EXPECT_TRUE(ya);
  EXPECT_EQ(pl::tam_objeto(p), 4096u);
  // An exact size that differs is refused.
  EXPECT_EQ(pl::abre_objeto("prueba", "nada", i_opciones(100), nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  pl::cierra_objeto(p);
  pl::cierra_objeto(o);
#endif
}

// A file of the wrong size is refused while some process uses it; once its
// users are all gone it is taken over at the size now asked for.
TEST_F(ObjetoCompartido, ElTamanyoEquivocadoSeRechazaSoloMientrasHayUsuarios) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  std::string barrera = tmp_.en("fin");
  zztest::Hijo h = zztest::hijo_lanza("hija_objeto_abre_y_espera", {"medida", barrera});
  ASSERT_TRUE(i_espera_fichero(barrera + ".listo." + std::to_string(h.pid)));
  const std::string ruta = i_directorio_privado() + "/" + pl::nombre_fichero_objeto("prueba", "medida");
  EXPECT_EQ(pl::abre_objeto("prueba", "medida", i_opciones(65), nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  struct stat st;
  ASSERT_EQ(stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 64);  // left as it was
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  Sonda s;
  bool ya = true;
  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", "medida", i_opciones(65, &s), &ya);
  ASSERT_NE(o, nullptr);
  EXPECT_FALSE(ya);
  EXPECT_EQ(s.reclamados.load(), 1);
  EXPECT_EQ(pl::tam_objeto(o), 65u);
  ASSERT_EQ(stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 65);
  EXPECT_TRUE(pl::cierra_objeto(o));
  EXPECT_FALSE(zztest::existe(ruta));
#endif
}

#ifndef _WIN32
// Files planted under an object's name that no user of the library made.
struct Plantado {
  const char *caso;
  void (*planta)(const std::string &ruta, const std::string &tmp);
};
#endif

#ifndef _WIN32
const Plantado k_plantados[] = {
    {"enlace simbólico",
     [](const std::string &r, const std::string &tmp) {
       zztest::escribe_fichero(tmp + "/destino", std::string(64, 'x'));
       chmod((tmp + "/destino").c_str(), 0600);
       ASSERT_EQ(symlink((tmp + "/destino").c_str(), r.c_str()), 0);
     }},
    {"modo 0660",
     [](const std::string &r, const std::string &) {
       zztest::escribe_fichero(r, std::string(64, '\0'));
       chmod(r.c_str(), 0660);
     }},
    {"directorio", [](const std::string &r, const std::string &) { ASSERT_EQ(mkdir(r.c_str(), 0700), 0); }},
    {"FIFO", [](const std::string &r, const std::string &) { ASSERT_EQ(mkfifo(r.c_str(), 0600), 0); }},
    {"de otro usuario",
     [](const std::string &r, const std::string &) {
       zztest::escribe_fichero(r, std::string(64, '\0'));
       chmod(r.c_str(), 0600);
       // Only root can give a file away; as another user the mode cases
       // above stand for a file the user did not make.
       if (geteuid() == 0) ASSERT_EQ(chown(r.c_str(), 12345, 12345), 0);
       else chmod(r.c_str(), 0604);
     }},
};
#endif

TEST_F(ObjetoCompartido, SeRechazaLoPlantadoBajoElNombre) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  ASSERT_GE(pl::directorio_privado(), 0);
  for (const Plantado &p : k_plantados) {
    SCOPED_TRACE(p.caso);
    std::string ruta = i_directorio_privado() + "/" + pl::nombre_fichero_objeto("prueba", "plantado");
    p.planta(ruta, tmp_.ruta());
    struct stat antes;
    ASSERT_EQ(lstat(ruta.c_str(), &antes), 0);
    EXPECT_EQ(pl::abre_objeto("prueba", "plantado", i_opciones(64), nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    struct stat despues;
    ASSERT_EQ(lstat(ruta.c_str(), &despues), 0);  // left as it was
    EXPECT_EQ(despues.st_ino, antes.st_ino);
    EXPECT_EQ(despues.st_mode, antes.st_mode);
    if (S_ISDIR(despues.st_mode))
      rmdir(ruta.c_str());
    else
      unlink(ruta.c_str());
  }
#endif
}

TEST_F(ObjetoCompartido, SeRechazaUnDirectorioPrivadoAjeno) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  std::string run = std::getenv("XDG_RUNTIME_DIR");
  zztest::Grabadora g;
  // Group-writable.
  ASSERT_EQ(mkdir((run + "/zuzive").c_str(), 0770), 0);
  chmod((run + "/zuzive").c_str(), 0770);
  pl::olvida_directorio_privado();
  // The platform layer reports nothing: it leaves why, each time, for the
  // report above it.
  pl::fallo_directorio f;
  EXPECT_EQ(pl::abre_objeto("prueba", "x", i_opciones(64), nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(pl::toma_fallo_directorio(f) && f.ajeno);
  rmdir((run + "/zuzive").c_str());
  // A symbolic link to a directory of the user's own.
  ASSERT_EQ(mkdir(tmp_.en("otro").c_str(), 0700), 0);
  ASSERT_EQ(symlink(tmp_.en("otro").c_str(), (run + "/zuzive").c_str()), 0);
  pl::olvida_directorio_privado();
  EXPECT_EQ(pl::abre_objeto("prueba", "x", i_opciones(64), nullptr), nullptr);
  EXPECT_TRUE(pl::toma_fallo_directorio(f) && f.ajeno);
  EXPECT_EQ(f.ruta, run + "/zuzive");
  EXPECT_EQ(g.cuantos(), 0u);
  unlink((run + "/zuzive").c_str());
  pl::olvida_directorio_privado();
#endif
}

TEST_F(ObjetoCompartido, UnaCreacionQueFallaNoDejaFichero) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  struct Caso {
    const char *que;
    void (*rompe)(pl::llamadas_sistema &);
    uint32_t error;
  };
  const Caso casos[] = {
      {"posix_fallocate", [](pl::llamadas_sistema &ll) { ll.posix_fallocate = [](int, off_t, off_t) { return ENOSPC; }; },
       ERROR_DISK_FULL},
      {"ftruncate",
       [](pl::llamadas_sistema &ll) {
         ll.ftruncate = [](int, off_t) {
           errno = ENOSPC;
           return -1;
         };
       },
       ERROR_DISK_FULL},
      {"mmap",
       [](pl::llamadas_sistema &ll) {
         ll.mmap = [](void *, size_t, int, int, int, off_t) {
           errno = ENOMEM;
           return MAP_FAILED;
         };
       },
       ERROR_NOT_ENOUGH_MEMORY},
      {"linkat",
       [](pl::llamadas_sistema &ll) {
         ll.linkat = [](int, const char *, int, const char *, int) {
           errno = EIO;
           return -1;
         };
       },
       ZZ_ERROR_DE_ERRNO_BASE | EIO},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    c.rompe(pl::llamadas());
    EXPECT_EQ(pl::abre_objeto("prueba", "roto", i_opciones(64), nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    pl::restaura_llamadas();
    EXPECT_TRUE(i_ficheros_privados().empty());
  }
  // The same creation goes through once the calls work again.
  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", "roto", i_opciones(64), nullptr);
  ASSERT_NE(o, nullptr);
  pl::cierra_objeto(o);
#endif
}

TEST_F(ObjetoCompartido, SinPermisoParaEnlazarPorDescriptorSePublicaPorProc) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory, published through /proc when linking by descriptor is refused");
#ifndef _WIN32
  // What an unprivileged process meets: linkat(AT_EMPTY_PATH) answers ENOENT.
  pl::llamadas().linkat = [](int d1, const char *r1, int d2, const char *r2, int flags) {
    if (flags & AT_EMPTY_PATH) {
      errno = ENOENT;
      return -1;
    }
    return ::linkat(d1, r1, d2, r2, flags);
  };
  bool ya = true;
  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", "proc", i_opciones(64), &ya);
  pl::restaura_llamadas();
  ASSERT_NE(o, nullptr);
  EXPECT_FALSE(ya);
  EXPECT_EQ(i_ficheros_privados(), std::vector<std::string>{pl::nombre_fichero_objeto("prueba", "proc")});
  pl::cierra_objeto(o);
  EXPECT_TRUE(i_ficheros_privados().empty());
#endif
}

TEST_F(ObjetoCompartido, CierresYAperturasSimultaneosDeOchoProcesosNoDejanNada) {
  ZZ_SOLO_POSIX("the POSIX backend's shared-object protocol (objeto_compartido.h): files in its private directory");
#ifndef _WIN32
  std::vector<zztest::Hijo> hijos;
  for (int i = 0; i < 8; ++i) hijos.push_back(zztest::hijo_lanza("hija_objeto_abre_y_cierra", {"vaiven", "300"}));
  for (auto &h : hijos) EXPECT_EQ(h.espera(), 0);
  EXPECT_TRUE(i_ficheros_privados().empty());
#endif
}

TEST_F(ObjetoCompartido, ElHijoDeUnForkSueltaLoQueHereda) {
  ZZ_SOLO_POSIX("fork: what a child of fork() inherits of a shared object");
#ifndef _WIN32
  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", "heredado", i_opciones(64), nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(pl::objeto_vigente(o));
  pid_t p = fork();
  if (p == 0) {
    bool bien = !pl::objeto_vigente(o);
    // The child opens the name anew, as any other process would.
    bool ya = false;
    pl::ObjetoCompartido *n = pl::abre_objeto("prueba", "heredado", i_opciones(64), &ya);
    bien = bien && n && n != o && ya && pl::objeto_vigente(n);
    pl::cierra_objeto(n);
    pl::cierra_objeto(o);
    _exit(bien ? 0 : 1);
  }
  int st = 0;
  waitpid(p, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_TRUE(pl::objeto_vigente(o));
  EXPECT_EQ(i_ficheros_privados().size(), 1u);  // the child did not take it away
  pl::cierra_objeto(o);
  EXPECT_TRUE(i_ficheros_privados().empty());
#endif
}

// ---- kernel mutexes ---------------------------------------------------------------------

std::u16string U(const std::string &s) { return zuzive::detail::de_utf8(s); }

// args: name, barrier. Creates the mutex between applications, notes the
// creation's code, holds the handle until the barrier appears.
ZZ_HIJA(hija_winmutex_crea_y_espera) {
  uint32_t e = 1;
  winmutex_handle h = winmutex_crea(U(args[0]).c_str(), CIERTO, &e);
  if (!h) return 1;
  zztest::escribe_fichero(args[1] + ".listo." + std::to_string(getpid()), std::to_string(e));
  if (!i_espera_fichero(args[1])) return 2;
  winmutex_destruye(h, nullptr);
  return e == ERROR_ALREADY_EXISTS ? 11 : e == 0 ? 10 : 3;
}

// args: name. The creation's outcome as exit code: the error code when it
// failed (5 refused), 100 new, 101 existed.
ZZ_HIJA(hija_winmutex_crea_codigo) {
  uint32_t e = 1;
  winmutex_handle h = winmutex_crea(U(args[0]).c_str(), CIERTO, &e);
  if (!h) return static_cast<int>(e & 0x7f);
  winmutex_destruye(h, nullptr);
  return e == ERROR_ALREADY_EXISTS ? 101 : 100;
}

// args: name, counter file, rounds. Adds one to the 8-byte counter in the
// file per round, read and written back under the mutex.
ZZ_HIJA(hija_cuenta_con_mutex) {
  zztest::Grabadora g;
  FILE *f = std::fopen(args[1].c_str(), "r+b");
  if (!f) return 1;
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(U(args[0]).c_str());
  int vueltas = std::stoi(args[2]);
  for (int i = 0; i < vueltas; ++i) {
    vxmutex_entra(m);
    // (the seek drops what the stream had read: the counter is the file's)
    uint64_t n = 0;
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(&n, sizeof n, 1, f) != 1) return 2;
    ++n;
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(&n, sizeof n, 1, f) != 1 || std::fflush(f) != 0) return 2;
    vxmutex_sal(m);
  }
  vxmutex_destruye(&m);
  std::fclose(f);
  return g.cuantos() == 0 ? 0 : 3;
}

// args: name, ready file. Enters the mutex and keeps it until killed.
ZZ_HIJA(hija_retiene_mutex) {
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(U(args[0]).c_str());
  vxmutex_entra(m);
  zztest::escribe_fichero(args[1], "");
  zztest::espera_a_que_la_maten();
}

class Winmutex : public zztest::ConTemporal {};

TEST_F(Winmutex, ElNombreDelKernelLlevaProgramaYProcesoYNuncaLosPierde) {
  ZZ_SOLO_POSIX("the program's name as glibc gives it (program_invocation_short_name) in the POSIX backend's kernel names");
#ifndef _WIN32
  std::u16string cola = u"_" + U(program_invocation_short_name) + u"_" + U(std::to_string(getpid()));
  char16_t buf[WINMUTEX_LONGITUD_ID];
  winmutex_id_mutex_con_nombre_ejecutable(u"abc", buf);
  EXPECT_EQ(std::u16string(buf), u"abc" + cola);
  winmutex_id_mutex_con_nombre_ejecutable(nullptr, buf);
  EXPECT_EQ(std::u16string(buf), cola);
  std::u16string largo(400, u'x');
  winmutex_id_mutex_con_nombre_ejecutable(largo.c_str(), buf);
  std::u16string r(buf);
  EXPECT_EQ(r.size(), WINMUTEX_LONGITUD_ID - 1u);
  EXPECT_EQ(r.substr(r.size() - cola.size()), cola);
#endif
}

TEST_F(Winmutex, LosNombresLargosSiguenSiendoDistintosYConservanSusColas) {
  ZZ_SOLO_POSIX("the program's name as glibc gives it (program_invocation_short_name) in the POSIX backend's kernel names");
#ifndef _WIN32
  std::u16string cola = u"_" + U(program_invocation_short_name) + u"_" + U(std::to_string(getpid()));
  auto id = [](const std::u16string &n) {
    char16_t buf[WINMUTEX_LONGITUD_ID];
    winmutex_id_mutex_con_nombre_ejecutable(n.c_str(), buf);
    return std::u16string(buf);
  };
  for (size_t largo : {230u, 245u, 246u, 259u, 260u, 400u, 5000u}) {
    SCOPED_TRACE(largo);
    std::u16string a(largo, u'a');
    std::u16string b = a;
    b.back() = u'b';  // differs in its last character only
    std::u16string c = a;
    c[largo / 2] = u'c';  // in the middle only
    std::u16string w = a + u"_WRITER";
    std::u16string ia = id(a), ib = id(b), ic = id(c), iw = id(w);
    for (const std::u16string *r : {&ia, &ib, &ic, &iw}) {
      EXPECT_LE(r->size(), WINMUTEX_LONGITUD_ID - 1u);
      EXPECT_EQ(r->substr(r->size() - cola.size()), cola);  // program and process kept
    }
    EXPECT_NE(ia, ib);
    EXPECT_NE(ia, ic);
    EXPECT_NE(ia, iw);
    EXPECT_EQ(ia, id(a));  // the same name, the same kernel name
    EXPECT_EQ(iw.substr(iw.size() - cola.size() - 7, 7), u"_WRITER");  // the suffix stays readable
    // As kernel objects: two names, two mutexes, none "already exists".
    uint32_t e = 99;
    winmutex_handle ha = winmutex_crea(ia.c_str(), FALSO, &e);
    EXPECT_EQ(e, 0u);
    for (const std::u16string *r : {&ib, &ic, &iw}) {
      winmutex_handle h = winmutex_crea(r->c_str(), FALSO, &e);
      EXPECT_EQ(e, 0u);
      winmutex_destruye(h, nullptr);
    }
    winmutex_destruye(ha, nullptr);
  }
  // Between applications the name goes to the object's file name, which
  // keeps a digest of the whole when it is long.
  std::u16string largo_a(300, u'e'), largo_b = largo_a;
  largo_b.back() = u'f';
  uint32_t e = 99;
  winmutex_handle ea = winmutex_crea(largo_a.c_str(), CIERTO, &e);
  EXPECT_EQ(e, 0u);
  winmutex_handle eb = winmutex_crea(largo_b.c_str(), CIERTO, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(i_ficheros_privados().size(), 2u);
  winmutex_destruye(ea, nullptr);
  winmutex_destruye(eb, nullptr);
  // A surrogate pair is never cut in half.
  std::u16string pares;
  for (int i = 0; i < 200; ++i) pares += u"\U0001D11E";
  std::u16string r = id(pares);
  for (size_t i = 0; i < r.size(); ++i) {
    bool alto = r[i] >= 0xD800 && r[i] <= 0xDBFF, bajo = r[i] >= 0xDC00 && r[i] <= 0xDFFF;
    if (alto) {
      EXPECT_TRUE(i + 1 < r.size() && r[i + 1] >= 0xDC00 && r[i + 1] <= 0xDFFF) << i;
    }
    if (bajo) {
      EXPECT_TRUE(i > 0 && r[i - 1] >= 0xD800 && r[i - 1] <= 0xDBFF) << i;
    }
  }
  // An overlong program name does not crowd the name out.
  char *antes = program_invocation_short_name;
  std::string programa(255, 'p');
  program_invocation_short_name = programa.data();
  std::u16string x = id(u"uno"), y = id(u"dos");
  program_invocation_short_name = antes;
  EXPECT_NE(x, y);
  EXPECT_LE(x.size(), WINMUTEX_LONGITUD_ID - 1u);
  EXPECT_NE(x.find(u"uno"), std::u16string::npos);
  EXPECT_EQ(x.substr(x.size() - std::to_string(getpid()).size() - 1), U("_" + std::to_string(getpid())));
#endif
}

// Both kinds behave alike within one process.
struct Clase {
  const char *que;
  int16_t entre_aplicaciones;
};
const Clase k_clases[] = {{"intra-proceso", FALSO}, {"entre aplicaciones", CIERTO}};

TEST_F(Winmutex, YaExisteRecursividadYSalidaDeQuienNoLoTiene) {
  for (const Clase &c : k_clases) {
    SCOPED_TRACE(c.que);
    uint32_t e = 99;
    winmutex_handle a = winmutex_crea(u"rec", c.entre_aplicaciones, &e);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(e, 0u);
    winmutex_handle b = winmutex_crea(u"rec", c.entre_aplicaciones, &e);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(e, static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
    // The holder may enter again; each entry needs its leave.
    EXPECT_NE(winmutex_entra(a, &e), 0);
    EXPECT_NE(winmutex_entra(b, &e), 0);
    std::thread([&] {
      uint32_t e2 = 0;
      EXPECT_EQ(winmutex_sal(a, &e2), 0);  // not held by this thread
      EXPECT_EQ(e2, static_cast<uint32_t>(ERROR_NOT_OWNER));
    }).join();
    EXPECT_NE(winmutex_sal(a, &e), 0);
    EXPECT_NE(winmutex_sal(b, &e), 0);
    EXPECT_EQ(winmutex_sal(a, &e), 0);
    EXPECT_EQ(e, static_cast<uint32_t>(ERROR_NOT_OWNER));
    EXPECT_NE(winmutex_destruye(a, &e), 0);
    // The name lives on with its last handle.
    winmutex_handle d = winmutex_crea(u"rec", c.entre_aplicaciones, &e);
    EXPECT_EQ(e, static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(winmutex_destruye(d, &e), 0);
    EXPECT_NE(winmutex_destruye(b, &e), 0);
    winmutex_handle n = winmutex_crea(u"rec", c.entre_aplicaciones, &e);
    EXPECT_EQ(e, 0u);
    EXPECT_NE(winmutex_destruye(n, &e), 0);
  }
  EXPECT_TRUE(i_ficheros_privados().empty());
  // Intra-process and unnamed mutexes never reach the private directory.
  uint32_t e = 99;
  winmutex_handle sin = winmutex_crea(nullptr, CIERTO, &e);
  EXPECT_EQ(e, 0u);
  winmutex_handle sin2 = winmutex_crea(u"", CIERTO, &e);
  EXPECT_EQ(e, 0u);  // unnamed mutexes are never the same one
  EXPECT_TRUE(i_ficheros_privados().empty());
  winmutex_destruye(sin, nullptr);
  winmutex_destruye(sin2, nullptr);
  EXPECT_EQ(winmutex_entra(nullptr, &e), 0);
  EXPECT_EQ(e, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
}

TEST_F(Winmutex, ElSegundoCreadorDeOtroProcesoVe183YElUltimoNoDejaFichero) {
  std::string barrera = tmp_.en("fin");
  zztest::Hijo h = zztest::hijo_lanza("hija_winmutex_crea_y_espera", {"dos/procesos ñ", barrera});
  ASSERT_TRUE(i_espera_fichero(barrera + ".listo." + std::to_string(h.pid)));
  uint32_t e = 0;
  winmutex_handle m = winmutex_crea(u"dos/procesos ñ", CIERTO, &e);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(e, static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
#ifndef _WIN32
  EXPECT_EQ(i_ficheros_privados(), std::vector<std::string>{"mutex.dos%2Fprocesos%20%C3%B1"});
#endif
  EXPECT_TRUE(i_mutex_vive(u"dos/procesos ñ"));
  zztest::escribe_fichero(barrera, "");
  EXPECT_EQ(h.espera(), 10);  // the child was first and saw 0
  winmutex_destruye(m, nullptr);
  EXPECT_FALSE(i_mutex_vive(u"dos/procesos ñ"));
  EXPECT_TRUE(i_ficheros_privados().empty());
}

TEST_F(Winmutex, UnSoloCreadorCuandoOchoProcesosCompiten) {
  for (int ronda = 0; ronda < zztest::vueltas(40); ++ronda) {
    std::string barrera = tmp_.en("ronda" + std::to_string(ronda));
    std::vector<zztest::Hijo> hijos;
    for (int i = 0; i < 8; ++i) {
      hijos.push_back(zztest::hijo_lanza("hija_winmutex_crea_y_espera", {"carrera", barrera}));
      ASSERT_GT(hijos.back().pid, 0);
    }
    // Everyone holds its handle until all have created, so nobody can
    // remove the mutex and make a second creator possible.
    for (auto &h : hijos) ASSERT_TRUE(i_espera_fichero(barrera + ".listo." + std::to_string(h.pid)));
    zztest::escribe_fichero(barrera, "");
    int creadores = 0;
    for (auto &h : hijos) {
      int r = h.espera();
      EXPECT_TRUE(r == 10 || r == 11) << r;
      creadores += r == 10;
    }
    EXPECT_EQ(creadores, 1) << "ronda " << ronda;
    EXPECT_TRUE(i_ficheros_privados().empty());
  }
}

TEST_F(Winmutex, OchoProcesosSumanBajoElMutexSinPerderUnaSuma) {
  std::string contador = tmp_.en("contador");
  zztest::escribe_fichero(contador, std::string(8, '\0'));
  constexpr int k_sumas = zztest::vueltas(2000);
  std::vector<zztest::Hijo> hijos;
  for (int i = 0; i < 8; ++i)
    hijos.push_back(zztest::hijo_lanza("hija_cuenta_con_mutex", {"suma", contador, std::to_string(k_sumas)}));
  for (auto &h : hijos) EXPECT_EQ(h.espera(), 0);
  std::string bytes = zztest::lee_fichero(contador);
  ASSERT_EQ(bytes.size(), 8u);
  uint64_t n = 0;
  std::memcpy(&n, bytes.data(), 8);
  EXPECT_EQ(n, 8u * k_sumas);
  EXPECT_TRUE(i_ficheros_privados().empty());
}

TEST_F(Winmutex, UnTitularMatadoNoBloqueaAlSiguiente) {
  zztest::Grabadora g;
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"matado");
  std::string listo = tmp_.en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_retiene_mutex", {"matado", listo});
  ASSERT_TRUE(i_espera_fichero(listo));
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  vxmutex_entra(m);  // handed over by the kernel, as an abandoned mutex
  EXPECT_EQ(m->contador_entradas_a_mutex_sin_salida, 1);
  vxmutex_sal(m);
  // Still a working mutex for everyone.
  std::string contador = tmp_.en("contador");
  zztest::escribe_fichero(contador, std::string(8, '\0'));
  EXPECT_EQ(zztest::hijo_ejecuta("hija_cuenta_con_mutex", {"matado", contador, "10"}), 0);
  vxmutex_destruye(&m);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_TRUE(i_ficheros_privados().empty());
}

TEST_F(Winmutex, SeRechazaAQuienVivaEnOtroEspacioDePids) {
  ZZ_SOLO_POSIX("PID namespaces (unshare CLONE_NEWPID)");
#ifndef _WIN32
  // A live user that keeps the file in use while we corrupt what it says
  // about its maker. The file holds a mark (8 bytes), the maker's PID
  // namespace (device, inode: 8 bytes each), then the mutex.
  winmutex_handle m = winmutex_crea(u"ns", CIERTO, nullptr);
  ASSERT_NE(m, nullptr);
  std::string ruta = i_directorio_privado() + "/mutex.ns";
  int fd = open(ruta.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl{};
  fl.l_type = F_RDLCK;
  fl.l_start = 0;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  winmutex_destruye(m, nullptr);
  ASSERT_TRUE(zztest::existe(ruta));  // still in use through fd

  uint64_t otro = 0xdeadbeef;
  ASSERT_EQ(pwrite(fd, &otro, 8, 16), 8);
  uint32_t e = 0;
  EXPECT_EQ(winmutex_crea(u"ns", CIERTO, &e), nullptr);
  EXPECT_EQ(e, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(pwrite(fd, &otro, 8, 0), 8);  // not a mutex at all
  EXPECT_EQ(winmutex_crea(u"ns", CIERTO, &e), nullptr);
  EXPECT_EQ(e, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  close(fd);
  // With its last user gone the file is reclaimed and made new.
  m = winmutex_crea(u"ns", CIERTO, &e);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(e, 0u);
  winmutex_destruye(m, nullptr);
  EXPECT_TRUE(i_ficheros_privados().empty());
#endif
}

TEST_F(Winmutex, UnProcesoDeOtroEspacioDePidsNoLoComparte) {
  ZZ_SOLO_POSIX("PID namespaces (unshare CLONE_NEWPID)");
#ifndef _WIN32
  winmutex_handle m = winmutex_crea(u"ns real", CIERTO, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_winmutex_crea_codigo", {"ns real"}), 101);  // same namespace: shared
  std::fflush(nullptr);
  pid_t p = fork();
  if (p == 0) {
    if (unshare(CLONE_NEWPID) != 0) _exit(77);
    // The first child after unshare lives in the new namespace.
    _exit(zztest::hijo_ejecuta("hija_winmutex_crea_codigo", {"ns real"}));
  }
  int st = 0;
  waitpid(p, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) == 77) {
    winmutex_destruye(m, nullptr);
    GTEST_SKIP() << "no PID namespaces here";
  }
  EXPECT_EQ(WEXITSTATUS(st), ERROR_ACCESS_DENIED);
  winmutex_destruye(m, nullptr);
#endif
}

#ifndef _WIN32
// Until a thread other than the holder waits on the mutex (the futex word's
// waiters bit, set by the waiter as it goes to sleep); false after 30 s.
bool i_espera_a_quien_espera(winmutex_handle h) {
  pthread_mutex_t *m = static_cast<winmutex_cabeza *>(h)->n->m;
  for (int i = 0; i < 30000; ++i) {
    if (__atomic_load_n(&m->__data.__lock, __ATOMIC_ACQUIRE) & FUTEX_WAITERS) return true;
    usleep(1000);
  }
  return false;
}

// A fork child uses what it inherited while a thread of the parent holds
// the mutex between applications: `usa` enters and leaves in the child and
// answers a bit mask of faults. The child must wait for the parent, which
// marks in shared memory whether it is still inside.
void i_hijo_de_fork_espera_al_padre(winmutex_handle compartido, int (*usa)(volatile int *padre_dentro)) {
  auto *padre_dentro = static_cast<volatile int *>(
      mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(padre_dentro, MAP_FAILED);
  std::atomic<bool> dentro{false}, suelta{false};
  std::thread t([&] {
    winmutex_entra(compartido, nullptr);
    *padre_dentro = 1;
    dentro = true;
    while (!suelta) usleep(1000);
    *padre_dentro = 0;
    winmutex_sal(compartido, nullptr);
  });
  while (!dentro) usleep(1000);
  std::fflush(nullptr);
  pid_t p = fork();
  if (p == 0) _exit(usa(padre_dentro));
  EXPECT_TRUE(i_espera_a_quien_espera(compartido));  // the child waits for us
  suelta = true;
  t.join();
  int st = 0;
  waitpid(p, &st, 0);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  munmap(const_cast<int *>(padre_dentro), sizeof(int));
  // The parent's own handle is untouched by what the child did.
  uint32_t e = 0;
  EXPECT_NE(winmutex_entra(compartido, &e), 0);
  EXPECT_NE(winmutex_sal(compartido, &e), 0);
}

winmutex_handle s_privado_heredado = nullptr;
winmutex_handle s_compartido_heredado = nullptr;

#endif

TEST_F(Winmutex, ElHijoDeUnForkCompartePorNombreYEmpiezaConLosPrivadosLibres) {
  ZZ_SOLO_POSIX("fork: what a child of fork() inherits of the mutexes");
#ifndef _WIN32
  s_privado_heredado = winmutex_crea(u"privado", FALSO, nullptr);
  s_compartido_heredado = winmutex_crea(u"compartido", CIERTO, nullptr);
  winmutex_entra(s_privado_heredado, nullptr);  // held by this thread across the fork
  i_hijo_de_fork_espera_al_padre(s_compartido_heredado, [](volatile int *padre_dentro) {
    uint32_t e = 0;
    int r = 0;
    if (!winmutex_entra(s_privado_heredado, &e)) r |= 1;  // its holder is not in the child
    if (!winmutex_sal(s_privado_heredado, &e)) r |= 2;
    if (winmutex_sal(s_compartido_heredado, &e) || e != ERROR_NOT_OWNER) r |= 4;  // nothing held
    // The inherited handle opens the name again and waits for the parent.
    if (!winmutex_entra(s_compartido_heredado, &e)) r |= 8;
    if (*padre_dentro) r |= 16;
    if (!winmutex_entra(s_compartido_heredado, &e) || !winmutex_sal(s_compartido_heredado, &e)) r |= 32;
    if (!winmutex_sal(s_compartido_heredado, &e)) r |= 64;
    // A grandchild does the same with what the child had opened again.
    pid_t n = fork();
    if (n == 0) {
      uint32_t e2 = 0;
      _exit(winmutex_entra(s_compartido_heredado, &e2) && winmutex_sal(s_compartido_heredado, &e2) ? 0 : 1);
    }
    int st = 0;
    waitpid(n, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) r |= 128;
    winmutex_destruye(s_compartido_heredado, nullptr);
    return r;
  });
  winmutex_sal(s_privado_heredado, nullptr);
  EXPECT_EQ(i_ficheros_privados().size(), 1u);  // the child's close left it to us
  winmutex_destruye(s_compartido_heredado, nullptr);
  winmutex_destruye(s_privado_heredado, nullptr);
  EXPECT_TRUE(i_ficheros_privados().empty());
#endif
}

#ifndef _WIN32
vxmutex_t *s_registro_heredado = nullptr;
// One address per run of the test (a repeated run must not find the record
// of an earlier one, made in another private directory).
vxmutex_t *s_creados_al_entrar[256];
vxmutex_t **s_creado_al_entrar = nullptr;
#endif

TEST_F(Winmutex, ElHijoDeUnForkUsaLosRegistrosHeredadosSinInformesYConExclusion) {
  ZZ_SOLO_POSIX("fork: what a child of fork() inherits of the mutexes");
#ifndef _WIN32
  static int s_ronda = 0;
  ASSERT_LT(s_ronda, 256);
  s_creado_al_entrar = &s_creados_al_entrar[s_ronda++];
  zztest::Grabadora g;
  s_registro_heredado = vxmutex_crea_entre_aplicaciones_u(u"registro heredado");
  vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(s_creado_al_entrar, u"creado al entrar");
  vxmutex_sal(*s_creado_al_entrar);
  for (vxmutex_t **registro : {&s_registro_heredado, s_creado_al_entrar}) {
    static vxmutex_t **s_registro;
    s_registro = registro;
    i_hijo_de_fork_espera_al_padre((*registro)->mutex, [](volatile int *padre_dentro) {
      zztest::Grabadora gh;
      if (s_registro == s_creado_al_entrar)
        vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(s_creado_al_entrar, u"creado al entrar");
      else
        vxmutex_entra(*s_registro);
      int r = *padre_dentro ? 1 : 0;
      vxmutex_sal(*s_registro);
      if (gh.cuantos() != 0) r |= 2;  // no "entra 6", no "sale"
      return r;
    });
  }
  vxmutex_destruye(&s_registro_heredado);
  EXPECT_EQ(i_ficheros_privados(), std::vector<std::string>{pl::nombre_fichero_objeto("mutex", "creado al entrar")});
  EXPECT_EQ(g.cuantos(), 0u);
#endif
}

// ---- threads ---------------------------------------------------------------------------------

class VxmutexHilos : public zztest::ConTemporal {};

TEST_F(VxmutexHilos, UnHiloQueTerminaSinSalirNoBloqueaAlSiguiente) {
  zztest::Grabadora g;
  for (const Clase &c : k_clases) {
    SCOPED_TRACE(c.que);
    vxmutex_t *m = c.entre_aplicaciones ? vxmutex_crea_entre_aplicaciones_u(u"hilo") : vxmutex_crea_u(u"hilo");
    std::thread([m] { vxmutex_entra(m); }).join();
    vxmutex_entra(m);
    EXPECT_EQ(m->contador_entradas_a_mutex_sin_salida, 2);  // the ended thread's entry is still counted
    vxmutex_sal(m);

    // A holder with two entries ends while another thread already waits:
    // the waiter is woken and gets it.
    std::atomic<bool> dentro{false}, esperando{false}, conseguido{false};
    std::thread titular([&] {
      vxmutex_entra(m);
      vxmutex_entra(m);
      dentro = true;
      // The waiter has marked the lock as waited for: this end must wake it.
#ifdef _WIN32
      // (a Windows mutex shows none of its waiters: the waiter may come
      // before this end or after it, and gets the mutex either way)
      EXPECT_TRUE(zztest::espera_hasta([&] { return esperando.load(); }));
#else
      EXPECT_TRUE(zztest::espera_hasta([&] { return esperando && i_con_esperas(m, c.entre_aplicaciones); }));
#endif
    });
    while (!dentro) std::this_thread::yield();
    std::thread espera([&] {
      esperando = true;
      vxmutex_entra(m);
      conseguido = true;
      vxmutex_sal(m);
    });
    titular.join();
    espera.join();
    EXPECT_TRUE(conseguido);
    vxmutex_destruye_saliendo(&m);
  }
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_TRUE(i_ficheros_privados().empty());
}

TEST_F(VxmutexHilos, UnHiloQueTerminaNoSueltaLoQueTienenOtros) {
  // What a thread leaves as it ends is its own: the mutex this thread holds
  // stays held, and its entries still need their leaves.
  for (const Clase &c : k_clases) {
    SCOPED_TRACE(c.que);
    winmutex_handle a = winmutex_crea(u"ajeno", c.entre_aplicaciones, nullptr);
    winmutex_handle b = winmutex_crea(u"propio", c.entre_aplicaciones, nullptr);
    uint32_t e = 0;
    ASSERT_NE(winmutex_entra(a, &e), 0);
    ASSERT_NE(winmutex_entra(a, &e), 0);
    std::thread([b] {
      uint32_t e2 = 0;
      winmutex_entra(b, &e2);
      winmutex_entra(b, &e2);
    }).join();
    std::thread([a] {
      uint32_t e2 = 0;
      EXPECT_EQ(winmutex_sal(a, &e2), 0);
      EXPECT_EQ(e2, static_cast<uint32_t>(ERROR_NOT_OWNER));
    }).join();
    EXPECT_NE(winmutex_sal(a, &e), 0);
    EXPECT_NE(winmutex_sal(a, &e), 0);
    EXPECT_EQ(winmutex_sal(a, &e), 0);  // both entries were this thread's
    EXPECT_NE(winmutex_entra(b, &e), 0);
    EXPECT_NE(winmutex_sal(b, &e), 0);
    EXPECT_EQ(winmutex_sal(b, &e), 0);  // the ended thread's two entries went with it
    winmutex_destruye(a, nullptr);
    winmutex_destruye(b, nullptr);
  }
  EXPECT_TRUE(i_ficheros_privados().empty());
}

TEST_F(VxmutexHilos, ExclusionEntreHilosConDosRegistrosDelMismoNombre) {
  for (const Clase &c : k_clases) {
    SCOPED_TRACE(c.que);
    zztest::pon_entorno("SAFE_MUTEX", "0");  // the second intra-process record is expected here
    vxmutex_t *a = c.entre_aplicaciones ? vxmutex_crea_entre_aplicaciones_u(u"ex") : vxmutex_crea_u(u"ex");
    vxmutex_t *b = c.entre_aplicaciones ? vxmutex_crea_entre_aplicaciones_u(u"ex") : vxmutex_crea_u(u"ex");
    zztest::pon_entorno("SAFE_MUTEX", nullptr);
    long total = 0;
    constexpr int k_sumas = zztest::vueltas(20000);
    auto suma = [&](vxmutex_t *m) {
      for (int i = 0; i < k_sumas; ++i) {
        vxmutex_entra(m);
        ++total;
        vxmutex_sal(m);
      }
    };
    std::thread t1(suma, a), t2(suma, b), t3(suma, a);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(total, 3 * k_sumas);
    vxmutex_destruye(&a);
    vxmutex_destruye(&b);
  }
}

#ifndef _WIN32
// True while thread `tid` of this process sleeps in a futex wait (the
// system call it is blocked in, as /proc shows it).
bool i_duerme_en_futex(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long n = -1;
  return (f >> n) && n == SYS_futex;
}
#endif

TEST_F(VxmutexHilos, CadaHiloDormidoEnElMutexLoRecibeASuTurno) {
  // Several threads asleep on the mutex at once: every leave must wake the
  // next one, also after the first woken took it (a lock that forgot that
  // others still sleep would leave them asleep for good).
  ZZ_SOLO_POSIX("the threads' system calls, as /proc shows them");
#ifndef _WIN32
  constexpr int k_hilos = 4;
  for (const Clase &c : k_clases) {
    SCOPED_TRACE(c.que);
    vxmutex_t *m = c.entre_aplicaciones ? vxmutex_crea_entre_aplicaciones_u(u"dormidos") : vxmutex_crea_u(u"dormidos");
    // Shared with the threads, which outlive the test if a wake is lost.
    struct Estado {
      std::atomic<pid_t> tid[k_hilos] = {};
      std::atomic<int> pasados{0}, dentro{0}, a_la_vez{0};
    };
    auto e = std::make_shared<Estado>();
    vxmutex_entra(m);
    std::vector<std::thread> hilos;
    for (int i = 0; i < k_hilos; ++i)
      hilos.emplace_back([m, e, i] {
        e->tid[i] = static_cast<pid_t>(::gettid());
        vxmutex_entra(m);
        if (++e->dentro > 1) ++e->a_la_vez;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --e->dentro;
        ++e->pasados;
        vxmutex_sal(m);
      });
    const bool dormidos = zztest::espera_hasta([&] {
      for (auto &t : e->tid)
        if (t == 0 || !i_duerme_en_futex(t)) return false;
      return true;
    });
    EXPECT_TRUE(dormidos);
    EXPECT_TRUE(i_con_esperas(m, c.entre_aplicaciones));
    vxmutex_sal(m);
    if (!zztest::espera_hasta([&] { return e->pasados == k_hilos; }, 20)) {
      ADD_FAILURE() << e->pasados << " of " << k_hilos << " threads got the mutex";
      for (auto &h : hilos) h.detach();  // asleep for good: the mutex is left to them
      continue;
    }
    for (auto &h : hilos) h.join();
    EXPECT_EQ(e->a_la_vez, 0);
    vxmutex_destruye(&m);
  }
#endif
}

TEST_F(VxmutexHilos, UnTitularQueDestruyeSuRegistroLoConservaHastaMorir) {
  // A thread that closes its last handle while holding the mutex. On Linux
  // the memory must stay (its robust list runs through it), the mutex stays
  // one with other processes while the thread lives, and the thread's end
  // hands it on and, being its last user, removes its file. On Windows the
  // kernel object goes with its last handle, held or not: the name is free
  // at once, and whoever opens it next makes a new mutex.
#ifdef _WIN32
  constexpr bool conservado = false;
#else
  constexpr bool conservado = true;
#endif
  zztest::Grabadora g;
  for (bool saliendo : {false, true}) {
    SCOPED_TRACE(saliendo ? "vxmutex_destruye_saliendo" : "vxmutex_destruye");
    std::atomic<bool> cerrado{false}, seguir{false};
    std::thread t([&] {
      vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"conservado");
      vxmutex_entra(m);
      if (saliendo)
        vxmutex_destruye_saliendo(&m);
      else
        vxmutex_destruye(&m);
      cerrado = true;
      while (!seguir) std::this_thread::yield();
    });
    while (!cerrado) std::this_thread::yield();
    // Kept: still held, still the same mutex for everyone.
    EXPECT_EQ(i_mutex_vive(u"conservado"), conservado);
    EXPECT_EQ(zztest::hijo_ejecuta("hija_winmutex_crea_codigo", {"conservado"}), conservado ? 101 : 100);
    seguir = true;
    t.join();
    EXPECT_FALSE(i_mutex_vive(u"conservado"));  // its last user went with the thread
    EXPECT_TRUE(i_ficheros_privados().empty());
  }
  EXPECT_EQ(g.cuantos(), 1u);  // the count check of vxmutex_destruye
  // Opened again meanwhile by name, it is left by that handle: the thread's
  // end closes what was kept, the last handle removes the file.
  std::atomic<bool> cerrado{false}, seguir{false};
  winmutex_handle otra = nullptr;
  std::thread t([&] {
    winmutex_handle h = winmutex_crea(u"conservado", CIERTO, nullptr);
    winmutex_entra(h, nullptr);
    winmutex_destruye(h, nullptr);
    cerrado = true;
    while (!seguir) std::this_thread::yield();
  });
  while (!cerrado) std::this_thread::yield();
  uint32_t e = 0;
  otra = winmutex_crea(u"conservado", CIERTO, &e);
  EXPECT_EQ(e, conservado ? static_cast<uint32_t>(ERROR_ALREADY_EXISTS) : 0u);
  seguir = true;
  t.join();
  EXPECT_NE(winmutex_entra(otra, &e), 0);  // handed on as the holder ended (or a new one)
  EXPECT_NE(winmutex_sal(otra, &e), 0);
  EXPECT_TRUE(i_mutex_vive(u"conservado"));
  winmutex_destruye(otra, nullptr);
  EXPECT_FALSE(i_mutex_vive(u"conservado"));
  EXPECT_TRUE(i_ficheros_privados().empty());
}

// args: name, how. Enters the mutex between applications, gives its record
// up while still holding it, and ends the process normally.
ZZ_HIJA(hija_sale_con_el_mutex_retenido) {
  static vxmutex_t *s_m = nullptr;
  std::u16string nombre = U(args[0]);
  if (args[1] == "entra_creando") {
    vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(&s_m, nombre.c_str());
    return 0;  // the exit callback finds it still entered
  }
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(nombre.c_str());
  vxmutex_entra(m);
  if (args[1] == "saliendo")
    vxmutex_destruye_saliendo(&m);
  else
    vxmutex_destruye(&m);
  if (args[1] == "en_un_hilo") {
    std::thread([&] {
      vxmutex_t *n = vxmutex_crea_entre_aplicaciones_u((nombre + u" hilo").c_str());
      vxmutex_entra(n);
      vxmutex_destruye_saliendo(&n);
    }).join();
  }
  return 0;
}

TEST_F(Winmutex, QuienSaleConElMutexRetenidoNoDejaSuFichero) {
  for (const char *como : {"destruye", "saliendo", "entra_creando", "en_un_hilo"}) {
    SCOPED_TRACE(como);
    EXPECT_EQ(zztest::hijo_ejecuta("hija_sale_con_el_mutex_retenido", {"retenido", como}), 0);
    EXPECT_TRUE(i_ficheros_privados().empty());
    // Nothing left to reclaim: a new user makes the mutex new.
    uint32_t e = 99;
    winmutex_handle h = winmutex_crea(u"retenido", CIERTO, &e);
    EXPECT_EQ(e, 0u);
    winmutex_destruye(h, nullptr);
  }
  // While another process uses it, the holder's end leaves it to that one.
  winmutex_handle h = winmutex_crea(u"retenido", CIERTO, nullptr);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_sale_con_el_mutex_retenido", {"retenido", "destruye"}), 0);
#ifndef _WIN32
  EXPECT_EQ(i_ficheros_privados().size(), 1u);
#endif
  EXPECT_TRUE(i_mutex_vive(u"retenido"));
  uint32_t e = 0;
  EXPECT_NE(winmutex_entra(h, &e), 0);  // the child left it as it ended
  EXPECT_NE(winmutex_sal(h, &e), 0);
  winmutex_destruye(h, nullptr);
  EXPECT_TRUE(i_ficheros_privados().empty());
}

TEST_F(VxmutexHilos, UnTitularIntraprocesoQueCierraSuUltimoHandleLoLiberaAlTerminar) {
  ZZ_SOLO_POSIX("the POSIX backend's count of orphaned robust mutexes (winmutex_interno.h)");
#ifndef _WIN32
  const size_t antes = zuzive::plataforma::mutex_huerfanos();
  std::atomic<bool> cerrado{false}, seguir{false};
  std::thread t([&] {
    winmutex_handle h = winmutex_crea(u"huerfano", FALSO, nullptr);
    winmutex_entra(h, nullptr);
    winmutex_entra(h, nullptr);
    winmutex_destruye(h, nullptr);
    cerrado = true;
    while (!seguir) std::this_thread::yield();
  });
  while (!cerrado) std::this_thread::yield();
  EXPECT_EQ(zuzive::plataforma::mutex_huerfanos(), antes + 1);  // kept under its holder
  seguir = true;
  t.join();
  EXPECT_EQ(zuzive::plataforma::mutex_huerfanos(), antes);  // freed as the holder ended
  // The name was free again as soon as its last handle closed.
  uint32_t e = 99;
  winmutex_handle h = winmutex_crea(u"huerfano", FALSO, &e);
  EXPECT_EQ(e, 0u);
  winmutex_destruye(h, nullptr);
#endif
}

// args: name. Eight threads race to create through one address; all enter
// and leave; the exit callbacks then run (one of them destroys the record).
ZZ_HIJA(hija_entra_creando_hilos) {
  zztest::Grabadora g;
  static vxmutex_t *s_m = nullptr;
  std::u16string nombre = U(args[0]);
  std::atomic<int> listos{0};
  std::vector<std::thread> hilos;
  for (int i = 0; i < 8; ++i)
    hilos.emplace_back([&] {
      listos++;
      while (listos < 8) {
      }
      vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(&s_m, nombre.c_str());
      vxmutex_sal(s_m);
    });
  for (auto &h : hilos) h.join();
  vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(&s_m, nombre.c_str());
  vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(&s_m, nombre.c_str());
  if (s_m->contador_entradas_a_mutex_sin_salida != 2) return 1;
  vxmutex_sal(s_m);
  vxmutex_sal(s_m);
  int64_t antes = dudaved_bloques_vivos();
  atexit_ejecuta_pendientes();  // a second callback would report the null record
  if (s_m != nullptr) return 2;
  if (dudaved_bloques_vivos() >= antes) return 3;
  return static_cast<int>(10 + g.cuantos());
}

TEST_F(VxmutexHilos, EntraCreandoCreaUnaVezPorDireccionAunqueCompitanHilos) {
  EXPECT_EQ(zztest::hijo_ejecuta("hija_entra_creando_hilos", {"creado una vez"}), 10);
  EXPECT_TRUE(i_ficheros_privados().empty());
}

// args: directory. Eight threads open, write and close files, enter a mutex
// between applications, open a segment and enter through
// vxmutex_entra_creando_entre_aplicaciones_si_es_necesario without pause,
// while this thread writes to a full disk and so ends the process with 4
// through the library's exit callbacks. Any other end is a fault.
ZZ_HIJA(hija_sale_con_hilos_ocupados) {
  static vxmutex_t *s_creado = nullptr;
  static vxmutex_t *s_comun = vxmutex_crea_entre_aplicaciones_u(u"estrés común");
  static std::atomic<int> s_vueltas{0};
  // Each thread gets its names before it starts: exit destroys this
  // function's statics while the threads still run.
  for (int i = 0; i < 8; ++i)
    std::thread([fichero = U(args[0] + "/f" + std::to_string(i)), segmento = U(std::to_string(i % 2))] {
      for (;;) {
        FILE *f = f_lc_fopen_u(fichero.c_str(), u"wb", ZUZIVE_MODULO, __LINE__);
        f_lc_fwrite("datos", 1, 5, f, ZUZIVE_MODULO, __LINE__);
        lc_fclose(f);
        vxmutex_entra(s_comun);
        vxmutex_sal(s_comun);
        if (vxcompartida_t *c = vxcompartida_nousar_crea_memoria_compartida(u"estrés", segmento.c_str(), 64)) {
          static_cast<std::atomic<int> *>(vxcompartida_nousar_puntero_a_memoria_compartida(c))->fetch_add(1);
          vxcompartida_nousar_destruye(&c);
        }
        vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(&s_creado, u"estrés creado");
        vxmutex_sal(s_creado);
        s_vueltas++;
      }
    }).detach();
  // Every thread is in its loop (each part has run) before the end comes.
  while (s_vueltas.load() < 16) sched_yield();
  FILE *lleno = f_lc_fopen_u(u"/dev/full", u"wb", ZUZIVE_MODULO, __LINE__);
  std::vector<char> datos(1 << 20, 'z');
  f_lc_fwrite(datos.data(), 1, datos.size(), lleno, ZUZIVE_MODULO, __LINE__);
  return 1;
}

TEST_F(VxmutexHilos, ElFinDelProcesoConOchoHilosOcupadosEsSiempreElCuatro) {
  // Each run ends the process while its threads are in the library; a run
  // that hangs is killed after a generous deadline and counts as a fault.
  const int k_rondas = 40;
  int bien = 0;
  for (int ronda = 0; ronda < k_rondas; ++ronda) {
    zztest::Hijo h = zztest::hijo_lanza("hija_sale_con_hilos_ocupados", {tmp_.ruta()});
    if (!zztest::espera_hasta([&] { return h.ha_acabado(); }, 60)) {
      h.mata(SIGKILL);
      h.espera();
      ADD_FAILURE() << "round " << ronda << " hung";
      continue;
    }
    const int r = h.espera();
    if (r == 4)
      ++bien;
    else
      ADD_FAILURE() << "round " << ronda << ": " << (r > 128 ? "signal " : "exit ") << (r > 128 ? r - 128 : r);
  }
  EXPECT_EQ(bien, k_rondas);
}

// ---- the record, its reports and the SAFE_MUTEX policy -------------------------------------------

class Vxmutex : public zztest::ConTemporal {
 protected:
  void SetUp() override {
    ConTemporal::SetUp();
    zztest::pon_entorno("SAFE_MUTEX", nullptr);
    i_vxmutex_olvida_politica();
  }
  void TearDown() override {
    zztest::pon_entorno("SAFE_MUTEX", nullptr);
    i_vxmutex_olvida_politica();
#ifndef _WIN32
    pl::restaura_llamadas();
#endif
    ConTemporal::TearDown();
  }
#ifndef _WIN32
  // A record whose kernel creation failed (the private directory refuses
  // every open): its mutex is null and every wait on it fails with 6.
  vxmutex_t *roto() {
    pl::llamadas().openat = [](int, const char *, int, mode_t) {
      errno = EIO;
      return -1;
    };
    vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"roto");
    pl::restaura_llamadas();
    return m;
  }
#endif
  std::vector<std::string> condiciones(const zztest::Grabadora &g) {
    std::vector<std::string> r;
    for (auto &i : g.informes()) r.push_back(i.condicion.empty() ? "msg:" + i.mensaje : i.condicion);
    return r;
  }
};

TEST_F(Vxmutex, ElRegistroLlevaElNombreDelKernelYCuentaCero) {
  zztest::Grabadora g;
  vxmutex_t *intra = vxmutex_crea_u(u"reg");
  char16_t buf[WINMUTEX_LONGITUD_ID];
  winmutex_id_mutex_con_nombre_ejecutable(u"reg", buf);
  EXPECT_EQ(std::u16string(intra->nombre), std::u16string(buf));
  EXPECT_EQ(intra->contador_entradas_a_mutex_sin_salida, 0);
  EXPECT_NE(intra->mutex, nullptr);
  // The 8-bit twin passes the ANSI (UTF-8) meaning of its name on.
  vxmutex_t *entre = vxmutex_crea_entre_aplicaciones("añ");
  EXPECT_EQ(std::u16string(entre->nombre), u"añ");
  vxmutex_t *entre2 = vxmutex_crea_entre_aplicaciones_u(u"añ");  // twice: nothing to report
  vxmutex_t *intra8 = vxmutex_crea("reg8");
  winmutex_id_mutex_con_nombre_ejecutable(u"reg8", buf);
  EXPECT_EQ(std::u16string(intra8->nombre), std::u16string(buf));
  EXPECT_EQ(g.cuantos(), 0u);
  for (vxmutex_t **p : {&intra, &entre, &entre2, &intra8}) {
    vxmutex_destruye(p);
    EXPECT_EQ(*p, nullptr);
  }
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Vxmutex, ElSegundoRegistroIntraProcesoDeUnNombreSeInformaSalvoConSafeMutex) {
  zztest::Grabadora g;
  vxmutex_t *a = vxmutex_crea_u(u"doble");
  vxmutex_t *b = vxmutex_crea_u(u"doble");
  auto v = g.informes();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].condicion, "last_error != ERROR_ALREADY_EXISTS");
  EXPECT_EQ(v[0].modulo, "vxmutex (ZUZIVE.DLL)");
  EXPECT_EQ(v[0].mensaje, "id: " + zuzive::detail::a_utf8(a->nombre) + ", error: 183");
  // Both records are one mutex: held through a, b waits.
  vxmutex_entra(a);
  std::atomic<bool> entro{false}, probado{false};
  std::thread t([&] {
    EXPECT_EQ(i_prueba_sin_esperar(b->mutex), EBUSY);
    probado = true;
    vxmutex_entra(b);
    entro = true;
    vxmutex_sal(b);
  });
  ASSERT_TRUE(zztest::espera_hasta([&] { return probado.load(); }));
  EXPECT_FALSE(entro.load());
  vxmutex_sal(a);
  t.join();
  EXPECT_TRUE(entro.load());
  // Set, whatever its value: empty where the C runtime can hold an empty
  // variable (on Windows it cannot: setting one empty removes it).
#ifdef _WIN32
  zztest::pon_entorno("SAFE_MUTEX", "0");
#else
  zztest::pon_entorno("SAFE_MUTEX", "");
#endif
  vxmutex_t *c = vxmutex_crea_u(u"doble");
  EXPECT_EQ(g.cuantos(), 1u);
  for (vxmutex_t **p : {&a, &b, &c}) vxmutex_destruye(p);
  EXPECT_EQ(g.cuantos(), 1u);
}

TEST_F(Vxmutex, CuentasDeEntradasYSalidas) {
  zztest::Grabadora g;
  vxmutex_t *m = vxmutex_crea_u(u"cuentas");
  EXPECT_EQ(vxmutex_se_entra(m), CIERTO);
  EXPECT_EQ(m->contador_entradas_a_mutex_sin_salida, 1);
  vxmutex_sal(m);
  vxmutex_sal(m);  // not held: quiet, and the count still falls
  EXPECT_EQ(m->contador_entradas_a_mutex_sin_salida, -1);
  EXPECT_EQ(g.cuantos(), 0u);
  m->contador_entradas_a_mutex_sin_salida = 0;
  vxmutex_entra(m);
  vxmutex_destruye(&m);  // entered once, never left
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(condiciones(g), std::vector<std::string>{"(*vxmutex)->contador_entradas_a_mutex_sin_salida == 0"});
  g.limpia();
  vxmutex_destruye(nullptr);
  vxmutex_entra(nullptr);
  EXPECT_EQ(vxmutex_se_entra(nullptr), FALSO);
  vxmutex_sal(nullptr);
  vxmutex_t *nulo = nullptr;
  vxmutex_destruye_saliendo(&nulo);
  vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(nullptr, u"x");
  EXPECT_EQ(condiciones(g), std::vector<std::string>(6, "(vxmutex) != NULL"));
}

TEST_F(Vxmutex, UnaCreacionFallidaDaUnRegistroSinMutexQueFallaAlUsarlo) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  zztest::Grabadora g;
  vxmutex_t *m = roto();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mutex, nullptr);
  std::string codigo = std::to_string(ZZ_ERROR_DE_ERRNO_BASE | EIO);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"msg:Error (roto): crea " + codigo, "(*mutex) != NULL",
                                                      "(vxmutex->mutex) != NULL"}));
  g.limpia();
  EXPECT_EQ(vxmutex_se_entra(m), FALSO);  // no report beyond the record check, no count
  EXPECT_EQ(m->contador_entradas_a_mutex_sin_salida, 0);
  vxmutex_sal(m);
  EXPECT_EQ(m->contador_entradas_a_mutex_sin_salida, -1);
  vxmutex_destruye_saliendo(&m);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"(vxmutex->mutex) != NULL", "(vxmutex->mutex) != NULL",
                                                      "msg:Error (roto): sale 6", "(vxmutex->mutex) != NULL",
                                                      "msg:Error (): destruye 6"}));
#endif
}

TEST_F(Vxmutex, PoliticaSafeMutexAnteUnaEsperaFallida) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  struct Caso {
    const char *valor;  // null: unset
    bool guardado;      // recorded (policy 2) rather than reported
  };
  const Caso casos[] = {{nullptr, false}, {"2", true}, {"2.9", true}, {"abc", false}, {"0", false}, {"-13", false}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(sin definir)");
    i_vxmutex_olvida_politica();
    if (c.valor)
      zztest::pon_entorno("SAFE_MUTEX", c.valor);
    else
      zztest::pon_entorno("SAFE_MUTEX", nullptr);
    zztest::Grabadora g;
    vxmutex_t *m = roto();
    g.limpia();
    vxmutex_entra(m);
    EXPECT_EQ(m->contador_entradas_a_mutex_sin_salida, 1);  // counted all the same
    auto v = g.informes();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].condicion, "(vxmutex->mutex) != NULL");
    if (c.guardado) {
      EXPECT_EQ(v[1].tipo, ZUZIVE_INFORME_ERROR_GUARDADO);
      EXPECT_EQ(v[1].condicion, "SAFE_MUTEX");
      EXPECT_EQ(v[1].mensaje, "roto");
      EXPECT_EQ(v[1].modulo, "vxmutex (ZUZIVE.DLL)");
    } else {
      EXPECT_EQ(v[1].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
      EXPECT_EQ(v[1].mensaje, "Error (roto): entra 6");
    }
    g.limpia();
    vxmutex_destruye_saliendo(&m);
  }
#endif
}

TEST_F(Vxmutex, LaPoliticaSeLeeUnaVezEnLaPrimeraEsperaFallida) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  zztest::pon_entorno("SAFE_MUTEX", "2");
  zztest::Grabadora g;
  vxmutex_t *m = roto();
  vxmutex_entra(m);
  zztest::pon_entorno("SAFE_MUTEX", nullptr);
  vxmutex_entra(m);  // still policy 2
  EXPECT_EQ(g.cuantos(ZUZIVE_INFORME_ERROR_GUARDADO), 2u);
  i_vxmutex_olvida_politica();
  vxmutex_entra(m);
  EXPECT_EQ(g.cuantos(ZUZIVE_INFORME_ERROR_GUARDADO), 2u);
  EXPECT_TRUE(g.hay_mensaje_con("Error (roto): entra 6"));
  vxmutex_destruye_saliendo(&m);
#endif
}

// A leave from a thread that does not hold the mutex releases nothing, also
// from a thread that the library already knows (one that has entered and
// left another mutex), whose leave takes the common path's owner test. The
// C library would refuse that release as well, but the unlock must not be
// tried at all: a thread checker reports an unlock by a wrong thread.
TEST_F(VxmutexHilos, SalirDesdeUnHiloQueNoLoTieneNoSueltaAlTitular) {
  zztest::Grabadora g;
  for (const Clase &c : k_clases) {
    SCOPED_TRACE(c.que);
    vxmutex_t *m = c.entre_aplicaciones ? vxmutex_crea_entre_aplicaciones_u(u"ajeno") : vxmutex_crea_u(u"ajeno");
    vxmutex_t *otro = vxmutex_crea_u(u"otro");
    ASSERT_NE(m, nullptr);
    vxmutex_entra(m);
    std::thread([&] {
      vxmutex_entra(otro);
      vxmutex_sal(otro);
      uint32_t e = 0;
      EXPECT_EQ(winmutex_sal(m->mutex, &e), 0);
      EXPECT_EQ(e, static_cast<uint32_t>(ERROR_NOT_OWNER));
      vxmutex_sal(m);  // counted, and 288 is not reported
      EXPECT_EQ(m->contador_entradas_a_mutex_sin_salida, 0);
      EXPECT_EQ(i_prueba_sin_esperar(m->mutex), EBUSY);  // still the holder's
    }).join();
    vxmutex_sal(m);
    std::thread([&] {
      EXPECT_EQ(i_prueba_sin_esperar(m->mutex), 0);  // the holder's own leave released it
    }).join();
    vxmutex_destruye_saliendo(&m);
    vxmutex_destruye(&otro);
  }
  EXPECT_EQ(g.cuantos(), 0u);
}

class VxmutexDeathTest : public Vxmutex {};

TEST_F(VxmutexDeathTest, PoliticaUnoGuardaYTerminaConMenosTrece) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zztest::pon_entorno("SAFE_MUTEX", "1.7");
  vxmutex_t *m = nullptr;
  {
    zztest::Grabadora g;
    m = roto();
  }
  // -13 as an exit status is 243; the default sink shows the recorded error
  // (its label in the language fixed here).
  EXPECT_EXIT(
      {
        zuzive_pon_idioma(8);
        vxmutex_entra(m);
      },
      ::testing::ExitedWithCode(243), "saved error: SAFE_MUTEX.*roto");
  zztest::Grabadora g;
  vxmutex_destruye_saliendo(&m);
#endif
}
}  // namespace

// ---- a full memory file system ---------------------------------------------------

namespace {

#ifndef _WIN32
// The private directory on a small tmpfs filled to its last block: any new
// block fails with ENOSPC, and a store into an unbacked page of a mapping
// would raise SIGBUS.
class DirectorioLleno : public zztest::ConTemporal {
 protected:
  void SetUp() override {
    zztest::ConTemporal::SetUp();
    raiz_ = tmp_.en("lleno");
    ASSERT_EQ(mkdir(raiz_.c_str(), 0700), 0);
    if (mount("zuzive-lleno", raiz_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      const int e = errno;
      raiz_.clear();
      GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(e);
    }
    ASSERT_EQ(mkdir((raiz_ + "/zuzive").c_str(), 0700), 0);
    int fd = open((raiz_ + "/relleno").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> b(4096, 'r');
    while (write(fd, b.data(), b.size()) > 0) {
    }
    while (write(fd, b.data(), 1) > 0) {
    }
    close(fd);
    setenv("XDG_RUNTIME_DIR", raiz_.c_str(), 1);
  }
  void TearDown() override {
    if (!raiz_.empty()) umount2(raiz_.c_str(), MNT_DETACH);
    zztest::ConTemporal::TearDown();
  }
  std::string raiz_;
};
#else
class DirectorioLleno : public zztest::ConTemporal {};
#endif

#ifndef _WIN32
// Both ways of making a mutex between applications, in a child: a SIGBUS
// kills it, a clean failure is reported.
ZZ_HIJA(hija_mutex_en_disco_lleno) {
  zztest::Grabadora g;
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"lleno");
  if (!m) return 2;
  if (m->mutex) return 3;
  if (!g.hay_mensaje_con("Error (lleno): crea 112")) return 4;
  vxmutex_destruye(&m);
  g.limpia();
  // The record's variable outlives the call: its exit callback reads it.
  static vxmutex_t *e = nullptr;
  vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(&e, u"otro");
  if (!g.hay_mensaje_con("Error (otro): crea 112")) return 5;
  if (e && e->mutex) return 6;
  if (e) vxmutex_destruye(&e);
  DIR *d = opendir((std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zuzive").c_str());
  if (!d) return 7;
  int n = 0;
  while (dirent *ent = readdir(d)) n += ent->d_name[0] != '.';
  closedir(d);
  return n == 0 ? 0 : 8;  // nothing half made left behind
}
#endif

TEST_F(DirectorioLleno, UnMutexEntreAplicacionesFallaSinMatarAlProceso) {
  ZZ_SOLO_POSIX("a full disk: the POSIX backend's private directory on a size-limited tmpfs mounted for the test");
#ifndef _WIN32
  EXPECT_EQ(zztest::hijo_ejecuta("hija_mutex_en_disco_lleno"), 0);
#endif
}

}  // namespace
