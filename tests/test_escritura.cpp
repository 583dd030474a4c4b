// Checked writing: the 10 MiB pieces seen through the system-call table, a
// short piece that does not stop the later ones, /dev/full as the full disk
// (the process ends with code 4), streams the library did not open, and
// null buffers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "plataforma.h"
#include "unicode.h"
#include "zuzive.h"
#include "zz_test.h"

namespace {

namespace pl = zuzive::plataforma;
using zuzive::detail::de_utf8;

constexpr size_t k_mib = size_t{1} << 20;
constexpr const char *k_modulo = "prueba (ZUZIVE.DLL)";

using zztest::Escrituras;

class Escritura : public zztest::ConTemporalIngles {
 protected:
  FILE *abre(const std::string &n, const char16_t *modo = u"wb") {
    std::u16string w = de_utf8(tmp_.en(n));
    return f_lc_fopen_u(w.c_str(), modo, k_modulo, 31);
  }
};

TEST_F(Escritura, TrozosDe10MiB) {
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
}

TEST_F(Escritura, UnTrozoCortoNoDetieneLosSiguientes) {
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
}

// A name that begins with two backslashes (an ordinary relative name here)
// is a network resource to the disk check, whatever the free space.
TEST_F(EscrituraDeathTest, EscrituraCortaEnRecursoDeRedTerminaConCodigo4) {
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
}

TEST_F(EscrituraDeathTest, ErrorDeEscrituraDelLlamanteEnDiscoLleno) {
  EXPECT_EXIT(
      {
        FILE *f = f_lc_fopen_u(u"/dev/full", u"wb", k_modulo, __LINE__);
        errno = ENOSPC;
        lc_error_escribiendo_fichero(f);
        std::exit(0);
      },
      testing::ExitedWithCode(4), "internal warning: There is no free space in disk");
}

}  // namespace
