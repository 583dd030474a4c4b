// Checked reading on real files: the 10 MiB pieces seen through the
// system-call table, the exact diagnosis line of a short read, the reasons
// "feof", "errno/doserrno" and "??", null buffers, the OEM-to-ANSI read and
// the wide-line read.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dorudar.h"
#ifndef _WIN32
#include "llamadas.h"
#endif
#include "plataforma.h"
#include "unicode.h"
#include "zuzive.h"
#include "zuzive/interno.h"
#include "zz_test.h"

namespace {

namespace pl = zuzive::plataforma;
using zuzive::detail::a_utf8;
using zuzive::detail::de_utf8;

constexpr size_t k_mib = size_t{1} << 20;
constexpr const char *k_modulo = "prueba (ZUZIVE.DLL)";

#ifndef _WIN32
using zztest::Lecturas;
#endif
using zztest::Entorno;

class Lectura : public zztest::ConTemporalIngles {
 protected:
  // A file of n bytes (a repeating pattern), opened through the library.
  FILE *abre_de(const std::string &n, size_t bytes, const char16_t *modo = u"rb") {
    std::string c(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) c[i] = static_cast<char>('a' + i % 23);
    zztest::escribe_fichero(tmp_.en(n), c);
    std::u16string w = de_utf8(tmp_.en(n));
    return f_lc_fopen_u(w.c_str(), modo, k_modulo, 77);
  }
};

TEST_F(Lectura, TrozosDe10MiB) {
  ZZ_SOLO_POSIX("watches the C runtime's reads through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  using L = std::vector<std::pair<size_t, size_t>>;
  struct Caso {
    const char *que;
    size_t size, count, fichero;
    L llamadas;
    bool corta;
  };
  const size_t diez = 10 * k_mib;
  const Caso casos[] = {
      {"one byte less than 10 MiB: a single read", 3, (diez - 1) / 3, diez, {{3, (diez - 1) / 3}}, false},
      {"exactly 10 MiB: one piece, no remainder", 1024, 10240, diez, {{1, diez}}, false},
      {"25 MiB: two pieces and the remainder", 1024, 25600, 25 * k_mib, {{1, diez}, {1, diez}, {1, 5 * k_mib}}, false},
      {"25 MiB of a 15 MiB file: the second piece is short, no remainder asked",
       1, 25 * k_mib, 15 * k_mib, {{1, diez}, {1, diez}}, true},
      {"20 MiB + 1 of a 20 MiB file: only the remainder is short",
       1, 2 * diez + 1, 2 * diez, {{1, diez}, {1, diez}, {1, 1}}, true},
  };
  std::vector<char> buffer(25 * k_mib + 16);
  for (const auto &c : casos) {
    FILE *f = abre_de("f.bin", c.fichero);
    ASSERT_NE(f, nullptr);
    zztest::Grabadora g;
    {
      Lecturas l;
      f_lc_fread(buffer.data(), c.size, c.count, f, k_modulo, 77);
      EXPECT_EQ(l.llamadas(), c.llamadas) << c.que;
    }
    EXPECT_EQ(g.hay_condicion("zuzive_f_lc_fread_2"), c.corta) << c.que;
    EXPECT_EQ(static_cast<size_t>(cio_telli64(f)), std::min(c.size * c.count, c.fichero)) << c.que;
    lc_fclose(f);
  }
#endif
}

TEST_F(Lectura, LecturaCortaDaElMensajeYLaLineaDeDiagnostico) {
  FILE *f = abre_de("quince.bin", 15 * k_mib);
  ASSERT_NE(f, nullptr);
  std::vector<char> buffer(25 * k_mib);
  zztest::Grabadora g;
  f_lc_fread(buffer.data(), 1, 25 * k_mib, f, k_modulo, 77);
  const std::string mensaje = "Error READING 26214400 elements of size 1 in file " + tmp_.en("quince.bin") +
                              " (15728640 read) (module:prueba (ZUZIVE.DLL), line:77)";
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, mensaje);
  EXPECT_EQ(v[1].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
  EXPECT_EQ(v[1].condicion, "zuzive_f_lc_fread_2");
  EXPECT_EQ(v[1].modulo, "zuzive (ZUZIVE.DLL)");
  EXPECT_EQ(v[1].mensaje,
            mensaje + ",     res: 15728640, 'feof', lei: 20971520, pos: 15728640, lon: 15728640");
  lc_fclose(f);
}

TEST_F(Lectura, MotivosDeUnaLecturaCorta) {
  zztest::Grabadora g;
  char buffer[64];
  {
    // Element size 0: fread gives 0 elements, with neither end of file nor
    // error: a failed read for "??".
    FILE *f = abre_de("f.bin", 10);
    f_lc_fread(buffer, 0, 5, f, k_modulo, 12);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].mensaje, "Error READING 5 elements of size 0 in file " + tmp_.en("f.bin") +
                                " (0 read) (module:prueba (ZUZIVE.DLL), line:12)");
    EXPECT_EQ(v[1].mensaje, v[0].mensaje + ",     res: 0, '\?\?', lei: 0, pos: 0, lon: 10");
    lc_fclose(f);
  }
  g.limpia();
  {
    // Element count 0 reads nothing and says nothing.
    FILE *f = abre_de("f.bin", 10);
    f_lc_fread(buffer, 4, 0, f, k_modulo, 12);
    EXPECT_EQ(g.cuantos(), 0u);
    // "(%d read)" counts bytes: 2 whole elements of 4 and a part of one.
    f_lc_fread(buffer, 4, 3, f, k_modulo, 13);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NE(v[0].mensaje.find("Error READING 3 elements of size 4 in file "), std::string::npos);
    EXPECT_NE(v[0].mensaje.find(" (8 read) "), std::string::npos);
    EXPECT_NE(v[1].mensaje.find(",     res: 8, 'feof', lei: 12, pos: 10, lon: 10"), std::string::npos);
    lc_fclose(f);
  }
  g.limpia();
  {
    // Reading a stream opened only for writing sets its error indicator.
    FILE *f = abre_de("f.bin", 10, u"ab");
    f_lc_fread(buffer, 1, 4, f, k_modulo, 14);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NE(v[1].mensaje.find(",     res: 0, 'errno 9, doserrno 6', lei: 4, pos: 0, lon: 10"),
              std::string::npos)
        << v[1].mensaje;
    lc_fclose(f);
  }
}

