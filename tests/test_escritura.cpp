// Checked writing: the 10 MiB pieces seen through the system-call table, a
// short piece that does not stop the later ones, /dev/full as the full disk
// (the process ends with code 4), streams the library did not open, and
// null buffers.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#ifndef _WIN32
#include "llamadas.h"
#endif
#include "plataforma.h"
#include "unicode.h"
#include "zuzive.h"
#include "zz_test.h"

namespace {

namespace pl = zuzive::plataforma;
using zuzive::detail::de_utf8;

constexpr size_t k_mib = size_t{1} << 20;
constexpr const char *k_modulo = "prueba (ZUZIVE.DLL)";

#ifndef _WIN32
using zztest::Escrituras;
#endif

class Escritura : public zztest::ConTemporalIngles {
 protected:
  FILE *abre(const std::string &n, const char16_t *modo = u"wb") {
    std::u16string w = de_utf8(tmp_.en(n));
    return f_lc_fopen_u(w.c_str(), modo, k_modulo, 31);
  }
};

TEST_F(Escritura, TrozosDe10MiB) {
  ZZ_SOLO_POSIX("watches the C runtime's writes through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  using L = std::vector<std::pair<size_t, size_t>>;
  struct Caso {
    const char *que;
    size_t size, count;
    L llamadas;
  };
  const size_t diez = 10 * k_mib;
  const Caso casos[] = {
      {"one byte less than 10 MiB: a single write", 3, (diez - 1) / 3, {{3, (diez - 1) / 3}}},
      {"exactly 10 MiB: one piece", 1024, 10240, {{1, diez}}},
      {"25 MiB: two pieces and the remainder", 1024, 25600, {{1, diez}, {1, diez}, {1, 5 * k_mib}}},
  };
  std::vector<char> datos(25 * k_mib, 'z');
  for (const auto &c : casos) {
    FILE *f = abre("f.bin");
    ASSERT_NE(f, nullptr);
    zztest::Grabadora g;
    {
      Escrituras e;
      f_lc_fwrite(datos.data(), c.size, c.count, f, k_modulo, 40);
      EXPECT_EQ(e.llamadas(), c.llamadas) << c.que;
    }
    lc_fclose(f);
    EXPECT_EQ(g.cuantos(), 0u) << c.que;
    EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")).size(), c.size * c.count) << c.que;
  }
#endif
}

TEST_F(Escritura, UnTrozoCortoNoDetieneLosSiguientes) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): short writes");
#ifndef _WIN32
  FILE *f = abre("f.bin");
  ASSERT_NE(f, nullptr);
  std::vector<char> datos(25 * k_mib, 'z');
  zztest::Grabadora g;
  {
    Escrituras e(1);
    f_lc_fwrite(datos.data(), 1024, 25600, f, k_modulo, 41);
    EXPECT_EQ(e.llamadas(), (std::vector<std::pair<size_t, size_t>>{{1, 10 * k_mib}, {1, 10 * k_mib}, {1, 5 * k_mib}}));
  }
  const std::string mensaje = "Error WRITING 25600 elements of size 1024 in file " + tmp_.en("f.bin") +
                              " (module:prueba (ZUZIVE.DLL), line:41)";
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, mensaje);
  EXPECT_EQ(v[1].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
  EXPECT_EQ(v[1].condicion, "zuzive_f_lc_fwrite_2");
  EXPECT_EQ(v[1].modulo, "zuzive (ZUZIVE.DLL)");
  EXPECT_EQ(v[1].mensaje, mensaje);
  lc_fclose(f);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")).size(), 20 * k_mib);
#endif
}

TEST_F(Escritura, EscrituraCortaSinProblemaDeDisco) {
  zztest::escribe_fichero(tmp_.en("f.bin"), "abc");
  FILE *f = abre("f.bin", u"rb");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  // A stream opened for reading refuses the write (EBADF); the disk has room.
  std::vector<char> datos(64 * 1024, 'z');
  f_lc_fwrite(datos.data(), 2, 32 * 1024, f, k_modulo, 42);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].mensaje, "Error WRITING 32768 elements of size 2 in file " + tmp_.en("f.bin") +
                              " (module:prueba (ZUZIVE.DLL), line:42)");
  EXPECT_EQ(v[1].condicion, "zuzive_f_lc_fwrite_2");
  lc_fclose(f);
}

