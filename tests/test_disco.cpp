// Disk diagnosis (full disk, network resource, the registry's placeholders),
// the fatal disk check, the shared file-error report and the free-space
// queries, with statvfs answered by the system-call table where a test needs
// a disk in a given state.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dorudar.h"
#ifndef _WIN32
#include "llamadas.h"
#endif
#include "plataforma.h"
#include "unicode.h"
#include "base_windows.h"
#include "zuzive.h"
#include "zuzive/interno.h"
#include "zz_test.h"

namespace {

namespace pl = zuzive::plataforma;
using zuzive::detail::a_utf8;
using zuzive::detail::de_utf8;

#ifndef _WIN32
// The disk the table's statvfs shows; `falla` makes it fail with that errno.
struct DiscoFalso {
  unsigned long frsize = 4096;
  fsblkcnt_t bloques = 0, libres = 0, libres_usuario = 0;
  int falla = 0;
};
DiscoFalso s_disco;
std::vector<std::string> s_rutas;  // every path statvfs was asked about

int i_statvfs_falso(const char *ruta, struct statvfs *st) {
  s_rutas.push_back(ruta);
  if (s_disco.falla) {
    errno = s_disco.falla;
    return -1;
  }
  *st = {};
  st->f_bsize = st->f_frsize = s_disco.frsize;
  st->f_blocks = s_disco.bloques;
  st->f_bfree = s_disco.libres;
  st->f_bavail = s_disco.libres_usuario;
  return 0;
}

int i_statvfs_anotado(const char *ruta, struct statvfs *st) {
  s_rutas.push_back(ruta);
  return ::statvfs(ruta, st);
}
#endif

class Disco : public zztest::ConTemporalIngles {
 protected:
#ifndef _WIN32
  void SetUp() override {
    ConTemporalIngles::SetUp();
    s_disco = DiscoFalso{};
    s_rutas.clear();
  }
  void TearDown() override {
    pl::restaura_llamadas();
    ConTemporalIngles::TearDown();
  }
  // A disk of `total` bytes with `libres` free, `usuario` of them for us.
  void disco(uint64_t total, uint64_t libres, uint64_t usuario) {
    s_disco.bloques = total / s_disco.frsize;
    s_disco.libres = libres / s_disco.frsize;
    s_disco.libres_usuario = usuario / s_disco.frsize;
    pl::llamadas().statvfs = i_statvfs_falso;
  }
#endif
  std::u16string fichero(const std::string &nombre) {
    std::string r = tmp_.en(nombre);
    zztest::escribe_fichero(r, "x");
    return de_utf8(r);
  }
};

// The diagnosis of a failure on the named file, with errno as it left it.
struct Diagnostico {
  bool ok;
  std::string mensaje;  // "" when none
};

Diagnostico i_diagnostica(const char16_t *nombre, int error_c) {
  char16_t *m = reinterpret_cast<char16_t *>(1);
  errno = error_c;
  int16_t r = i_diagnostica_disco(nombre, &m);
  Diagnostico d{r == CIERTO, m ? a_utf8(m) : ""};
  if (m) widestr_nousar_destruye(&m, "test", __LINE__);
  return d;
}

// ---- the diagnosis ---------------------------------------------------------

TEST_F(Disco, ElDiscoLlenoDiceLaLetraDeSuUnidad) {
  // The letter is that of the drive the name is on; a blank where names
  // have no drive letters (there "C:\\x" is an ordinary relative name).
#ifdef _WIN32
  wchar_t actual[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, actual), 2u);
  const char aqui = static_cast<char>(actual[0] & ~0x20);
  const char c = 'C', z = 'Z';
#else
  const char aqui = ' ', c = ' ', z = ' ';
#endif
  // A drive's path in the long or device form ("\\?\C:\...", "\\.\z:\...")
  // is on that drive, not a network resource; "\\?\UNC\..." is a share.
  const std::string lleno = "There is no free space in disk ";
  const std::string red = "Error accessing network resource: ";
  const struct {
    const char16_t *nombre;
    std::string mensaje;
  } casos[] = {
      {u"C:\\datos\\f.txt", lleno + c},
      {u"z:/f", lleno + z},
      {u"relativo.txt", lleno + aqui},
      {u"\\\\?\\C:\\datos\\f.txt", lleno + c},
      {u"\\\\.\\z:\\f", lleno + z},
      {u"\\\\?\\UNC\\srv\\recurso\\f", red + "\\\\?\\UNC\\srv\\recurso\\f"},
      {u"\\\\?\\", red + "\\\\?\\"},
      {u"\\\\.\\1:\\f", red + "\\\\.\\1:\\f"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(a_utf8(caso.nombre));
    zztest::Grabadora g;
    const Diagnostico d = i_diagnostica(caso.nombre, ENOSPC);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.mensaje, caso.mensaje);
    EXPECT_EQ(g.cuantos(), 0u);
  }
}