TEST_F(Lectura, StreamQueLaBibliotecaNoAbrio) {
  zztest::escribe_fichero(tmp_.en("f.bin"), "abc");
  FILE *f = std::fopen(tmp_.en("f.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  char buffer[8];
  f_lc_fread(buffer, 1, 8, f, k_modulo, 5);
  auto v = g.informes();
  // The message, the size query by the placeholder name, the diagnosis.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NE(v[0].mensaje.find("in file (no abierto con zuzive) (3 read)"), std::string::npos);
  EXPECT_EQ(v[1].condicion, "res != 0");
  EXPECT_EQ(v[1].mensaje, "(no abierto con zuzive)");
  EXPECT_EQ(v[2].condicion, "zuzive_f_lc_fread_2");
  EXPECT_NE(v[2].mensaje.find(",     res: 3, 'feof', lei: 8, pos: 3, lon: 0"), std::string::npos);
  std::fclose(f);
}

TEST_F(Lectura, BufferNulo) {
  FILE *f = abre_de("f.bin", 10);
  ASSERT_NE(f, nullptr);
  const std::string mensaje = "Error READING 2 elements of size 3 in file " + tmp_.en("f.bin") +
                              " to NULL (module:prueba (ZUZIVE.DLL), line:9)";
  zztest::Grabadora g;
  f_lc_fread(nullptr, 3, 2, f, k_modulo, 9);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, mensaje);
  EXPECT_EQ(v[1].condicion, "zuzive_f_lc_fread_1");
  EXPECT_EQ(v[1].mensaje, mensaje);
  EXPECT_EQ(v[2].condicion, "(buffer) != NULL");
  EXPECT_EQ(cio_telli64(f), 0);

  // Nothing to read: both reports in a test run, only the check outside one.
  g.limpia();
  {
    Entorno en_prueba("ENPRUEBA", "1");
    f_lc_fread(nullptr, 3, 0, f, k_modulo, 9);
  }
  EXPECT_EQ(g.cuantos(), 3u);
  EXPECT_TRUE(g.hay_condicion("zuzive_f_lc_fread_1"));
  g.limpia();
  {
    Entorno fuera_de_prueba("ENPRUEBA", nullptr);
    f_lc_fread(nullptr, 3, 0, f, k_modulo, 9);
  }
  v = g.informes();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].condicion, "(buffer) != NULL");
  lc_fclose(f);
}

