// Opening files: the sharing modes of the long-path layer (between streams
// of one process and between processes), its attribute and short-path
// queries, and the directory functions the opening family relies on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dorudar.h"
#include "plataforma.h"
#include "rovezer.h"
#include "unicode.h"
#include "vxlongpath.h"
#include "winbase.h"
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

bool i_espera_fichero(const std::string &ruta, int segundos = 20) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  while (std::chrono::steady_clock::now() < fin) {
    if (zztest::existe(ruta)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A child process that opens the file with a mode and a sharing mode,
// creates the file `listo` once it holds it, and keeps it open until it is
// killed (or a minute has passed).
ZZ_HIJA(hija_sostiene) {
  if (args.size() != 4) return 2;
  FILE *f = i_abre(args[0], args[1].c_str(), std::stoi(args[2]));
  if (!f) return 3;
  zztest::escribe_fichero(args[3], "");
  for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

class Sostenedor {
 public:
  Sostenedor(const zztest::DirectorioTemporal &tmp, const std::string &ruta, const char *modo, int comparticion)
      : listo_(tmp.en("listo-" + std::to_string(++s_n))) {
    h_ = zztest::hijo_lanza("hija_sostiene", {ruta, modo, std::to_string(comparticion), listo_});
    ok_ = i_espera_fichero(listo_);
  }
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
    pl::restaura_llamadas();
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
      std::fclose(b);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
      EXPECT_EQ(errno, EACCES);
    }
    std::fclose(a);
    // Closing the first lets anything in.
    b = i_abre(ruta_, c.segundo, c.comparte2);
    EXPECT_NE(b, nullptr);
    if (b) std::fclose(b);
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
    if (b) std::fclose(b);
    // A holder that dies (killed, no close of its own) holds nothing more.
    s.suelta();
    b = i_abre(ruta_, c.segundo, c.comparte2);
    EXPECT_NE(b, nullptr);
    if (b) std::fclose(b);
  }
}

TEST_F(Comparticion, UnaAperturaRechazadaNoVaciaElFichero) {
  FILE *a = i_abre(ruta_, "rb", k_niega_escribir);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(i_abre(ruta_, "wb"), nullptr);
  EXPECT_EQ(i_abre(ruta_, "w+b"), nullptr);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "contenido");
  std::fclose(a);
  // Granted, "w" does empty it.
  FILE *b = i_abre(ruta_, "wb");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "");
  std::fclose(b);
}

TEST_F(Comparticion, ModosDeAperturaComoLosDelRuntime) {
  FILE *f = i_abre(ruta_, "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("+mas", f);
  std::fclose(f);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "contenido+mas");

  f = i_abre(ruta_, "r+b");
  ASSERT_NE(f, nullptr);
  std::fputs("C", f);
  std::fclose(f);
  EXPECT_EQ(zztest::lee_fichero(ruta_), "Contenido+mas");

  f = i_abre(ruta_, "rt");  // no text mode on this system: the bytes as they are
  ASSERT_NE(f, nullptr);
  char buf[32] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 13u);
  // The descriptor does not leak into programs this one starts.
  EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
  std::fclose(f);

  EXPECT_EQ(i_abre(ruta_, "wxb"), nullptr);  // exclusive creation of an existing file
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_EXISTS));
  f = i_abre(tmp_.en("nuevo"), "wx");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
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
  // U+DCFF stands for the byte 0xFF of a name that is not UTF-8; other
  // characters reach the system as UTF-8.
  std::u16string nombre = de_utf8(tmp_.ruta()) + u"/\xDCFF-ñ-\U0001F600";
  FILE *f = vxlongpath_wfopen(nombre.c_str(), u"wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(zztest::existe(tmp_.ruta() + "/\xFF-\xC3\xB1-\xF0\x9F\x98\x80"));
  // A lone high surrogate is written in its three-byte form, and found again.
  std::u16string raro = de_utf8(tmp_.ruta()) + u"/\xD800z";
  f = vxlongpath_wfopen(raro.c_str(), u"wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = vxlongpath_wfopen(raro.c_str(), u"rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST_F(Comparticion, DispositivosSinTruncar) {
  // /dev/full opens for writing (nothing to truncate) and every write fails
  // with "no space".
  FILE *f = vxlongpath_wfopen(u"/dev/full", u"wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  errno = 0;
  EXPECT_EQ(std::fwrite("x", 1, 1, f), 0u);
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(f);
}

TEST_F(Comparticion, FallosDelSistemaSeDevuelvenConSuCodigo) {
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
  std::fclose(f);

  pl::llamadas().open = [](const char *, int, mode_t) -> int {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(i_abre(tmp_.en("otro"), "wb"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_DISK_FULL));
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(Comparticion, DescriptorPropioQueNiegaEscribir) {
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
  if (w) std::fclose(w);
  // While a writer is in, the view's mark is refused.
  w = i_abre(ruta_, "ab");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(pl::comparticion_toma(fd, true, false, VXLONGPATH_SH_DENYWR));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  std::fclose(w);
  if (r) std::fclose(r);
  ::close(fd);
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
        std::fclose(f);
      }
    });
  for (auto &h : hilos) h.join();
  EXPECT_EQ(maximo.load(), 1);
  EXPECT_GT(logrados.load(), 0);
}

// ---- attributes and short paths ---------------------------------------------

TEST_F(Comparticion, AtributosConElTamanyoEnDosMitades) {
  std::string grande = tmp_.en("grande.bin");
  int fd = ::open(grande.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, (5ll << 30) + 7), 0);  // sparse: takes no space
  ::close(fd);
  vxlongpath_atributos_t a{};
  ASSERT_NE(vxlongpath_GetFileAttributesExW(de_utf8(grande).c_str(), VXLONGPATH_GetFileExInfoStandard, &a), 0);
  EXPECT_EQ(a.nFileSizeHigh, 1u);
  EXPECT_EQ(a.nFileSizeLow, (1u << 30) + 7);
  EXPECT_EQ(a.dwFileAttributes, VXLONGPATH_ATRIBUTO_NORMAL);
  struct stat st;
  ASSERT_EQ(::stat(grande.c_str(), &st), 0);
  EXPECT_EQ(a.ftLastWriteTime, (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                                   static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100);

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
    EXPECT_EQ(std::u16string(d), std::u16string(c.dir)) << a_utf8(c.nombre);
    widestr_nousar_destruye(&d, "test", __LINE__);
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

}  // namespace
