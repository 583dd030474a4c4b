// Positioning, telling and sizes on real files: a sparse 5 GiB file for the
// 32-bit rules, missing files, length changes, the user-facing seek and tell
// with their messages, and the size by name against another process's open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "dorudar.h"
#include "unicode.h"
#include "zuzive.h"
#include "zuzive/interno.h"
#include "zz_test.h"

namespace {

using zuzive::detail::a_utf8;
using zuzive::detail::de_utf8;

constexpr int64_t k_gib = int64_t{1} << 30;

class Posicion : public zztest::ConTemporalIngles {
 protected:
  std::u16string nombre(const std::string &n) { return de_utf8(tmp_.en(n)); }
  FILE *abre(const std::string &n, const char16_t *modo) {
    std::u16string w = nombre(n);
    return f_lc_fopen_u(w.c_str(), modo, "prueba (ZUZIVE.DLL)", __LINE__);
  }
  // A file with the given contents, closed again.
  std::u16string crea(const std::string &n, const std::string &contenido) {
    zztest::escribe_fichero(tmp_.en(n), contenido);
    return nombre(n);
  }
};

TEST_F(Posicion, BusquedaYPosicionDe64Bits) {
  zztest::Grabadora g;
  FILE *f = abre("f.bin", u"wb+");
  ASSERT_NE(f, nullptr);
  zuzive_fseek_i64(f, 3 * k_gib + 7, SEEK_SET);
  EXPECT_EQ(zuzive_ftell_i64(f), 3 * k_gib + 7);
  EXPECT_EQ(cio_telli64(f), 3 * k_gib + 7);
  zuzive_fseek_i64(f, -7, SEEK_CUR);
  EXPECT_EQ(zuzive_ftell_i64(f), 3 * k_gib);
  zuzive_fseek_i64(f, 0, SEEK_END);
  EXPECT_EQ(zuzive_ftell_i64(f), 0);
  EXPECT_EQ(g.cuantos(), 0u);
  lc_fclose(f);
}

TEST_F(Posicion, OrigenFueraDeRangoYBusquedaFallida) {
  FILE *f = abre("f.bin", u"wb+");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  // The origin check, then the C runtime refuses the seek as well.
  zuzive_fseek_i64(f, 0, 3);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].condicion, "origin == SEEK_CUR || origin == SEEK_SET || origin == SEEK_END");
  EXPECT_EQ(v[0].modulo, "zuzive (ZUZIVE.DLL)");
  EXPECT_EQ(v[1].condicion, "res == 0");
  g.limpia();
  zuzive_fseek_i64(f, -1, SEEK_SET);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "res == 0");
  lc_fclose(f);
}

TEST_F(Posicion, ArgumentosNulos) {
  zztest::Grabadora g;
  struct Caso {
    const char *condicion;
    std::function<void()> llamada;
  };
  int64_t t64 = 5;
  uint32_t t32 = 5;
  const Caso casos[] = {
      {"(stream) != NULL", [] { zuzive_fseek_i64(nullptr, 0, SEEK_SET); }},
      {"(file) != NULL", [] { EXPECT_EQ(cio_telli64(nullptr), -1); }},
      {"(stream) != NULL", [] { EXPECT_EQ(zuzive_ftell_i64(nullptr), -1); }},
      {"(nombre) != NULL", [] { EXPECT_EQ(cdir_longitud_fichero_u(nullptr), 0u); }},
      {"(nombre) != NULL", [] { EXPECT_EQ(cdir_longitud_fichero(nullptr), 0u); }},
      {"(nombre) != NULL", [] { EXPECT_EQ(cdir_longitud64_fichero_u(nullptr), 0); }},
      {"(nombre) != NULL", [&] { EXPECT_EQ(cdir_longitud_fichero_seguro_u(nullptr, &t32), FALSO); }},
      {"(tamanyo) != NULL", [] { EXPECT_EQ(cdir_longitud_fichero_seguro_u(u"x", nullptr), FALSO); }},
      {"(nombre) != NULL", [&] { EXPECT_EQ(cdir_longitud64_fichero_seguro_u(nullptr, &t64, nullptr), FALSO); }},
      {"(tamanyo) != NULL", [] { EXPECT_EQ(cdir_longitud64_fichero_seguro_u(u"x", nullptr, nullptr), FALSO); }},
      {"(fich) != NULL", [] { EXPECT_EQ(cdir_longitud_fichero_puntero(nullptr), -1); }},
      {"(pfichero) != NULL", [] { cdir_cambia_longitud_fichero(nullptr, 0); }},
      {"(pfichero) != NULL", [] { cdir_cambia_longitud_fichero64(nullptr, 0); }},
      {"(pfichero) != NULL", [] { EXPECT_EQ(cdir_cambia_longitud_fichero_con_comprobacion(nullptr, 0), -1); }},
      {"(fichero) != NULL", [] { EXPECT_EQ(lc_tamanyo_fichero(nullptr), -1.0); }},
      {"(stream) != NULL", [] { EXPECT_EQ(lc_fseek_sin_error(nullptr, 0, SEEK_SET), -1); }},
      {"(stream) != NULL", [] { EXPECT_EQ(lc_ftell(nullptr), -1); }},
  };
  for (const auto &c : casos) {
    g.limpia();
    c.llamada();
    auto v = g.informes();
    ASSERT_GE(v.size(), 1u) << c.condicion;
    EXPECT_EQ(v[0].condicion, c.condicion);
    EXPECT_EQ(v.size(), 1u) << c.condicion;
  }
  // The size by name reports nothing.
  g.limpia();
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(nullptr), 0.0);
  EXPECT_EQ(g.cuantos(), 0u);
}