// Blocks whose byte count does not fit in 64 bits: refused with a failed
// check, nothing read or converted (the wrapped count would be a few bytes).
TEST_F(Lectura, UnBloqueQueNoCabeEnLaMemoriaSeRechaza) {
  struct Caso {
    size_t size, count;
  };
  const Caso casos[] = {
      {SIZE_MAX / 3 + 1, 3}, {3, SIZE_MAX / 3 + 1}, {SIZE_MAX, 2}, {size_t{1} << 32, size_t{1} << 32}};
  zztest::escribe_fichero(tmp_.en("t.txt"), "\x82\x82\x82\x82\x82\x82\x82\x82");
  FILE *f = f_lc_fopen_u(de_utf8(tmp_.en("t.txt")).c_str(), u"rb", k_modulo, 1);
  ASSERT_NE(f, nullptr);
  for (const auto &c : casos) {
    for (bool ansi : {false, true}) {
      char buffer[8];
      std::memset(buffer, '\x82', sizeof buffer);
      zztest::Grabadora g;
      if (ansi) {
        f_lc_fread_ansi_ascii(buffer, c.size, c.count, f, 1, 1, k_modulo, 2);
      } else {
        f_lc_fread(buffer, c.size, c.count, f, k_modulo, 2);
      }
      auto v = g.informes();
      ASSERT_EQ(v.size(), 1u) << c.size << " x " << c.count << (ansi ? " ansi" : "");
      EXPECT_EQ(v[0].condicion, "count == 0 || size <= SIZE_MAX / count");
      EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, '\x82'));
      EXPECT_EQ(cio_telli64(f), 0);
    }
  }
  lc_fclose(f);
}

TEST_F(Lectura, DeOemAAnsiSegunLasVersiones) {
  // CP850 0x82 is 'é' (0xE9 in Windows-1252), 0xA4 is 'ñ' (0xF1).
  const std::string oem = "\x82l ni\xA4o";
  zztest::escribe_fichero(tmp_.en("t.txt"), oem + std::string(1, '\0'));
  std::u16string n = de_utf8(tmp_.en("t.txt"));
  struct Caso {
    uint16_t datos, ascii;
    std::string esperado;
  };
  const Caso casos[] = {{7, 7, "\xE9l ni\xF1o"}, {6, 7, "\xE9l ni\xF1o"}, {8, 7, oem}};
  for (const auto &c : casos) {
    FILE *f = f_lc_fopen_u(n.c_str(), u"rb", k_modulo, 1);
    char buffer[16];
    f_lc_fread_ansi_ascii(buffer, 1, oem.size() + 1, f, c.datos, c.ascii, k_modulo, 1);
    EXPECT_EQ(std::string(buffer), c.esperado) << c.datos << " " << c.ascii;
    lc_fclose(f);
  }
}

TEST_F(Lectura, DeOemAAnsiNoPasaDelBloque) {
  // A block without a terminating zero: the conversion stops at its end, and
  // the bytes after it are left as they were.
  std::string oem(5000, '\x82');
  zztest::escribe_fichero(tmp_.en("t.txt"), oem);
  std::u16string n = de_utf8(tmp_.en("t.txt"));
  FILE *f = f_lc_fopen_u(n.c_str(), u"rb", k_modulo, 1);
  std::vector<char> buffer(6000, '\x82');
  zztest::Grabadora g;
  f_lc_fread_ansi_ascii(buffer.data(), 1, 5000, f, 1, 1, k_modulo, 1);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(std::string(buffer.data(), 5000), std::string(5000, '\xE9'));
  EXPECT_EQ(std::string(buffer.data() + 5000, 1000), std::string(1000, '\x82'));
  lc_fclose(f);
}