TEST_F(Disco, DiagnosticoSegunNombreErrnoYEspacio) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  const std::u16string normal = fichero("normal.txt");
  const std::string lleno = "There is no free space in disk  ";
  struct Caso {
    const char *que;
    std::u16string nombre;
    int error_c;
    bool disco_vacio;  // the file system shows 0 bytes free for us
    bool ok;
    std::string mensaje;
  } casos[] = {
      {"ordinary file, space left", normal, 0, false, true, ""},
      {"errno 28 although there is space", normal, ENOSPC, false, false, lleno},
      {"quota used up", normal, EDQUOT, false, false, lleno},
      {"no space for the user", normal, 0, true, false, lleno},
      {"relative name on a full current disk", u"relativo.txt", 0, true, false, lleno},
      {"a drive letter is an ordinary name here", u"C:\\datos\\f.txt", ENOSPC, false, false, lleno},
      {"network path, whatever the space", u"\\\\servidor\\recurso\\f.txt", ENOSPC, true, false,
       "Error accessing network resource: \\\\servidor\\recurso\\f.txt"},
      {"network path with space", u"\\\\servidor\\f", 0, false, false,
       "Error accessing network resource: \\\\servidor\\f"},
      {"registry placeholder, null stream", u"(fichero NULL)", ENOSPC, true, true, ""},
      {"registry placeholder, foreign stream", u"(no abierto con zuzive)", ENOSPC, true, true, ""},
      {"a single backslash is no network path", u"\\x", 0, false, true, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    if (c.disco_vacio)
      disco(1ull << 30, 0, 0);
    else
      disco(1ull << 30, 1ull << 29, 1ull << 29);
    zztest::Grabadora g;
    Diagnostico d = i_diagnostica(c.nombre.c_str(), c.error_c);
    EXPECT_EQ(d.ok, c.ok);
    EXPECT_EQ(d.mensaje, c.mensaje);
    EXPECT_EQ(g.cuantos(), 0u);
  }
#endif
}

TEST_F(Disco, LaFaltaDeEspacioSeMiraDondeEstaElFichero) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  // The query goes to the file's own directory, walking up from a file that
  // does not exist yet.
  pl::llamadas().statvfs = i_statvfs_anotado;
  std::string dir = tmp_.ruta();
  std::u16string nombre = de_utf8(dir + "/nuevo/sub/f.txt");
  EXPECT_TRUE(i_diagnostica(nombre.c_str(), 0).ok);
  std::vector<std::string> esperadas = {dir + "/nuevo/sub/f.txt", dir + "/nuevo/sub", dir + "/nuevo", dir};
  EXPECT_EQ(s_rutas, esperadas);
#endif
}

// Free space that cannot be read says nothing of it: not a full disk,
// unless the failure itself says so.
TEST_F(Disco, EspacioIlegibleNoCuentaComoDiscoLleno) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  for (int falla : {EIO, ELOOP, ENAMETOOLONG}) {
    s_disco.falla = falla;
    pl::llamadas().statvfs = i_statvfs_falso;
    Diagnostico d = i_diagnostica(fichero("f.txt").c_str(), 0);
    EXPECT_TRUE(d.ok) << falla;
    EXPECT_EQ(d.mensaje, "") << falla;
    d = i_diagnostica(fichero("f.txt").c_str(), ENOSPC);
    EXPECT_FALSE(d.ok) << falla;
    EXPECT_EQ(d.mensaje, "There is no free space in disk  ") << falla;
  }
#endif
}

