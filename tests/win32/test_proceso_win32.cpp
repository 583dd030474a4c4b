// The system side of the test helpers (tests/common/zz_proceso.cpp) in its
// Windows form, which every test program of the library uses: a child is
// this program again with its arguments as they were given, its exit code
// and its end by mata as on POSIX, the parent's environment and standard
// streams and no other handle of the parent's; the program's own temporary
// folder under the build's, and files and folders under UTF-8 names.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <share.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zz_proceso.h"

namespace {

// Arguments a command line must carry through unchanged.
const std::vector<std::string> &argumentos_dificiles() {
  static const std::vector<std::string> v = {
      "",
      "simple",
      "two words",
      "a \"quoted\" word",
      "\"",
      "back\\slash",
      "ends in a backslash\\",
      "ends in two\\\\",
      "\\\\server\\share\\",
      "slashes before a quote\\\\\"",
      "tab\there",
      "\xc3\xb1" "and\xc3\xba \xe2\x82\xac \xf0\x9f\x98\x80",  // ñandú € and one outside the BMP
      "--zz-hija",
  };
  return v;
}

// The first argument that differs, counted from 1; 0 when all match.
ZZ_HIJA(hija_compara_argumentos) {
  const auto &esperados = argumentos_dificiles();
  if (args.size() != esperados.size()) return 100 + static_cast<int>(args.size());
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] != esperados[i]) return static_cast<int>(i) + 1;
  return 0;
}

ZZ_HIJA(hija_devuelve) { return std::atoi(args.at(0).c_str()); }

// Writes its first argument to stderr and the second to stdout.
ZZ_HIJA(hija_escribe) {
  std::fputs(args.at(0).c_str(), stderr);
  std::fputs(args.at(1).c_str(), stdout);
  return 0;
}

// 0 when the variable holds the value (or, with no value, is not set).
ZZ_HIJA(hija_lee_entorno) {
  const char *v = std::getenv(args.at(0).c_str());
  if (args.size() == 1) return v ? 1 : 0;
  return v && args[1] == v ? 0 : 2;
}

// Makes the file `listo` and waits until it is ended.
ZZ_HIJA(hija_espera_muerte) {
  zztest::escribe_fichero(args.at(0), "");
  Sleep(INFINITE);
  return 3;
}