TEST_F(Lectura, ErrorDeLecturaDelLlamante) {
  FILE *f = abre_de("f.bin", 3);
  zztest::Grabadora g;
  lc_error_leyendo_fichero(f);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[0].mensaje, "Error reading file " + tmp_.en("f.bin"));
  EXPECT_EQ(v[1].condicion, "");
  EXPECT_EQ(v[1].mensaje, v[0].mensaje);
  lc_fclose(f);
}

// Every read of the pass-throughs from a stream open only for writing fails
// as fread does: nothing read, the error indicator set, errno EBADF; and the
// stream still writes and closes without a report.
TEST_F(Lectura, LeerDeUnFlujoDeSoloEscrituraEsUnError) {
  struct Caso {
    const char *que;
    bool (*lee)(FILE *);  // true when the read gave nothing
  };
  const Caso casos[] = {
      {"f_lc_fgetc", [](FILE *f) { return f_lc_fgetc(f) == EOF; }},
      {"f_getc_sin_error", [](FILE *f) { return f_getc_sin_error(f) == EOF; }},
      {"f_lc_fgets",
       [](FILE *f) {
         char b[8] = "intacto";
         return f_lc_fgets(b, sizeof b, f) == nullptr && std::string(b) == "intacto";
       }},
      {"f_lc_fread_sin_error",
       [](FILE *f) {
         char b[4];
         return f_lc_fread_sin_error(b, 1, sizeof b, f) == 0;
       }},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    FILE *f = abre_de("so.bin", 0, u"wb");
    ASSERT_NE(f, nullptr);
    f_lc_fwrite("ab", 1, 2, f, k_modulo, __LINE__);
    errno = 0;
    EXPECT_TRUE(c.lee(f));
    EXPECT_EQ(errno, EBADF);
    EXPECT_NE(f_lc_ferror(f), 0);
    EXPECT_EQ(f_lc_feof(f), 0);
    f_lc_fwrite("cd", 1, 2, f, k_modulo, __LINE__);
    zztest::Grabadora g;
    lc_fclose(f);
    EXPECT_EQ(g.cuantos(), 0u);
    EXPECT_EQ(zztest::lee_fichero(tmp_.en("so.bin")), "abcd");
  }
}

TEST_F(Lectura, LineaAnchaTrasEscribir) {
  std::u16string n = de_utf8(tmp_.en("l.txt"));
  FILE *f = f_lc_fopen_u(n.c_str(), u"w+", k_modulo, 1);
  ASSERT_NE(f, nullptr);
  // UTF-8 text with a character outside the basic plane and a byte that is
  // not UTF-8.
  const std::string texto = "a\xC3\xB1o \xF0\x9F\x98\x80!\nl\xFFnea 2";
  f_lc_fwrite(texto.data(), 1, texto.size(), f, k_modulo, 1);
  f_lc_rewind(f);
  zztest::Grabadora g;
  char16_t b[64];
  // The stream was just written: the repositioning lets it be read.
  ASSERT_EQ(lc_fgetws(b, 64, f), b);
  EXPECT_EQ(std::u16string(b), u"a\u00F1o \U0001F600!\n");
  ASSERT_EQ(lc_fgetws(b, 64, f), b);
  EXPECT_EQ(std::u16string(b), std::u16string(u"l\xDCFFnea 2"));
  EXPECT_EQ(lc_fgetws(b, 64, f), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);

  // Short buffers: count - 1 units; a pair of units is not split.
  f_lc_rewind(f);
  ASSERT_EQ(lc_fgetws(b, 5, f), b);
  EXPECT_EQ(std::u16string(b), u"a\u00F1o ");
  // Room for one unit: the pair goes a unit per call.
  ASSERT_EQ(lc_fgetws(b, 2, f), b);
  EXPECT_EQ(std::u16string(b), std::u16string(1, char16_t(0xD83D)));
  ASSERT_EQ(lc_fgetws(b, 3, f), b);
  EXPECT_EQ(std::u16string(b), std::u16string(1, char16_t(0xDE00)) + u"!");
  ASSERT_EQ(lc_fgetws(b, 1, f), b);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(lc_fgetws(b, 0, f), nullptr);
  ASSERT_EQ(lc_fgetws(b, 64, f), b);
  EXPECT_EQ(std::u16string(b), u"\n");
  lc_fclose(f);
}