TEST_F(Disco, MensajesEnElIdiomaDelUsuario) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  zuzive_pon_idioma(0);
  disco(1ull << 30, 0, 0);
  EXPECT_EQ(i_diagnostica(u"f.txt", 0).mensaje, "No queda espacio libre en el disco  ");
  EXPECT_EQ(i_diagnostica(u"\\\\s\\r", 0).mensaje, "Error al Acceder al Recurso de Red: \\\\s\\r");
#endif
}

TEST_F(Disco, DiagnosticoConArgumentosMalos) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  disco(1ull << 30, 0, 0);  // a full disk: only the checks may decide
  {
    zztest::Grabadora g;
    char16_t *m = reinterpret_cast<char16_t *>(1);
    errno = ENOSPC;
    EXPECT_EQ(i_diagnostica_disco(nullptr, &m), CIERTO);
    EXPECT_EQ(m, nullptr);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].condicion, "(nomfich) != NULL");
    EXPECT_EQ(v[0].modulo, "zuzive (ZUZIVE.DLL)");
  }
  {
    zztest::Grabadora g;
    EXPECT_EQ(i_diagnostica_disco(u"f.txt", nullptr), CIERTO);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].condicion, "(mensaje_error_disco) != NULL");
  }
  {
    // An empty name is reported and then diagnosed like any relative name.
    zztest::Grabadora g;
    Diagnostico d = i_diagnostica(u"", 0);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.mensaje, "There is no free space in disk  ");
    auto v = g.informes();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].condicion, "widestr_longitud(nomfich) > 0");
  }
  {
    // No drive letters: a digit before a colon is part of a relative name.
    zztest::Grabadora g;
    disco(1ull << 30, 1ull << 29, 1ull << 29);
    EXPECT_TRUE(i_diagnostica(u"1:datos.txt", 0).ok);
    EXPECT_EQ(g.cuantos(), 0u);
  }
#endif
}

TEST_F(Disco, DiagnosticoGuardaElUltimoErrorYErrno) {
  // The open-failure report reads the last error after the diagnosis.
  SetLastError(ERROR_SHARING_VIOLATION);
  errno = EACCES;
  char16_t *m = nullptr;
  std::u16string n = de_utf8(tmp_.en("no/esta/aqui.txt"));
  EXPECT_EQ(i_diagnostica_disco(n.c_str(), &m), CIERTO);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(errno, EACCES);
}

using DiscoDeathTest = Disco;

TEST_F(DiscoDeathTest, SaleConCodigo4TrasElMensaje) {
  EXPECT_EXIT(i_sale_si_error_disco(u"\\\\servidor\\recurso\\f.dat"), testing::ExitedWithCode(4),
              "internal warning: Error accessing network resource: \\\\\\\\servidor\\\\recurso\\\\f.dat");
  std::u16string f = fichero("f.txt");
  EXPECT_EXIT(
      {
        errno = ENOSPC;
        i_sale_si_error_disco(f.c_str());
      },
      testing::ExitedWithCode(4), "There is no free space in disk");
}

TEST_F(Disco, SinProblemaDeDiscoVuelveSinDecirNada) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  disco(1ull << 30, 1ull << 29, 1ull << 29);
  zztest::Grabadora g;
  std::u16string f = fichero("f.txt");
  errno = EIO;
  i_sale_si_error_disco(f.c_str());
  i_sale_si_error_disco(u"(no abierto con zuzive)");
  EXPECT_EQ(g.cuantos(), 0u);
#endif
}

TEST_F(Disco, AvisoDeErrorDeFicheroMuestraYElevaMensajeBlancoNombre) {
  zztest::Grabadora g;
  i_avisa_error_fichero(u"Error CLOSING file", u"/datos/ñandú.txt");
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, "Error CLOSING file /datos/ñandú.txt");
  EXPECT_EQ(v[1].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
  EXPECT_EQ(v[1].condicion, "");
  EXPECT_EQ(v[1].modulo, "zuzive (ZUZIVE.DLL)");
  EXPECT_EQ(v[1].mensaje, "Error CLOSING file /datos/ñandú.txt");
  // A message with conversions in it is shown as it is, not formatted again.
  g.limpia();
  i_avisa_error_fichero(u"100% %s %d", u"f");
  EXPECT_EQ(g.informes().at(0).mensaje, "100% %s %d f");
}