// A sparse file of 5 GiB: 4 GiB and more do not fit the 32-bit sizes.
TEST_F(Posicion, FicheroDe5GiBYLasReglasDe32Bits) {
  FILE *f = abre("grande.bin", u"wb+");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  cdir_cambia_longitud_fichero64(f, 5 * k_gib);
  ASSERT_EQ(g.cuantos(), 0u);
  std::u16string n = nombre("grande.bin");

  EXPECT_EQ(cdir_longitud_fichero_u(n.c_str()), static_cast<uint32_t>(k_gib));
  auto v = g.informes();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].condicion, "atributos.nFileSizeHigh == 0");
  EXPECT_EQ(v[0].mensaje, a_utf8(n));
  g.limpia();
  EXPECT_EQ(cdir_longitud_fichero(a_utf8(n).c_str()), static_cast<uint32_t>(k_gib));
  EXPECT_TRUE(g.hay_condicion("atributos.nFileSizeHigh == 0"));
  g.limpia();

  uint32_t t32 = 0;
  EXPECT_EQ(cdir_longitud_fichero_seguro_u(n.c_str(), &t32), CIERTO);
  EXPECT_EQ(t32, static_cast<uint32_t>(k_gib));
  EXPECT_EQ(cdir_longitud64_fichero_u(n.c_str()), 5 * k_gib);
  int64_t t64 = 0;
  char16_t centinela[1] = {u'x'};
  char16_t *texto = centinela;
  EXPECT_EQ(cdir_longitud64_fichero_seguro_u(n.c_str(), &t64, &texto), CIERTO);
  EXPECT_EQ(t64, 5 * k_gib);
  EXPECT_EQ(texto, nullptr);
  EXPECT_EQ(cdir_longitud_fichero_puntero(f), 5 * k_gib);
  EXPECT_EQ(lc_tamanyo_fichero(f), 5.0 * static_cast<double>(k_gib));
  // Refused while this stream writes it.
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(n.c_str()), 0.0);
  EXPECT_EQ(g.cuantos(), 0u);

  // The 32-bit tell: 2 GiB - 1 still fits, one byte more does not; the
  // 64-bit tell gives the true position.
  zuzive_fseek_i64(f, 2 * k_gib - 1, SEEK_SET);
  EXPECT_EQ(lc_ftell(f), INT32_MAX);
  EXPECT_EQ(g.cuantos(), 0u);
  zuzive_fseek_i64(f, 4 * k_gib + 12, SEEK_SET);
  EXPECT_EQ(lc_ftell(f), -1);
  EXPECT_EQ(zuzive_ftell_i64(f), 4 * k_gib + 12);
  v = g.informes();
  const std::string esperado = "Error in the position of the file " + a_utf8(n);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, esperado);
  EXPECT_EQ(v[1].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
  EXPECT_EQ(v[1].condicion, "");
  EXPECT_EQ(v[1].mensaje, esperado);
  lc_fclose(f);
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(n.c_str()), 5.0 * static_cast<double>(k_gib));
}