// Whatever the count, consecutive calls give the text back exactly and end
// with null.
TEST_F(Lectura, LineasAnchasCortasRecorrenTodoElTexto) {
  std::u16string n = de_utf8(tmp_.en("l.txt"));
  const std::string texto = "a \xF0\x9D\x84\x9E b\n\xF0\x9D\x84\x9E\xF0\x9F\x98\x80x\n\xF0\x9D\x84\x9E";
  const std::u16string esperado = u"a \U0001D11E b\n\U0001D11E\U0001F600x\n\U0001D11E";
  zztest::escribe_fichero(tmp_.en("l.txt"), texto);
  for (int32_t count = 2; count <= 8; ++count) {
    FILE *f = f_lc_fopen_u(n.c_str(), u"rb", k_modulo, 1);
    ASSERT_NE(f, nullptr);
    zztest::Grabadora g;
    std::u16string junto;
    std::vector<char16_t> b(count);
    int llamadas = 0;
    while (llamadas < 200 && lc_fgetws(b.data(), count, f) == b.data()) {
      ++llamadas;
      EXPECT_LT(std::u16string(b.data()).size(), size_t(count)) << count;
      junto += b.data();
    }
    EXPECT_LT(llamadas, 200) << "no end at count " << count;
    EXPECT_EQ(junto, esperado) << count;
    EXPECT_EQ(g.cuantos(), 0u) << count;
    lc_fclose(f);
  }
}

std::string i_hex(const std::string &s) {
  std::string r;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    r += b;
  }
  return r;
}

// On a file, a character that does not fit whole is left in the stream
// itself: the stream stands at its first byte, and a plain read that
// follows gets its bytes.
TEST_F(Lectura, LoQueNoCabeQuedaEnElFichero) {
  struct Caso {
    std::string texto;
    std::u16string linea;  // what a call with room for two units gives
  };
  const Caso casos[] = {{"a\xF0\x9D\x84\x9E\n", u"a"}, {"\xC3\xB1\xF0\x9F\x98\x80!", u"\u00F1"}};
  std::u16string n = de_utf8(tmp_.en("l.txt"));
  for (const auto &[texto, linea] : casos) {
    zztest::escribe_fichero(tmp_.en("l.txt"), texto);
    FILE *f = f_lc_fopen_u(n.c_str(), u"rb", k_modulo, 1);
    ASSERT_NE(f, nullptr);
    zztest::Grabadora g;
    char16_t b[3];
    ASSERT_EQ(lc_fgetws(b, 3, f), b) << i_hex(texto);
    EXPECT_TRUE(std::u16string(b) == linea) << i_hex(texto);
    const auto delante = static_cast<int64_t>(a_utf8(linea).size());
    EXPECT_EQ(cio_telli64(f), delante) << i_hex(texto);
    char resto[16];
    const size_t leidos = f_lc_fread_sin_error(resto, 1, sizeof resto, f);
    EXPECT_EQ(std::string(resto, leidos), texto.substr(size_t(delante))) << i_hex(texto);
    EXPECT_EQ(g.cuantos(), 0u);
    lc_fclose(f);
  }
}