TEST_F(Escritura, DiscoLlenoEnUnStreamQueLaBibliotecaNoAbrio) {
  ZZ_SOLO_POSIX("a full disk through /dev/full");
#ifndef _WIN32
  // /dev/full is a full disk, but the stream is not the library's: its name
  // is the registry's placeholder, which never leads to the disk messages.
  FILE *f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  std::vector<char> datos(k_mib, 'z');
  zztest::Grabadora g;
  EXPECT_LT(f_lc_fwrite_sin_errores(datos.data(), 1, datos.size(), f), datos.size());
  EXPECT_EQ(g.cuantos(), 0u);
  f_lc_fwrite(datos.data(), 1, datos.size(), f, k_modulo, 43);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].mensaje,
            "Error WRITING 1048576 elements of size 1 in file (no abierto con zuzive) (module:prueba (ZUZIVE.DLL), "
            "line:43)");
  EXPECT_EQ(v[1].condicion, "zuzive_f_lc_fwrite_2");
  std::fclose(f);
#endif
}

TEST_F(Escritura, BufferNulo) {
  FILE *f = abre("f.bin");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  f_lc_fwrite(nullptr, 4, 5, f, k_modulo, 44);
  const std::string mensaje = "Error WRITING 5 elements of size 4 in file " + tmp_.en("f.bin") +
                              " from NULL (module:prueba (ZUZIVE.DLL), line:44)";
  auto v = g.informes();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, mensaje);
  EXPECT_EQ(v[1].condicion, "zuzive_f_lc_fwrite_1");
  EXPECT_EQ(v[1].mensaje, mensaje);
  EXPECT_EQ(v[2].condicion, "(buffer) != NULL");
  g.limpia();
  {
    zztest::Entorno sin_prueba("ENPRUEBA", nullptr);
    f_lc_fwrite(nullptr, 4, 0, f, k_modulo, 44);
  }
  v = g.informes();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].condicion, "(buffer) != NULL");
  lc_fclose(f);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), "");
}

// Blocks whose byte count does not fit in 64 bits: refused with a failed
// check, nothing written (the wrapped count would be a few bytes).
struct BloqueDesbordado {
  size_t size, count;
};
const BloqueDesbordado k_desbordados[] = {
    {SIZE_MAX / 3 + 1, 3}, {3, SIZE_MAX / 3 + 1}, {SIZE_MAX, 2}, {size_t{1} << 32, size_t{1} << 32}};

TEST_F(Escritura, UnBloqueQueNoCabeEnLaMemoriaSeRechaza) {
  FILE *f = abre("f.bin");
  ASSERT_NE(f, nullptr);
  const char bytes[8] = "abcdefg";
  for (const auto &c : k_desbordados) {
    zztest::Grabadora g;
    f_lc_fwrite(bytes, c.size, c.count, f, k_modulo, 2);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 1u) << c.size << " x " << c.count;
    EXPECT_EQ(v[0].condicion, "count == 0 || size <= SIZE_MAX / count");
  }
  lc_fclose(f);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), "");
}

TEST_F(Escritura, ErrorDeEscrituraDelLlamante) {
  FILE *f = abre("f.bin");
  zztest::Grabadora g;
  errno = EIO;
  lc_error_escribiendo_fichero(f);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, "Error writing in file " + tmp_.en("f.bin"));
  EXPECT_EQ(v[1].condicion, "");
  EXPECT_EQ(v[1].mensaje, v[0].mensaje);
  lc_fclose(f);
}

using EscrituraDeathTest = Escritura;

TEST_F(EscrituraDeathTest, EscrituraCortaEnDiscoLlenoTerminaConCodigo4) {
  ZZ_SOLO_POSIX("a full disk through /dev/full");
#ifndef _WIN32
  EXPECT_EXIT(
      {
        FILE *f = f_lc_fopen_u(u"/dev/full", u"wb", k_modulo, __LINE__);
        std::vector<char> datos(k_mib, 'z');
        f_lc_fwrite(datos.data(), 1, datos.size(), f, k_modulo, __LINE__);
        std::exit(0);
      },
      testing::ExitedWithCode(4), "internal warning: There is no free space in disk");
  // Written in pieces: the same end.
  EXPECT_EXIT(
      {
        FILE *f = f_lc_fopen_u(u"/dev/full", u"wb", k_modulo, __LINE__);
        std::vector<char> datos(12 * k_mib, 'z');
        f_lc_fwrite(datos.data(), 1, datos.size(), f, k_modulo, __LINE__);
        std::exit(0);
      },
      testing::ExitedWithCode(4), "internal warning: There is no free space in disk");
#endif
}

