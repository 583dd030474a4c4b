// Opening files: the sharing modes of the long-path layer (between streams
// of one process and between processes), its attribute and short-path
// queries, and the directory functions the opening family relies on.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dorudar.h"
#include "messages/mensajes.h"
#include "vazavere.h"
#include "zuzive.h"
#include "zuzive/apertura_interno.h"
#include "zuzive/interno.h"
#ifndef _WIN32
#include "descriptores.h"
#endif
#include "ficheros.h"
#ifndef _WIN32
#include "llamadas.h"
#endif
#include "plataforma.h"
#include "rovezer.h"
#include "unicode.h"
#include "videruzorado.h"
#include "vxassert.h"
#include "vxlongpath.h"
#include "base_windows.h"
#include "winfile_unicode.h"
#include "zz_test.h"

namespace {

namespace pl = zuzive::plataforma;
using zuzive::detail::a_utf8;
using zuzive::detail::de_utf8;

constexpr int k_niega_todo = VXLONGPATH_SH_DENYRW;
constexpr int k_niega_escribir = VXLONGPATH_SH_DENYWR;

FILE *i_abre(const std::string &ruta, const char *modo, int comparticion = 0) {
  return vxlongpath_wfsopen(de_utf8(ruta).c_str(), de_utf8(modo).c_str(), comparticion);
}

// A child process that opens the file with a mode and a sharing mode,
// creates the file `listo` once it holds it, and keeps it open until it is
// killed, or for the milliseconds given (a minute at most).
ZZ_HIJA(hija_sostiene) {
  if (args.size() != 4 && args.size() != 5) return 2;
  FILE *f = i_abre(args[0], args[1].c_str(), std::stoi(args[2]));
  if (!f) return 3;
  zztest::escribe_fichero(args[3], "");
  int ms = args.size() == 5 ? std::stoi(args[4]) : 60000;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  vxstdc_fclose(f);
  return 0;
}

class Sostenedor {
 public:
  Sostenedor(const zztest::DirectorioTemporal &tmp, const std::string &ruta, const char *modo, int comparticion,
             int ms = -1)
      : listo_(tmp.en("listo-" + std::to_string(++s_n))) {
    std::vector<std::string> a = {ruta, modo, std::to_string(comparticion), listo_};
    if (ms >= 0) a.push_back(std::to_string(ms));
    h_ = zztest::hijo_lanza("hija_sostiene", a);
    ok_ = zztest::espera_fichero(listo_);
  }
  // Waits for a holder that lets go by itself; its exit code.
  int espera() { return h_.espera(); }
  ~Sostenedor() { suelta(); }
  bool ok() const { return ok_; }
  // Kills the holder: the kernel drops what it held.
  void suelta() {
    if (h_.pid > 0) {
      h_.mata(SIGKILL);
      h_.espera();
    }
  }

 private:
  static inline int s_n = 0;
  std::string listo_;
  zztest::Hijo h_;
  bool ok_ = false;
};

class Comparticion : public zztest::ConTemporal {
 protected:
  void SetUp() override {
    ConTemporal::SetUp();
    ruta_ = tmp_.en("compartido.dat");
    zztest::escribe_fichero(ruta_, "contenido");
  }
  void TearDown() override {
#ifndef _WIN32
    pl::restaura_llamadas();
#endif
    ConTemporal::TearDown();
  }
  std::string ruta_;
};

struct CasoComparticion {
  const char *primero;
  int comparte1;
  const char *segundo;
  int comparte2;
  bool abre;
};

// Windows' rule: the second open needs access the first allows, and must
// allow what the first does.
const CasoComparticion k_casos[] = {
    {"rb", 0, "rb", 0, true},
    {"rb", 0, "rb", k_niega_escribir, true},
    {"rb", 0, "rb", k_niega_todo, false},  // would deny the first one's reading
    {"rb", 0, "wb", 0, true},
    {"rb", 0, "wb", k_niega_escribir, true},
    {"rb", k_niega_escribir, "rb", 0, true},
    {"rb", k_niega_escribir, "rb", k_niega_escribir, true},
    {"rb", k_niega_escribir, "wb", 0, false},
    {"rb", k_niega_escribir, "ab", 0, false},
    {"rb", k_niega_escribir, "r+b", 0, false},
    {"rb", k_niega_todo, "rb", 0, false},
    {"rb", k_niega_todo, "ab", 0, false},
    {"wb", 0, "rb", 0, true},
    {"wb", 0, "wb", 0, true},
    {"wb", 0, "rb", k_niega_escribir, false},  // would deny the first one's writing
    {"wb", 0, "ab", 0, true},
    {"wb", k_niega_escribir, "rb", 0, true},
    {"wb", k_niega_escribir, "ab", 0, false},
    {"wb", k_niega_todo, "rb", 0, false},
    {"ab", 0, "ab", 0, true},  // two write-only holders
    {"ab", 0, "rb", k_niega_escribir, false},
    {"ab", k_niega_escribir, "rb", 0, true},
    {"ab", k_niega_escribir, "wb", 0, false},
    {"r+b", 0, "rb", k_niega_todo, false},
    {"r+b", 0, "a+b", 0, true},
    {"w+b", k_niega_escribir, "rb", k_niega_escribir, false},
};

std::string i_nombre_caso(const CasoComparticion &c) {
  return std::string(c.primero) + "/" + std::to_string(c.comparte1) + " then " + c.segundo + "/" +
         std::to_string(c.comparte2);
}

TEST_F(Comparticion, EntreFlujosDeUnProceso) {
  for (const auto &c : k_casos) {
    SCOPED_TRACE(i_nombre_caso(c));
    FILE *a = i_abre(ruta_, c.primero, c.comparte1);
    ASSERT_NE(a, nullptr);
    SetLastError(0);
    errno = 0;
    FILE *b = i_abre(ruta_, c.segundo, c.comparte2);
    EXPECT_EQ(b != nullptr, c.abre);
    if (b) {
      vxstdc_fclose(b);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
      EXPECT_EQ(errno, EACCES);
    }
    vxstdc_fclose(a);
    // Closing the first lets anything in.
    b = i_abre(ruta_, c.segundo, c.comparte2);
    EXPECT_NE(b, nullptr);
    if (b) vxstdc_fclose(b);
  }
}

TEST_F(Comparticion, EntreProcesos) {
  // One holder per first mode; the child's marks are seen by this process.
  for (const auto &c : k_casos) {
    SCOPED_TRACE(i_nombre_caso(c));
    Sostenedor s(tmp_, ruta_, c.primero, c.comparte1);
    ASSERT_TRUE(s.ok());
    FILE *b = i_abre(ruta_, c.segundo, c.comparte2);
    EXPECT_EQ(b != nullptr, c.abre);
    if (b) vxstdc_fclose(b);
    // A holder that dies (killed, no close of its own) holds nothing more.
    s.suelta();
    b = i_abre(ruta_, c.segundo, c.comparte2);
    EXPECT_NE(b, nullptr);
    if (b) vxstdc_fclose(b);
  }
}

// Opens the file with the mode and sharing mode; 0 when it opened, 1 when
// it was refused.
ZZ_HIJA(hija_prueba_apertura) {
  if (args.size() != 3) return 2;
  FILE *f = i_abre(args[0], args[1].c_str(), std::stoi(args[2]));
  if (!f) return 1;
  vxstdc_fclose(f);
  return 0;
}

// The sharing of a process is counted per kind: the last of its streams of
// a kind to close is what lets another process's opposite open in.
TEST_F(Comparticion, EntreProcesosCuentaLosFlujosDeCadaClase) {
  struct Caso {
    const char *modo;
    int comparte;
    const char *otro;
    int comparte_otro;
  };
  const Caso casos[] = {{"rb", k_niega_escribir, "ab", 0},
                        {"rb", 0, "rb", k_niega_todo},
                        {"ab", 0, "rb", k_niega_escribir},
                        {"r+b", 0, "rb", k_niega_todo}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::string(c.modo) + "/" + std::to_string(c.comparte) + " against " + c.otro + "/" +
                 std::to_string(c.comparte_otro));
    const std::string comparte_otro = std::to_string(c.comparte_otro);
    FILE *a = i_abre(ruta_, c.modo, c.comparte);
    FILE *b = i_abre(ruta_, c.modo, c.comparte);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_apertura", {ruta_, c.otro, comparte_otro}), 1);
    vxstdc_fclose(a);
    EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_apertura", {ruta_, c.otro, comparte_otro}), 1);
    vxstdc_fclose(b);
    EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_apertura", {ruta_, c.otro, comparte_otro}), 0);
  }
}

// The sharing place lives in the private directory while some process
// holds the file (or keeps it among its recently closed files) and goes
// with the last of them to let go, close or death.
TEST_F(Comparticion, ElRegistroDelDirectorioPrivadoSeVaConElUltimo) {
  ZZ_SOLO_POSIX("the sharing record the POSIX backend keeps in the POSIX backend's private directory");
#ifndef _WIN32
  const char *xdg = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(xdg, nullptr);
  const std::string dir = std::string(xdg) + "/zuzive";
  struct stat st;
  ASSERT_EQ(::stat(ruta_.c_str(), &st), 0);
  const std::string registro =
      dir + "/comparte." + std::to_string(static_cast<uint64_t>(st.st_dev)) + "." + std::to_string(st.st_ino);
  FILE *a = i_abre(ruta_, "rb");
  FILE *b = i_abre(ruta_, "rb", k_niega_escribir);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(zztest::existe(registro));
  vxstdc_fclose(a);
  EXPECT_TRUE(zztest::existe(registro));
  vxstdc_fclose(b);
  // Kept for a reopening, free of every mark: another process denies all.
  EXPECT_TRUE(zztest::existe(registro));
  EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_apertura", {ruta_, "r+b", std::to_string(k_niega_todo)}), 0);
  pl::comparticion_suelta_inactivos();
  EXPECT_FALSE(zztest::existe(registro));
  // A process that ends normally gives up what it kept.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_apertura", {ruta_, "rb", "0"}), 0);
  EXPECT_FALSE(zztest::existe(registro));
  {
    Sostenedor s(tmp_, ruta_, "rb", 0);
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(zztest::existe(registro));
    FILE *c = i_abre(ruta_, "rb");
    ASSERT_NE(c, nullptr);
    vxstdc_fclose(c);
    pl::comparticion_suelta_inactivos();
    // The other process still holds it.
    EXPECT_TRUE(zztest::existe(registro));
    s.suelta();
  }
  // Left by a killed holder: the next user takes it over and removes it.
  FILE *c = i_abre(ruta_, "rb", k_niega_todo);
  ASSERT_NE(c, nullptr);
  vxstdc_fclose(c);
  pl::comparticion_suelta_inactivos();
  EXPECT_FALSE(zztest::existe(registro));
#endif
}