// Bytes that are not UTF-8 give one escape unit each, as many as three or
// four from one sequence, and encoded surrogates are escaped or kept as the
// whole text decides: whatever the count, consecutive calls give exactly
// the conversion of the whole text.
TEST_F(Lectura, LineasAnchasCortasDanLaConversionDelTextoEntero) {
  const std::string textos[] = {
      "\xF0\x9D\x84\n\xF0\x9D\x84\x0A",
      "x\xED\xB2\x80y\n\xED\xB2\x80",
      "\xF4\x90\x80\x80\n\xF4\x90\x80\x80z",
      "\xE0\x80\x80\n\xE0\x80\x80",
      "\xED\xA0\x80\xED\xB0\x80\n\xED\xA0\x80\xED\xB0\x80",
      "\xED\xA0\x80\xED\xA0\x80z\n\xED\xA0\x80\xED\xA0\x80\xED\xB0\x80\n\xED\xA0\x80",
      "a\xF0\x9D\x84\x9E\xED\xA0\x80\xF0\x9D\x84\n\xC2\x80\x80\xF0\x80\xE0\xA0\x80",
  };
  std::u16string n = de_utf8(tmp_.en("l.txt"));
  for (const std::string &texto : textos) {
    zztest::escribe_fichero(tmp_.en("l.txt"), texto);
    const std::u16string esperado = de_utf8(texto);
    for (int32_t count = 2; count <= 8; ++count) {
      FILE *f = f_lc_fopen_u(n.c_str(), u"rb", k_modulo, 1);
      ASSERT_NE(f, nullptr);
      zztest::Grabadora g;
      std::u16string junto;
      std::vector<char16_t> b(count);
      int llamadas = 0;
      while (llamadas < 200 && lc_fgetws(b.data(), count, f) == b.data()) {
        ++llamadas;
        const std::u16string linea(b.data());
        EXPECT_LT(linea.size(), size_t(count)) << count;
        // A line ends with its line feed or with the room.
        const size_t nl = linea.find(u'\n');
        EXPECT_TRUE(nl == std::u16string::npos || nl + 1 == linea.size()) << count;
        junto += linea;
      }
      EXPECT_LT(llamadas, 200) << "no end at count " << count;
      EXPECT_TRUE(junto == esperado) << "count " << count << ", text " << i_hex(texto);
      EXPECT_EQ(g.cuantos(), 0u) << count;
      lc_fclose(f);
    }
  }
}

#ifndef _WIN32
// The last units of a text, in hexadecimal.
std::string i_unidades_finales(const std::u16string &s) {
  std::string r;
  char b[8];
  for (size_t i = s.size() < 5 ? 0 : s.size() - 5; i < s.size(); ++i) {
    std::snprintf(b, sizeof b, "%04X ", unsigned(s[i]));
    r += b;
  }
  return r;
}
#endif

