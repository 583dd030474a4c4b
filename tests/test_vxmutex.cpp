// Named mutexes and the shared-object protocol under them, with real
// processes (re-runs of this binary) and real threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "objeto_compartido.h"
#include "plataforma.h"
#include "winbase.h"
#include "zz_test.h"

namespace pl = zuzive::plataforma;

namespace {

// ---- helpers ------------------------------------------------------------------

std::string i_directorio_privado() { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zuzive"; }

// Files left in the private directory.
std::vector<std::string> i_ficheros_privados() {
  std::vector<std::string> r;
  if (DIR *d = opendir(i_directorio_privado().c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) r.push_back(e->d_name);
    closedir(d);
  }
  return r;
}

// Waits (really) until a file appears; children use it as a barrier.
bool i_espera_fichero(const std::string &ruta, int ms_max = 30000) {
  for (int i = 0; i < ms_max; ++i) {
    if (zztest::existe(ruta)) return true;
    usleep(1000);
  }
  return false;
}

struct Sonda {
  std::atomic<int> nuevos{0};
  std::atomic<int> reclamados{0};
};

bool i_inicializa_sonda(void *mem, size_t tam, bool reclamado, void *ctx) {
  auto *s = static_cast<Sonda *>(ctx);
  (reclamado ? s->reclamados : s->nuevos)++;
  std::memset(mem, 0, tam);
  return true;
}

pl::opciones_objeto i_opciones(size_t tam, Sonda *s = nullptr) {
  pl::opciones_objeto op;
  op.tam = tam;
  op.inicializa = s ? i_inicializa_sonda : nullptr;
  op.contexto = s;
  return op;
}

// ---- child helpers --------------------------------------------------------------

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

// ---- the shared-object protocol -------------------------------------------------------

class ObjetoCompartido : public zztest::ConTemporal {};

TEST_F(ObjetoCompartido, UnaAperturaPorProcesoConCuentaYSinRestosAlCerrar) {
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
}

TEST_F(ObjetoCompartido, DosProcesosVenLaMismaMemoriaYElUltimoBorraElFichero) {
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
}

TEST_F(ObjetoCompartido, UnObjetoDeUsuariosMuertosSeReclamaComoNuevo) {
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
}

TEST_F(ObjetoCompartido, SoloAbrirNoCreaYElTamanyoMinimoMapeaElFicheroEntero) {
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
}

// Files planted under an object's name that no user of the library made.
struct Plantado {
  const char *caso;
  void (*planta)(const std::string &ruta, const std::string &tmp);
};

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
    {"tamaño equivocado",
     [](const std::string &r, const std::string &) {
       zztest::escribe_fichero(r, std::string(65, '\0'));
       chmod(r.c_str(), 0600);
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

TEST_F(ObjetoCompartido, SeRechazaLoPlantadoBajoElNombre) {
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
}

TEST_F(ObjetoCompartido, SeRechazaUnDirectorioPrivadoAjeno) {
  std::string run = std::getenv("XDG_RUNTIME_DIR");
  zztest::Grabadora g;
  // Group-writable.
  ASSERT_EQ(mkdir((run + "/zuzive").c_str(), 0770), 0);
  chmod((run + "/zuzive").c_str(), 0770);
  pl::olvida_directorio_privado();
  EXPECT_EQ(pl::abre_objeto("prueba", "x", i_opciones(64), nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  rmdir((run + "/zuzive").c_str());
  // A symbolic link to a directory of the user's own.
  ASSERT_EQ(mkdir(tmp_.en("otro").c_str(), 0700), 0);
  ASSERT_EQ(symlink(tmp_.en("otro").c_str(), (run + "/zuzive").c_str()), 0);
  pl::olvida_directorio_privado();
  EXPECT_EQ(pl::abre_objeto("prueba", "x", i_opciones(64), nullptr), nullptr);
  EXPECT_EQ(g.cuantos(), 2u);  // the platform layer says why, each time
  unlink((run + "/zuzive").c_str());
  pl::olvida_directorio_privado();
}

TEST_F(ObjetoCompartido, UnaCreacionQueFallaNoDejaFichero) {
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
    pl::opciones_objeto op = i_opciones(64);
    op.reservar = true;
    EXPECT_EQ(pl::abre_objeto("prueba", "roto", op, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    pl::restaura_llamadas();
    EXPECT_TRUE(i_ficheros_privados().empty());
  }
  // The same creation goes through once the calls work again.
  pl::ObjetoCompartido *o = pl::abre_objeto("prueba", "roto", i_opciones(64), nullptr);
  ASSERT_NE(o, nullptr);
  pl::cierra_objeto(o);
}

TEST_F(ObjetoCompartido, SinPermisoParaEnlazarPorDescriptorSePublicaPorProc) {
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
}

TEST_F(ObjetoCompartido, CierresYAperturasSimultaneosDeOchoProcesosNoDejanNada) {
  std::vector<zztest::Hijo> hijos;
  for (int i = 0; i < 8; ++i) hijos.push_back(zztest::hijo_lanza("hija_objeto_abre_y_cierra", {"vaiven", "300"}));
  for (auto &h : hijos) EXPECT_EQ(h.espera(), 0);
  EXPECT_TRUE(i_ficheros_privados().empty());
}

TEST_F(ObjetoCompartido, ElHijoDeUnForkSueltaLoQueHereda) {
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
}

TEST_F(ObjetoCompartido, UnSoloCreadorCuandoOchoProcesosCompiten) {
  for (int ronda = 0; ronda < 40; ++ronda) {
    std::string barrera = tmp_.en("ronda" + std::to_string(ronda));
    std::vector<zztest::Hijo> hijos;
    for (int i = 0; i < 8; ++i)
      hijos.push_back(zztest::hijo_lanza("hija_objeto_abre_y_espera", {"carrera", barrera}));
    for (auto &h : hijos) ASSERT_TRUE(i_espera_fichero(barrera + ".listo." + std::to_string(h.pid)));
    zztest::escribe_fichero(barrera, "");
    int creadores = 0;
    for (auto &h : hijos) {
      int r = h.espera();
      EXPECT_TRUE(r == 10 || r == 11) << r;
      creadores += r == 10;
    }
    EXPECT_EQ(creadores, 1) << "ronda " << ronda;
    for (auto &f : i_ficheros_privados()) EXPECT_NE(f, pl::nombre_fichero_objeto("prueba", "carrera"));
  }
}

}  // namespace