// Once `sigue` appears, opens `fichero` sharing nothing: 0 when it could, so
// no handle of the parent's to it lives here; 5 on a sharing violation.
ZZ_HIJA(hija_abre_en_exclusiva) {
  for (int i = 0; i < 60000 && !zztest::existe(args.at(1)); ++i) Sleep(1);
  HANDLE h = CreateFileW(zztest::ancho(args.at(0)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? 5 : 6;
}

// A folder of the test's own under the program's, removed afterwards.
class ConCarpeta : public testing::Test {
 protected:
  void SetUp() override { dir_ = zztest::directorio_nuevo(); }
  void TearDown() override {
    zztest::borra_arbol(dir_);
    EXPECT_FALSE(zztest::existe(dir_));
  }
  std::string en(const std::string &nombre) const { return dir_ + "/" + nombre; }
  std::string dir_;
};

TEST(HijoWin32, LosArgumentosLleganComoSeDieron) {
  EXPECT_EQ(zztest::hijo_ejecuta("hija_compara_argumentos", argumentos_dificiles()), 0);
}

TEST(HijoWin32, ElCodigoDeSalidaEsElDeLaHija) {
  for (int codigo : {0, 1, 42, 255}) {
    SCOPED_TRACE(codigo);
    EXPECT_EQ(zztest::hijo_ejecuta("hija_devuelve", {std::to_string(codigo)}), codigo);
  }
  EXPECT_EQ(zztest::hijo_ejecuta("hija_que_no_existe"), 127);
}

TEST(HijoWin32, HeredaElEntornoDelPadre) {
  zztest::pon_entorno("ZZ_PRUEBA_HIJO", "valor con espacios");
  EXPECT_EQ(zztest::hijo_ejecuta("hija_lee_entorno", {"ZZ_PRUEBA_HIJO", "valor con espacios"}), 0);
  zztest::pon_entorno("ZZ_PRUEBA_HIJO", nullptr);
  EXPECT_EQ(std::getenv("ZZ_PRUEBA_HIJO"), nullptr);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_lee_entorno", {"ZZ_PRUEBA_HIJO"}), 0);
}

using HijoWin32Carpeta = ConCarpeta;

TEST_F(HijoWin32Carpeta, MataLaAcabaComoUnaSenalEnPosix) {
  const std::string listo = en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_espera_muerte", {listo});
  ASSERT_GT(h.pid, 0);
  for (int i = 0; i < 60000 && !zztest::existe(listo) && !h.ha_acabado(); ++i) Sleep(1);
  ASSERT_TRUE(zztest::existe(listo));
  EXPECT_FALSE(h.ha_acabado());
  h.mata(SIGKILL);
  for (int i = 0; i < 60000 && !h.ha_acabado(); ++i) Sleep(1);
  EXPECT_TRUE(h.ha_acabado());
  // (ha_acabado does not collect it: espera still tells how it ended)
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  EXPECT_EQ(h.pid, -1);
  EXPECT_EQ(h.proceso, nullptr);
}

TEST_F(HijoWin32Carpeta, NoHeredaLasAsasDelPadre) {
  const std::string fichero = en("abierto");
  const std::string sigue = en("sigue");
  zztest::escribe_fichero(fichero, "x");
  // An inheritable handle, as the C runtime's files are, held while the
  // child is made and closed before it opens the file.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(zztest::ancho(fichero).c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILE *runtime = _wfsopen(zztest::ancho(fichero).c_str(), L"rb", _SH_DENYNO);
  ASSERT_NE(runtime, nullptr);
  zztest::Hijo c = zztest::hijo_lanza("hija_abre_en_exclusiva", {fichero, sigue});
  CloseHandle(h);
  std::fclose(runtime);
  zztest::escribe_fichero(sigue, "");
  EXPECT_EQ(c.espera(), 0);
  // while the parent holds it, the child meets it
  h = CreateFileW(zztest::ancho(fichero).c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_abre_en_exclusiva", {fichero, sigue}), 5);
  CloseHandle(h);
}

TEST_F(HijoWin32Carpeta, EscribeEnLosFlujosDelPadre) {
  const std::string err = en("stderr.txt");
  const std::string out = en("stdout.txt");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  HANDLE e = CreateFileW(zztest::ancho(err).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE o = CreateFileW(zztest::ancho(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(e, INVALID_HANDLE_VALUE);
  ASSERT_NE(o, INVALID_HANDLE_VALUE);
  const HANDLE antes_e = GetStdHandle(STD_ERROR_HANDLE);
  const HANDLE antes_o = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, e);
  SetStdHandle(STD_OUTPUT_HANDLE, o);
  const int codigo = zztest::hijo_ejecuta("hija_escribe", {"to stderr", "to stdout"});
  SetStdHandle(STD_ERROR_HANDLE, antes_e);
  SetStdHandle(STD_OUTPUT_HANDLE, antes_o);
  CloseHandle(e);
  CloseHandle(o);
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(zztest::lee_fichero(err), "to stderr");
  EXPECT_EQ(zztest::lee_fichero(out), "to stdout");
}

TEST(HijoWin32, SuSalidaOSuErrorSeRecogen) {
  std::string salida;
  EXPECT_EQ(zztest::hijo_ejecuta_capturando(1, salida, "hija_escribe", {"al error", "a la salida\n"}), 0);
  EXPECT_EQ(salida, "a la salida\n");
  EXPECT_EQ(zztest::hijo_ejecuta_capturando(2, salida, "hija_escribe", {"al error\n", ""}), 0);
  EXPECT_EQ(salida, "al error\n");
  // more than a pipe's buffer, and the exit code with it
  const std::string mucho(20000, 'x');
  EXPECT_EQ(zztest::hijo_ejecuta_capturando(2, salida, "hija_escribe", {mucho, ""}), 0);
  EXPECT_EQ(salida.size(), mucho.size());
  EXPECT_EQ(zztest::hijo_ejecuta_capturando(1, salida, "hija_devuelve", {"42"}), 42);
  EXPECT_EQ(salida, "");
}

TEST(SistemaWin32, Base64DelSistemaSegunLaRfc4648) {
  const std::pair<const char *, const char *> casos[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (auto &[datos, b64] : casos) EXPECT_EQ(zztest::base64_del_sistema(datos), b64) << datos;
  // a long one stays on one line
  EXPECT_EQ(zztest::base64_del_sistema(std::string(300, '\xff')), std::string(400, '/'));
}

TEST(SistemaWin32, DigestosYHmacDelSistema) {
  const std::string abc = "abc";
  EXPECT_EQ(zztest::digesto_del_sistema("MD5", nullptr, 0, abc.data(), abc.size()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(zztest::digesto_del_sistema("SHA1", nullptr, 0, abc.data(), abc.size()),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(zztest::digesto_del_sistema("SHA256", nullptr, 0, "", 0),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // RFC 4231, case 2; RFC 2202, case 2; the empty key
  const std::string k = "Jefe", d = "what do ya want for nothing?";
  EXPECT_EQ(zztest::digesto_del_sistema("SHA256", k.data(), k.size(), d.data(), d.size()),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(zztest::digesto_del_sistema("SHA1", k.data(), k.size(), d.data(), d.size()),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(zztest::digesto_del_sistema("SHA256", "", 0, "", 0),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_EQ(zztest::digesto_del_sistema("NADA", nullptr, 0, "", 0), "");
}

// ---- the program's temporary folder -----------------------------------------

TEST(CarpetaTemporalWin32, LaDelProgramaEstaBajoLaDeLaConstruccion) {
  const char *base = std::getenv("ZZ_TMPDIR_CONSTRUCCION");
  const char *raiz = std::getenv("ZZ_TEST_RAIZ");
  ASSERT_NE(base, nullptr);
  ASSERT_NE(raiz, nullptr);
  const std::string r = raiz;
  std::string b = base;
  for (char &c : b)
    if (c == '/') c = '\\';
  EXPECT_EQ(r.rfind(b + "\\zuzive-test-", 0), 0u) << r;
  for (const char *v : {"ZZ_TMPDIR", "TMP", "TEMP"}) {
    SCOPED_TRACE(v);
    ASSERT_NE(std::getenv(v), nullptr);
    EXPECT_EQ(std::string(std::getenv(v)), r);
  }
  // what the system gives as the temporary folder is the program's
  wchar_t t[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, t);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(zztest::utf8(t), r + "\\");
  // a child makes no folder of its own
  EXPECT_EQ(zztest::hijo_ejecuta("hija_lee_entorno", {"ZZ_TEST_RAIZ", r}), 0);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_lee_entorno", {"TMP", r}), 0);
}

TEST_F(HijoWin32Carpeta, NombresUtf8YBorradoDeUnArbol) {
  const std::string sub = en("carpeta \xc3\xb1");
  ASSERT_TRUE(zztest::crea_directorio(sub));
  EXPECT_FALSE(zztest::crea_directorio(sub));
  ASSERT_TRUE(zztest::crea_directorio(sub + "/dentro"));
  const std::string f = sub + "/dentro/fichero \xe2\x82\xac.bin";
  const std::string contenido("a\0b\r\nc\n", 7);
  zztest::escribe_fichero(f, contenido);
  EXPECT_TRUE(zztest::existe(f));
  EXPECT_EQ(zztest::lee_fichero(f), contenido);
  const std::wstring w = zztest::ancho(f);
  EXPECT_NE(GetFileAttributesW(w.c_str()), INVALID_FILE_ATTRIBUTES) << "the name is the UTF-8 one, in UTF-16";
  // a read-only file and its folder go too
  ASSERT_TRUE(SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_READONLY));
  zztest::borra_arbol(sub);
  EXPECT_FALSE(zztest::existe(f));
  EXPECT_FALSE(zztest::existe(sub));
  EXPECT_FALSE(zztest::existe(en("nada")));
}

}  // namespace

int main(int argc, char **argv) {
  zztest::crea_raiz();
  if (const auto codigo = zztest::corre_si_es_hija(argc, argv)) return *codigo;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