// A name that begins with two backslashes (an ordinary relative name here)
// is a network resource to the disk check, whatever the free space.
TEST_F(EscrituraDeathTest, EscrituraCortaEnRecursoDeRedTerminaConCodigo4) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): short writes");
#ifndef _WIN32
  EXPECT_EXIT(
      {
        if (chdir(tmp_.ruta().c_str()) != 0) std::exit(1);
        FILE *f = f_lc_fopen_u(u"\\\\srv\\recurso\\f.dat", u"wb", k_modulo, __LINE__);
        Escrituras cortas(1);
        char datos[64] = {0};
        f_lc_fwrite(datos, 1, sizeof datos, f, k_modulo, __LINE__);
        std::exit(0);
      },
      testing::ExitedWithCode(4), "Error accessing network resource: .*srv.*recurso.*f\\.dat");
#endif
}

TEST_F(EscrituraDeathTest, ErrorDeEscrituraDelLlamanteEnDiscoLleno) {
  ZZ_SOLO_POSIX("a full disk through /dev/full");
#ifndef _WIN32
  EXPECT_EXIT(
      {
        FILE *f = f_lc_fopen_u(u"/dev/full", u"wb", k_modulo, __LINE__);
        errno = ENOSPC;
        lc_error_escribiendo_fichero(f);
        std::exit(0);
      },
      testing::ExitedWithCode(4), "internal warning: There is no free space in disk");
#endif
}

#ifndef _WIN32
// (full disks: /dev/full and a size-limited tmpfs, POSIX only)
// ---- calls that flush on their way ----------------------------------------------

// Each call that empties the stream's buffer on its way, after 3,000 bytes
// that are still in that buffer. The quiet ones answer -1 (the child ends
// with 7 if they do not), the others report or end the process themselves.
struct Vaciado {
  const char *que;
  void (*llama)(FILE *f);
};

void i_exige_fallo(int r) {
  if (r == 0) std::exit(7);
}

const Vaciado k_vaciados[] = {
    {"f_lc_rewind", [](FILE *f) { f_lc_rewind(f); }},
    {"lc_fseek", [](FILE *f) { lc_fseek(f, 0, SEEK_SET); }},
    {"f_lc_fflushall", [](FILE *) { f_lc_fflushall(); }},
    {"f_lc_fsetpos",
     [](FILE *f) {
       fpos_t pos;
       if (f_lc_fgetpos(f, &pos) != 0) std::exit(8);
       i_exige_fallo(f_lc_fsetpos(f, &pos));
     }},
    {"lc_fseek_sin_error", [](FILE *f) { i_exige_fallo(lc_fseek_sin_error(f, 0, SEEK_SET)); }},
    {"f_lc_setvbuf", [](FILE *f) { i_exige_fallo(f_lc_setvbuf(f)); }},
    {"zuzive_fseek_i64", [](FILE *f) { zuzive_fseek_i64(f, 0, SEEK_SET); }},
    {"lc_bloquea_zona_fichero", [](FILE *f) { lc_bloquea_zona_fichero(f, 0, SEEK_SET, 1); }},
};

// Writes 3,000 bytes (they stay in the buffer), makes the call and closes:
// on a full file system the process must end with code 4 somewhere on the way.
void i_escribe_vacia_cierra(const char16_t *nombre, const Vaciado &v, const char16_t *modo = u"wb") {
  FILE *f = f_lc_fopen_u(nombre, modo, k_modulo, __LINE__);
  if (!f) std::exit(9);
  std::vector<char> datos(3000, 'q');
  f_lc_fwrite(datos.data(), 1, datos.size(), f, k_modulo, __LINE__);
  v.llama(f);
  lc_fclose(f);
  std::exit(0);
}

#endif

TEST_F(EscrituraDeathTest, LaLlamadaQueVaciaElBufferNoOcultaUnDiscoLleno) {
  ZZ_SOLO_POSIX("a full disk through /dev/full");
#ifndef _WIN32
  for (const Vaciado &v : k_vaciados) {
    EXPECT_EXIT(i_escribe_vacia_cierra(u"/dev/full", v), testing::ExitedWithCode(4),
                "There is no free space in disk")
        << v.que;
  }
#endif
}