// Streams without positions: a FIFO the library opened and a pipe it did
// not. The four bytes of U+1D11E come after p bytes of 'a', so that for p
// about the stream's buffer size (4096 on a pipe) the character stands at
// or across the end of the first buffer. What a call has no room for can
// neither be seeked back to nor pushed back more than a byte at a time:
// whatever the count, consecutive calls still give the text back exactly,
// end with null, and report nothing.
TEST_F(Lectura, LineasAnchasCortasDeUnFlujoSinPosiciones) {
  ZZ_SOLO_POSIX("a FIFO made by mkfifo and a pipe opened by fdopen");
#ifndef _WIN32
  const std::string ruta = tmp_.en("tubo");
  ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
  const std::u16string nombre = de_utf8(ruta);
  enum class Flujo { fifo, tuberia };
  for (Flujo flujo : {Flujo::fifo, Flujo::tuberia}) {
    for (size_t p = 4092; p <= 4096; ++p) {
      const std::string texto = std::string(p, 'a') + "\xF0\x9D\x84\x9E\n";
      const std::u16string esperado = std::u16string(p, u'a') + u"\U0001D11E\n";
      for (int32_t count = 2; count <= 8; ++count) {
        const std::string caso = std::string(flujo == Flujo::fifo ? "FIFO" : "pipe") + ", " + std::to_string(p) +
                                 " bytes before, count " + std::to_string(count);
        // The whole text is in the pipe before the first read (it is far
        // below the pipe's capacity), and the writer is gone by then: the
        // reads end at the text's end.
        FILE *f = nullptr;
        if (flujo == Flujo::fifo) {
          // A writer present at the open, so that it does not wait.
          const int escritor = ::open(ruta.c_str(), O_RDWR | O_NONBLOCK);
          ASSERT_GE(escritor, 0);
          f = f_lc_fopen_seguro(nombre.c_str(), u"rb", k_modulo, 1);
          ASSERT_NE(f, nullptr) << caso;
          ASSERT_EQ(::write(escritor, texto.data(), texto.size()), ssize_t(texto.size())) << caso;
          ::close(escritor);
        } else {
          int t[2];
          ASSERT_EQ(::pipe(t), 0);
          ASSERT_EQ(::write(t[1], texto.data(), texto.size()), ssize_t(texto.size())) << caso;
          ::close(t[1]);
          f = ::fdopen(t[0], "rb");
          ASSERT_NE(f, nullptr) << caso;
        }
        zztest::Grabadora g;
        std::u16string junto;
        std::vector<char16_t> b(static_cast<size_t>(count));
        size_t llamadas = 0;
        while (llamadas < texto.size() + 2 && lc_fgetws(b.data(), count, f) == b.data()) {
          ++llamadas;
          EXPECT_LT(std::u16string(b.data()).size(), size_t(count)) << caso;
          junto += b.data();
        }
        EXPECT_LT(llamadas, texto.size() + 2) << "no end: " << caso;
        EXPECT_EQ(junto.size(), esperado.size()) << caso;
        EXPECT_TRUE(junto == esperado) << caso << ", tail " << i_unidades_finales(junto);
        EXPECT_EQ(g.cuantos(), 0u) << caso;
        if (flujo == Flujo::fifo)
          lc_fclose(f);
        else
          std::fclose(f);
      }
    }
  }
#endif
}

// A timer signal without SA_RESTART while a read waits on a pipe: the read
// is resumed, not failed. The writer runs on a thread that never takes the
// signal.
#ifndef _WIN32
std::atomic<int> s_senales{0};
void i_cuenta_senal(int) { s_senales.fetch_add(1); }
#endif

TEST_F(Lectura, HilosUnaSenalNoHaceFallarUnaLectura) {
  ZZ_SOLO_POSIX("a signal (SIGALRM) that interrupts a read from a pipe");
#ifndef _WIN32
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  FILE *f = fdopen(p[0], "rb");
  ASSERT_NE(f, nullptr);
  const size_t total = 16 * k_mib;
  std::vector<unsigned char> datos(total);
  for (size_t i = 0; i < total; ++i) datos[i] = static_cast<unsigned char>(i * 131 + i / 4093);
  sigset_t alarma, antes;
  sigemptyset(&alarma);
  sigaddset(&alarma, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarma, &antes);
  std::thread escritor([&] {
    for (size_t hecho = 0; hecho < total;) {
      ssize_t n = write(p[1], datos.data() + hecho, std::min<size_t>(256, total - hecho));
      if (n <= 0) break;
      hecho += size_t(n);
    }
    close(p[1]);
  });
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  struct sigaction sa {}, sa_antes{};
  sa.sa_handler = i_cuenta_senal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, &sa_antes);
  itimerval t{{0, 100}, {0, 100}}, parado{};
  s_senales = 0;
  zztest::Grabadora g;
  std::vector<unsigned char> leidos(total);
  setitimer(ITIMER_REAL, &t, nullptr);
  f_lc_fread(leidos.data(), 4, total / 4, f, k_modulo, 9);
  setitimer(ITIMER_REAL, &parado, nullptr);
  sigaction(SIGALRM, &sa_antes, nullptr);
  // Whatever the read left behind is drained, so the writer always ends.
  unsigned char resto[4096];
  while (std::fread(resto, 1, sizeof resto, f) > 0 || (std::ferror(f) && errno == EINTR)) std::clearerr(f);
  escritor.join();
  std::fclose(f);
  EXPECT_GT(s_senales.load(), 0);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_TRUE(leidos == datos);
#endif
}

}  // namespace