TEST_F(Posicion, TamanyoDeUnFicheroQueNoEsta) {
  zztest::Grabadora g;
  std::u16string n = nombre("no-esta.bin");
  EXPECT_EQ(cdir_longitud64_fichero_u(n.c_str()), 0);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].condicion, "res != 0");
  EXPECT_EQ(v[0].mensaje, a_utf8(n));
  g.limpia();

  EXPECT_EQ(cdir_longitud_fichero_u(n.c_str()), 0u);
  v = g.informes();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].condicion, "res != 0");
#ifndef _WIN32
  EXPECT_EQ(v[0].mensaje, a_utf8(n) + ", No such file or directory");  // the C library's text
#else
  EXPECT_EQ(v[0].mensaje.rfind(a_utf8(n) + ", ", 0), 0u);  // then the system's own
#endif
  g.limpia();

  int64_t t64 = 99;
  char16_t *texto = nullptr;
  EXPECT_EQ(cdir_longitud64_fichero_seguro_u(n.c_str(), &t64, &texto), FALSO);
  EXPECT_EQ(t64, 0);
  ASSERT_NE(texto, nullptr);
  EXPECT_EQ(a_utf8(texto), "GetLastError(): 2");
  widestr_nousar_destruye(&texto, "prueba", __LINE__);
  EXPECT_EQ(cdir_longitud64_fichero_seguro_u(n.c_str(), &t64, nullptr), FALSO);
  uint32_t t32 = 99;
  EXPECT_EQ(cdir_longitud_fichero_seguro_u(n.c_str(), &t32), FALSO);
  EXPECT_EQ(t32, 0u);
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(n.c_str()), 0.0);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Posicion, CambiarLaLongitudCortaYAlargaConCeros) {
  FILE *f = abre("f.bin", u"wb+");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  f_lc_fwrite("abcdefghij", 1, 10, f, "prueba (ZUZIVE.DLL)", __LINE__);
  // The length changes work on the descriptor: what is written is flushed first.
  f_lc_fflush(f);
  cdir_cambia_longitud_fichero(f, 4);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), "abcd");
  cdir_cambia_longitud_fichero64(f, 6);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), std::string("abcd\0\0", 6));
  EXPECT_EQ(cdir_cambia_longitud_fichero_con_comprobacion(f, 2), 0);
  EXPECT_EQ(cdir_longitud_fichero_puntero(f), 2);
  EXPECT_EQ(g.cuantos(), 0u);

  // A negative length is reported and then refused by the system as well.
  cdir_cambia_longitud_fichero(f, -1);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].condicion, "nueva_longitud >= 0");
  EXPECT_EQ(v[1].condicion, "res_chsize==0");
  g.limpia();
  cdir_cambia_longitud_fichero64(f, -1);
  ASSERT_EQ(g.cuantos(), 2u);
  EXPECT_EQ(g.informes()[1].condicion, "res_chsize==0");
  EXPECT_EQ(cdir_longitud_fichero_puntero(f), 2);
  lc_fclose(f);
}

TEST_F(Posicion, CambiarLaLongitudDeUnFicheroAbiertoParaLeerFalla) {
  std::u16string n = crea("f.bin", "0123456789");
  FILE *f = f_lc_fopen_u(n.c_str(), u"rb", "prueba (ZUZIVE.DLL)", __LINE__);
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  cdir_cambia_longitud_fichero(f, 3);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "res_chsize==0");
  g.limpia();
  EXPECT_EQ(cdir_cambia_longitud_fichero_con_comprobacion(f, 3), -1);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), "0123456789");
  lc_fclose(f);
}

TEST_F(Posicion, BusquedaDe32BitsFallidaMuestraElMensajeYLoEleva) {
  FILE *f = abre("f.bin", u"wb+");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  lc_fseek(f, 3, SEEK_SET);
  EXPECT_EQ(lc_ftell(f), 3);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_NE(lc_fseek_sin_error(f, -5, SEEK_SET), 0);
  EXPECT_EQ(g.cuantos(), 0u);

  lc_fseek(f, -5, SEEK_CUR);
  const std::string esperado = "Error in POSITIONING in offset -5 (1) in file " + tmp_.en("f.bin");
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, esperado);
  EXPECT_EQ(v[1].condicion, "zuzive_lc_fseek");
  EXPECT_EQ(v[1].mensaje, esperado);
  EXPECT_EQ(lc_ftell(f), 3);
  lc_fclose(f);

  // A stream the library did not open is named by the registry's text.
  FILE *ajeno = std::fopen(tmp_.en("f.bin").c_str(), "rb");
  ASSERT_NE(ajeno, nullptr);
  g.limpia();
  lc_fseek(ajeno, -1, SEEK_SET);
  EXPECT_TRUE(g.hay_mensaje_con("in file (no abierto con zuzive)"));
  std::fclose(ajeno);
}