#ifndef _WIN32
// A real file system that fills up: a small tmpfs mounted for the test.
class TmpfsLleno {
 public:
  explicit TmpfsLleno(const std::string &ruta, bool llenar = true) : ruta_(ruta) {
    montado_ = mount("zuzive-lleno", ruta.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!montado_ || !llenar) return;
    // Filled to the last block, so that any later write fails with ENOSPC.
    FILE *f = std::fopen((ruta + "/relleno").c_str(), "wb");
    std::vector<char> b(4096, 'r');
    if (f) {
      setvbuf(f, nullptr, _IONBF, 0);
      while (std::fwrite(b.data(), 1, 512, f) == 512) {
      }
      std::fclose(f);
    }
  }
  ~TmpfsLleno() {
    if (montado_) umount(ruta_.c_str());
  }
  bool montado() const { return montado_; }

 private:
  std::string ruta_;
  bool montado_ = false;
};
#endif

TEST_F(EscrituraDeathTest, LaLlamadaQueVaciaElBufferNoOcultaUnTmpfsLleno) {
  ZZ_SOLO_POSIX("a full disk through a size-limited tmpfs mounted for the test");
#ifndef _WIN32
  const std::string punto = tmp_.en("lleno");
  ASSERT_EQ(mkdir(punto.c_str(), 0700), 0);
  TmpfsLleno lleno(punto);
  if (!lleno.montado()) GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
  std::u16string nombre = de_utf8(punto + "/datos.bin");
  for (const Vaciado &v : k_vaciados) {
    EXPECT_EXIT(i_escribe_vacia_cierra(nombre.c_str(), v), testing::ExitedWithCode(4),
                "There is no free space in disk")
        << v.que;
  }
#endif
}

// A write larger than the stream's buffer that the file system only partly
// takes, after bytes still buffered: the short write is the full disk it is,
// at once or at the close, never a success with the rest dropped.
TEST_F(EscrituraDeathTest, UnaEscrituraGrandeQueCabeEnParteEsDiscoLleno) {
  ZZ_SOLO_POSIX("a full disk through a size-limited tmpfs mounted for the test");
#ifndef _WIN32
  const std::string punto = tmp_.en("casi");
  ASSERT_EQ(mkdir(punto.c_str(), 0700), 0);
  TmpfsLleno casi(punto, false);
  if (!casi.montado()) GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
  const std::string nombre = punto + "/datos.bin";
  for (long de_mas : {1L, 2000L, 5000L, 200000L}) {
    EXPECT_EXIT(
        {
          std::u16string w = de_utf8(nombre);
          FILE *f = f_lc_fopen_u(w.c_str(), u"wb", k_modulo, __LINE__);
          if (!f) std::exit(9);
          char poco[100] = {0};
          f_lc_fwrite(poco, 1, sizeof poco, f, k_modulo, __LINE__);
          struct statvfs sv;
          if (statvfs(punto.c_str(), &sv) != 0) std::exit(8);
          std::vector<char> datos(sv.f_bavail * sv.f_frsize + de_mas, 'b');
          f_lc_fwrite(datos.data(), 1, datos.size(), f, k_modulo, __LINE__);
          lc_fclose(f);
          std::exit(0);
        },
        testing::ExitedWithCode(4), "There is no free space in disk")
        << de_mas;
  }
#endif
}

#ifndef _WIN32
// Reads right after a write on a stream open for both, the quiet flush and
// the quiet write that comes back short: each flushes what the write left
// (or fails to write) on a full file system, and the process ends with code
// 4 there or at the close, never with the bytes silently gone.
const Vaciado k_lecturas_y_callados[] = {
    {"f_lc_fread",
     [](FILE *f) {
       char b[4];
       f_lc_fread(b, 1, sizeof b, f, k_modulo, __LINE__);
     }},
    {"f_lc_fread_sin_error",
     [](FILE *f) {
       char b[4];
       f_lc_fread_sin_error(b, 1, sizeof b, f);
     }},
    {"f_lc_fread_ansi_ascii",
     [](FILE *f) {
       char b[4];
       f_lc_fread_ansi_ascii(b, 1, sizeof b, f, 1, 2, k_modulo, __LINE__);
     }},
    {"f_getc_sin_error", [](FILE *f) { f_getc_sin_error(f); }},
    {"f_lc_fgetc", [](FILE *f) { f_lc_fgetc(f); }},
    {"f_lc_fgets",
     [](FILE *f) {
       char b[8];
       f_lc_fgets(b, sizeof b, f);
     }},
    {"lc_fgetws",
     [](FILE *f) {
       char16_t b[8];
       lc_fgetws(b, 8, f);
     }},
    {"f_lc_fflush", [](FILE *f) { i_exige_fallo(f_lc_fflush(f) != 0 ? 1 : 0); }},
    {"f_lc_fwrite_sin_errores",
     [](FILE *f) {
       std::vector<char> datos(5000, 'w');
       i_exige_fallo(f_lc_fwrite_sin_errores(datos.data(), 1, datos.size(), f) < datos.size() ? 1 : 0);
     }},
};
#endif