// A stream closed with a plain fclose cannot tell the library; its share is
// given up when the kernel hands its descriptor number to the next open.
TEST_F(Comparticion, UnFcloseSinLaLibreriaSeOlvidaAlReusarseElDescriptor) {
  ZZ_SOLO_POSIX("the POSIX backend's sharing marks, given up when a descriptor number is reused");
#ifndef _WIN32
  FILE *a = i_abre(ruta_, "r+b", k_niega_todo);
  ASSERT_NE(a, nullptr);
  const int fd = fileno(a);
  std::fclose(a);
  FILE *b = i_abre(ruta_, "rb", k_niega_todo);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(fileno(b), fd);
  // b's own share is in force.
  EXPECT_EQ(i_abre(ruta_, "rb"), nullptr);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_apertura", {ruta_, "rb", "0"}), 1);
  vxstdc_fclose(b);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_apertura", {ruta_, "r+b", std::to_string(k_niega_todo)}), 0);
#endif
}

// Opens the file denying all, over and over; while it holds it, a witness
// file made with O_EXCL proves nobody else holds it. Exits 1 when the
// witness was already there, else 10 + the opens it was granted (at most 200).
ZZ_HIJA(hija_exclusiva_en_bucle) {
  if (args.size() != 3) return 2;
  const std::string &testigo = args[1];
  const std::string modo = args[2];
  int logrados = 0;
  for (int i = 0; i < 300; ++i) {
    FILE *f = i_abre(args[0], modo.c_str(), k_niega_todo);
    if (!f) continue;
    if (!zztest::crea_si_no_existe(testigo)) return 1;
    std::remove(testigo.c_str());
    vxstdc_fclose(f);
    ++logrados;
  }
  return 10 + (logrados < 200 ? logrados : 200);
}

TEST_F(Comparticion, ProcesosQueCompitenNuncaTienenDosExclusivos) {
  const std::string testigo = tmp_.en("testigo");
  // Every mode that denies all: readers, writers and both.
  for (const char *modo : {"rb", "ab", "r+b"}) {
    SCOPED_TRACE(modo);
    std::vector<zztest::Hijo> hijos;
    for (int i = 0; i < 4; ++i) hijos.push_back(zztest::hijo_lanza("hija_exclusiva_en_bucle", {ruta_, testigo, modo}));
    // A child may lose every round to the others; together they get in.
    int logrados = 0;
    for (auto &h : hijos) {
      const int r = h.espera();
      EXPECT_GE(r, 10) << "two held it at once";
      logrados += r - 10;
    }
    EXPECT_GT(logrados, 0);
  }
}

#ifndef _WIN32
// ---- advisory locks taken outside the library ----------------------------

// The kinds of lock an application may take over the whole file (length 0:
// to the end and beyond).
int i_cerrojo_ajeno(const std::string &ruta, const std::string &clase) {
  const bool lectura = clase == "fcntl_r" || clase == "ofd_r";
  int fd = ::open(ruta.c_str(), lectura ? O_RDONLY : O_RDWR);
  if (fd < 0) return -1;
  if (clase == "lockf") return ::lockf(fd, F_LOCK, 0) == 0 ? fd : -1;
  struct flock fl {};
  fl.l_type = lectura ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  const bool ofd = clase == "ofd_w" || clase == "ofd_r";
  return ::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) == 0 ? fd : -1;
}

const char *const k_cerrojos_ajenos[] = {"lockf", "fcntl_w", "fcntl_r", "ofd_w", "ofd_r"};

// Holds a whole-file lock of the class until killed; creates `listo` once held.
ZZ_HIJA(hija_cerrojo_ajeno) {
  if (args.size() != 3) return 2;
  if (i_cerrojo_ajeno(args[0], args[1]) < 0) return 3;
  zztest::escribe_fichero(args[2], "");
  for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

// Opens the file through the library in every kind of mode, one at a time
// (with the whole-file lock of the class taken by this process first, when
// a class is given); 0 when every one opened, else 10 + the first that did
// not.
ZZ_HIJA(hija_abre_todos_los_modos) {
  if (args.size() != 2) return 2;
  if (!args[1].empty() && i_cerrojo_ajeno(args[0], args[1]) < 0) return 3;
  struct Modo {
    const char *modo;
    int comparte;
  } modos[] = {{"rb", 0},      {"rb", k_niega_escribir}, {"rb", k_niega_todo}, {"r+b", 0},
               {"ab", 0},      {"r+b", k_niega_todo},    {"a+b", k_niega_escribir}};
  int i = 0;
  for (const Modo &m : modos) {
    FILE *f = i_abre(args[0], m.modo, m.comparte);
    if (!f) return 10 + i;
    vxstdc_fclose(f);
    ++i;
  }
  // The never-failing opener and the bounded one of the public interface.
  FILE *f = f_lc_fopen_seguro(de_utf8(args[0]).c_str(), u"r+b", "prueba", 1);
  if (!f) return 10 + i;
  lc_fclose(f);
  return 0;
}

// The child's exit code, or -1 when it had not ended by the deadline (it is
// then killed): an open that waits without end must fail the test, not hang it.
int i_espera_con_plazo(zztest::Hijo &h, int segundos) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  while (std::chrono::steady_clock::now() < fin) {
    siginfo_t si {};
    if (::waitid(P_PID, static_cast<id_t>(h.pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == h.pid)
      return h.espera();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  h.mata(SIGKILL);
  h.espera();
  return -1;
}

#endif

TEST_F(Comparticion, UnCerrojoAjenoDeTodoElFicheroNoRechazaNiDetiene) {
  ZZ_SOLO_POSIX("advisory whole-file locks (lockf, fcntl, open-file-description locks)");
#ifndef _WIN32
  for (const char *clase : k_cerrojos_ajenos) {
    SCOPED_TRACE(clase);
    const std::string listo = tmp_.en(std::string("listo-") + clase);
    zztest::Hijo sostiene = zztest::hijo_lanza("hija_cerrojo_ajeno", {ruta_, clase, listo});
    ASSERT_TRUE(zztest::espera_fichero(listo));
    // Another process that holds the lock.
    zztest::Hijo abre = zztest::hijo_lanza("hija_abre_todos_los_modos", {ruta_, ""});
    EXPECT_EQ(i_espera_con_plazo(abre, 20), 0);
    sostiene.mata(SIGKILL);
    sostiene.espera();
    // This process's own lock, taken before it opens through the library.
    zztest::Hijo propio = zztest::hijo_lanza("hija_abre_todos_los_modos", {ruta_, clase});
    EXPECT_EQ(i_espera_con_plazo(propio, 20), 0);
  }
#endif
}

#ifndef _WIN32
// The library's streams leave the file free for the application's own
// whole-file locks, in this process and in others.
ZZ_HIJA(hija_lockf_sin_esperar) {
  if (args.size() != 1) return 2;
  int fd = ::open(args[0].c_str(), O_RDWR);
  if (fd < 0) return 3;
  return ::lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1;
}

#endif

TEST_F(Comparticion, LosFlujosNoDetienenElLockfDeLaAplicacion) {
  ZZ_SOLO_POSIX("advisory whole-file locks (lockf)");
#ifndef _WIN32
  struct Modo {
    const char *modo;
    int comparte;
  } modos[] = {{"rb", 0}, {"rb", k_niega_escribir}, {"rb", k_niega_todo}, {"r+b", 0}, {"ab", k_niega_todo}};
  for (const Modo &m : modos) {
    SCOPED_TRACE(std::string(m.modo) + "/" + std::to_string(m.comparte));
    FILE *f = i_abre(ruta_, m.modo, m.comparte);
    ASSERT_NE(f, nullptr);
    int fd = ::open(ruta_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::lockf(fd, F_TLOCK, 0), 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_EQ(zztest::hijo_ejecuta("hija_lockf_sin_esperar", {ruta_}), 0);
    vxstdc_fclose(f);
  }
#endif
}

// Each stream's entry carries its thread's id, cached per thread: it is the
// kernel's id of the calling thread, in every thread and in a child of fork.
TEST(AperturaHilos, ElIdDelHiloEsElDelNucleoEnCadaHiloYTrasFork) {
  ZZ_SOLO_POSIX("the kernel's thread id (gettid) and fork");
#ifndef _WIN32
  EXPECT_EQ(GetCurrentThreadId(), static_cast<uint32_t>(::gettid()));
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  uint32_t visto = 0, real = 0;
  std::thread t([&] {
    visto = GetCurrentThreadId();
    real = static_cast<uint32_t>(::gettid());
  });
  t.join();
  EXPECT_EQ(visto, real);
  EXPECT_NE(visto, GetCurrentThreadId());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(GetCurrentThreadId() == static_cast<uint32_t>(::gettid()) ? 0 : 1);
  int estado = 0;
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
  EXPECT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0);
#endif
}

TEST_F(Comparticion, UnaAperturaRechazadaNoVaciaElFichero) {
  FILE *a = i_abre(ruta_, "rb", k_niega_escribir);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(i_abre(ruta_, "wb"), nullptr);
  EXPECT_EQ(i_abre(ruta_, "w+b"), nullptr);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "contenido");
  vxstdc_fclose(a);
  // Granted, "w" does empty it.
  FILE *b = i_abre(ruta_, "wb");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "");
  vxstdc_fclose(b);
}

TEST_F(Comparticion, ModosDeAperturaComoLosDelRuntime) {
  FILE *f = i_abre(ruta_, "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("+mas", f);
  vxstdc_fclose(f);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "contenido+mas");

  f = i_abre(ruta_, "r+b");
  ASSERT_NE(f, nullptr);
  std::fputs("C", f);
  vxstdc_fclose(f);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "Contenido+mas");

  f = i_abre(ruta_, "rt");  // no text mode on this system: the bytes as they are
  ASSERT_NE(f, nullptr);
  char buf[32] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 13u);
#ifndef _WIN32
  // The descriptor does not leak into programs this one starts.
  EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
#endif
  vxstdc_fclose(f);

  EXPECT_EQ(i_abre(ruta_, "wxb"), nullptr);  // exclusive creation of an existing file
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_EXISTS));
  f = i_abre(tmp_.en("nuevo"), "wx");
  ASSERT_NE(f, nullptr);
  vxstdc_fclose(f);
}