using PosicionDeathTest = Posicion;

// The seek flushes what is waiting in the buffer: on a full disk that flush
// fails, and the fatal disk check ends the process.
TEST_F(PosicionDeathTest, BusquedaFallidaEnDiscoLlenoTerminaConCodigo4) {
  ZZ_SOLO_POSIX("a full disk through /dev/full");
  EXPECT_EXIT(
      {
        FILE *f = f_lc_fopen_u(u"/dev/full", u"wb", "prueba (ZUZIVE.DLL)", __LINE__);
        f_lc_fwrite("abc", 1, 3, f, "prueba (ZUZIVE.DLL)", __LINE__);
        lc_fseek(f, 0, SEEK_SET);
        std::exit(0);
      },
      testing::ExitedWithCode(4), "internal warning: There is no free space in disk");
}

// A file whose name leads into a symbolic link loop once it is open: the
// free space of its file system cannot be asked, which says nothing of a
// full disk; the failed seek is reported as itself and the process goes on.
TEST_F(PosicionDeathTest, BusquedaFallidaCuyoNombreYaNoLlevaAlFichero) {
  ZZ_SOLO_POSIX("a symbolic-link loop put under the name of an open file's renamed folder");
#ifndef _WIN32
  ASSERT_EQ(mkdir(tmp_.en("d").c_str(), 0700), 0);
  zztest::escribe_fichero(tmp_.en("d/f.bin"), "contenido");
  EXPECT_EXIT(
      {
        FILE *f = abre("d/f.bin", u"rb");
        if (!f) std::exit(9);
        if (rename(tmp_.en("d").c_str(), tmp_.en("d2").c_str()) != 0) std::exit(8);
        if (symlink("d", tmp_.en("d").c_str()) != 0) std::exit(7);
        lc_fseek(f, -5, SEEK_SET);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "Error in POSITIONING in offset -5 \\(0\\) in file .*d/f\\.bin");
#endif
}

// A child that opens the file for writing through the library and holds it
// until it is killed.
ZZ_HIJA(hija_escribe_y_espera) {
  if (args.size() != 2) return 2;
  std::u16string n = de_utf8(args[0]);
  FILE *f = f_lc_fopen_u(n.c_str(), u"ab", "prueba (ZUZIVE.DLL)", __LINE__);
  if (!f) return 3;
  zztest::escribe_fichero(args[1], "");
  for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

TEST_F(Posicion, TamanyoPorNombreConOtroProcesoEscribiendo) {
  std::u16string n = crea("f.bin", "12345");
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(n.c_str()), 5.0);
  std::u16string vacio = crea("vacio.bin", "");
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(vacio.c_str()), 0.0);

  const std::string listo = tmp_.en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_escribe_y_espera", {a_utf8(n), listo});
  ASSERT_TRUE(zztest::espera_fichero(listo));
  // The open that lets others read but not write is refused while it writes.
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(n.c_str()), 0.0);
  h.mata(SIGKILL);
  h.espera();
  EXPECT_EQ(lc_tamanyo_fichero_por_nombre(n.c_str()), 5.0);
}

// A file system with no blocks at all is not a full disk: a failed seek
// there gets the positioning message and the process goes on.
TEST_F(Posicion, BusquedaFallidaEnUnSistemaDeFicherosSinBloques) {
  ZZ_SOLO_POSIX("/proc and /sys, file systems with no blocks");
  for (const char16_t *nombre : {u"/proc/self/status", u"/sys/kernel/uevent_seqnum"}) {
    FILE *f = f_lc_fopen_u(nombre, u"rb", "prueba (ZUZIVE.DLL)", 1);
    if (!f) continue;
    zztest::Grabadora g;
    lc_fseek(f, -5, SEEK_SET);
    EXPECT_TRUE(g.hay_condicion("zuzive_lc_fseek")) << a_utf8(nombre);
    EXPECT_FALSE(g.hay_mensaje_con("free space")) << a_utf8(nombre);
    lc_fclose(f);
  }
}

}  // namespace