TEST_F(EscrituraDeathTest, LecturasYLlamadasCalladasNoOcultanUnTmpfsLleno) {
  ZZ_SOLO_POSIX("a full disk through a size-limited tmpfs mounted for the test");
#ifndef _WIN32
  const std::string punto = tmp_.en("lleno");
  ASSERT_EQ(mkdir(punto.c_str(), 0700), 0);
  TmpfsLleno lleno(punto);
  if (!lleno.montado()) GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
  std::u16string nombre = de_utf8(punto + "/datos.bin");
  for (const Vaciado &v : k_lecturas_y_callados) {
    EXPECT_EXIT(i_escribe_vacia_cierra(nombre.c_str(), v, u"w+b"), testing::ExitedWithCode(4),
                "There is no free space in disk")
        << v.que;
  }
#endif
}

// A lost write that is not a full disk: the quiet forms answer -1 and the
// close reports the loss; rewind reports it at once.
TEST_F(Escritura, LaEscrituraPerdidaSeInformaAlCerrar) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h), with POSIX signals (SIGALRM) interrupting writes");
#ifndef _WIN32
  struct Caso {
    const char *que;
    void (*llama)(FILE *f);
    const char *mensaje;  // the report of the call itself, "" when none
  };
  const Caso casos[] = {
      {"lc_fseek_sin_error", [](FILE *f) { EXPECT_EQ(lc_fseek_sin_error(f, 0, SEEK_SET), -1); }, ""},
      {"f_lc_setvbuf", [](FILE *f) { EXPECT_NE(f_lc_setvbuf(f), 0); }, ""},
      {"f_lc_fsetpos",
       [](FILE *f) {
         fpos_t pos;
         ASSERT_EQ(f_lc_fgetpos(f, &pos), 0);
         EXPECT_EQ(f_lc_fsetpos(f, &pos), -1);
       },
       ""},
      {"f_lc_rewind", [](FILE *f) { f_lc_rewind(f); }, "Error writing in file "},
      {"lc_fseek", [](FILE *f) { lc_fseek(f, 0, SEEK_SET); }, "Error writing in file "},
      {"zuzive_fseek_i64", [](FILE *f) { zuzive_fseek_i64(f, 0, SEEK_SET); }, "Error writing in file "},
  };
  for (const Caso &c : casos) {
    FILE *f = abre("f.bin");
    ASSERT_NE(f, nullptr);
    f_lc_fwrite("abc", 1, 3, f, k_modulo, 1);
    zztest::Grabadora g;
    // The flush fails as an I/O error would, without touching the file, and
    // drops the buffer as glibc does.
    pl::llamadas().fflush = [](FILE *flujo) {
      if (flujo) __fpurge(flujo);
      errno = EIO;
      return EOF;
    };
    c.llama(f);
    pl::restaura_llamadas();
    if (*c.mensaje) {
      EXPECT_TRUE(g.hay_mensaje_con(c.mensaje + tmp_.en("f.bin"))) << c.que;
    } else {
      EXPECT_EQ(g.cuantos(), 0u) << c.que;
    }
    const size_t antes = g.cuantos();
    lc_fclose(f);
    const bool cierre_informa = g.hay_mensaje_con("Error CLOSING file " + tmp_.en("f.bin"));
    // Reported once: by the call that could, else by the close.
    EXPECT_EQ(cierre_informa, *c.mensaje == 0) << c.que;
    if (*c.mensaje) {
      EXPECT_EQ(g.cuantos(), antes) << c.que;
    }
  }
  // Nothing is kept for a stream that lost nothing.
  FILE *f = abre("g.bin");
  ASSERT_NE(f, nullptr);
  f_lc_fwrite("abc", 1, 3, f, k_modulo, 1);
  zztest::Grabadora g;
  EXPECT_EQ(lc_fseek_sin_error(f, 0, SEEK_SET), 0);
  lc_fclose(f);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("g.bin")), "abc");