TEST_F(Disco, AvisoDeErrorDeFicheroConNulos) {
  zztest::Grabadora g;
  i_avisa_error_fichero(nullptr, nullptr);
  EXPECT_TRUE(g.hay_condicion("(mensaje) != NULL"));
  EXPECT_TRUE(g.hay_condicion("(nomfich) != NULL"));
  EXPECT_EQ(g.cuantos(ZUZIVE_INFORME_AVISO_COMO_ERROR), 1u);
}

// ---- free space -------------------------------------------------------------

TEST_F(Disco, EspacioDeUnDirectorioReal) {
  double libres = -1, total = -1, libres_total = -1;
  std::u16string dir = de_utf8(tmp_.ruta());
  ASSERT_EQ(lc_getdiskfreefrompath_Ex_u(dir.c_str(), &libres, &total, &libres_total), CIERTO);
  std::error_code e;
  const std::filesystem::space_info sv = std::filesystem::space(tmp_.ruta(), e);
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(total, static_cast<double>(sv.capacity));
  EXPECT_GT(total, 0);
  EXPECT_LE(libres, libres_total);
  EXPECT_LE(libres_total, total);
  // A file that does not exist yet is answered for the directory it would be made in.
  double l2, t2, lt2;
  std::u16string nuevo = dir + u"/a/b/nuevo.bin";
  ASSERT_EQ(lc_getdiskfreefrompath_Ex_u(nuevo.c_str(), &l2, &t2, &lt2), CIERTO);
  EXPECT_EQ(t2, total);
  // The 8-bit form asks the same.
  ASSERT_EQ(lc_getdiskfreefrompath_Ex((tmp_.ruta() + "/a/b/nuevo.bin").c_str(), &l2, &t2, &lt2), CIERTO);
  EXPECT_EQ(t2, total);
}

TEST_F(Disco, SinRutaEsElDirectorioActual) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  disco(10ull << 30, 3ull << 30, 2ull << 30);
  double l = 0, t = 0, lt = 0;
  ASSERT_EQ(lc_getdiskfreefrompath_Ex_u(nullptr, &l, &t, &lt), CIERTO);
  ASSERT_EQ(lc_getdiskfreefrompath_Ex(nullptr, &l, &t, &lt), CIERTO);
  EXPECT_EQ(s_rutas, (std::vector<std::string>{".", "."}));
  // Every drive number is the current directory's file system here.
  s_rutas.clear();
  EXPECT_EQ(lc_disco_libre(0), 2.0 * (1ull << 30));
  EXPECT_EQ(lc_disco_libre(3), 2.0 * (1ull << 30));
  EXPECT_EQ(s_rutas, (std::vector<std::string>{".", "."}));
#endif
}

TEST_F(Disco, CifrasExactasYCuotas) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  // 5 GiB free for us out of 7 GiB free on a 100 GiB disk.
  disco(100ull << 30, 7ull << 30, 5ull << 30);
  double l = 0, t = 0, lt = 0;
  ASSERT_EQ(lc_getdiskfreefrompath_Ex_u(u"/x", &l, &t, &lt), CIERTO);
  EXPECT_EQ(l, 5368709120.0);
  EXPECT_EQ(lt, 7516192768.0);
  EXPECT_EQ(t, 107374182400.0);
  EXPECT_LT(l, lt);
  EXPECT_EQ(lc_disco_libre(0), 5368709120.0);
#endif
}

TEST_F(Disco, FalloNoEscribeNadaYDejaElUltimoError) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  s_disco.falla = EIO;
  pl::llamadas().statvfs = i_statvfs_falso;
  zztest::Grabadora g;
  double l = -1, t = -2, lt = -3;
  EXPECT_EQ(lc_getdiskfreefrompath_Ex_u(u"/x", &l, &t, &lt), FALSO);
  EXPECT_EQ(GetLastError(), pl::codigo_de_errno(EIO));
  EXPECT_EQ(lc_getdiskfreefrompath_Ex("/x", &l, &t, &lt), FALSO);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(t, -2);
  EXPECT_EQ(lt, -3);
  EXPECT_EQ(lc_disco_libre(0), 0.0);
  uint32_t a = 7, b = 7, c = 7, d = 7;
  EXPECT_EQ(lc_getdiskfree(0, &a, &b, &c, &d), 0);
  EXPECT_EQ(a + b + c + d, 28u);
  // EIO is an answer, not a reason to ask the directory above.
  EXPECT_EQ(s_rutas.front(), "/x");
  EXPECT_EQ(s_rutas.at(1), "/x");
  EXPECT_EQ(g.cuantos(), 0u);  // failures are answered, not reported
