// The Windows side of the tool's own system services
// (tools/zuzive/sistema.cpp), built alone with the tool's UTF-8 conversions:
// command lines that the started program reads back unchanged, UTF-8 names
// through the wide calls, files told apart by identity (the C runtime's
// st_ino is always 0), renames that replace, exclusive temporary files; and
// its digests and HMACs streamed through BCrypt (tools/zuzive/digesto.cpp).
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>
#include <shellapi.h>
#include <share.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "comandos.h"
#include "digesto.h"
#include "sistema.h"

namespace {

using namespace zztool;
namespace fs = std::filesystem;

// Each case goes out through linea_de_orden and comes back through the system's own parser,
// CommandLineToArgvW. The cases sit where quoting is delicate: the folder ending in a backslash
// needs quotes for its spaces, and that last backslash would escape the closing quote unless it is
// doubled.
TEST(HerramientaWindows, LineaDeOrdenSeLeeIgual) {
  const std::vector<std::string> casos = {
      "simple", "", "dos palabras", "\ttab", "comilla \" dentro", "\"", "\\", "final\\", "final \\\\",
      "a\\\"b", "a\\\\\"b", "\\\\servidor\\recurso\\x y", "C:\\Archivos de programa\\", "ñandú €", "𝄞 clave",
      "--opcion=valor con espacio",
  };
  // The system's parser reads the first word as a program name, under simpler rules without
  // backslash escapes. A filler takes that place, so the cases start at index 1.
  std::vector<std::string> args = {"prog"};
  args.insert(args.end(), casos.begin(), casos.end());
  std::wstring linea = linea_de_orden(args, 0);
  int n = 0;
  wchar_t **w = CommandLineToArgvW(linea.c_str(), &n);
  ASSERT_NE(w, nullptr);
  // The count is checked before any w[i] is read. The 16 cases and the filler make 17; an empty
  // argument written without quotes would vanish and give 16.
  ASSERT_EQ(n, static_cast<int>(args.size())) << utf8(std::u16string(linea.begin(), linea.end()));
  for (size_t i = 1; i < args.size(); ++i)
    EXPECT_EQ(utf8(reinterpret_cast<const char16_t *>(w[i])), args[i]) << i;
  // The pointers and their strings are one block, so one LocalFree releases them all.
  LocalFree(w);
}

// The value of datos under algo (and clave), fed in pieces of 1, 2, ... 997
// bytes.
std::string i_valor(const char *algo, const std::string *clave, const std::string &datos) {
  Digesto d(algo, clave);
  // The failure texts can't equal a hexadecimal value, so the caller's comparison fails and prints
  // them.
  if (!d.bien()) return "could not start";
  size_t hecho = 0;
  // After 997 the size returns to 1, since 997 % 997 + 1 = 1. A million bytes take two full rounds
  // of 497503 and then 4994 more: pieces of 1 to 99 make 4950, and min cuts the piece of 100 down
  // to 44. With no data the loop never runs, and the value is finished without an update.
  for (size_t trozo = 1; hecho < datos.size(); trozo = trozo % 997 + 1) {
    const size_t n = std::min(trozo, datos.size() - hecho);
    if (!d.actualiza(reinterpret_cast<const uint8_t *>(datos.data() + hecho), n)) return "failed";
    hecho += n;
  }
  std::string r;
  return d.termina(r) ? r : "failed";
}

TEST(HerramientaWindows, DigestosYHmacDeBcryptEnTrozos) {
  const std::string clave_0b(20, '\x0b'), jefe = "Jefe", vacia;
  struct Caso {
    const char *algo;
    // Null asks for the plain digest, a pointer to a key for the HMAC.
    const std::string *clave;
    std::string datos;
    const char *valor;
  };
  const Caso casos[] = {
      {"md5", nullptr, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5", nullptr, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"sha1", nullptr, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1", nullptr, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"sha256", nullptr, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha1", &clave_0b, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},  // RFC 2202
      {"sha256", &jefe, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},  // RFC 4231
      {"md5", &jefe, "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},  // RFC 2104
      {"sha256", &vacia, "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const Caso &c : casos) {
    // The data is cut to 12 characters so that the million-byte case doesn't flood the message.
    SCOPED_TRACE(std::string(c.algo) + (c.clave ? " hmac " : " ") + c.datos.substr(0, 12));
    EXPECT_EQ(i_valor(c.algo, c.clave, c.datos), c.valor);
  }
  // A finished value is given once; nothing more goes in after it.
  Digesto d("sha256", nullptr);
  std::string r;
  ASSERT_TRUE(d.termina(r));
  EXPECT_EQ(r, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_FALSE(d.termina(r));
  EXPECT_FALSE(d.actualiza(reinterpret_cast<const uint8_t *>("x"), 1));
}

// A folder of this test's own, removed with what it holds.
class CarpetaHerramienta : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t t[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, t), 0u);
    // The process id keeps runs at the same time apart. Tests within one process reuse the same
    // path, so each counts on the previous TearDown having emptied it.
    raiz_ = fs::path(t) / (L"zuzive-herramienta-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(raiz_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form reports failure without throwing, and the result is ignored. Streams and
    // descriptors must be closed by now, as an open file can keep the folder from being removed.
    fs::remove_all(raiz_, ec);
  }
  // The UTF-8 name of nombre inside the folder.
  std::string en(const std::string &nombre) const { return texto_de(raiz_ / ruta_de(nombre)); }
  static bool escribe(const std::string &ruta, const std::string &texto) {
    FILE *f = abre_fichero(ruta, "wb");
    if (!f) return false;
    const bool bien = std::fwrite(texto.data(), 1, texto.size(), f) == texto.size();
    // fclose stands first so that the stream is closed even after a short write; it also reports
    // data that could not be flushed.
    return std::fclose(f) == 0 && bien;
  }
  static std::string lee(const std::string &ruta) {
    FILE *f = abre_fichero(ruta, "rb");
    // An absent file gives a text that no test writes, so it can't pass for an empty one.
    if (!f) return "(absent)";
    std::string r;
    char b[256];
    for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) r.append(b, n);
    std::fclose(f);
    return r;
  }
  fs::path raiz_;
};

TEST_F(CarpetaHerramienta, NombresUtf8PorLasLlamadasAnchas) {
  const std::string nombre = "ñandú € 𝄞.txt";
  const std::string ruta = en(nombre);
  ASSERT_TRUE(escribe(ruta, "contenido"));
  EXPECT_EQ(lee(ruta), "contenido");
  DatosFichero d;
  ASSERT_TRUE(datos_de_ruta(ruta, &d));
  EXPECT_TRUE(d.regular);
  EXPECT_FALSE(d.directorio);
  EXPECT_EQ(d.tam, 9u);
  EXPECT_TRUE(se_puede_leer(ruta));
  EXPECT_TRUE(se_puede_escribir(ruta));
  // The system holds the name as given: the folder lists it back.
  std::vector<std::string> vistos;
  for (auto &e : fs::directory_iterator(raiz_)) vistos.push_back(texto_de(e.path().filename()));
  // Comparing the whole list also shows that no second file appeared under a garbled name.
  EXPECT_EQ(vistos, std::vector<std::string>{nombre});
  EXPECT_EQ(quita_fichero(ruta), 0);
  EXPECT_FALSE(datos_de_ruta(ruta, &d));
  // errno belongs to the failed lookup just above; keep other calls from coming between them.
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(CarpetaHerramienta, FicherosDistintosPorSuIdentidad) {
  const std::string a = en("a"), b = en("b"), enlace = en("enlace a");
  // Both files hold the same byte, so neither size nor content can tell them apart.
  ASSERT_TRUE(escribe(a, "1"));
  ASSERT_TRUE(escribe(b, "1"));
  const std::u16string ea = ancho(enlace), aa = ancho(a);
  ASSERT_TRUE(CreateHardLinkW(reinterpret_cast<const wchar_t *>(ea.c_str()),
                              reinterpret_cast<const wchar_t *>(aa.c_str()), nullptr));
  DatosFichero da, db, de, df;
  ASSERT_TRUE(datos_de_ruta(a, &da));
  ASSERT_TRUE(datos_de_ruta(b, &db));
  ASSERT_TRUE(datos_de_ruta(enlace, &de));
  // A file number is unique only within its volume, so two files differ when either part of the
  // pair does.
  EXPECT_FALSE(da.dispositivo == db.dispositivo && da.numero == db.numero);
  EXPECT_EQ(da.dispositivo, de.dispositivo);
  EXPECT_EQ(da.numero, de.numero);
  // The open stream is the same file as its name.
  FILE *f = abre_fichero(a, "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(datos_de_flujo(f, &df));
  EXPECT_FALSE(es_terminal(f));
  std::fclose(f);
  EXPECT_EQ(df.numero, da.numero);
  EXPECT_TRUE(df.regular);
}

TEST_F(CarpetaHerramienta, RenombrarSustituyeYLosDirectoriosSeHacenYQuitan) {
  const std::string a = en("nuevo"), b = en("viejo");
  ASSERT_TRUE(escribe(a, "nuevo"));
  ASSERT_TRUE(escribe(b, "viejo"));
  // The target already exists here, which a plain C runtime rename would refuse on Windows.
  ASSERT_EQ(renombra(a, b), 0);
  EXPECT_EQ(lee(b), "nuevo");
  DatosFichero d;
  EXPECT_FALSE(datos_de_ruta(a, &d));
  EXPECT_EQ(renombra(a, b), -1);  // gone
  const std::string dir = en("carpeta ñ");
  ASSERT_EQ(crea_directorio(dir), 0);
  ASSERT_TRUE(datos_de_ruta(dir, &d));
  EXPECT_TRUE(d.directorio);
  EXPECT_FALSE(d.regular);
  EXPECT_EQ(crea_directorio(dir), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(quita_directorio(dir), 0);
  EXPECT_FALSE(datos_de_ruta(dir, &d));
}

TEST_F(CarpetaHerramienta, TemporalesExclusivosConElNombreDado) {
  // Both start from the same template, and crea_temporal writes the chosen name back into its
  // argument. The first file still exists when the second is made, so the second must get another
  // name.
  std::string t1 = en("destino.join-XXXXXX"), t2 = t1;
  const int f1 = crea_temporal(t1), f2 = crea_temporal(t2);
  ASSERT_GE(f1, 0);
  ASSERT_GE(f2, 0);
  EXPECT_NE(t1, t2);
  for (const std::string *t : {&t1, &t2}) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(t->rfind(en("destino.join-"), 0), 0u) << *t;
    EXPECT_EQ(t->size(), en("destino.join-XXXXXX").size());
    EXPECT_EQ(t->find("XXXXXX"), std::string::npos);
  }
  DatosFichero d;
  ASSERT_TRUE(datos_de_descriptor(f1, &d));
  EXPECT_TRUE(d.regular);
  _close(f1);
  _close(f2);
  // Without the run of X there is nothing to replace, and the call must refuse.
  std::string mala = en("sin plantilla");
  EXPECT_EQ(crea_temporal(mala), -1);
  // A reader's descriptor of the same file.
  const int lector = abre_para_leer(t1);
  ASSERT_GE(lector, 0);
  _close(lector);
}

// What the tool leaves behind when the library ends it (a full disk): the
// file it was writing is still open then, for this process alone (copy's
// destination) or shared (split's parts, join's temporary file), with bytes
// in its buffer. Removed at that moment, it is gone and its folder can go
// too, as on POSIX; the stream's later flush at the exit writes nothing.
// A plain removal fails while the handle lives (the one denied to every
// other open), or only marks the file, and the folder stays full.
TEST_F(CarpetaHerramienta, UnFicheroTodaviaAbiertoSeQuitaConSuCarpeta) {
  struct Caso {
    const char *que;
    int comparte;
  };
  const Caso casos[] = {{"for this process alone", _SH_DENYRW}, {"shared with every other open", _SH_DENYNO}};
  int n = 0;
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    const std::string dir = en("inacabado " + std::to_string(++n)), ruta = dir + "/parte.0.b64";
    ASSERT_EQ(crea_directorio(dir), 0);
    const std::u16string w = ancho(ruta);
    FILE *f = _wfsopen(reinterpret_cast<const wchar_t *>(w.c_str()), L"wb", c.comparte);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("escrito", 1, 7, f), 7u);
    ASSERT_EQ(std::fflush(f), 0);
    ASSERT_EQ(std::fwrite("pendiente", 1, 9, f), 9u);
    const FicheroAbierto abierto = fichero_abierto(f);
    EXPECT_GE(abierto.fd, 0);
    EXPECT_EQ(quita_fichero_abierto(abierto, ruta), 0);
    DatosFichero d;
    EXPECT_FALSE(datos_de_ruta(ruta, &d));
    EXPECT_EQ(quita_directorio(dir), 0);
    EXPECT_FALSE(datos_de_ruta(dir, &d));
    // The stream's descriptor is closed: its flush fails and writes nowhere.
    EXPECT_NE(std::fflush(f), 0);
    std::fclose(f);
  }
  // A stream closed already, its descriptor number given to another file:
  // that other file is not closed.
  const std::string a = en("cerrado"), b = en("nuevo");
  FILE *f = abre_fichero(a, "wb");
  ASSERT_NE(f, nullptr);
  const FicheroAbierto viejo = fichero_abierto(f);
  std::fclose(f);
  FILE *g = abre_fichero(b, "wb");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(quita_fichero_abierto(viejo, a), 0);
  EXPECT_EQ(std::fwrite("sigue", 1, 5, g), 5u);
  EXPECT_EQ(std::fclose(g), 0);
  EXPECT_EQ(lee(b), "sigue");
}

}  // namespace