#endif
}

// ---- signals -------------------------------------------------------------------

#ifndef _WIN32
std::atomic<int> s_senales{0};
void i_cuenta_senal(int) { s_senales.fetch_add(1); }

// A timer signal whose handler has no SA_RESTART, while alive.
class Temporizador {
 public:
  Temporizador() {
    struct sigaction sa {};
    sa.sa_handler = i_cuenta_senal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGALRM, &sa, &antes_);
    itimerval t{{0, 200}, {0, 200}};
    setitimer(ITIMER_REAL, &t, nullptr);
  }
  ~Temporizador() {
    itimerval t{};
    setitimer(ITIMER_REAL, &t, nullptr);
    sigaction(SIGALRM, &antes_, nullptr);
  }

 private:
  struct sigaction antes_ {};
};
#endif

// The reader runs on a thread that never takes the signal, so that the
// interruptions fall on the writer's blocked writes.
TEST_F(Escritura, HilosUnaSenalNoHaceFallarUnaEscritura) {
  ZZ_SOLO_POSIX("POSIX signals (SIGALRM) interrupting a write to a pipe");
#ifndef _WIN32
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  FILE *f = fdopen(p[1], "wb");
  ASSERT_NE(f, nullptr);
  const size_t total = 4 * k_mib;
  std::vector<unsigned char> datos(total);
  for (size_t i = 0; i < total; ++i) datos[i] = static_cast<unsigned char>(i * 131 + i / 4093);
  std::vector<unsigned char> leidos;
  sigset_t alarma, antes;
  sigemptyset(&alarma);
  sigaddset(&alarma, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarma, &antes);
  std::thread lector([&] {
    unsigned char b[1024];
    ssize_t n;
    while ((n = read(p[0], b, sizeof b)) > 0) leidos.insert(leidos.end(), b, b + n);
  });
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  zztest::Grabadora g;
  s_senales = 0;
  {
    Temporizador t;
    for (int vuelta = 0; vuelta < 4; ++vuelta) f_lc_fwrite(datos.data(), 1, total, f, k_modulo, 7);
  }
  std::fclose(f);
  lector.join();
  close(p[0]);
  EXPECT_GT(s_senales.load(), 0);
  EXPECT_EQ(g.cuantos(), 0u);
  ASSERT_EQ(leidos.size(), 4 * total);
  for (int vuelta = 0; vuelta < 4; ++vuelta)
    EXPECT_TRUE(std::equal(datos.begin(), datos.end(), leidos.begin() + vuelta * total)) << vuelta;
#endif
}