#endif
}

TEST_F(Disco, GeometriaEnElOrdenDelRegistroDeDisco) {
  ZZ_SOLO_POSIX("a disk of given size and free space made up through the POSIX backend's call table (statvfs)");
#ifndef _WIN32
  s_disco.frsize = 4096;
  disco(4096ull * 1000, 4096ull * 600, 4096ull * 500);
  uint32_t totales = 0, libres = 0, sectores = 0, bytes = 0;
  ASSERT_EQ(lc_getdiskfree(3, &totales, &libres, &sectores, &bytes), 1);
  EXPECT_EQ(totales, 1000u);
  EXPECT_EQ(libres, 500u);  // the clusters free for the calling user
  EXPECT_EQ(sectores, 8u);
  EXPECT_EQ(bytes, 512u);
  // An odd fragment size is one sector per cluster; huge counts are capped.
  s_disco.frsize = 1000;
  s_disco.bloques = 1ull << 40;
  ASSERT_EQ(lc_getdiskfree(0, &totales, &libres, &sectores, &bytes), 1);
  EXPECT_EQ(totales, 0xFFFFFFFFu);
  EXPECT_EQ(sectores, 1u);
  EXPECT_EQ(bytes, 1000u);
#endif
}

TEST_F(Disco, CadaNumeroDeUnidadEsSuUnidad) {
#ifdef _WIN32
  // 3 is C:, 26 Z: (each its own volume's count), 0 the current
  // directory's; a number past Z: names no drive and writes nothing.
  for (const auto &[unidad, raiz] : {std::pair<uint16_t, const wchar_t *>{3, L"C:\\"}, {26, L"Z:\\"}, {0, nullptr}}) {
    SCOPED_TRACE(unidad);
    DWORD sectores = 0, bytes = 0, sueltos = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(raiz, &sectores, &bytes, &sueltos, &clusters));
    uint32_t totales = 0, libres = 0, s = 0, b = 0;
    ASSERT_EQ(lc_getdiskfree(unidad, &totales, &libres, &s, &b), 1);
    EXPECT_EQ(totales, clusters);
    EXPECT_EQ(uint64_t(s) * b, uint64_t(sectores) * bytes);
    EXPECT_GT(lc_disco_libre(unidad), 0.0);
  }
#endif
  zztest::Grabadora g;
  uint32_t a = 7, b = 7, c = 7, d = 7;
  // Where names have drive letters, a number past Z: is none; elsewhere
  // every number is the current directory's.
  const bool hay = lc_getdiskfree(27, &a, &b, &c, &d) == 1;
#ifdef _WIN32
  EXPECT_FALSE(hay);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_DRIVE));
  EXPECT_EQ(a + b + c + d, 28u);
  EXPECT_EQ(lc_disco_libre(27), 0.0);
#else
  EXPECT_TRUE(hay);
  uint32_t a0 = 0, b0 = 0, c0 = 0, d0 = 0;
  ASSERT_EQ(lc_getdiskfree(0, &a0, &b0, &c0, &d0), 1);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(d, d0);
#endif
  EXPECT_EQ(g.cuantos(), 0u);  // failures are answered, not reported
}

TEST_F(Disco, DireccionesNulasSeInforman) {
  zztest::Grabadora g;
  double x = 0;
  uint32_t u = 0;
  EXPECT_EQ(lc_getdiskfreefrompath_Ex_u(u".", nullptr, &x, nullptr), FALSO);
  EXPECT_TRUE(g.hay_condicion("(libres_usuario) != NULL"));
  EXPECT_TRUE(g.hay_condicion("(libres_total) != NULL"));
  EXPECT_FALSE(g.hay_condicion("(total_bytes) != NULL"));
  EXPECT_EQ(lc_getdiskfree(0, &u, nullptr, &u, &u), 0);
  EXPECT_TRUE(g.hay_condicion("(clusters_libres) != NULL"));
  EXPECT_EQ(g.cuantos(), 3u);
}

}  // namespace