TEST_F(Comparticion, ModosYNombresQueNoValen) {
  for (const char *modo : {"", "z", "rq", "r++", "b", "+r", "rD", "r, ccs=UTF-8", "rx"}) {
    SCOPED_TRACE(modo);
    SetLastError(0);
    EXPECT_EQ(i_abre(ruta_, modo), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(vxlongpath_wfopen(nullptr, u"rb"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(vxlongpath_wfopen(u"x", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

  EXPECT_EQ(vxlongpath_wfopen(u"", u"rb"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(i_abre(tmp_.en("no-esta"), "rb"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  // A directory is no stream, in any mode.
  EXPECT_EQ(i_abre(tmp_.ruta(), "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(i_abre(tmp_.ruta(), "wb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(Comparticion, NombresQueNoSonUtf8LlegananTalCual) {
  ZZ_SOLO_POSIX("names of bytes that are not UTF-8 (Windows names are UTF-16)");
  // U+DCFF stands for the byte 0xFF of a name that is not UTF-8; other
  // characters reach the system as UTF-8.
  std::u16string nombre = de_utf8(tmp_.ruta()) + u"/\xDCFF-ñ-\U0001F600";
  FILE *f = vxlongpath_wfopen(nombre.c_str(), u"wb");
  ASSERT_NE(f, nullptr);
  vxstdc_fclose(f);
  EXPECT_TRUE(zztest::existe(tmp_.ruta() + "/\xFF-\xC3\xB1-\xF0\x9F\x98\x80"));
  // A lone high surrogate is written in its three-byte form, and found again.
  std::u16string raro = de_utf8(tmp_.ruta()) + u"/\xD800z";
  f = vxlongpath_wfopen(raro.c_str(), u"wb");
  ASSERT_NE(f, nullptr);
  vxstdc_fclose(f);
  f = vxlongpath_wfopen(raro.c_str(), u"rb");
  ASSERT_NE(f, nullptr);
  vxstdc_fclose(f);
}

// A device is no file to share: a holder that denies everything, in this
// process or in another, keeps nobody else from it.
TEST_F(Comparticion, LosDispositivosNoSeNieganANadie) {
#ifdef _WIN32
  for (const char *dispositivo : {"NUL"}) {
#else
  for (const char *dispositivo : {"/dev/null", "/dev/zero", "/dev/full"}) {
#endif
    SCOPED_TRACE(dispositivo);
    FILE *a = i_abre(dispositivo, "r+b", k_niega_todo);
    ASSERT_NE(a, nullptr);
    for (const char *modo : {"rb", "wb", "r+b"}) {
      FILE *b = i_abre(dispositivo, modo, k_niega_todo);
      EXPECT_NE(b, nullptr) << modo;
      if (b) vxstdc_fclose(b);
    }
    vxstdc_fclose(a);
    Sostenedor s(tmp_, dispositivo, "wb", k_niega_todo);
    ASSERT_TRUE(s.ok());
    FILE *b = i_abre(dispositivo, "rb", 0);
    EXPECT_NE(b, nullptr);
    if (b) vxstdc_fclose(b);
    s.suelta();
  }
}

TEST_F(Comparticion, DispositivosSinTruncar) {
  ZZ_SOLO_POSIX("a full disk through /dev/full");
#ifndef _WIN32
  // /dev/full opens for writing (nothing to truncate) and every write fails
  // with "no space".
  FILE *f = vxlongpath_wfopen(u"/dev/full", u"wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  errno = 0;
  EXPECT_EQ(std::fwrite("x", 1, 1, f), 0u);
  EXPECT_EQ(errno, ENOSPC);
  vxstdc_fclose(f);
#endif
}

TEST_F(Comparticion, FallosDelSistemaSeDevuelvenConSuCodigo) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  // ftruncate fails after the sharing was granted: no stream, the code of
  // the failure, and the file is released for the next opener.
  pl::llamadas().ftruncate = [](int, off_t) -> int {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(i_abre(ruta_, "wb"), nullptr);
  EXPECT_EQ(GetLastError(), pl::codigo_de_errno(EIO));
  pl::restaura_llamadas();
  FILE *f = i_abre(ruta_, "rb", k_niega_todo);
  ASSERT_NE(f, nullptr);
  vxstdc_fclose(f);

  pl::llamadas().open = [](const char *, int, mode_t) -> int {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(i_abre(tmp_.en("otro"), "wb"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_DISK_FULL));
  EXPECT_EQ(errno, ENOSPC);
#endif
}

TEST_F(Comparticion, DescriptorPropioQueNiegaEscribir) {
  ZZ_SOLO_POSIX("the POSIX backend's sharing marks of a descriptor of the test's own (descriptores.h)");
#ifndef _WIN32
  // What a read-only mapped view does: its own descriptor, read-only,
  // denying writers for as long as it holds the mark.
  int fd = ::open(ruta_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(pl::comparticion_toma(fd, true, false, VXLONGPATH_SH_DENYWR));
  EXPECT_EQ(i_abre(ruta_, "wb"), nullptr);
  EXPECT_EQ(i_abre(ruta_, "ab"), nullptr);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "contenido");
  FILE *r = i_abre(ruta_, "rb");
  EXPECT_NE(r, nullptr);
  // A reader denying reading is refused as well: the view reads.
  EXPECT_EQ(i_abre(ruta_, "rb", k_niega_todo), nullptr);
  pl::comparticion_suelta(fd);
  FILE *w = i_abre(ruta_, "ab");
  EXPECT_NE(w, nullptr);
  if (w) vxstdc_fclose(w);
  // While a writer is in, the view's mark is refused.
  w = i_abre(ruta_, "ab");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(pl::comparticion_toma(fd, true, false, VXLONGPATH_SH_DENYWR));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  vxstdc_fclose(w);
  if (r) vxstdc_fclose(r);
  ::close(fd);
#endif
}

TEST_F(Comparticion, MuchosHilosNuncaDosExclusivos) {
  // Threads race for an exclusive open; at no moment do two hold it.
  std::atomic<int> dentro{0}, maximo{0}, logrados{0};
  std::vector<std::thread> hilos;
  for (int t = 0; t < 8; ++t)
    hilos.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        FILE *f = i_abre(ruta_, (t % 2) ? "rb" : "r+b", k_niega_todo);
        if (!f) continue;
        int n = ++dentro;
        int m = maximo.load();
        while (n > m && !maximo.compare_exchange_weak(m, n)) {
        }
        ++logrados;
        --dentro;
        vxstdc_fclose(f);
      }
    });
  for (auto &h : hilos) h.join();
  EXPECT_EQ(maximo.load(), 1);
  EXPECT_GT(logrados.load(), 0);
}

// A child of fork has only the forking thread: any lock of the open path
// that another thread held at the fork must be free in the child. Threads
// keep making and dropping registrations (40 names, more than are kept
// idle) while the main thread forks; each child opens a file of its own at
// once. A child that hangs is ended by its alarm.
TEST_F(Comparticion, HilosQueAbrenNoCuelganAlHijoDeFork) {
  ZZ_SOLO_POSIX("fork while other threads open files");
#ifndef _WIN32
  std::atomic<bool> fin{false};
  std::atomic<int> vueltas{0};
  std::vector<std::thread> hilos;
  for (int t = 0; t < 4; ++t)
    hilos.emplace_back([&, t] {
      for (unsigned i = 0; !fin.load(); ++i) {
        FILE *f = i_abre(tmp_.en("giro" + std::to_string((i * 4 + t) % 40)), "wb",
                         (i % 3 == 0) ? k_niega_todo : (i % 3 == 1) ? k_niega_escribir : 0);
        if (f) vxstdc_fclose(f);
        ++vueltas;
      }
    });
  // And one that keeps asking for the private directory, so that its lock
  // is held at most forks.
  hilos.emplace_back([&] {
    while (!fin.load()) pl::directorio_privado();
  });
  ASSERT_TRUE(zztest::espera_hasta([&] { return vueltas.load() > 100; }));
  const std::string propio = tmp_.en("del_hijo.dat");
  int colgados = 0, fallidos = 0;
  for (int k = 0; k < 300 && colgados == 0; ++k) {
    pid_t pid = ::fork();
    if (pid < 0) break;
    if (pid == 0) {
      ::alarm(30);  // only a hang lasts this long
      FILE *f = i_abre(propio, "wb", k_niega_todo);
      if (!f) _exit(3);
      vxstdc_fclose(f);
      _exit(0);
    }
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    if (WIFSIGNALED(estado) && WTERMSIG(estado) == SIGALRM)
      ++colgados;
    else if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
      ++fallidos;
  }
  fin = true;
  for (auto &h : hilos) h.join();
  EXPECT_EQ(colgados, 0);
  EXPECT_EQ(fallidos, 0);
#endif
}

// When the check against other processes cannot be made, an open that
// writes or denies anything is refused with the cause; a plain read-only
// open is still granted (it takes nothing from anybody, and a directory
// squatted by another user must not deny every read).
struct CasoSinComprobacion {
  const char *modo;
  int comparticion;
  bool abre;
};
const CasoSinComprobacion k_sin_comprobacion[] = {
    {"rb", 0, true},
    {"rb", k_niega_escribir, false},
    {"rb", k_niega_todo, false},
    {"r+b", 0, false},
    {"ab", 0, false},
    {"wb", k_niega_todo, false},
};

class SinComprobacion : public Comparticion {
 protected:
  std::string privado() const { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zuzive"; }
  std::string objeto() const {
    struct stat st;
    EXPECT_EQ(::stat(ruta_.c_str(), &st), 0);
    return privado() + "/comparte." + std::to_string(static_cast<uint64_t>(st.st_dev)) + "." +
           std::to_string(static_cast<uint64_t>(st.st_ino));
  }
  // Every case of the table, with the last error a refusal must carry.
  void comprueba_casos(uint32_t error) {
    for (const auto &c : k_sin_comprobacion) {
      SCOPED_TRACE(std::string(c.modo) + "/" + std::to_string(c.comparticion));
      SetLastError(0);
      FILE *f = i_abre(ruta_, c.modo, c.comparticion);
      EXPECT_EQ(f != nullptr, c.abre);
      if (f)
        vxstdc_fclose(f);
      else
        EXPECT_EQ(GetLastError(), error);
    }
  }
};

TEST_F(SinComprobacion, UnaEntradaAjenaConElNombreDelObjeto) {
  ZZ_SOLO_POSIX("another's entry planted in the POSIX backend's private directory");
#ifndef _WIN32
  ASSERT_EQ(pl::directorio_privado(), pl::directorio_privado());
  const std::string o = objeto();
  struct Plantado {
    const char *que;
    std::function<bool(const std::string &)> planta;
  };
  const Plantado plantados[] = {
      {"directory", [](const std::string &n) { return ::mkdir(n.c_str(), 0700) == 0; }},
      {"fifo", [](const std::string &n) { return ::mkfifo(n.c_str(), 0600) == 0; }},
      {"symlink", [&](const std::string &n) { return ::symlink(ruta_.c_str(), n.c_str()) == 0; }},
      {"hard link", [&](const std::string &n) {
         zztest::escribe_fichero(tmp_.en("otro"), "x");
         ::chmod(tmp_.en("otro").c_str(), 0600);
         return ::link(tmp_.en("otro").c_str(), n.c_str()) == 0;
       }},
  };
  for (const auto &p : plantados) {
    SCOPED_TRACE(p.que);
    ASSERT_TRUE(p.planta(o));
    comprueba_casos(ERROR_ACCESS_DENIED);
    // Two processes never both deny everything past it.
    FILE *a = i_abre(ruta_, "rb", k_niega_todo);
    EXPECT_EQ(a, nullptr);
    if (a) vxstdc_fclose(a);
    ::rmdir(o.c_str());
    ::unlink(o.c_str());
  }
#endif
}

// In a process of its own (the notice is given once per process): opens the
// file twice through one layer and checks that the first open, and only it,
// reported the unchecked open with the sharing object's name and what is
// refused. args: the file, the object's file name, the layer and how it
// opens, "1" when the open is refused. 0 when all held.
ZZ_HIJA(hija_aviso_sin_comprobacion) {
  if (args.size() != 4) return 2;
  const std::string &ruta = args[0], &objeto = args[1], &como = args[2];
  const bool rechaza = args[3] == "1";
  auto abre = [&]() -> bool {
    if (como == "flujo-rb" || como == "flujo-ab") {
      FILE *f = i_abre(ruta, como == "flujo-rb" ? "rb" : "ab");
      if (f) vxstdc_fclose(f);
      return f != nullptr;
    }
    const std::u16string n = de_utf8(ruta);
    winfile_handle h = como == "winfile-lectura"              ? winfile_abre_fichero_lectura(n.c_str())
                       : como == "winfile-lectura-compartida" ? winfile_abre_fichero_lectura_compartida(n.c_str())
                                                              : winfile_abre_fichero_escritura_seguro(n.c_str());
    const bool abierto = h != nullptr && h != WINFILE_HANDLE_INVALIDO;
    winfile_cierra_fichero(&h);
    return abierto;
  };
  zztest::Grabadora g;
  for (int vez = 0; vez < 2; ++vez)
    if (abre() == rechaza) return 3;
  std::vector<zztest::Informe> avisos;
  for (const auto &i : g.informes())
    if (i.condicion == "comprobacion entre procesos") avisos.push_back(i);
  if (avisos.size() != 1) return 4;
  if (avisos[0].modulo != "plataforma") return 5;
  const std::string &m = avisos[0].mensaje;
  const std::string inicio = objeto + ": ";
  const std::string fin = rechaza ? "; opens that write or deny are refused" : "; read-only opens are granted without it";
  // Between them the cause: the system's text of a missing sharing object.
  if (m.size() <= inicio.size() + fin.size() || m.compare(0, inicio.size(), inicio) != 0 ||
      m.compare(m.size() - fin.size(), fin.size(), fin) != 0)
    return 6;
  return 0;
}

TEST_F(SinComprobacion, LaPrimeraAperturaSinComprobarLoInformaUnaVez) {
  ZZ_SOLO_POSIX("an entry planted in the POSIX backend's private directory");
#ifndef _WIN32
  ASSERT_EQ(pl::directorio_privado(), pl::directorio_privado());
  const std::string o = objeto();
  ASSERT_EQ(::mkdir(o.c_str(), 0700), 0);
  const std::string nombre = o.substr(o.find_last_of('/') + 1);
  const struct {
    const char *como;
    bool rechaza;
  } casos[] = {{"flujo-rb", false},          {"flujo-ab", true},
               {"winfile-lectura", true},    {"winfile-lectura-compartida", false},
               {"winfile-escritura", true}};
  for (const auto &c : casos) {
    SCOPED_TRACE(c.como);
    EXPECT_EQ(zztest::hijo_ejecuta("hija_aviso_sin_comprobacion", {ruta_, nombre, c.como, c.rechaza ? "1" : "0"}), 0);
  }
  ::rmdir(o.c_str());
#endif
}

TEST_F(SinComprobacion, UnFicheroPropioConOtroModoSeArregla) {
  ZZ_SOLO_POSIX("the modes of the files of the POSIX backend's private directory");
#ifndef _WIN32
  ASSERT_GE(pl::directorio_privado(), 0);
  const std::string o = objeto();
  zztest::escribe_fichero(o, "x");
  ASSERT_EQ(::chmod(o.c_str(), 0644), 0);
  FILE *f = i_abre(ruta_, "rb", k_niega_todo);
  ASSERT_NE(f, nullptr);
  struct stat st;
  ASSERT_EQ(::stat(o.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // And it works: another process is refused.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_apertura", {ruta_, "rb", std::to_string(k_niega_todo)}), 1);
  vxstdc_fclose(f);
#endif
}

TEST_F(SinComprobacion, UnDirectorioPrivadoQueNoSirve) {
  ZZ_SOLO_POSIX("the modes of the POSIX backend's private directory");
#ifndef _WIN32
  // Open to others: refused, with a report.
  ASSERT_EQ(::mkdir(privado().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(privado().c_str(), 0777), 0);
  pl::olvida_directorio_privado();
  zztest::Grabadora g;
  comprueba_casos(ERROR_ACCESS_DENIED);
  EXPECT_GE(g.cuantos(), 1u);
  // The report says why: the directory, open to others.
  EXPECT_TRUE(g.hay_condicion("directorio privado seguro"));
  ::rmdir(privado().c_str());
  pl::olvida_directorio_privado();
#endif
}

TEST_F(SinComprobacion, UnDirectorioPrivadoSinInodosLibres) {
  ZZ_SOLO_POSIX("the POSIX backend's private directory on a tmpfs with no free inodes");
#ifndef _WIN32
  // A tmpfs with room for its root and the private directory only.
  const std::string rt = tmp_.en("rt-lleno");
  ASSERT_EQ(::mkdir(rt.c_str(), 0700), 0);
  if (::mount("zuzive-sin-inodos", rt.c_str(), "tmpfs", 0, "nr_inodes=2,mode=0700") != 0)
    GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
  {
    zztest::Entorno xdg("XDG_RUNTIME_DIR", rt.c_str());
    pl::olvida_directorio_privado();
    ASSERT_GE(pl::directorio_privado(), 0);
    comprueba_casos(ERROR_DISK_FULL);
    pl::olvida_directorio_privado();
  }
  pl::comparticion_suelta_inactivos();
  EXPECT_EQ(::umount(rt.c_str()), 0);
#endif
}

TEST_F(SinComprobacion, SinDescriptoresLibres) {
  ZZ_SOLO_POSIX("every descriptor of the process taken (dup)");
#ifndef _WIN32
  for (const auto &c : k_sin_comprobacion) {
    SCOPED_TRACE(std::string(c.modo) + "/" + std::to_string(c.comparticion));
    // Every descriptor taken but one, for the data file itself.
    std::vector<int> llenos;
    for (;;) {
      int fd = ::dup(0);
      if (fd < 0) break;
      llenos.push_back(fd);
    }
    ASSERT_EQ(errno, EMFILE);
    ASSERT_FALSE(llenos.empty());
    ::close(llenos.back());
    llenos.pop_back();
    SetLastError(0);
    FILE *f = i_abre(ruta_, c.modo, c.comparticion);
    const uint32_t error = GetLastError();
    for (int fd : llenos) ::close(fd);
    EXPECT_EQ(f != nullptr, c.abre);
    if (f)
      vxstdc_fclose(f);
    else
      EXPECT_EQ(error, zuzive::plataforma::codigo_de_errno(EMFILE));
  }
#endif
}

// Each distinct open file costs its data descriptor and its sharing
// object's; the private directory is held once for the process.
TEST_F(Comparticion, CadaFicheroAbiertoCuestaDosDescriptores) {
  ZZ_SOLO_POSIX("the descriptors of /proc/self/fd");
#ifndef _WIN32
  auto cuantos = [] {
    int n = 0;
    DIR *d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (struct dirent *e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
  };
  // The private directory is opened (and cached) by the first open.
  FILE *primero = i_abre(tmp_.en("primero"), "wb", k_niega_todo);
  ASSERT_NE(primero, nullptr);
  const int antes = cuantos();
  ASSERT_GT(antes, 0);
  constexpr int k_ficheros = 20;
  std::vector<FILE *> abiertos;
  for (int i = 0; i < k_ficheros; ++i) {
    FILE *f = i_abre(tmp_.en("f" + std::to_string(i)), (i % 2) ? "wb" : "w+b", (i % 3) ? k_niega_todo : 0);
    ASSERT_NE(f, nullptr);
    abiertos.push_back(f);
  }
  EXPECT_EQ(cuantos() - antes, 2 * k_ficheros);
  for (FILE *f : abiertos) vxstdc_fclose(f);
  vxstdc_fclose(primero);
#endif
}

// ---- attributes and short paths ---------------------------------------------

TEST_F(Comparticion, AtributosConElTamanyoEnDosMitades) {
  std::string grande = tmp_.en("grande.bin");
  ASSERT_TRUE(zztest::escribe_disperso(grande, (5ull << 30) + 7, {}));  // sparse: takes no space
  vxlongpath_atributos_t a{};
  ASSERT_NE(vxlongpath_GetFileAttributesExW(de_utf8(grande).c_str(), VXLONGPATH_GetFileExInfoStandard, &a), 0);
  EXPECT_EQ(a.nFileSizeHigh, 1u);
  EXPECT_EQ(a.nFileSizeLow, (1u << 30) + 7);
  EXPECT_EQ(a.dwFileAttributes, VXLONGPATH_ATRIBUTO_NORMAL);
#ifndef _WIN32
  // (the time against the system's own answer: POSIX only for now)
  struct stat st;
  ASSERT_EQ(::stat(grande.c_str(), &st), 0);
  EXPECT_EQ(a.ftLastWriteTime, (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                                   static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100);
#endif

  ASSERT_NE(vxlongpath_GetFileAttributesExW(de_utf8(tmp_.ruta()).c_str(), 0, &a), 0);
  EXPECT_EQ(a.dwFileAttributes & VXLONGPATH_ATRIBUTO_DIRECTORIO, VXLONGPATH_ATRIBUTO_DIRECTORIO);

  vxlongpath_atributos_t b{};
  b.nFileSizeLow = 99;
  EXPECT_EQ(vxlongpath_GetFileAttributesExW(de_utf8(tmp_.en("falta")).c_str(), 0, &b), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(vxlongpath_GetFileAttributesExW(de_utf8(tmp_.en("falta/tambien")).c_str(), 0, &b), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(b.nFileSizeLow, 99u);  // untouched on failure
  EXPECT_EQ(vxlongpath_GetFileAttributesExW(nullptr, 0, &b), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(vxlongpath_GetFileAttributesExW(u".", 1, &b), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST_F(Comparticion, FormaCortaEsLaMismaRuta) {
  std::u16string r = de_utf8(ruta_);
  std::vector<char16_t> buf(r.size() + 1, u'#');
  // Too small by one: the size needed, with the terminator; nothing written.
  EXPECT_EQ(vxlongpath_GetShortPathNameW(r.c_str(), buf.data(), static_cast<uint32_t>(r.size())), r.size() + 1);
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(vxlongpath_GetShortPathNameW(r.c_str(), buf.data(), static_cast<uint32_t>(buf.size())), r.size());
  EXPECT_EQ(std::u16string(buf.data()), r);
  EXPECT_EQ(vxlongpath_GetShortPathNameW(u"/no/existe/esto", buf.data(), 260), 0u);
  EXPECT_EQ(vxlongpath_GetShortPathNameW(nullptr, buf.data(), 260), 0u);
}

// ---- directories -------------------------------------------------------------

class Directorios : public zztest::ConTemporal {};

TEST_F(Directorios, ParteDeDirectorioHastaLaUltimaBarra) {
  struct {
    const char16_t *nombre, *dir;
  } casos[] = {
      {u"a/b/c.txt", u"a/b"}, {u"c.txt", u""},         {u"/c.txt", u"/"},   {u"a//b", u"a"},
      {u"a/b/", u"a/b"},      {u"x:\\d\\f.txt", u""}, {u"//srv/f", u"//srv"}, {u"", u""},
  };
  for (auto &c : casos) {
    char16_t *d = cdir_ruta_acceso_directorio_fichero_UNICODE(c.nombre);
#ifdef _WIN32
    // A drive letter names a directory on Windows.
    const std::u16string esperado = std::u16string(c.nombre) == u"x:\\d\\f.txt" ? u"x:\\d" : c.dir;
#else
    const std::u16string esperado = c.dir;
#endif
    EXPECT_EQ(std::u16string(d), esperado) << a_utf8(c.nombre);
    widestr_nousar_destruye(&d, "test", __LINE__);
  }
  // The Windows rules, whatever the system: '\\' separates too and a
  // drive's root stays whole; the Linux ones give the table above.
  struct {
    const char16_t *nombre, *dir;
  } windows[] = {
      {u"C:\\datos\\f.txt", u"C:\\datos"}, {u"C:\\f.txt", u"C:\\"},  {u"C:\\", u"C:\\"},
      {u"C:/a/b.txt", u"C:/a"},             {u"a\\b/c.txt", u"a\\b"},  {u"a\\b\\\\", u"a\\b"},
      {u"\\\\srv\\share\\f", u"\\\\srv\\share"}, {u"\\f.txt", u"\\"}, {u"C:f.txt", u""},
      {u"c.txt", u""},                      {u"a//b", u"a"},           {u"/c.txt", u"/"},
  };
  for (auto &c : windows) {
    const std::u16string n(c.nombre);
    EXPECT_EQ(n.substr(0, rovezer_longitud_directorio_u(c.nombre, 1)), c.dir) << a_utf8(c.nombre);
  }
  for (auto &c : casos) {
    const std::u16string n(c.nombre);
    EXPECT_EQ(n.substr(0, rovezer_longitud_directorio_u(c.nombre, 0)), c.dir) << a_utf8(c.nombre);
  }
  zztest::Grabadora g;
  char16_t *d = cdir_ruta_acceso_directorio_fichero_UNICODE(nullptr);
  EXPECT_EQ(std::u16string(d), u"");
  widestr_nousar_destruye(&d, "test", __LINE__);
  EXPECT_TRUE(g.hay_condicion("(nombre) != NULL"));
}

TEST_F(Directorios, CreaLosQueFaltanSinCrearElFichero) {
  std::string f = tmp_.en("uno/dos/tres/f.txt");
  std::u16string fw = de_utf8(f);
  EXPECT_EQ(cdir_existe_directorio_UNICODE(de_utf8(tmp_.en("uno")).c_str()), FALSO);
  EXPECT_EQ(cdir_crea_directorios_fichero_UNICODE(fw.c_str()), CIERTO);
  EXPECT_EQ(cdir_existe_directorio_UNICODE(de_utf8(tmp_.en("uno/dos/tres")).c_str()), CIERTO);
  EXPECT_FALSE(zztest::existe(f));
  EXPECT_EQ(cdir_existe_fichero(f.c_str()), FALSO);
  // Again: nothing to do, still CIERTO.
  EXPECT_EQ(cdir_crea_directorios_UNICODE(fw.c_str(), 0), CIERTO);
  // With the name itself a directory.
  EXPECT_EQ(cdir_crea_directorios_UNICODE(fw.c_str(), 1), CIERTO);
  EXPECT_EQ(cdir_existe_directorio_UNICODE(fw.c_str()), CIERTO);
  EXPECT_EQ(cdir_existe_fichero(f.c_str()), FALSO);  // a directory is no file

  std::string g = tmp_.en("g.txt");
  zztest::escribe_fichero(g, "x");
  EXPECT_EQ(cdir_existe_fichero(g.c_str()), CIERTO);
  EXPECT_EQ(cdir_existe_directorio_UNICODE(de_utf8(g).c_str()), FALSO);
  // A file in the way: the directory cannot be made.
  EXPECT_EQ(cdir_crea_directorios_fichero_UNICODE(de_utf8(g + "/sub/h.txt").c_str()), FALSO);
  EXPECT_EQ(cdir_crea_directorios_fichero_UNICODE(u"solo-un-nombre.txt"), CIERTO);
  EXPECT_EQ(cdir_existe_directorio_UNICODE(u""), FALSO);
}

TEST_F(Directorios, NulosSeInforman) {
  zztest::Grabadora g;
  EXPECT_EQ(cdir_existe_directorio_UNICODE(nullptr), FALSO);
  EXPECT_EQ(cdir_crea_directorios_UNICODE(nullptr, 0), FALSO);
  EXPECT_EQ(cdir_crea_directorios_fichero_UNICODE(nullptr), FALSO);
  EXPECT_EQ(cdir_existe_fichero(nullptr), FALSO);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].condicion, "(directorio) != NULL");
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(v[i].condicion, "(nombre) != NULL");
  EXPECT_EQ(v[0].modulo, "rovezer");
}

// ---- the opening family ---------------------------------------------------------

constexpr const char *k_modulo = "prueba (T)";

// Ends an endless f_lc_fopen_u from the sink: the exception is stopped at
// the library's boundary, which then returns null.
struct Corte {};

class Apertura : public zztest::ConTemporalIngles {
 protected:
  void SetUp() override {
    ConTemporalIngles::SetUp();
    redazozi_.emplace("REDAZOZI", nullptr);
    parartest_.emplace("PARARTEST", nullptr);
  }
  void TearDown() override {
#ifndef _WIN32
    pl::restaura_llamadas();
#endif
    zuzive::detail::pon_aviso_creacion_directorio(false);
    redazozi_.reset();
    parartest_.reset();
    ConTemporalIngles::TearDown();
  }
  std::u16string w(const std::string &nombre) { return de_utf8(tmp_.en(nombre)); }
  static void cierra(FILE *f) {
    i_quita_fichero(f, CIERTO);
    vxstdc_fclose(f);
  }
  // Throws at the n-th report of the kind.
  static void corta_en(zztest::Grabadora &g, zuzive_tipo_informe tipo, size_t n) {
    auto visto = std::make_shared<size_t>(0);
    g.al_informar = [=](const zztest::Informe &i) {
      if (i.tipo == tipo && ++*visto == n) throw Corte{};
    };
  }
  static std::vector<zztest::Informe> de_tipo(const zztest::Grabadora &g, zuzive_tipo_informe tipo) {
    std::vector<zztest::Informe> r;
    for (auto &i : g.informes())
      if (i.tipo == tipo) r.push_back(i);
    return r;
  }

 private:
  std::optional<zztest::Entorno> redazozi_, parartest_;
};

// The first prompt's text for a name that does not open.
std::string i_texto_del_fallo(const std::u16string &nombre, const char16_t *modo = u"rb") {
  zztest::Grabadora g;
  zztest::Dormidas d;
  auto visto = std::make_shared<bool>(false);
  g.al_informar = [=](const zztest::Informe &i) {
    if (i.tipo == ZUZIVE_INFORME_REINTENTO && !*visto) {
      *visto = true;
      throw Corte{};
    }
  };
  EXPECT_EQ(f_lc_fopen_u(nombre.c_str(), modo, k_modulo, 77), nullptr);
  for (auto &i : g.informes())
    if (i.tipo == ZUZIVE_INFORME_REINTENTO) return i.mensaje;
  return "(no prompt)";
}

std::string i_texto_sistema(uint32_t codigo) {
  char16_t *t = strgetlasterror_texto_cod_error(codigo);
  std::string r = a_utf8(t);
  widestr_nousar_destruye(&t, "test", __LINE__);
  return r;
}

// A name that is a symbolic link loop cannot tell the free space where it
// would be: the prompt gives the open's own failure, not a full disk.
TEST_F(Apertura, UnBucleDeEnlacesNoEsUnDiscoLleno) {
  ZZ_SOLO_POSIX("a symbolic-link loop");
#ifndef _WIN32
  ASSERT_EQ(symlink("bucle", tmp_.en("bucle").c_str()), 0);
  for (const char *n : {"bucle", "bucle/f.bin"}) {
    for (const char16_t *modo : {u"rb", u"wb"}) {
      const std::string texto = i_texto_del_fallo(w(n), modo);
      EXPECT_EQ(texto.find("free space"), std::string::npos) << n << ": " << texto;
      EXPECT_NE(texto.find(tmp_.en(n)), std::string::npos) << n << ": " << texto;
    }
  }
#endif
}

TEST_F(Apertura, DirectorioQueFaltaCuesta4SegundosYLuegoSeCrea) {
  zztest::Dormidas d;
  zztest::Grabadora g;
  std::u16string nombre = w("nuevo/dir/f.txt");
  FILE *f = f_lc_fopen_un_solo_intento_u(nombre.c_str(), u"wb", k_modulo, 10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(d.pausas(), std::vector<uint32_t>(8, 500));
  EXPECT_EQ(d.total_ms(), 4000u);
  EXPECT_TRUE(zztest::existe(tmp_.en("nuevo/dir/f.txt")));
  EXPECT_EQ(std::u16string(i_nombre_fichero(f, CIERTO)), nombre);  // entered in the registry
  cierra(f);
  EXPECT_EQ(g.cuantos(), 0u);  // no warning by default

  // A directory that exists costs nothing.
  d.limpia();
  f = f_lc_fopen_un_solo_intento_u(nombre.c_str(), u"wb", k_modulo, 11);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(d.pausas().empty());
  cierra(f);
}

TEST_F(Apertura, SinWEnElModoNoHayPasoDeDirectorio) {
  for (const char16_t *modo : {u"rb", u"ab", u"r+b", u"a+", u"rt"}) {
    SCOPED_TRACE(a_utf8(modo));
    zztest::Dormidas d;
    std::u16string nombre = w("falta/f.txt");
    EXPECT_EQ(f_lc_fopen_un_solo_intento_u(nombre.c_str(), modo, k_modulo, 1), nullptr);
    EXPECT_TRUE(d.pausas().empty());
    EXPECT_FALSE(zztest::existe(tmp_.en("falta")));
  }
  // "w+" has its 'w'.
  zztest::Dormidas d;
  int16_t r = FALSO;
  FILE *f = f_lc_fopen_modo_escritura_u(w("otro/f.txt").c_str(), u"w+b", FALSO, &r, k_modulo, 2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(r, CIERTO);
  EXPECT_EQ(d.total_ms(), 4000u);
  cierra(f);
}

TEST_F(Apertura, DirectorioQueApareceATiempoNoSeCrea) {
  zztest::Dormidas d;
  std::string dir = tmp_.en("lento");
  d.al_dormir = [&](uint32_t) {
    if (d.pausas().size() == 3) zztest::crea_directorio(dir);  // the drive wakes up
  };
  zuzive::detail::pon_aviso_creacion_directorio(true);
  zztest::Grabadora g;
  FILE *f = f_lc_fopen_un_solo_intento_u(w("lento/f.txt").c_str(), u"wb", k_modulo, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(d.pausas(), std::vector<uint32_t>(3, 500));
  EXPECT_EQ(g.cuantos(), 0u);  // found, so nothing about creating it
  cierra(f);
}

TEST_F(Apertura, AvisoAntesDeCrearElDirectorio) {
  zztest::Dormidas d;
  zztest::Grabadora g;
  zuzive::detail::pon_aviso_creacion_directorio(true);
  FILE *f = f_lc_fopen_un_solo_intento_u(w("avisado/f.txt").c_str(), u"wb", k_modulo, 1);
  ASSERT_NE(f, nullptr);
  cierra(f);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, "The directory '" + tmp_.en("avisado") + "' will be created.");
  // Turned off again, with the prompts' setting on.
  g.limpia();
  zuzive_no_avisar_creacion_directorio();
  EXPECT_EQ(asertwin_es_no_cancelar_al_reintentar(), CIERTO);
  f = f_lc_fopen_un_solo_intento_u(w("callado/f.txt").c_str(), u"wb", k_modulo, 2);
  ASSERT_NE(f, nullptr);
  cierra(f);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_TRUE(zztest::existe(tmp_.en("callado")));
}

TEST_F(Apertura, SeguroTresIntentosSinCrearDirectorio) {
  zztest::Dormidas d;
  zztest::Grabadora g;
  EXPECT_EQ(f_lc_fopen_seguro(w("no/hay/f.txt").c_str(), u"wb", k_modulo, 1), nullptr);
  EXPECT_EQ(d.pausas(), (std::vector<uint32_t>{300, 300}));
  EXPECT_FALSE(zztest::existe(tmp_.en("no")));
  EXPECT_EQ(g.cuantos(), 0u);
  d.limpia();
  FILE *f = f_lc_fopen_seguro(w("esta.txt").c_str(), u"wb", k_modulo, 2);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(d.pausas().empty());
  EXPECT_EQ(std::u16string(i_nombre_fichero(f, CIERTO)), w("esta.txt"));
  cierra(f);
}

TEST_F(Apertura, SeguroDuermeDeVerdad) {
  // The real sleep: three attempts cost 600 ms of wall time.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(f_lc_fopen_seguro(w("no-esta.txt").c_str(), u"rb", k_modulo, 1), nullptr);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 600);
  EXPECT_LT(ms, 5000);
}

TEST_F(Apertura, SegundoIntentoCallado) {
  zztest::Dormidas d;
  zztest::Grabadora g;
  std::string ruta = tmp_.en("llega.txt");
  // The file turns up during the pause after the first failure.
  d.al_dormir = [&](uint32_t) { zztest::escribe_fichero(ruta, "hola"); };
  FILE *f = f_lc_fopen_u(de_utf8(ruta).c_str(), u"rb", k_modulo, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(d.pausas(), std::vector<uint32_t>{500});
  EXPECT_EQ(g.cuantos(), 0u);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, 4, f), 4u);
  cierra(f);
}

TEST_F(Apertura, PreguntasDe10SegundosLuego20Luego30) {
  zztest::Dormidas d;
  zztest::Grabadora g;
  corta_en(g, ZUZIVE_INFORME_REINTENTO, 21);
  EXPECT_EQ(f_lc_fopen_u(w("nunca.txt").c_str(), u"rb", k_modulo, 1), nullptr);
  auto v = de_tipo(g, ZUZIVE_INFORME_REINTENTO);
  ASSERT_EQ(v.size(), 21u);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(v[i].segundos, 10u) << "prompt " << i + 1;
  for (size_t i = 9; i < 19; ++i) EXPECT_EQ(v[i].segundos, 20u) << "prompt " << i + 1;
  EXPECT_EQ(v[19].segundos, 30u);
  EXPECT_EQ(v[20].segundos, 30u);
  // The prompts do the waiting; the only pause of the family's own is the first.
  EXPECT_EQ(d.pausas(), std::vector<uint32_t>{500});
  EXPECT_TRUE(de_tipo(g, ZUZIVE_INFORME_AVISO).empty());
}

TEST_F(Apertura, TextosDelFallo) {
  std::u16string falta = w("falta.txt");
  char16_t *m53988 = copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53988), falta.c_str(), u"rb",
                                                u"prueba (T)", 77);
  std::string esperado = a_utf8(m53988) + ", " + i_texto_sistema(ERROR_FILE_NOT_FOUND);
  widestr_nousar_destruye(&m53988, "test", __LINE__);
  EXPECT_EQ(i_texto_del_fallo(falta), esperado);
#ifndef _WIN32
  // The C library's text; Windows gives the system's own.
  EXPECT_EQ(esperado, "Error OPENING file " + tmp_.en("falta.txt") +
                          " to rb (module:prueba (T), line:77), No such file or directory");
#endif
  // A network path: its message alone.
  EXPECT_EQ(i_texto_del_fallo(u"\\\\servidor\\recurso\\f.txt"),
            "Error accessing network resource: \\\\servidor\\recurso\\f.txt");
  // In the user's language.
  zuzive_pon_idioma(0);
  EXPECT_EQ(i_texto_del_fallo(falta, u"rb"), "Error ABRIENDO fichero " + tmp_.en("falta.txt") +
                                                 " para rb (módulo:prueba (T), línea:77), " +
                                                 i_texto_sistema(ERROR_FILE_NOT_FOUND));
}

TEST_F(Apertura, TextoConDiscoLleno) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): a full disk at the open");
#ifndef _WIN32
  // The system refuses to create the file: no space left.
  pl::llamadas().open = [](const char *, int, mode_t) -> int {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(i_texto_del_fallo(w("f.bin"), u"wb"), "There is no free space in disk  ");
#endif
}

TEST_F(Apertura, TextoConElFicheroEnUsoPorOtroProceso) {
  std::string ruta = tmp_.en("ocupado.dat");
  zztest::escribe_fichero(ruta, "x");
  Sostenedor s(tmp_, ruta, "rb", k_niega_todo);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(i_texto_del_fallo(de_utf8(ruta)),
            "Error OPENING file " + ruta + " to rb (module:prueba (T), line:77), " +
                i_texto_sistema(ERROR_SHARING_VIOLATION));
}

#ifndef _WIN32
// Counts the attempts: every open the family makes goes through the table.
std::atomic<int> s_aperturas{0};
int i_open_contado(const char *r, int f, mode_t m) {
  ++s_aperturas;
  return ::open(r, f, m);
}
#endif

TEST_F(Apertura, DesatendidaAvisaDesdeElIntentoMil) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): the attempts counted");
#ifndef _WIN32
  zztest::pon_entorno("REDAZOZI", "1");
  s_aperturas = 0;
  pl::llamadas().open = i_open_contado;
  zztest::Dormidas d;
  zztest::Grabadora g;
  std::atomic<int> aperturas_al_aviso{-1};
  g.al_informar = [&](const zztest::Informe &i) {
    if (i.tipo == ZUZIVE_INFORME_AVISO && aperturas_al_aviso < 0) {
      aperturas_al_aviso = s_aperturas.load();
      throw Corte{};
    }
  };
  EXPECT_EQ(f_lc_fopen_u(w("nunca.txt").c_str(), u"rb", k_modulo, 1), nullptr);
  // The silent first retry, 999 quiet attempts, and the warning at the 1000th.
  EXPECT_EQ(aperturas_al_aviso.load(), 1001);
  EXPECT_EQ(d.pausas(), std::vector<uint32_t>{500});
  EXPECT_TRUE(de_tipo(g, ZUZIVE_INFORME_REINTENTO).empty());
  EXPECT_TRUE(g.hay_mensaje_con("Error OPENING file " + tmp_.en("nunca.txt")));
#endif
}

TEST_F(Apertura, DesatendidaDesdeElIntentoMilUnoPorSegundo) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): the attempts counted");
#ifndef _WIN32
  zztest::pon_entorno("REDAZOZI", "1");
  s_aperturas = 0;
  pl::llamadas().open = i_open_contado;
  zztest::Dormidas d;
  zztest::Grabadora g;
  std::vector<int> aperturas_al_aviso;
  std::vector<size_t> pausas_al_aviso;
  g.al_informar = [&](const zztest::Informe &i) {
    if (i.tipo != ZUZIVE_INFORME_AVISO) return;
    aperturas_al_aviso.push_back(s_aperturas.load());
    pausas_al_aviso.push_back(d.pausas().size());
    if (aperturas_al_aviso.size() == 4) throw Corte{};
  };
  EXPECT_EQ(f_lc_fopen_u(w("nunca.txt").c_str(), u"rb", k_modulo, 1), nullptr);
  // One attempt and one warning a second: no flood, no spinning.
  EXPECT_EQ(aperturas_al_aviso, (std::vector<int>{1001, 1002, 1003, 1004}));
  EXPECT_EQ(pausas_al_aviso, (std::vector<size_t>{1, 2, 3, 4}));
  EXPECT_EQ(d.pausas(), (std::vector<uint32_t>{500, 1000, 1000, 1000}));
  EXPECT_EQ(g.cuantos(ZUZIVE_INFORME_AVISO), 4u);
  EXPECT_TRUE(de_tipo(g, ZUZIVE_INFORME_REINTENTO).empty());
#endif
}

TEST_F(Apertura, DesatendidaAbreElFicheroQueSeLiberaMasTarde) {
  zztest::pon_entorno("REDAZOZI", "1");
  std::string ruta = tmp_.en("tardio.txt");
  zztest::Dormidas d;
  // The file turns up during the second paced pause.
  d.al_dormir = [&](uint32_t) {
    if (d.pausas().size() == 3) zztest::escribe_fichero(ruta, "listo");
  };
  zztest::Grabadora g;
  FILE *f = f_lc_fopen_u(de_utf8(ruta).c_str(), u"rb", k_modulo, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(d.pausas(), (std::vector<uint32_t>{500, 1000, 1000}));
  EXPECT_EQ(g.cuantos(ZUZIVE_INFORME_AVISO), 2u);
  EXPECT_EQ(std::u16string(i_nombre_fichero(f, CIERTO)), de_utf8(ruta));
  cierra(f);
}

TEST_F(Apertura, ConPARARTESTPreguntaComoSiempre) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): the attempts counted");
#ifndef _WIN32
  zztest::pon_entorno("REDAZOZI", "1");
  zztest::pon_entorno("PARARTEST", "1");
  s_aperturas = 0;
  pl::llamadas().open = i_open_contado;
  zztest::Dormidas d;
  zztest::Grabadora g;
  corta_en(g, ZUZIVE_INFORME_REINTENTO, 1);
  EXPECT_EQ(f_lc_fopen_u(w("nunca.txt").c_str(), u"rb", k_modulo, 1), nullptr);
  EXPECT_EQ(s_aperturas.load(), 2);
  EXPECT_EQ(de_tipo(g, ZUZIVE_INFORME_REINTENTO).size(), 1u);
#endif
}

TEST_F(Apertura, EntradasMalas) {
  zztest::Dormidas d;
  {
    // A null name or mode can never open: reported, and null at once, in
    // every kind of run, with no prompt, warning or pause.
    for (bool desatendida : {false, true}) {
      SCOPED_TRACE(desatendida);
      zztest::Entorno redazozi("REDAZOZI", desatendida ? "1" : nullptr);
      zztest::Grabadora g;
      d.limpia();
      EXPECT_EQ(f_lc_fopen_u(nullptr, u"rb", k_modulo, 1), nullptr);
      EXPECT_EQ(f_lc_fopen_u(w("x").c_str(), nullptr, k_modulo, 2), nullptr);
      EXPECT_EQ(f_lc_fopen(nullptr, "rb", k_modulo, 3), nullptr);
      EXPECT_EQ(f_lc_fopen("x", nullptr, k_modulo, 4), nullptr);
      std::vector<std::string> c;
      for (auto &i : g.informes()) c.push_back(i.condicion);
      EXPECT_EQ(c, (std::vector<std::string>{"(nombre) != NULL", "(modo) != NULL", "(nombre) != NULL",
                                             "(modo) != NULL"}));
      EXPECT_EQ(g.cuantos(ZUZIVE_INFORME_ERROR_INTERNO), 4u);
      EXPECT_TRUE(d.pausas().empty());
    }
  }
  {
    // Nor does an empty name, a mode the opener does not take or a
    // directory: one report, null at once, no prompt, warning flood or
    // pause, and no directory made for the name.
    ASSERT_TRUE(zztest::crea_directorio(tmp_.en("dir")));
    struct Caso {
      std::string nombre;
      const char *modo;
      const char *condicion;  // "" for the open-failure warning
    };
    const Caso casos[] = {
        {"", "rb", "widestr_longitud(nombre) > 0"},
        {"", "wb", "widestr_longitud(nombre) > 0"},
        {tmp_.en("x"), "", ""},
        {tmp_.en("x"), "q", ""},
        {tmp_.en("x"), "rbx", ""},
        {tmp_.en("falta/x"), "wq", ""},
        {tmp_.en("dir"), "rb", ""},
        {tmp_.en("dir"), "wb", ""},
        {tmp_.en("dir"), "a+", ""},
    };
    for (bool desatendida : {false, true}) {
      zztest::Entorno redazozi("REDAZOZI", desatendida ? "1" : nullptr);
      for (const Caso &c : casos) {
        for (bool ancho : {false, true}) {
          SCOPED_TRACE("'" + c.nombre + "' '" + c.modo + "'" + (desatendida ? " unattended" : "") +
                       (ancho ? " wide" : ""));
          zztest::Grabadora g;
          // A second report of any kind ends the call: retries never end.
          auto vistos = std::make_shared<size_t>(0);
          g.al_informar = [=](const zztest::Informe &) {
            if (++*vistos == 2) throw Corte{};
          };
          d.limpia();
          FILE *f = ancho ? f_lc_fopen_u(de_utf8(c.nombre).c_str(), de_utf8(c.modo).c_str(), k_modulo, 5)
                          : f_lc_fopen(c.nombre.c_str(), c.modo, k_modulo, 5);
          EXPECT_EQ(f, nullptr);
          auto v = g.informes();
          ASSERT_EQ(v.size(), 1u);
          if (*c.condicion) {
            EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
            EXPECT_EQ(v[0].condicion, c.condicion);
          } else {
            EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO);
            EXPECT_NE(v[0].mensaje.find("Error OPENING file " + c.nombre), std::string::npos) << v[0].mensaje;
          }
          EXPECT_TRUE(d.pausas().empty());
        }
      }
    }
    EXPECT_FALSE(zztest::existe(tmp_.en("falta")));
  }
  {
    // The members that may give null give it, after the report.
    zztest::Grabadora g;
    int16_t r = CIERTO;
    EXPECT_EQ(f_lc_fopen_seguro(nullptr, u"rb", k_modulo, 1), nullptr);
    EXPECT_EQ(f_lc_fopen_un_solo_intento_u(w("x").c_str(), nullptr, k_modulo, 1), nullptr);
    EXPECT_EQ(f_lc_fopen_en_varios_intentos_u(nullptr, u"rb", k_modulo, 1), nullptr);
    EXPECT_EQ(f_lc_fopen_en_varios_intentos(nullptr, "rb", k_modulo, 1), nullptr);
    EXPECT_EQ(f_lc_fopen_modo_escritura_u(nullptr, u"wb", CIERTO, &r, k_modulo, 1), nullptr);
    EXPECT_EQ(r, FALSO);
    auto v = g.informes();
    std::vector<std::string> c;
    for (auto &i : v) c.push_back(i.condicion);
    EXPECT_EQ(c, (std::vector<std::string>{"(nombre) != NULL", "(modo) != NULL", "(nombre) != NULL",
                                           "(nombre) != NULL", "(nombre) != NULL"}));
    EXPECT_EQ(f_lc_fopen_un_solo_intento_u(u"", u"rb", k_modulo, 1), nullptr);
    EXPECT_EQ(f_lc_fopen_seguro(u"", u"rb", k_modulo, 1), nullptr);
    EXPECT_EQ(g.cuantos(), 5u);  // a name that does not open is no bad argument
  }
  {
    // Without a place for the answer it reports, and opens all the same.
    zztest::Grabadora g;
    FILE *f = f_lc_fopen_modo_escritura_u(w("sin-resultado").c_str(), u"wb", FALSO, nullptr, k_modulo, 1);
    EXPECT_TRUE(g.hay_condicion("(resultado) != NULL"));
    ASSERT_NE(f, nullptr);
    cierra(f);
    g.limpia();
    f = f_lc_fopen_seguro(w("sin-modulo").c_str(), u"wb", nullptr, 1);
    EXPECT_TRUE(g.hay_condicion("(modulo) != NULL"));
    ASSERT_NE(f, nullptr);
    cierra(f);
  }
}

TEST_F(Apertura, NombresQueNoSonUtf8NiUtf16Validos) {
  ZZ_SOLO_POSIX("names of bytes that are not UTF-8 (Windows names are UTF-16)");
  zztest::Grabadora g;
  // 8-bit twins pass bytes that are not UTF-8 through to the system unchanged.
  std::string raro = tmp_.en("\xff\xfe-\xc3.bin");
  FILE *f = f_lc_fopen(raro.c_str(), "wb", k_modulo, 1);
  ASSERT_NE(f, nullptr);
  cierra(f);
  EXPECT_TRUE(zztest::existe(raro));
  int16_t r = FALSO;
  f = f_lc_fopen_modo_escritura(raro.c_str(), "ab", CIERTO, &r, k_modulo, 2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(r, CIERTO);
  cierra(f);
  // A lone surrogate in a wide name is a name like any other.
  std::u16string suelto = w("a") + u"\xDBFF" + u"\xDC00\xDC00" + u".bin";
  f = f_lc_fopen_u(suelto.c_str(), u"wb", k_modulo, 3);
  ASSERT_NE(f, nullptr);
  cierra(f);
  f = f_lc_fopen_seguro(suelto.c_str(), u"rb", k_modulo, 4);
  ASSERT_NE(f, nullptr);
  cierra(f);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Apertura, DosMiembrosSobreElMismoFicheroEnUnProceso) {
  zztest::Dormidas d;
  std::u16string n = w("uno.dat");
  int16_t r = FALSO;
  FILE *a = f_lc_fopen_modo_escritura_u(n.c_str(), u"wb", FALSO, &r, k_modulo, 1);
  ASSERT_NE(a, nullptr);
  // Denies writing: a second writer is refused, a reader is let in.
  EXPECT_EQ(f_lc_fopen_modo_escritura_u(n.c_str(), u"ab", FALSO, &r, k_modulo, 2), nullptr);
  EXPECT_EQ(r, FALSO);
  FILE *b = f_lc_fopen_seguro(n.c_str(), u"rb", k_modulo, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(f_lc_fopen_un_solo_intento_u(n.c_str(), u"rb", k_modulo, 4), nullptr);
  cierra(b);
  cierra(a);
  FILE *c = f_lc_fopen_un_solo_intento_u(n.c_str(), u"rb", k_modulo, 5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(f_lc_fopen_seguro(n.c_str(), u"rb", k_modulo, 6), nullptr);
  cierra(c);
}

// ---- between processes -------------------------------------------------------

TEST_F(Apertura, ModoEscrituraFrenteAUnLectorDeOtroProceso) {
  std::string ruta = tmp_.en("leido.dat");
  zztest::escribe_fichero(ruta, "datos");
  std::u16string n = de_utf8(ruta);
  Sostenedor lector(tmp_, ruta, "rb", 0);
  ASSERT_TRUE(lector.ok());
  int16_t r = FALSO;
  FILE *f = f_lc_fopen_modo_escritura_u(n.c_str(), u"ab", FALSO, &r, k_modulo, 1);
  ASSERT_NE(f, nullptr);  // others may still read: the reader is no obstacle
  EXPECT_EQ(r, CIERTO);
  cierra(f);
  r = CIERTO;
  EXPECT_EQ(f_lc_fopen_modo_escritura_u(n.c_str(), u"ab", CIERTO, &r, k_modulo, 2), nullptr);
  EXPECT_EQ(r, FALSO);
  EXPECT_EQ(f_lc_fopen_un_solo_intento_u(n.c_str(), u"rb", k_modulo, 3), nullptr);
  lector.suelta();
  f = f_lc_fopen_un_solo_intento_u(n.c_str(), u"rb", k_modulo, 4);
  ASSERT_NE(f, nullptr);
  cierra(f);
  EXPECT_EQ(zztest::lee_fichero(ruta), "datos");
}

TEST_F(Apertura, ModoEscrituraFrenteAUnEscritorDeOtroProceso) {
  std::string ruta = tmp_.en("escrito.dat");
  std::u16string n = de_utf8(ruta);
  Sostenedor escritor(tmp_, ruta, "ab", 0);
  ASSERT_TRUE(escritor.ok());
  int16_t r = CIERTO;
  // Denying writing while another writes: refused, exclusive or not.
  EXPECT_EQ(f_lc_fopen_modo_escritura_u(n.c_str(), u"ab", FALSO, &r, k_modulo, 1), nullptr);
  EXPECT_EQ(r, FALSO);
  // A plain reader is let in.
  FILE *f = f_lc_fopen_seguro(n.c_str(), u"rb", k_modulo, 2);
  ASSERT_NE(f, nullptr);
  cierra(f);
}

#ifndef _WIN32
// Counts the opens of one path: the second attempt's open tells that the
// first attempt failed, and it waits until the file has been let go, so
// that the second attempt finds it free.
std::string s_ruta_vigilada;
std::atomic<int> s_aperturas_vigiladas{0};
std::atomic<bool> s_soltado{false};
int i_open_vigilado(const char *r, int f, mode_t m) {
  if (s_ruta_vigilada == r && ++s_aperturas_vigiladas == 2) zztest::espera_hasta([] { return s_soltado.load(); });
  return ::open(r, f, m);
}
void i_vigila(const std::string &ruta) {
  s_ruta_vigilada = ruta;
  s_aperturas_vigiladas = 0;
  s_soltado = false;
  pl::llamadas().open = i_open_vigilado;
}
bool i_espera_segundo_intento() {
  return zztest::espera_hasta([] { return s_aperturas_vigiladas.load() >= 2; });
}
#endif

TEST_F(Apertura, VariosIntentosNumeraSusLineasHastaQueElOtroCierra) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): the attempts watched");
#ifndef _WIN32
  std::string ruta = tmp_.en("espera.dat");
  zztest::escribe_fichero(ruta, "z");
  // The other holder only reads, denying nothing; it lets go once the
  // first attempt has failed.
  Sostenedor otro(tmp_, ruta, "rb", 0);
  ASSERT_TRUE(otro.ok());
  i_vigila(ruta);
  std::thread suelta([&] {
    EXPECT_TRUE(i_espera_segundo_intento());
    otro.suelta();
    s_soltado = true;
  });
  zztest::Grabadora g;
  testing::internal::CaptureStdout();
  auto t0 = std::chrono::steady_clock::now();
  FILE *f = f_lc_fopen_en_varios_intentos(ruta.c_str(), "rb", k_modulo, 1);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  std::string salida = testing::internal::GetCapturedStdout();
  suelta.join();
  ASSERT_NE(f, nullptr);
  EXPECT_GE(ms, 1000);
  // Lines 1, 2, ... N, each overwriting the last on a console.
  std::string esperada;
  int n = 0;
  while (esperada.size() < salida.size())
    esperada += "\rEsperando a que este libre " + ruta + "..." + std::to_string(++n) + " ";
  EXPECT_EQ(salida, esperada);
  EXPECT_EQ(n, 1);  // the second attempt found it free
  EXPECT_EQ(std::u16string(i_nombre_fichero(f, CIERTO)), de_utf8(ruta));
  // Now it is this process's alone.
  EXPECT_EQ(f_lc_fopen_seguro(de_utf8(ruta).c_str(), u"rb", k_modulo, 2), nullptr);
  cierra(f);
  EXPECT_EQ(g.cuantos(), 0u);
#endif
}

TEST_F(Apertura, VariosIntentosEsperaTambienAEsteProceso) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): the attempts watched");
#ifndef _WIN32
  std::u16string n = w("propio.dat");
  FILE *a = f_lc_fopen_seguro(n.c_str(), u"wb", k_modulo, 1);
  ASSERT_NE(a, nullptr);
  i_vigila(tmp_.en("propio.dat"));
  std::thread cierre([a] {
    EXPECT_TRUE(i_espera_segundo_intento());
    cierra(a);
    s_soltado = true;
  });
  testing::internal::CaptureStdout();
  FILE *b = f_lc_fopen_en_varios_intentos_u(n.c_str(), u"rb", k_modulo, 2);
  std::string salida = testing::internal::GetCapturedStdout();
  cierre.join();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(salida, "\rEsperando a que este libre " + tmp_.en("propio.dat") + "...1 ");
  cierra(b);
  // A free file opens at once, without a line.
  testing::internal::CaptureStdout();
  b = f_lc_fopen_en_varios_intentos_u(n.c_str(), u"rb", k_modulo, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(b, nullptr);
  cierra(b);
#endif
}

TEST_F(Apertura, SeguroYUnSoloIntentoFrenteAUnExclusivoDeOtroProceso) {
  std::string ruta = tmp_.en("exclusivo.dat");
  zztest::escribe_fichero(ruta, "e");
  std::u16string n = de_utf8(ruta);
  Sostenedor s(tmp_, ruta, "r+b", k_niega_todo);
  ASSERT_TRUE(s.ok());
  zztest::Dormidas d;
  EXPECT_EQ(f_lc_fopen_seguro(n.c_str(), u"rb", k_modulo, 1), nullptr);
  EXPECT_EQ(d.pausas(), (std::vector<uint32_t>{300, 300}));
  EXPECT_EQ(f_lc_fopen_un_solo_intento_u(n.c_str(), u"rb", k_modulo, 2), nullptr);
  EXPECT_EQ(f_lc_fopen_un_solo_intento_u(n.c_str(), u"wb", k_modulo, 3), nullptr);
#ifndef _WIN32
  EXPECT_EQ(zztest::lee_fichero(ruta), "e");  // the refused "wb" emptied nothing
  s.suelta();
#else
  s.suelta();  // (nobody reads a file that its holder denies to everyone)
  EXPECT_EQ(zztest::lee_fichero(ruta), "e");  // the refused "wb" emptied nothing
#endif
  FILE *f = f_lc_fopen_u(n.c_str(), u"rb", k_modulo, 4);
  ASSERT_NE(f, nullptr);
  cierra(f);
}

// ---- names longer than the system's path limit ---------------------------------

TEST_F(Apertura, NombresMasLargosQueElLimiteDelSistema) {
  ZZ_SOLO_POSIX("names past PATH_MAX, checked by a walk of O_PATH descriptors");
#ifndef _WIN32
  // 25 directories of 200 bytes: about 5,000 bytes, beyond PATH_MAX.
  std::string dir = tmp_.en("largo");
  for (int i = 0; i < 25; ++i) dir += "/" + std::string(199, static_cast<char>('a' + i % 26)) + "d";
  const std::string ruta = dir + "/fichero-de-un-nombre-largo.txt";
  ASSERT_GT(ruta.size(), static_cast<size_t>(PATH_MAX));
  const std::u16string w = de_utf8(ruta);
  zztest::Grabadora g;
  zztest::Dormidas d;

  // Directories are asked about and made.
  EXPECT_EQ(cdir_existe_directorio_UNICODE(de_utf8(dir).c_str()), FALSO);
  ASSERT_EQ(cdir_crea_directorios_fichero_UNICODE(w.c_str()), CIERTO);
  EXPECT_EQ(cdir_existe_directorio_UNICODE(de_utf8(dir).c_str()), CIERTO);
  int dfd = zztest::abre_dir_por_partes(dir);
  ASSERT_GE(dfd, 0) << "the directories were not made";

  // The opener that never gives up opens it at once; the file is where the name says.
  FILE *f = f_lc_fopen_u(w.c_str(), u"wb", k_modulo, 1);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite("hola!", 1, 5, f), 5u);
  cierra(f);
  EXPECT_TRUE(d.pausas().empty());
  struct stat st {};
  ASSERT_EQ(::fstatat(dfd, "fichero-de-un-nombre-largo.txt", &st, 0), 0);
  EXPECT_EQ(st.st_size, 5);

  // Sizes and questions by name.
  EXPECT_EQ(cdir_longitud_fichero_u(w.c_str()), 5u);
  EXPECT_EQ(cdir_longitud_fichero(ruta.c_str()), 5u);
  EXPECT_EQ(cdir_longitud64_fichero_u(w.c_str()), 5);
  uint32_t tam = 0;
  EXPECT_EQ(cdir_longitud_fichero_seguro_u(w.c_str(), &tam), CIERTO);
  EXPECT_EQ(tam, 5u);
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(w.c_str()), 5.0);
  EXPECT_EQ(cdir_existe_fichero(ruta.c_str()), CIERTO);
  EXPECT_EQ(vxlongpath_GetShortPathNameW(w.c_str(), nullptr, 0), w.size() + 1);
  double libres = 0, total = 0, libres_total = 0;
  EXPECT_EQ(lc_getdiskfreefrompath_Ex_u(w.c_str(), &libres, &total, &libres_total), CIERTO);
  EXPECT_GT(total, 0.0);

  // The sharing rule holds for such names as for any other.
  FILE *a = f_lc_fopen_un_solo_intento_u(w.c_str(), u"rb", k_modulo, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(f_lc_fopen_un_solo_intento_u(w.c_str(), u"rb", k_modulo, 3), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, a), 5u);
  EXPECT_STREQ(buf, "hola!");
  cierra(a);

  // What is missing is told apart as for short names.
  vxlongpath_atributos_t at{};
  EXPECT_EQ(vxlongpath_GetFileAttributesExW(de_utf8(dir + "/falta").c_str(), 0, &at), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(vxlongpath_GetFileAttributesExW(de_utf8(dir + "/no/hay").c_str(), 0, &at), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(f_lc_fopen_seguro(de_utf8(dir + "/no/hay").c_str(), u"rb", k_modulo, 4), nullptr);
  EXPECT_EQ(cdir_existe_fichero((dir + "/falta").c_str()), FALSO);
  EXPECT_EQ(g.cuantos(), 0u);

  // A relative name is walked from the current directory.
  char antes[PATH_MAX];
  ASSERT_NE(::getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(::chdir(tmp_.ruta().c_str()), 0);
  const std::string relativa = ruta.substr(tmp_.ruta().size() + 1);
  ASSERT_GT(relativa.size(), static_cast<size_t>(PATH_MAX));
  EXPECT_EQ(cdir_longitud64_fichero_u(de_utf8(relativa).c_str()), 5);
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(de_utf8(relativa).c_str()), 5.0);
  ASSERT_EQ(::chdir(antes), 0);

  ::close(dfd);
  zztest::borra_por_partes(AT_FDCWD, tmp_.en("largo").c_str());
  EXPECT_FALSE(zztest::existe(tmp_.en("largo")));
#endif
}

}  // namespace