// A FIFO the library opened for writing, read in small pieces on a thread
// that never takes the signal: small writes that must wait for the reader,
// under the timer, all arrive and none is reported.
TEST_F(Escritura, HilosUnaSenalNoHaceFallarEscriturasPequenasEnUnaFifo) {
  ZZ_SOLO_POSIX("POSIX signals (SIGALRM) interrupting writes to a FIFO");
#ifndef _WIN32
  const std::string ruta = tmp_.en("fifo");
  ASSERT_EQ(mkfifo(ruta.c_str(), 0600), 0);
  // The reader end is open before the writer's (a writer with no reader is
  // refused).
  const int lee = open(ruta.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(lee, 0);
  ASSERT_EQ(fcntl(lee, F_SETFL, 0), 0);
  FILE *f = abre("fifo");
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char> datos(3000 * 400);
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<unsigned char>(i * 131 + i / 4093);
  std::vector<unsigned char> leidos;
  sigset_t alarma, antes;
  sigemptyset(&alarma);
  sigaddset(&alarma, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarma, &antes);
  std::thread lector([&] {
    unsigned char b[512];
    ssize_t n;
    while ((n = read(lee, b, sizeof b)) > 0) leidos.insert(leidos.end(), b, b + n);
  });
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  zztest::Grabadora g;
  s_senales = 0;
  {
    Temporizador t;
    for (size_t i = 0; i < datos.size(); i += 3000) f_lc_fwrite(datos.data() + i, 1, 3000, f, k_modulo, 7);
  }
  lc_fclose(f);
  lector.join();
  close(lee);
  EXPECT_GT(s_senales.load(), 0);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_TRUE(leidos == datos) << leidos.size() << " of " << datos.size();
#endif
}

// Two threads write one stream, one in blocks larger than its buffer, one in
// small pieces: every byte of both reaches the file, as with the C runtime
// alone.
TEST_F(Escritura, HilosDosHilosEscribenUnFlujoSinPerderBytes) {
  for (const char16_t *modo : {u"wb", u"w+b", u"ab"}) {
    std::remove(tmp_.en("f.bin").c_str());
    FILE *f = abre("f.bin", modo);
    ASSERT_NE(f, nullptr);
    zztest::Grabadora g;
    constexpr int k_grandes = 300, k_pequenos = 30000;
    std::thread grande([f] {
      const std::string b(10000, 'A');
      for (int i = 0; i < k_grandes; ++i) f_lc_fwrite(b.data(), 1, b.size(), f, k_modulo, 1);
    });
    std::thread pequeno([f] {
      const std::string b(50, 'B');
      for (int i = 0; i < k_pequenos; ++i) f_lc_fwrite(b.data(), 1, b.size(), f, k_modulo, 2);
    });
    grande.join();
    pequeno.join();
    lc_fclose(f);
    EXPECT_EQ(g.cuantos(), 0u);
    const std::string leido = zztest::lee_fichero(tmp_.en("f.bin"));
    EXPECT_EQ(std::count(leido.begin(), leido.end(), 'A'), 10000L * k_grandes);
    EXPECT_EQ(std::count(leido.begin(), leido.end(), 'B'), 50L * k_pequenos);
    EXPECT_EQ(leido.size(), 10000u * k_grandes + 50u * k_pequenos);
  }
}

// A write larger than the stream's buffer goes to the descriptor: the
// stream still knows where it stands, after bytes still buffered and after a
// read-ahead.
TEST_F(Escritura, UnaEscrituraGrandeDejaElFlujoEnSuSitio) {
  const std::string grande(k_mib, 'G');
  FILE *f = abre("f.bin", u"w+b");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  f_lc_fwrite("abc", 1, 3, f, k_modulo, 1);
  f_lc_fwrite(grande.data(), 1, grande.size(), f, k_modulo, 2);
  EXPECT_EQ(zuzive_ftell_i64(f), int64_t(3 + k_mib));
  f_lc_fwrite("xyz", 1, 3, f, k_modulo, 3);
  zuzive_fseek_i64(f, 1, SEEK_SET);
  f_lc_fwrite("B", 1, 1, f, k_modulo, 4);
  lc_fclose(f);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), "aBc" + grande + "xyz");

  // Read ten bytes (the stream reads ahead), seek where it stands, write.
  f = abre("f.bin", u"r+b");
  ASSERT_NE(f, nullptr);
  char diez[10];
  f_lc_fread(diez, 1, sizeof diez, f, k_modulo, 5);
  lc_fseek(f, 0, SEEK_CUR);
  const std::string otra(k_mib, 'H');
  f_lc_fwrite(otra.data(), 1, otra.size(), f, k_modulo, 6);
  EXPECT_EQ(zuzive_ftell_i64(f), int64_t(10 + k_mib));
  lc_fclose(f);
  std::string esperado = "aBc" + grande + "xyz";
  esperado.replace(10, k_mib, otra);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), esperado);

  // Appending: after the end, whatever the position said.
  f = abre("f.bin", u"ab");
  ASSERT_NE(f, nullptr);
  f_lc_fwrite("@", 1, 1, f, k_modulo, 7);
  f_lc_fwrite(grande.data(), 1, grande.size(), f, k_modulo, 8);
  f_lc_fwrite("!", 1, 1, f, k_modulo, 9);
  lc_fclose(f);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), esperado + "@" + grande + "!");
  EXPECT_EQ(g.cuantos(), 0u);
}

// ---- flushing every stream ---------------------------------------------------------

// Streams open and close on other threads while every stream is flushed and
// counted. The child runs with no per-thread malloc cache and freed memory
// overwritten, so that a walk that meets a freed stream is seen at once.
ZZ_HIJA(hija_vacia_todo_con_hilos) {
  const std::string dir = args.at(0);
  std::atomic<bool> fin{false};
  std::vector<std::thread> hilos;
  for (int h = 0; h < 16; ++h) {
    hilos.emplace_back([&, h] {
      const std::string n = dir + "/h" + std::to_string(h);
      while (!fin.load()) {
        FILE *f = std::fopen(n.c_str(), "wb");
        if (!f) continue;
        std::fputc('x', f);
        std::fclose(f);
      }
    });
  }
  int minimo = 1 << 30;
  // (Under Wine every flush of all streams takes each stream's lock through
  // the server, some 4 ms a round with these threads: a five-hundredth of
  // the rounds.)
#ifdef _WIN32
  constexpr int k_rondas = 2000;
#else
  constexpr int k_rondas = 1000000;
#endif
  for (int i = 0; i < k_rondas; ++i) minimo = std::min(minimo, f_lc_fflushall());
  fin = true;
  for (auto &t : hilos) t.join();
  // stdin, stdout and stderr stay open throughout.
  return minimo >= 3 ? 0 : 10;
}

TEST_F(Escritura, HilosVaciarTodoMientrasOtrosAbrenYCierran) {
  zztest::Entorno sin_cache("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0");
  zztest::Entorno rastro("MALLOC_PERTURB_", "165");
  EXPECT_EQ(zztest::hijo_ejecuta("hija_vacia_todo_con_hilos", {tmp_.ruta()}), 0);
}

#ifndef _WIN32
// The library's stream whose flush fails (as an I/O error would, dropping
// the buffer as glibc does); every other flush is the real one.
FILE *s_falla_al_vaciar = nullptr;
int i_vaciado_que_falla(FILE *f) {
  if (f != s_falla_al_vaciar) return ::fflush(f);
  __fpurge(f);
  errno = EIO;
  return EOF;
}
#endif

// A stream that its owner thread holds locked while every stream is
// flushed: the flush waits for it, and its failure is reported with the
// file's name, not as a stream the library did not open.
TEST_F(Escritura, HilosVaciarTodoEsperaAlFlujoQueOtroHiloTieneBloqueado) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  FILE *f = abre("f.bin");
  ASSERT_NE(f, nullptr);
  f_lc_fwrite("abc", 1, 3, f, k_modulo, 1);
  std::mutex m;
  std::condition_variable cv;
  bool bloqueado = false, soltar = false;
  std::thread dueno([&] {
    flockfile(f);
    std::unique_lock<std::mutex> l(m);
    bloqueado = true;
    cv.notify_all();
    // A generous deadline against a hang: a flush that never waits for the
    // stream is still seen to fail the test.
    cv.wait_for(l, std::chrono::seconds(10), [&] { return soltar; });
    funlockfile(f);
  });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return bloqueado; });
  }
  zztest::Grabadora g;
  // The owner lets go once the flush has found the stream held.
  zztest::Dormidas d;
  d.al_dormir = [&](uint32_t) {
    std::lock_guard<std::mutex> l(m);
    soltar = true;
    cv.notify_all();
  };
  s_falla_al_vaciar = f;
  pl::llamadas().fflush = i_vaciado_que_falla;
  f_lc_fflushall();
  pl::restaura_llamadas();
  {
    std::lock_guard<std::mutex> l(m);
    soltar = true;
    cv.notify_all();
  }
  dueno.join();
  EXPECT_TRUE(g.hay_mensaje_con("Error writing in file " + tmp_.en("f.bin")));
  EXPECT_FALSE(g.hay_mensaje_con("(no abierto con zuzive)"));
  lc_fclose(f);
#endif
}

TEST_F(Escritura, VaciarTodoCuentaLosFlujosAbiertos) {
  const int antes = f_lc_fflushall();
  FILE *f = abre("f.bin");
  ASSERT_NE(f, nullptr);
  FILE *g2 = std::fopen(tmp_.en("g.bin").c_str(), "wb");
  ASSERT_NE(g2, nullptr);
  f_lc_fwrite("abc", 1, 3, f, k_modulo, 1);
  std::fputs("de", g2);
  EXPECT_EQ(f_lc_fflushall(), antes + 2);
  // Both reached their files, the library's and the other.
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), "abc");
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("g.bin")), "de");
  std::fclose(g2);
  lc_fclose(f);
  EXPECT_EQ(f_lc_fflushall(), antes);
}

}  // namespace
