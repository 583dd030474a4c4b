// The support libraries: formatter, strings, codecs, Unicode conversion,
// diagnostics sink, tracked memory, exit callbacks, language slots and the
// platform layer's names, private directory and the named objects left in
// it.
#include <signal.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "atexit.h"
#include "dorudar.h"
#include "env.h"
#include "idioma.h"
#include "informes_plataforma.h"
#include "instancia.h"
#include "multiinst.h"
#ifndef _WIN32
#include "llamadas.h"
#include "objeto_compartido.h"
#endif
#include "plataforma.h"
#include "safemutex.h"
#include "rivuzeve.h"
#include "unicode.h"
#include "vezurev.h"
#include "vizirovodi_interno.h"
#include "vxassert.h"
#include "vxcompartida.h"
#include "vxmutex.h"
#include "base_windows.h"
#include "winmutex.h"
#include "zz_test.h"

// Checks the support libraries by calling them and comparing results, recorded reports, live block
// counts and files on disk. Reports are read through a zztest::Grabadora, or from captured stderr
// when the default sink's own text matters. Work that must crash, be killed, change its umask or
// run as another user goes into ZZ_HIJA helpers, which a test starts by name and which answer with
// their exit code. Helpers that must stay alive write a file once they are ready, and the test
// waits for it before it looks at the directory or kills them. The language slot, environment
// variables and private directory are shared by the whole process, so tests that change the slot
// put it back with zuzive_pon_idioma(-1).
#define ZUZIVE_MODULO "test"

using zuzive::detail::a_utf8;
using zuzive::detail::de_utf8;

namespace {

// Runs the wide formatter on a variable argument list and gives the result as UTF-8, so
// expectations can be plain literals. The formatter hands over a buffer the caller owns: it is
// copied into a std::string first and released afterwards.
std::string fmt_u(const char16_t *f, ...) {
  va_list ap;
  va_start(ap, f);
  char16_t *w = copiaforu_nousar_formatea_va(f, ap);
  va_end(ap);
  std::string s = a_utf8(w);
  widestr_destruye(&w);
  return s;
}

TEST(Formateador, ConversionesComoPrintf) {
  // 4000000000 is above INT_MAX (2147483647), so it comes out right only if %u reads its argument
  // as unsigned; read as signed it would print -294967296.
  EXPECT_EQ(fmt_u(u"%d|%i|%u", -42, 7, 4000000000u), "-42|7|4000000000");
  // LLONG_MIN has no positive counterpart in 64 bits, so a conversion that negated the number
  // before taking its digits would overflow on it.
  EXPECT_EQ(fmt_u(u"%lu %lld %lli", 123456789ul, -9000000000ll, LLONG_MIN), "123456789 -9000000000 -9223372036854775808");
  // In %2.2x the precision asks for at least two digits and pads with zeros, so 7 gives 07; %02x
  // reaches the same shape through the zero flag, and 10 gives 0a.
  EXPECT_EQ(fmt_u(u"%x %X %2.2x %02x", 255u, 255u, 7u, 10u), "ff FF 07 0a");
  EXPECT_EQ(fmt_u(u"[%5d][%-5d][%05d]", 42, 42, 42), "[   42][42   ][00042]");
  // A star takes its number from the arguments, before the value itself: 4 is the width for 1,
  // giving three blanks and the digit, and 2 is the precision that cuts abc to ab.
  EXPECT_EQ(fmt_u(u"%*d|%.*s", 4, 1, 2, u"abc"), "   1|ab");
  EXPECT_EQ(fmt_u(u"%.2f %e", 3.14159, 1.0), "3.14 1.000000e+00");
  EXPECT_EQ(fmt_u(u"100%%"), "100%");
  EXPECT_EQ(fmt_u(u"%I64d", -5ll), "-5");
}

TEST(Formateador, TextosAnchosYCaracteres) {
  EXPECT_EQ(fmt_u(u"<%s>", u"año ñ 中文"), "<año ñ 中文>");
  EXPECT_EQ(fmt_u(u"%c%c", u'ñ', u'A'), "ñA");
  EXPECT_EQ(fmt_u(u"[%6s][%-4s]", u"ab", u"c"), "[    ab][c   ]");
  // The cast matters in a variable argument list: it passes a pointer of the type %s reads. A null
  // text must print as a word instead of being followed.
  EXPECT_EQ(fmt_u(u"%s", static_cast<const char16_t *>(nullptr)), "(null)");
  // A character outside the BMP travels as its surrogate pair.
  EXPECT_EQ(fmt_u(u"%s", u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A message without conversions passes through unchanged.
  EXPECT_EQ(fmt_u(u"%s %s", u"<53994>Error CERRANDO fichero", u"a%d.txt"), "<53994>Error CERRANDO fichero a%d.txt");
}

TEST(Formateador, OchoBits) {
  char *s = nousar_formatea("%s-%05.1f-%lld", "x", 2.25, -1ll);
  // 2.25 is exact in binary and lies halfway between 2.2 and 2.3, so rounding to even gives 2.2;
  // the zero flag then fills the width of 5, giving 002.2.
  EXPECT_STREQ(s, "x-002.2--1");
  dorudar_destruye(&s);
  EXPECT_EQ(s, nullptr);
  // A thousand characters, so that the result has to be sized from the text and not cut at some
  // small fixed length.
  std::string largo(1000, 'z');
  s = nousar_formatea("%s!", largo.c_str());
  EXPECT_EQ(std::string(s), largo + "!");
  dorudar_destruye(&s);
}

TEST(CadenasAnchas, Operaciones) {
  char16_t *a = widestr_copia(u"Fichero");
  EXPECT_EQ(widestr_longitud(a), 7u);
  // The append takes the address of the pointer because a longer text may need another buffer;
  // read the string through a afterwards, not through a pointer saved earlier.
  widestr_cad_concatena(&a, u".TXT");
  EXPECT_EQ(a_utf8(a), "Fichero.TXT");
  EXPECT_TRUE(widestr_cadenas_iguales_may_o_min(a, u"FICHERO.txt"));
  EXPECT_FALSE(widestr_cadenas_iguales(a, u"FICHERO.txt"));
  widestr_nousar_convertir_a_minusculas(a, ZUZIVE_MODULO, __LINE__);
  EXPECT_EQ(a_utf8(a), "fichero.txt");
  EXPECT_TRUE(widestr_nousar_es_subcadena(a, u"ero.t", ZUZIVE_MODULO, __LINE__));
  EXPECT_FALSE(widestr_nousar_es_subcadena(a, u"xyz", ZUZIVE_MODULO, __LINE__));
  // This concatenation builds a new string and leaves a as it was, so a and b are two owned
  // buffers and each is released on its own at the end.
  char16_t *b = widestr_concatena(a, u"ÁÉÑ");
  widestr_nousar_convertir_a_minusculas(b, ZUZIVE_MODULO, __LINE__);
  // Accented letters must change case too: a conversion limited to A-Z would leave ÁÉÑ untouched
  // here and áéñ untouched in the upper-case step.
  EXPECT_EQ(a_utf8(b), "fichero.txtáéñ");
  widestr_nousar_convertir_a_mayusculas(b, ZUZIVE_MODULO, __LINE__);
  EXPECT_EQ(a_utf8(b), "FICHERO.TXTÁÉÑ");
  EXPECT_TRUE(widestr_hay_texto(b));
  EXPECT_TRUE(widestr_es_cadena_vacia(u""));
  EXPECT_TRUE(widestr_es_cadena_vacia(nullptr));
  widestr_destruye(&a);
  widestr_destruye(&b);
  EXPECT_EQ(a, nullptr);
}

TEST(Cadenas8, ConcatenaYLibera) {
  char *a = cad_copia_cadena("uno");
  char *b = cad_copia_cadena("DOS");
  cad_convertir_a_minusculas(b);
  // Appends b to a and consumes b, which is null afterwards. Anything to be done to b, such as the
  // lower-casing above, has to come before this call, and b needs no release later.
  cad_concatena_original(&a, &b);
  EXPECT_STREQ(a, "unodos");
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(cad_longitud_cadena(a), 6u);
  EXPECT_TRUE(dorudar_hay_texto(a));
  EXPECT_FALSE(dorudar_hay_texto(""));
  dorudar_destruye(&a);
}

TEST(Cadenas8, Cp850AWindows1252) {
  // "Año, ü, é, º, ½, box ─ and │" in CP850.
  char t[] = "\xA4o \x81 \x82 \xA7 \xAB \xC4\xB3\x9F";
  // Converts in place, one byte for one byte, so the length stays the same and the text must be a
  // writable array. Windows-1252 has no box-drawing characters: 0xC4 becomes a hyphen and 0xB3 a
  // vertical bar, while ñ goes from 0xA4 to 0xF1.
  cad_convertir_cadena_ascii_ansi(t);
  EXPECT_STREQ(t, "\xF1o \xFC \xE9 \xBA \xBD -|\x83");
}

// ---- codecs ---------------------------------------------------------------

struct VectorB64 {
  // The length is taken with strlen, so a vector cannot hold a zero byte; binary data is covered
  // by the random round trip.
  const char *claro;
  const char *b64;
  const char *hex;
};
// Lengths 0 to 6 meet each remainder modulo 3 and so each amount of padding. For f, 0x66 is
// 01100110: the first six bits are 25 (Z), the remaining 10 filled with four zeros is 32 (g), and
// two = signs complete the group of four.
const VectorB64 k_rfc4648[] = {
    {"", "", ""},
    {"f", "Zg==", "66"},
    {"fo", "Zm8=", "666f"},
    {"foo", "Zm9v", "666f6f"},
    {"foob", "Zm9vYg==", "666f6f62"},
    {"fooba", "Zm9vYmE=", "666f6f6261"},
    {"foobar", "Zm9vYmFy", "666f6f626172"},
};

TEST(Codecs, VectoresRfc4648) {
  for (const auto &v : k_rfc4648) {
    uint32_t n = static_cast<uint32_t>(std::strlen(v.claro));
    char *b = vizirovodi_nousar_buffer_a_cadena_Base64(v.claro, n, ZUZIVE_MODULO, __LINE__);
    char *h = vizirovodi_nousar_buffer_a_cadena_hexadecimal(v.claro, n, ZUZIVE_MODULO, __LINE__);
    EXPECT_STREQ(b, v.b64);
    EXPECT_STREQ(h, v.hex);
    // A value no vector can produce, so the empty vector proves that the decoder writes the length
    // 0 instead of leaving the variable alone.
    uint32_t m = 99;
    uint8_t *d = vizirovodi_nousar_cadena_Base64_a_buffer(v.b64, &m, ZUZIVE_MODULO, __LINE__);
    // Holds for the empty text as well: a successful decode of nothing gives a real buffer of
    // length 0, because null is the answer for rejected text.
    ASSERT_NE(d, nullptr) << v.b64;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d), m), v.claro);
    // The decoder puts a zero after the data and does not count it in m, so decoded text can be
    // used directly as a C string.
    EXPECT_EQ(d[m], 0);
    dudaved_free_pp(&d, 1);
    d = vizirovodi_nousar_cadena_hexadecimal_a_buffer(v.hex, &m, ZUZIVE_MODULO, __LINE__);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d), m), v.claro);
    dudaved_free_pp(&d, 1);
    dorudar_destruye(&b);
    dorudar_destruye(&h);
  }
}

TEST(Codecs, TextoInvalidoSeRechazaConInforme) {
  // Lengths that are not a multiple of 4, padding that is too long, too early or in the middle, a
  // character outside the alphabet, a byte above 0x7F and a blank. Zg==Zg== is two valid groups,
  // but padding may only end the text.
  const char *b64_malos[] = {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm=v", "Zm9vY\x80==", "Zm9vYg=A",
                             "Zm 9v"};
  for (const char *t : b64_malos) {
    // A new recorder for each text, so that the count of one report belongs to this call and not
    // to the ones before it.
    zztest::Grabadora g;
    // Starts at 7 so that the check for 0 shows the decoder clearing the length on rejection, and
    // a caller that ignores the null result does not go on with an old length.
    uint32_t n = 7;
    // The 11 stands where other calls pass __LINE__; the report must carry the caller's module and
    // line, not a place inside the decoder.
    EXPECT_EQ(vizirovodi_nousar_cadena_Base64_a_buffer(t, &n, ZUZIVE_MODULO, 11), nullptr) << t;
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(g.cuantos(), 1u) << t;
    EXPECT_EQ(g.informes()[0].modulo, ZUZIVE_MODULO);
    EXPECT_EQ(g.informes()[0].linea, 11);
  }
  // Odd lengths and characters that are not hexadecimal digits. 12 4 has four characters, so its
  // length passes and the blank itself has to be what is refused.
  const char *hex_malos[] = {"0", "abc", "0g", "zz", "12 4", "\xff\xff"};
  for (const char *t : hex_malos) {
    zztest::Grabadora g;
    uint32_t n = 7;
    EXPECT_EQ(vizirovodi_nousar_cadena_hexadecimal_a_buffer(t, &n, ZUZIVE_MODULO, __LINE__), nullptr) << t;
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(g.cuantos(), 1u);
  }
  zztest::Grabadora g;
  // With a null text the length pointer is null too: the call must report the null text and return
  // without writing through that pointer.
  EXPECT_EQ(vizirovodi_nousar_cadena_Base64_a_buffer(nullptr, nullptr, ZUZIVE_MODULO, __LINE__), nullptr);
  EXPECT_TRUE(g.hay_condicion("(texto) != NULL"));
}

TEST(Codecs, ElMensajeDelRechazoSigueLaRanura) {
  struct Caso {
    bool base64;
    const char *texto;
    const char *ingles;
    const char *espanol;
  };
  const Caso casos[] = {
      {true, "Zg=", "the length of the Base64 text is not a multiple of 4",
       "la longitud del texto Base64 no es múltiplo de 4"},
      {true, "Zm9v!A==", "the text is not valid Base64", "el texto no es Base64 válido"},
      {false, "abc", "the hexadecimal text has an odd length", "el texto hexadecimal tiene una longitud impar"},
      {false, "zz", "the text is not valid hexadecimal", "el texto no es hexadecimal válido"},
  };
  for (const auto &c : casos) {
    // 8 is English, 0 is Spanish, and 31 is a slot that has no text of its own for these messages,
    // so it must fall back to English rather than give an empty message.
    for (int ranura : {8, 0, 31}) {
      SCOPED_TRACE(std::string(c.texto) + " slot " + std::to_string(ranura));
      zuzive_pon_idioma(ranura);
      zztest::Grabadora g;
      uint32_t n = 0;
      EXPECT_EQ(c.base64 ? vizirovodi_nousar_cadena_Base64_a_buffer(c.texto, &n, ZUZIVE_MODULO, 3)
                         : vizirovodi_nousar_cadena_hexadecimal_a_buffer(c.texto, &n, ZUZIVE_MODULO, 3),
                nullptr);
      auto v = g.informes();
      ASSERT_EQ(v.size(), 1u);
      // The condition is an identifier: the same in every language.
      EXPECT_EQ(v[0].condicion, c.base64 ? "texto Base64 válido" : "texto hexadecimal válido");
      EXPECT_EQ(v[0].mensaje, ranura == 0 ? c.espanol : c.ingles);
    }
  }
  zuzive_pon_idioma(-1);
}

TEST(Codecs, IdaYVueltaAleatoria) {
  // The seed is fixed, so a failure comes back with the same bytes on the next run. Lengths 0 to
  // 299 pass through each Base64 padding case a hundred times.
  std::mt19937 r(7);
  for (uint32_t n = 0; n < 300; ++n) {
    std::string datos(n, '\0');
    for (auto &c : datos) c = static_cast<char>(r());
    char *b = vizirovodi_nousar_buffer_a_cadena_Base64(datos.data(), n, ZUZIVE_MODULO, __LINE__);
    char *h = vizirovodi_nousar_buffer_a_cadena_hexadecimal(datos.data(), n, ZUZIVE_MODULO, __LINE__);
    uint32_t m1, m2;
    uint8_t *d1 = vizirovodi_nousar_cadena_Base64_a_buffer(b, &m1, ZUZIVE_MODULO, __LINE__);
    uint8_t *d2 = vizirovodi_nousar_cadena_hexadecimal_a_buffer(h, &m2, ZUZIVE_MODULO, __LINE__);
    ASSERT_EQ(std::string(reinterpret_cast<char *>(d1), m1), datos);
    ASSERT_EQ(std::string(reinterpret_cast<char *>(d2), m2), datos);
    dudaved_free_pp(&d1, 1);
    dudaved_free_pp(&d2, 1);
    dorudar_destruye(&b);
    dorudar_destruye(&h);
  }
}

// ---- Unicode ----------------------------------------------------------------

TEST(Unicode, BytesCualesquieraIdaYVuelta) {
  // Bytes that are not valid UTF-8 are kept as lone low surrogates, 0xFF as 0xDCFF, and the hard
  // cases are inputs that imitate those escapes. ED B2 80 would decode to 0xDC80, the escape of
  // byte 0x80, and come back as one byte instead of three. ED A0 80 followed by 80 would give
  // 0xD800 0xDC80, which reads as a pair and would come back as a four-byte character.
  const std::string casos[] = {
      "plain", "ñandú", "\xff\xfe", "a\x80z", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xed\xb2\x80",
      "\xed\xa0\x80\xed\xb0\x80", "\xed\xa0\x80\x80",
      // a run of encoded high surrogates followed by bytes that become escapes
      "\xbf\x80\xed\xa0\x80\xed\xa0\x80\xf0\x9f\x99\x7b", "\xf0\x9f\x98\x80", "\xf4\x90\x80\x80", "\xc0\xaf",
  };
  for (const auto &c : casos) EXPECT_EQ(a_utf8(de_utf8(c)), c) << c;
  std::mt19937 r(3);
  for (int i = 0; i < 20000; ++i) {
    std::string s(r() % 12, '\0');
    // Gives bytes from 0x7F to 0xFF (0x7F + 0x80), so the strings of 0 to 11 bytes are nearly all
    // broken sequences, leads and continuations, where the escapes meet each other.
    for (auto &ch : s) ch = static_cast<char>(0x7F + r() % 0x81);
    ASSERT_EQ(a_utf8(de_utf8(s)), s);
  }
}

TEST(Unicode, FueraDelBmpYSustitutosSueltos) {
  EXPECT_EQ(de_utf8("\xf0\x9f\x98\x80"), u"\U0001F600");
  EXPECT_EQ(de_utf8("\xff"), std::u16string(1, char16_t(0xDCFF)));
  std::u16string suelto(1, char16_t(0xD800));
  EXPECT_EQ(a_utf8(suelto), "\xed\xa0\x80");
  // A lone high surrogate has a three-byte form of its own, so the round trip also holds when it
  // starts from UTF-16 that is not well formed.
  EXPECT_EQ(de_utf8(a_utf8(suelto)), suelto);
  char16_t *w = unicode_convierte_ANSI_a_UNICODE("día");
  EXPECT_EQ(std::u16string(w), u"día");
  char *s = unicode_UNICODE_a_ANSI(w);
  EXPECT_STREQ(s, "día");
  widestr_destruye(&w);
  dorudar_destruye(&s);
  EXPECT_EQ(utunicode_ANSI_a_UNICODE(nullptr), nullptr);
  EXPECT_EQ(unicode_UNICODE_a_ANSI(nullptr), nullptr);
}

// ---- diagnostics ------------------------------------------------------------

TEST(Diagnostico, ElSumideroRecibeLoQuePasaCadaOperacion) {
  zztest::Grabadora g;
  // Set before the first report so that the check after it can show the value unchanged: code that
  // reports a failure and then returns relies on the last error still describing that failure.
  SetLastError(1234);
  error_interno("(stream) != NULL", "zuzive (ZUZIVE.DLL)", 10, 0);
  EXPECT_EQ(GetLastError(), 1234u);  // a report keeps the caller's last error
  error_interno_msg_u(u"res != 0", "m", 11, u"fichero ñ", FALSO);
  error_interno_msg("c8", "m8", 12, "msg8", FALSO);
  char16_t *m = widestr_copia(u"liberado");
  // Takes over the message: it reports the text, releases it and leaves the caller's pointer null,
  // so m must not be released again.
  error_interno_liberando_mensaje_u(&m, "ml", 13, 0);
  EXPECT_EQ(m, nullptr);
  error_interno_default_error(nullptr, nullptr, "md", 14, FALSO);
  // The counter belongs to the whole process and earlier tests may have raised it, so the check is
  // on the difference and not on an absolute number.
  uint32_t antes = vxassert_errores_guardados();
  vxassert_nousar_guarda_error_u(u"SAFE_MUTEX", "vxmutex (ZUZIVE.DLL)", 15, u"detalle");
  EXPECT_EQ(vxassert_errores_guardados(), antes + 1);
  assert_aviso(u"aviso");
  vxaviso_aviso_interno_como_error_u(u"interno");
  assert_reintentar_automaticamente_u(u"reintenta", 10);
  vxassert_caja_mensaje_u(u"título", u"caja");
  auto v = g.informes();
  // Ten reporting calls have been made since the recorder was set up, each giving one report in
  // call order, so v[0] is the first error_interno and v[9] the message box. Setting the last
  // error, copying a string and reading the counter report nothing.
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
  EXPECT_EQ(v[0].condicion, "(stream) != NULL");
  EXPECT_EQ(v[0].modulo, "zuzive (ZUZIVE.DLL)");
  EXPECT_EQ(v[0].linea, 10);
  // Tells a report without a message from one whose message is empty; the text alone would look
  // the same in both.
  EXPECT_FALSE(v[0].con_mensaje);
  EXPECT_EQ(v[1].condicion, "res != 0");
  EXPECT_EQ(v[1].mensaje, "fichero ñ");
  EXPECT_EQ(v[2].mensaje, "msg8");
  EXPECT_EQ(v[3].mensaje, "liberado");
  EXPECT_EQ(v[4].modulo, "md");
  EXPECT_EQ(v[5].tipo, ZUZIVE_INFORME_ERROR_GUARDADO);
  EXPECT_EQ(v[5].condicion, "SAFE_MUTEX");
  EXPECT_EQ(v[5].mensaje, "detalle");
  EXPECT_EQ(v[6].tipo, ZUZIVE_INFORME_AVISO);
  EXPECT_FALSE(v[6].con_modulo);
  EXPECT_EQ(v[7].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR);
  EXPECT_EQ(v[8].tipo, ZUZIVE_INFORME_REINTENTO);
  EXPECT_EQ(v[8].segundos, 10u);
  EXPECT_EQ(v[9].tipo, ZUZIVE_INFORME_CAJA_MENSAJE);
  // A message box has a title and no condition, and the title travels in the condition's field. A
  // sink that prints reports has to treat this kind separately.
  EXPECT_EQ(v[9].condicion, "título");
  EXPECT_EQ(v[9].mensaje, "caja");
}

TEST(Diagnostico, ReintentoPorDefectoCuentaAtrasConLaPausaReemplazable) {
  // Records the pauses asked for instead of sleeping. Three seconds of countdown show up as three
  // pauses of 1000 ms, and the test does not take that time.
  zztest::Dormidas d;
  testing::internal::CaptureStderr();
  assert_reintentar_automaticamente_u(u"fallo", 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.pausas(), (std::vector<uint32_t>{1000, 1000, 1000}));
  EXPECT_NE(err.find("fallo"), std::string::npos);
  EXPECT_NE(err.find("3 s"), std::string::npos);
}

// The default sink's own words follow the language slot: English where the
// slot has no text of them, Spanish in the Spanish slots.
TEST(Diagnostico, ElSumideroPorDefectoHablaLaLenguaDeLaRanura) {
  struct Caso {
    int ranura;
    // Pieces that must appear somewhere in the captured text, not the whole output; the last two
    // slots check fewer of them because they are there for the choice of language.
    std::vector<std::string> esperado;
    const char *ajeno;  // a word of the other language, never shown
  };
  const Caso casos[] = {
      {8,
       {"zuzive: internal error: c [m:5]: t\n", "zuzive: saved error: SAFE_MUTEX [m:6]: d\n",
        "zuzive: warning: w\n", "zuzive: internal warning: i\n", "zuzive: message: tit: caja\n",
        "zuzive: retry: r\n", "\rRetrying in 2 s... \rRetrying in 1 s... "},
       "Reintentando"},
      {0,
       {"zuzive: error interno: c [m:5]: t\n", "zuzive: error guardado: SAFE_MUTEX [m:6]: d\n",
        "zuzive: aviso: w\n", "zuzive: aviso interno: i\n", "zuzive: mensaje: tit: caja\n",
        "zuzive: reintento: r\n", "\rReintentando en 2 s... \rReintentando en 1 s... "},
       "Retrying"},
      {6, {"zuzive: error interno: c [m:5]: t\n", "\rReintentando en 2 s... "}, "Retrying"},
      {13, {"zuzive: internal error: c [m:5]: t\n", "\rRetrying in 2 s... "}, "Reintentando"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.ranura);
    // The slot has to be set before the reports are made, since the sink picks its words when it
    // prints. Slot 6 is the other Spanish slot, and 13 stands for the slots without these words,
    // which get English.
    zuzive_pon_idioma(c.ranura);
    zztest::Dormidas d;
    testing::internal::CaptureStderr();
    error_interno_msg("c", "m", 5, "t", FALSO);
    vxassert_nousar_guarda_error_u(u"SAFE_MUTEX", "m", 6, u"d");
    assert_aviso(u"w");
    vxaviso_aviso_interno_como_error_u(u"i");
    vxassert_caja_mensaje_u(u"tit", u"caja");
    assert_reintentar_automaticamente_u(u"r", 2);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const auto &e : c.esperado) EXPECT_NE(err.find(e), std::string::npos) << e << " in\n" << err;
    EXPECT_EQ(err.find(c.ajeno), std::string::npos) << err;
    // The countdown is wiped with as many blanks as it took.
    const std::string cuenta = c.ranura == 0 || c.ranura == 6 ? "Reintentando en 1 s... " : "Retrying in 1 s... ";
    // A carriage return only moves the cursor, so the last countdown text must be covered with
    // blanks. Retrying in 1 s... with its final blank is 19 characters, so 19 blanks are expected
    // between two returns; the Spanish text needs 23.
    EXPECT_NE(err.find("\r" + std::string(cuenta.size(), ' ') + "\r"), std::string::npos);
  }
  zuzive_pon_idioma(-1);
}

TEST(DiagnosticoDeathTest, ExitErrorTerminaConSuCodigoTrasAvisar) {
  // The statement runs in a child process, and the recorder's contents are lost with it. The
  // callback therefore prints the exit report to stderr, the one channel the expected pattern is
  // compared with.
  EXPECT_EXIT(
      {
        zztest::Grabadora g;
        g.al_informar = [](const zztest::Informe &i) {
          if (i.tipo == ZUZIVE_INFORME_SALIDA) std::fprintf(stderr, "salida %d\n", i.codigo_salida);
        };
        exit_error(4);
      },
      testing::ExitedWithCode(4), "salida 4");
#ifdef _WIN32
  EXPECT_EXIT(exit_error(-13), testing::ExitedWithCode(-13), "");  // a Windows exit code keeps all 32 bits
#else
  // POSIX hands the parent only the low 8 bits of an exit code: -13 arrives as 256 - 13 = 243.
  EXPECT_EXIT(exit_error(-13), testing::ExitedWithCode(243), "");
#endif
  // The default sink's exit line, in the slot's language.
  EXPECT_EXIT(
      {
        zuzive_pon_idioma(8);
        exit_error(4);
      },
      testing::ExitedWithCode(4), "zuzive: exit \\(code 4\\)");
  // The pattern has c.+digo because the ó is two bytes in UTF-8; the .+ spares the regular
  // expression from having to know about them.
  EXPECT_EXIT(
      {
        zuzive_pon_idioma(0);
        exit_error(4);
      },
      testing::ExitedWithCode(4), "zuzive: salida \\(c.+digo 4\\)");
}

// Digits in a death test's pattern: GoogleTest's own regular expressions
// (Windows) have no brackets, POSIX's extended ones no \d.
#ifdef _WIN32
#define ZZ_CIFRAS "\\d+"
#else
#define ZZ_CIFRAS "[0-9]+"
#endif

TEST(DiagnosticoDeathTest, SinMemoriaSeCuentaEnLaLenguaDeLaRanura) {
  // A size no allocator can give. It is so near the top that adding a 16-byte block header would
  // wrap to 14, and such a request must end in the out-of-memory report and not in a tiny block.
  EXPECT_DEATH(
      {
        zuzive_pon_idioma(8);
        dudaved_nousar_malloc(SIZE_MAX - 1, "m", 7);
      },
      "internal error: memoria != NULL \\[m:7\\]: out of memory for " ZZ_CIFRAS " bytes");
  EXPECT_DEATH(
      {
        zuzive_pon_idioma(0);
        dudaved_nousar_malloc(SIZE_MAX - 1, "m", 7);
      },
      "error interno: memoria != NULL \\[m:7\\]: sin memoria para " ZZ_CIFRAS " bytes");
}

// ---- memory and exit callbacks ------------------------------------------------

TEST(Memoria, CuentaBloquesYTraspasa) {
  // Blocks may already be live when this test starts, so the counts below are compared with this
  // starting value.
  int64_t antes = dudaved_bloques_vivos();
  void *a = dudaved_malloc(10);
  auto *c = static_cast<uint8_t *>(dudaved_calloc(4, 8));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(c[i], 0);
  EXPECT_EQ(dudaved_bloques_vivos(), antes + 2);
  a = dudaved_realloc(a, 100000);
  // Resizing to 0 releases the block and returns null, which lowers the count by one; the old
  // pointer a must not be used afterwards.
  EXPECT_EQ(dudaved_realloc(a, 0), nullptr);
  EXPECT_EQ(dudaved_bloques_vivos(), antes + 1);
  // Moves ownership: the pointer is returned and the source is set to null, while the block and
  // the count stay the same. This leaves a single variable from which the block can be released.
  void *dueno = dudaved_asigna_doble_puntero_no_null(&c);
  EXPECT_EQ(c, nullptr);
  dudaved_free_pp(&dueno, 1);
  EXPECT_EQ(dueno, nullptr);
  dudaved_free_pp(&dueno, 1);  // null is allowed
  EXPECT_EQ(dudaved_bloques_vivos(), antes);
}

#ifndef _WIN32
// The flags of the mapping that holds p, from /proc/self/smaps ("" if none).
std::string i_flags_de_mapeo(const void *p) {
  std::string smaps = zztest::lee_fichero("/proc/self/smaps");
  auto dir = reinterpret_cast<uintptr_t>(p);
  bool dentro = false;
  size_t i = 0;
  while (i < smaps.size()) {
    size_t fin = smaps.find('\n', i);
    // The last line may lack its newline; taking the end of the text as its end keeps the loop
    // moving and lets it finish.
    if (fin == std::string::npos) fin = smaps.size();
    std::string linea = smaps.substr(i, fin - i);
    i = fin + 1;
    unsigned long long a = 0, b = 0;
    if (std::sscanf(linea.c_str(), "%llx-%llx ", &a, &b) == 2 && linea.find('-') < 16) {
      // The end address is exclusive. Two mappings can touch, and an address equal to the end of
      // the first belongs to the second.
      dentro = dir >= a && dir < b;
    } else if (dentro && linea.rfind("VmFlags:", 0) == 0) {
      return linea;
    }
  }
  return "";
}
#endif

// Sizes on both sides of the 2 MiB line (header included): each step keeps
// the bytes both sizes share, whichever way the block moves.
TEST(Memoria, LosBloquesConservanSusBytesAlCruzarLosDosMiB) {
  // The block's own 16 bytes count towards the line, so a request of 2097136 bytes makes exactly 2
  // MiB. The sizes below include this one and the one just under it, and cross the line in both
  // directions.
  const size_t umbral = (size_t(2) << 20) - 16;
  const std::vector<size_t> tamanos{100,      umbral - 1, umbral,  3u << 20, 64u << 20, 5u << 20,
                                    umbral,   1000,       9u << 20, umbral - 1, 70u << 20, 10};
  int64_t antes = dudaved_bloques_vivos();
  auto *b = static_cast<uint8_t *>(dudaved_malloc(tamanos[0]));
  // The shifted term is needed: 7 * 4096 is a multiple of 256, so i * 7 alone would repeat on each
  // 4 KiB page, and a page copied to the wrong place would go unnoticed.
  auto patron = [](size_t i) { return static_cast<uint8_t>(i * 7 + (i >> 12)); };
  for (size_t i = 0; i < tamanos[0]; ++i) b[i] = patron(i);
  for (size_t k = 1; k < tamanos.size(); ++k) {
    size_t viejo = tamanos[k - 1], nuevo = tamanos[k];
    b = static_cast<uint8_t *>(dudaved_realloc(b, nuevo));
    ASSERT_NE(b, nullptr);
    size_t comunes = std::min(viejo, nuevo);
    size_t mal = 0;
    // Sampling every 61st byte keeps blocks of tens of megabytes quick to check, and since 61 is
    // odd the samples fall on changing offsets within the pages.
    for (size_t i = 0; i < comunes; i += 61) mal += b[i] != patron(i);
    // The stride may step over the last shared byte, which is the one a copy that is too short
    // loses first, so it is checked by itself.
    mal += b[comunes - 1] != patron(comunes - 1);
    EXPECT_EQ(mal, 0u) << viejo << " -> " << nuevo;
    // Fills the bytes just gained, so that the next resize starts from a block whose whole length
    // follows the pattern.
    for (size_t i = comunes; i < nuevo; ++i) b[i] = patron(i);
    EXPECT_EQ(dudaved_bloques_vivos(), antes + 1);
  }
  dudaved_free_pp(&b, 1);
  EXPECT_EQ(dudaved_bloques_vivos(), antes);
}

TEST(Memoria, UnBloqueGrandeEsUnMapeoParaPaginasGrandesYAcero) {
  ZZ_SOLO_POSIX("huge-page advice read back from /proc/self/smaps");
#ifndef _WIN32
  const size_t tam = size_t(16) << 20;
  auto *c = static_cast<uint8_t *>(dudaved_calloc(tam, 1));
  auto *m = static_cast<uint8_t *>(dudaved_malloc(tam));
  size_t distintos = 0;
  for (size_t i = 0; i < tam; i += 509) distintos += c[i] != 0;
  EXPECT_EQ(distintos, 0u);
  EXPECT_EQ(c[tam - 1], 0);
  // Both ways of taking a block are checked, zero-filled and plain. The pointer the caller gets is
  // 16 bytes past the start of the mapping, so those are subtracted before testing the 2 MiB
  // alignment.
  for (uint8_t *p : {c, m}) {
    // The header opens the mapping, on a huge-page boundary.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(p) - 16) % (2u << 20), 0u);
    std::string flags = i_flags_de_mapeo(p + tam / 2);
    // In VmFlags, hg is the mark the kernel shows for a mapping advised to use huge pages; the
    // blank before it keeps it from matching the end of another word.
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  }
  // Below the line a block stays on the heap: no advice, no own mapping.
  auto *pequeno = static_cast<uint8_t *>(dudaved_malloc(100000));
  EXPECT_EQ(i_flags_de_mapeo(pequeno).find(" hg"), std::string::npos);
  dudaved_free_pp(&pequeno, 1);
  m = static_cast<uint8_t *>(dudaved_realloc(m, tam * 4));
  // The address looked at is 48 MiB into a block that used to be 16 MiB, so it lies in the part
  // the growth added: that part needs the advice as well.
  EXPECT_NE(i_flags_de_mapeo(m + tam * 3).find(" hg"), std::string::npos);
  dudaved_free_pp(&c, 1);
  dudaved_free_pp(&m, 1);
  EXPECT_EQ(c, nullptr);
#endif
}

// Growth to zeros: every byte past the old size reads 0, also where a
// shrink left old bytes behind within the last page or heap chunk.
TEST(Memoria, CrecerACerosBorraLoQueQuedabaTrasElFinal) {
  struct Caso {
    size_t inicial, menguado, crecido;
  };
  // In the first case bytes 50 to 99 held 0xAB before the shrink and must read 0 after growing to
  // 200. In the third, both the old end (3 MiB + 4000) and the new one (3 MiB), header included,
  // fall in one page, so the kernel supplies no fresh zeros for the stretch between them.
  const std::vector<Caso> casos{
      {100, 50, 200},                            // heap to heap
      {1000, 500, 3u << 20},                     // heap to mapping
      {(3u << 20) + 4000, 3u << 20, 10u << 20},  // mapping, same last page
      {20u << 20, 4u << 20, 12u << 20},          // mapping shrunk by whole pages
  };
  for (const Caso &k : casos) {
    auto *b = static_cast<uint8_t *>(dudaved_malloc(k.inicial));
    std::memset(b, 0xAB, k.inicial);
    b = static_cast<uint8_t *>(dudaved_realloc(b, k.menguado));
    b = static_cast<uint8_t *>(dudaved_realloc_ceros_o_nulo(b, k.crecido));
    ASSERT_NE(b, nullptr);
    size_t mal = 0;
    // Bytes below the shrunken size must have survived both moves, and from there up to the new
    // size the block must read 0.
    for (size_t i = 0; i < k.menguado; ++i) mal += b[i] != 0xAB;
    for (size_t i = k.menguado; i < k.crecido; ++i) mal += b[i] != 0;
    EXPECT_EQ(mal, 0u) << k.inicial << " " << k.menguado << " " << k.crecido;
    dudaved_free_pp(&b, 1);
  }
}

#ifndef _WIN32
ZZ_HIJA(hija_crecer_sin_espacio) {
  // The limit cannot be undone easily and would hit the other tests, so it is set in a child. With
  // 1 GiB of address space, the request for 3 GiB below is certain to fail.
  rlimit l{size_t(1) << 30, size_t(1) << 30};
  if (setrlimit(RLIMIT_AS, &l) != 0) return 10;
  int64_t antes = dudaved_bloques_vivos();
  // One size from each side of the 2 MiB line, because heap blocks and mapped blocks grow by
  // different routes and each must leave the old block intact on failure.
  for (size_t inicial : {size_t(100), size_t(4) << 20}) {
    auto *b = static_cast<uint8_t *>(dudaved_malloc(inicial));
    std::memset(b, 0x5C, inicial);
    if (dudaved_realloc_ceros_o_nulo(b, size_t(3) << 30) != nullptr) return 11;
    for (size_t i = 0; i < inicial; ++i)
      if (b[i] != 0x5C) return 12;
    // The block is still live and still the caller's.
    b = static_cast<uint8_t *>(dudaved_realloc_ceros_o_nulo(b, inicial * 2));
    // The same block must still be able to grow by an amount that fits: the last old byte keeps
    // its value and the first new one reads 0.
    if (!b || b[inicial - 1] != 0x5C || b[inicial] != 0) return 13;
    dudaved_free_pp(&b, 1);
  }
  return dudaved_bloques_vivos() == antes ? 0 : 14;
}
#endif

TEST(Memoria, CrecerACerosSinMemoriaDaNuloYDejaElBloque) {
  ZZ_SOLO_POSIX("an address-space limit (setrlimit RLIMIT_AS)");
#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
  EXPECT_EQ(zztest::hijo_ejecuta("hija_crecer_sin_espacio"), 0);
#endif
#endif
}

#ifndef _WIN32
// Four threads take and give back large blocks (their mappings go through
// the pool of released ones) while this thread forks thirty times. Every
// thread must still finish: a thread that waited for the pool's lock while
// a fork held it has to be woken when the fork lets it go. A hang ends the
// child by its alarm.
ZZ_HIJA(hija_bloques_grandes_y_fork) {
  ::alarm(60);  // only a hang lasts this long
  // Ends the threads' loops. It is set only after the last fork, so the pool is in use during all
  // thirty of them.
  std::atomic<bool> fin{false};
  std::atomic<int> vueltas{0};
  std::vector<std::thread> hilos;
  for (int t = 0; t < 4; ++t)
    hilos.emplace_back([&] {
      while (!fin.load()) {
        void *b = dudaved_malloc((size_t(2) << 20) + 1);
        dudaved_free_pp(&b, 1);
        ++vueltas;
      }
    });
  for (int k = 0; k < 30; ++k) {
    // Waits until the threads have completed four more rounds in total, so that each fork happens
    // while blocks are really being taken and released and not while the threads are stuck or
    // starting.
    const int antes = vueltas.load();
    while (vueltas.load() < antes + 4) std::this_thread::yield();
    pid_t pid = ::fork();
    // Leaves at once without running exit callbacks or flushing buffers that were copied from the
    // parent; the fork itself is what is being exercised.
    if (pid == 0) _exit(0);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  fin = true;
  for (auto &h : hilos) h.join();
  return 0;
}
#endif

TEST(MemoriaHilos, UnForkNoDejaColgadosALosQueEsperanLosBloquesGuardados) {
  ZZ_SOLO_POSIX("fork while other threads take large blocks");
#ifndef _WIN32
  EXPECT_EQ(zztest::hijo_ejecuta("hija_bloques_grandes_y_fork"), 0);
#endif
}

// A released large block's mapping serves the next large block (warm pages,
// no new faults), cleared when the block is to be zero-filled.
TEST(Memoria, UnMapeoLiberadoSeReusaYACerosSeBorra) {
  const size_t tam = size_t(24) << 20;
  auto *a = static_cast<uint8_t *>(dudaved_malloc(tam));
  // Dirties the pages, so that leftovers would be visible when the mapping is handed out again to
  // the zero-filled request below.
  std::memset(a, 0xEE, tam);
  void *dir = a;
  dudaved_free_pp(&a, 1);
  auto *b = static_cast<uint8_t *>(dudaved_malloc(tam - 5000));
  // The request is 5000 bytes smaller than the released mapping and still gets the same address: a
  // kept mapping serves sizes that fit in it, not only its exact size.
  EXPECT_EQ(static_cast<void *>(b), dir);
  std::memset(b, 0xEE, tam - 5000);
  dudaved_free_pp(&b, 1);
  auto *c = static_cast<uint8_t *>(dudaved_calloc(tam - 5000, 1));
  EXPECT_EQ(static_cast<void *>(c), dir);
  size_t distintos = 0;
  for (size_t i = 0; i < tam - 5000; i += 4093) distintos += c[i] != 0;
  distintos += c[tam - 5001] != 0;
  EXPECT_EQ(distintos, 0u);
  // c still holds the reused mapping, so this block gets another one. Growing it to twice its size
  // must give zeros in the second half, whatever memory the growth is served from.
  auto *d = static_cast<uint8_t *>(dudaved_malloc(tam / 2));
  d = static_cast<uint8_t *>(dudaved_realloc_ceros_o_nulo(d, tam));
  distintos = 0;
  for (size_t i = tam / 2; i < tam; i += 4093) distintos += d[i] != 0;
  EXPECT_EQ(distintos, 0u);
  dudaved_free_pp(&c, 1);
  dudaved_free_pp(&d, 1);
}

TEST(Memoria, LiberarDosVecesUnBloqueGrandeSeInforma) {
  auto *b = static_cast<uint8_t *>(dudaved_malloc(size_t(8) << 20));
  // Releasing through b sets b to null, and releasing null is allowed and silent. A second copy of
  // the pointer is needed to release the same block twice.
  void *copia = b;
  dudaved_free_pp(&b, 1);
  zztest::Grabadora g;
  dudaved_free_pp(&copia, 1);
  EXPECT_TRUE(g.hay_condicion("bloque liberado dos veces"));
}

int s_llamadas_salida[3];
uint64_t s_valores[3][2];
// Reads its parameter block as 64-bit cells. The first cell is the callback's own index, which
// picks the row of the arrays above where the call is counted and both cells are kept for the test
// to compare.
void i_al_salir(void *p) {
  auto *v = static_cast<uint64_t *>(p);
  int i = static_cast<int>(v[0]);
  s_llamadas_salida[i]++;
  s_valores[i][0] = v[0];
  s_valores[i][1] = v[1];
}

TEST(Salida, CadaRetrollamadaUnaVezConSuBloque) {
  int x = 0;
  // The block is built from two values, each preceded by its size in bytes: 4 for the int and 8
  // for the pointer. Each ends up in a 64-bit cell of its own, so the index is at v[0] and the
  // address at v[1].
  for (int i = 0; i < 3; ++i)
    nousar_atexit_anade(i_al_salir, dudaved_parametro(2, 4, i, 8, &x), ZUZIVE_MODULO, __LINE__);
  atexit_ejecuta_pendientes();
  // The second run must find nothing to do: a callback leaves the list when it runs, and the
  // counts below stay at 1.
  atexit_ejecuta_pendientes();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s_llamadas_salida[i], 1);
    EXPECT_EQ(s_valores[i][0], static_cast<uint64_t>(i));
    EXPECT_EQ(s_valores[i][1], reinterpret_cast<uint64_t>(&x));
  }
}

// Registers two callbacks and returns without running them, so what they print comes from the
// normal end of the process. Their order in the output is what the parent compares.
ZZ_HIJA(hija_atexit) {
  nousar_atexit_anade([](void *) { std::printf("primera\n"); }, nullptr, ZUZIVE_MODULO, __LINE__);
  nousar_atexit_anade([](void *) { std::printf("segunda\n"); }, nullptr, ZUZIVE_MODULO, __LINE__);
  return 0;
}

TEST(Salida, AlTerminarElProcesoLaMasNuevaPrimero) {
  std::string salida;
  EXPECT_EQ(zztest::hijo_ejecuta_capturando(1, salida, "hija_atexit"), 0);
  EXPECT_EQ(salida, "segunda\nprimera\n");
}

// A child that leaves a block live in a test run, in the language slot given.
void *volatile s_bloque_dejado = nullptr;
// Expects the slot number as its argument and sets it before anything is reported. ENPRUEBA marks
// the run as a test run, and the live block left behind gives the exit report something to count.
ZZ_HIJA(hija_deja_un_bloque) {
  zuzive_pon_idioma(std::stoi(args.at(0)));
  zztest::pon_entorno("ENPRUEBA", "1");
  s_bloque_dejado = dudaved_malloc(16);  // still reachable: only the library's own count sees it
  return 0;
}

// Runs the child with descriptor 2 captured and returns what it wrote there. A wrong exit code
// marks the test as failed but the text is still returned, so the comparison can show it.
std::string i_error_de_hija(const char *hija, const std::string &arg) {
  std::string salida;
  EXPECT_EQ(zztest::hijo_ejecuta_capturando(2, salida, hija, {arg}), 0);
  return salida;
}

TEST(Memoria, InformeDeSalidaEnLaLenguaDeLaRanura) {
  EXPECT_NE(i_error_de_hija("hija_deja_un_bloque", "8").find("vezurev: memory blocks still allocated at exit: "),
            std::string::npos);
  EXPECT_NE(i_error_de_hija("hija_deja_un_bloque", "0").find("vezurev: bloques de memoria aún reservados al salir: "),
            std::string::npos);
}

// ---- environment, languages, conversions ------------------------------------

TEST(Entorno, EnpruebaSeLeeEnCadaConsulta) {
  // An empty value counts as not defined. The value is changed between two calls in the same
  // process, so an answer remembered from the first call would be wrong in the second.
  zztest::pon_entorno("ENPRUEBA", "");
  EXPECT_FALSE(env_esta_definido_ENPRUEBA());
  zztest::pon_entorno("ENPRUEBA", "1");
  EXPECT_TRUE(env_esta_definido_ENPRUEBA());
}

TEST(Idioma, RanuraDesdeElEntornoYDesdeLaAplicacion) {
  const std::pair<const char *, int> casos[] = {
      {"es_ES.UTF-8", 0}, {"fr_FR", 1}, {"pt_BR.UTF-8", 2}, {"pt_PT", 3}, {"ca_ES", 4}, {"it", 5}, {"es_MX", 6},
      {"en_US", 8},       {"gl_ES", 9}, {"bg_BG", 10},       {"ro", 11},   {"zh_CN", 12}, {"de_DE", 13},
      {"ru_RU", 18},      {"th_TH", 25}, {"cs_CZ", 26},      {"hr_HR", 27}, {"hu_HU", 30}, {"pl_PL", 31},
      {"tr_TR", 33},      {"ja_JP", 39}, {"C", 8},           {"POSIX", 8}, {"xx", 8},    {"frx", 8},
  };
  // The language must match as a whole word: frx is not French, and like xx, C and POSIX it ends
  // in slot 8, English.
  for (auto &c : casos) EXPECT_EQ(idioma_ranura_de_locale(c.first), c.second) << c.first;
#ifdef _WIN32
  // Windows takes the user's language of the system, never the environment.
  const int del_sistema = idioma_ranura_actual();
  zztest::pon_entorno("LANG", "de_DE.UTF-8");
  zztest::pon_entorno("LANGUAGE", "fr:de");
  EXPECT_EQ(idioma_ranura_actual(), del_sistema);
  zuzive_pon_idioma(31);
  EXPECT_EQ(idioma_ranura_actual(), 31);
  zuzive_pon_idioma(-1);
  EXPECT_EQ(idioma_ranura_actual(), del_sistema);
  zztest::pon_entorno("LANG", nullptr);
  zztest::pon_entorno("LANGUAGE", nullptr);
#else
  // The four variables are listed from strongest to weakest. The steps below set them in roughly
  // the opposite order, so that each new one has to win over those already set.
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) zztest::pon_entorno(v, nullptr);
  EXPECT_EQ(idioma_ranura_actual(), 8);
  zztest::pon_entorno("LANG", "de_DE.UTF-8");
  // An empty variable counts as unset: LC_MESSAGES is stronger than LANG, but here it lets LANG
  // through and the answer is German, 13.
  zztest::pon_entorno("LC_MESSAGES", "");
  EXPECT_EQ(idioma_ranura_actual(), 13);
  zztest::pon_entorno("LC_ALL", "ja_JP");
  EXPECT_EQ(idioma_ranura_actual(), 39);
  // LANGUAGE may hold a list separated by colons, and its first known language wins, so fr:de
  // gives 1 even though LC_ALL still says Japanese.
  zztest::pon_entorno("LANGUAGE", "fr:de");
  EXPECT_EQ(idioma_ranura_actual(), 1);
  zuzive_pon_idioma(31);
  EXPECT_EQ(idioma_ranura_actual(), 31);
  zuzive_pon_idioma(-1);
  EXPECT_EQ(idioma_ranura_actual(), 1);
  // Leaves the process without language variables, so that later tests do not inherit Japanese or
  // French from this one.
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) zztest::pon_entorno(v, nullptr);
#endif
}

TEST(Idioma, CodificacionYModificadorNoCambianLaRanura) {
  // A codeset, a modifier or a list after the first language never changes
  // the slot; a bare language takes its main slot.
  const std::pair<const char *, int> casos[] = {
      {"es", 0},          {"es.UTF-8", 0},     {"es@euro", 0},      {"es:en", 0},       {"es.UTF-8@euro", 0},
      {"es_ES", 0},       {"es_ES@euro", 0},   {"es_ES.ISO-8859-15@euro", 0},           {"es_AR.UTF-8", 6},
      {"es_MX@x", 6},     {"pt", 3},           {"pt.UTF-8", 3},     {"pt_PT@euro", 3},  {"pt_BR", 2},
      {"pt_BR.UTF-8", 2}, {"pt_AO", 3},        {"fr.UTF-8", 1},     {"fr_CA@x", 1},     {"ca_ES@valencia", 4},
      {"it@euro", 5},     {"en.UTF-8", 8},     {"en_GB:es", 8},     {"gl.UTF-8", 9},    {"bg@x", 10},
      {"ro.UTF-8", 11},   {"zh_TW.Big5", 12},  {"de_AT@euro", 13},  {"ru.KOI8-R", 18},  {"th", 25},
      {"cs.UTF-8", 26},   {"hr@x", 27},        {"hu.UTF-8", 30},    {"pl", 31},         {"tr.UTF-8", 33},
      {"ja_JP.eucJP", 39}, {"C.UTF-8", 8},     {"POSIX", 8},        {"esx", 8},         {"e", 8},
      {":es", 0},         {"", 8},             {"xx:es", 0},         {"xx:yy", 8},
  };
  // In a list, entries that are empty or unknown are passed over: :es and xx:es give Spanish, 0. A
  // known first entry ends the search, so en_GB:es gives 8, and a list without a known language
  // gives 8 as well.
  for (auto &c : casos) EXPECT_EQ(idioma_ranura_de_locale(c.first), c.second) << c.first;
}

TEST(Idioma, RanuraDeLaLenguaDeWindowsComoLaDelLocale) {
  // (sublanguage << 10) | primary language, and the locale name of the same
  // language and territory, whose slot it must have.
  const std::pair<uint16_t, const char *> casos[] = {
      {0x0c0a, "es_ES"}, {0x040a, "es_ES"}, {0x000a, "es"},    {0x080a, "es_MX"}, {0x2c0a, "es_AR"},
      {0x540a, "es_US"}, {0x580a, "es_419"}, {0x0416, "pt_BR"}, {0x0816, "pt_PT"}, {0x0016, "pt"},
      {0x040c, "fr_FR"}, {0x0c0c, "fr_CA"}, {0x0403, "ca_ES"}, {0x0803, "ca_ES@valencia"}, {0x0410, "it_IT"},
      {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x0456, "gl_ES"}, {0x0402, "bg_BG"}, {0x0418, "ro_RO"},
      {0x0804, "zh_CN"}, {0x0404, "zh_TW"}, {0x0407, "de_DE"}, {0x0c07, "de_AT"}, {0x0419, "ru_RU"},
      {0x041e, "th_TH"}, {0x0405, "cs_CZ"}, {0x041a, "hr_HR"}, {0x101a, "hr_BA"}, {0x040e, "hu_HU"},
      {0x0415, "pl_PL"}, {0x041f, "tr_TR"}, {0x0411, "ja_JP"},
      // Serbian and Bosnian share Croatian's primary language and have no
      // slot; nor have Dutch, Arabic or the neutral and invariant ids.
      {0x081a, "sr_RS"}, {0x141a, "bs_BA"}, {0x0413, "nl_NL"}, {0x0401, "ar_SA"}, {0x0000, "C"},
      {0x007f, "C"},
  };
  // Ties the two tables together. 0x0c0a is sublanguage 3 (0x0c00 >> 10) with primary language
  // 0x0a and must land where es_ES does. The sublanguage cannot be dropped: 0x041a and 0x101a give
  // Croatian, while 0x081a and 0x141a share their primary 0x1a and do not.
  for (auto &c : casos) EXPECT_EQ(idioma_ranura_de_langid(c.first), idioma_ranura_de_locale(c.second)) << c.second;
  // (the table above could agree by both being English everywhere)
  EXPECT_EQ(idioma_ranura_de_langid(0x0c0a), 0);
  EXPECT_EQ(idioma_ranura_de_langid(0x080a), 6);
  EXPECT_EQ(idioma_ranura_de_langid(0x0416), 2);
}

TEST(Idioma, RanuraFueraDeRangoEsIngles) {
#ifdef _WIN32
  const int del_sistema = idioma_ranura_actual();  // the system's, whatever the environment says
#endif
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) zztest::pon_entorno(v, nullptr);
  zztest::pon_entorno("LANG", "de_DE.UTF-8");
  // LANG says German meanwhile, so getting 8 shows that a number outside the slots means English
  // and is not taken as a request to look at the environment. Only -1 asks for that; -2 is out of
  // range like the rest.
  for (int r : {41, 99, -2, INT32_MIN, INT32_MAX}) {
    zuzive_pon_idioma(r);
    EXPECT_EQ(idioma_ranura_actual(), 8) << r;
  }
  zuzive_pon_idioma(-1);
#ifdef _WIN32
  EXPECT_EQ(idioma_ranura_actual(), del_sistema);  // not the environment's
#else
  EXPECT_EQ(idioma_ranura_actual(), 13);
#endif
  zztest::pon_entorno("LANG", nullptr);
}

TEST(Conversiones, EstrechanConInformeSiNoCabe) {
  zztest::Grabadora g;
  EXPECT_EQ(cambtipo_size_t_a_unsigned_long(5), 5u);
  EXPECT_EQ(cambtipo_int64_a_unsigned_long(0xFFFFFFFFll), 0xFFFFFFFFu);
  EXPECT_EQ(g.cuantos(), 0u);
  // Values that do not fit are brought to the nearest limit and not wrapped: 2^32 would wrap to 0
  // but gives 0xFFFFFFFF, -1 gives 0, and UINT64_MAX gives INT64_MAX. Each of the three makes one
  // report, while the two calls above that fit make none.
  EXPECT_EQ(cambtipo_size_t_a_unsigned_long(size_t(1) << 32), 0xFFFFFFFFu);
  EXPECT_EQ(cambtipo_int64_a_unsigned_long(-1), 0u);
  EXPECT_EQ(cambtipo_unsigned_int64_a_int64(UINT64_MAX), INT64_MAX);
  EXPECT_EQ(g.cuantos(), 3u);
}

// ---- platform -----------------------------------------------------------------

TEST(Plataforma, CodigosDeWindows) {
  EXPECT_EQ(zuzive::plataforma::codigo_de_errno(ENOENT), 2u);
  EXPECT_EQ(zuzive::plataforma::codigo_de_errno(ENOSPC), 112u);
  EXPECT_EQ(zuzive::plataforma::codigo_de_errno(EACCES), 5u);
  uint32_t raro = zuzive::plataforma::codigo_de_errno(EXDEV);
  EXPECT_EQ(zuzive::plataforma::errno_de_codigo(raro), EXDEV);
  char16_t *t = strgetlasterror_texto_cod_error(2);
#ifndef _WIN32
  EXPECT_EQ(a_utf8(t), "No such file or directory");  // the C library's; Windows says the system's own
#else
  EXPECT_FALSE(a_utf8(t).empty());
#endif
  widestr_destruye(&t);
}

// The last error is each thread's own: a new thread starts without its
// creator's code, and what one thread sets the other does not see. Each
// code is set and read back while the other thread runs, with nothing but
// atomics in between: creating and joining a thread are calls of the C
// runtime, and on Windows those of winpthread (its TlsGetValue, which the
// system documents as setting the last error to 0 on success) leave the
// calling thread's last error at 0, as any call of the system may.
TEST(Plataforma, HilosConSuPropioUltimoError) {
  std::atomic<int> paso{0};
  const auto espera = [&paso](int n) {
    while (paso.load() != n) {
    }
  };
  uint32_t al_empezar = 1, puesto = 0, tras_el_otro = 0;
  std::thread otro([&] {
    espera(1);
    al_empezar = GetLastError();
    SetLastError(5);
    paso.store(2);
    espera(3);
    puesto = GetLastError();
    paso.store(4);
  });
  SetLastError(77);
  paso.store(1);
  espera(2);
  const uint32_t aqui = GetLastError();
  SetLastError(78);
  paso.store(3);
  espera(4);
  tras_el_otro = GetLastError();
  otro.join();
  EXPECT_EQ(al_empezar, 0u);
  EXPECT_EQ(aqui, 77u);
  EXPECT_EQ(puesto, 5u);
  EXPECT_EQ(tras_el_otro, 78u);
#ifndef _WIN32
  // The POSIX backend's last error is the library's own slot, which the C
  // library's thread calls do not touch: it outlives another thread's
  // creation and join.
  SetLastError(77);
  std::thread([] { SetLastError(5); }).join();
  EXPECT_EQ(GetLastError(), 77u);
#endif
}

TEST(Plataforma, NombresDeObjeto) {
  ZZ_SOLO_POSIX("the file names the POSIX backend gives named objects");
#ifndef _WIN32
  namespace pl = zuzive::plataforma;
  EXPECT_EQ(pl::nombre_de_objeto("zuzive_mutex"), "zuzive_mutex");
  // Characters that cannot go into a file name, or would act as a separator, become a percent sign
  // and two hexadecimal digits: the backslash is %5C, the blank %20 and the slash %2F.
  EXPECT_EQ(pl::nombre_de_objeto("Global\\a b/c"), "Global%5Ca%20b%2Fc");
  // Encoding the first dot is enough to stop the name from meaning the parent directory.
  EXPECT_EQ(pl::nombre_de_objeto(".."), "%2E.");
  std::string largo(300, 'a'), otro = largo;
  otro[299] = 'b';
  EXPECT_LE(pl::nombre_de_objeto(largo).size(), 200u);
  // The names differ only in character 299, far beyond the 200 that are kept, so plain cutting
  // would make two different objects share one file.
  EXPECT_NE(pl::nombre_de_objeto(largo), pl::nombre_de_objeto(otro));
  // 150 slashes take 450 characters once encoded. The limit has to hold for the encoded name, not
  // for the name as given.
  std::string escapes(150, '/');
  std::string n = pl::nombre_de_objeto(escapes);
  EXPECT_LE(n.size(), 200u);
  EXPECT_EQ(n.find('/'), std::string::npos);
#endif
}

#ifndef _WIN32
class DirectorioPrivado : public zztest::ConTemporal {};
#else
class DirectorioPrivado : public zztest::ConTemporal {};
#endif

TEST_F(DirectorioPrivado, SeCreaConModo0700YSeRechazaLoAjeno) {
  ZZ_SOLO_POSIX("the modes of the POSIX backend's private directory, and a second user (setpriv)");
#ifndef _WIN32
  namespace pl = zuzive::plataforma;
  int fd = pl::directorio_privado();
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(stat(tmp_.en("run/zuzive").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Asking again gives the same descriptor, so callers share it and must not close it.
  EXPECT_EQ(pl::directorio_privado(), fd);

  // A symbolic link planted in its place, and a directory open to the group.
  const std::string otro = tmp_.en("otro");
  ASSERT_EQ(mkdir(otro.c_str(), 0700), 0);
  // The link's target is a proper 0700 directory of this same user, so the link itself is the one
  // thing left to refuse.
  ASSERT_EQ(mkdir((otro + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((otro + "/real").c_str(), (otro + "/zuzive").c_str()), 0);
  setenv("XDG_RUNTIME_DIR", otro.c_str(), 1);
  {
    // The platform says nothing: it leaves why, once, for the support
    // layer's report.
    zztest::Grabadora g;
    EXPECT_EQ(pl::directorio_privado(), -1);
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_EQ(g.cuantos(), 0u);
    pl::fallo_directorio f;
    // Taking the failure also clears it: the first call fills f and the next one returns false, so
    // one refusal cannot be reported twice.
    ASSERT_TRUE(pl::toma_fallo_directorio(f));
    EXPECT_TRUE(f.ajeno);
    EXPECT_STREQ(f.condicion, "directorio privado seguro");
    EXPECT_EQ(f.ruta, otro + "/zuzive");
    EXPECT_NE(f.detalle.find("uid " + std::to_string(geteuid())), std::string::npos) << f.detalle;
    EXPECT_FALSE(pl::toma_fallo_directorio(f));
    // A quiet request leaves nothing; the report is made once per refusal.
    EXPECT_EQ(pl::directorio_privado(false), -1);
    EXPECT_FALSE(pl::toma_fallo_directorio(f));
    // Cleared so that the 5 seen further down must come from directorio_privado_informado, which
    // leaves the error in place after having made its report.
    SetLastError(0);
    zuzive::detail::informa_directorio_privado();
    EXPECT_EQ(g.cuantos(), 0u);
    EXPECT_EQ(zuzive::detail::directorio_privado_informado(), -1);
    EXPECT_EQ(GetLastError(), 5u);
    ASSERT_EQ(g.cuantos(), 1u);
    const auto i = g.informes()[0];
    EXPECT_EQ(i.condicion, "directorio privado seguro");
    EXPECT_EQ(i.modulo, "plataforma");
    EXPECT_NE(i.mensaje.find("'" + otro + "/zuzive'"), std::string::npos) << i.mensaje;
    EXPECT_FALSE(pl::toma_fallo_directorio(f));
    // What a refusal left goes with the next request, even one that succeeds.
    EXPECT_EQ(pl::directorio_privado(), -1);
    setenv("XDG_RUNTIME_DIR", tmp_.en("run").c_str(), 1);
    EXPECT_GE(pl::directorio_privado(), 0);
    EXPECT_FALSE(pl::toma_fallo_directorio(f));
    setenv("XDG_RUNTIME_DIR", otro.c_str(), 1);
  }
  const std::string abierto = tmp_.en("abierto");
  ASSERT_EQ(mkdir(abierto.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((abierto + "/zuzive").c_str(), 0770), 0);
  // The umask trims the mode given to mkdir, for instance 0770 to 0750 under 022; chmod sets
  // exactly the group access that is to be refused.
  chmod((abierto + "/zuzive").c_str(), 0770);
  setenv("XDG_RUNTIME_DIR", abierto.c_str(), 1);
  {
    zztest::Grabadora g;
    EXPECT_EQ(zuzive::detail::directorio_privado_informado(), -1);
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_TRUE(g.hay_condicion("directorio privado seguro"));
    EXPECT_EQ(g.cuantos(), 1u);
  }
#endif
}


// ---- the private directory against another user, umasks and hard links ----

#ifndef _WIN32
// Runs a child helper as the user uid (group uid, no supplementary groups)
// through setpriv, with XDG_RUNTIME_DIR set to xdg (unset when empty) and
// LANGUAGE to idioma. The child's exit code, or -1 when it could not run.
int i_como_usuario(uid_t uid, const std::string &xdg, const char *idioma, const std::string &hija,
                   const std::vector<std::string> &args) {
  char exe[PATH_MAX];
  // readlink does not end the text with a zero, so one byte is held back for it. The path is
  // needed because setpriv must start this same test program again.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = '\0';
  const std::string u = std::to_string(uid);
  std::vector<std::string> todo = {"setpriv", "--reuid=" + u, "--regid=" + u, "--clear-groups", exe, "--zz-hija", hija};
  todo.insert(todo.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : todo) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // Empties the stdio buffers before the fork; otherwise text still waiting in them would exist in
  // both processes and could be written twice.
  std::fflush(nullptr);
  pid_t p = fork();
  if (p == 0) {
    // The environment is changed in the child only, so the test process keeps its own
    // XDG_RUNTIME_DIR and LANGUAGE.
    if (xdg.empty())
      zztest::pon_entorno("XDG_RUNTIME_DIR", nullptr);
    else
      setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    setenv("LANGUAGE", idioma, 1);
    execvp("setpriv", argv.data());
    _exit(126);
  }
  int st = 0;
  // A signal may interrupt the wait, which is then repeated. A child ended by a signal has no exit
  // code and gives -1, so it cannot be taken for a success.
  while (waitpid(p, &st, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
#endif

#ifndef _WIN32
ZZ_HIJA(hija_nada) { return 0; }
#endif

#ifndef _WIN32
// Two user ids of this test run that no one else uses, and the directories
// they would get; every trace of them goes at the end.
class OtroUsuario : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "another user needs root (setpriv)";
    // Each process id gives an even number from 61000 to 64998, and the other user is the odd
    // number after it, so two runs whose ids differ modulo 2000 do not share users or directories.
    victima_ = 61000 + static_cast<uid_t>(getpid() % 2000) * 2;
    intruso_ = victima_ + 1;
    shm_ = "/dev/shm/zuzive-" + std::to_string(victima_);
    run_ = "/run/user/" + std::to_string(victima_);
    // Removes what an interrupted run with the same numbers may have left, before the tests create
    // directories under these names.
    i_limpia();
    // Tries the whole route once with a helper that does nothing; if setpriv is missing or the
    // program cannot be run as that user, the tests are skipped instead of failing for an
    // unrelated reason.
    if (i_como_usuario(victima_, "", "en", "hija_nada", {}) != 0)
      GTEST_SKIP() << "setpriv cannot run this test program as another user";
  }
  void TearDown() override {
    // Stays 0 when SetUp skipped for lack of root; the paths are then empty and there is nothing
    // to remove.
    if (victima_) i_limpia();
  }
  void i_limpia() {
    for (const std::string &r : {shm_, run_}) {
      struct stat st;
      // lstat looks at the name itself. A planted symbolic link is thus seen as a link and
      // unlinked, and the directory it leads to is not emptied.
      if (lstat(r.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        std::system(("rm -rf '" + r + "'").c_str());
      else
        unlink(r.c_str());
    }
  }
  uid_t victima_ = 0, intruso_ = 0;
  std::string shm_, run_;
};
#else
class OtroUsuario : public ::testing::Test {};
#endif

#ifndef _WIN32
// args: the private directory's expected path, the owner's text, the
// language ("es" or "en"). Every kind of named object must fail, and say
// why in that language, naming the directory and its owner; no claim may
// pass for one held by another instance.
ZZ_HIJA(hija_directorio_ajeno) {
  const std::string &ruta = args[0], &dueno = args[1];
  const std::string frase = args[2] == "es" ? "no es un directorio privado de este usuario"
                                            : "is not a private directory of this user";
  zztest::Grabadora g;
  int fallos = 0;
  // Notes a failed check and goes on, so one run shows them all; the number of failures becomes
  // the exit code, and 0 means that everything held.
  auto comprueba = [&](bool bien, const char *que) {
    if (!bien) {
      std::fprintf(stderr, "no se cumple: %s\n", que);
      ++fallos;
    }
  };
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"m");
  // Creation still returns an object here, with no mutex inside. Callers have to look at m->mutex,
  // not just at m, and the object still needs destroying.
  comprueba(m && !m->mutex, "el mutex entre aplicaciones falla");
  comprueba(vxcompartida_nousar_crea_memoria_compartida(u"T", u"I", 16) == nullptr, "el segmento falla");
  comprueba(safemutex_crea_global(u"S") == nullptr, "el mutex de espera activa falla");
  safemutex_t *sc = nullptr;
  comprueba(safemutex_conecta_a_global(u"S", &sc) == FALSO && sc == nullptr, "la conexión al de espera activa falla");
  // Both outputs start with values a failed claim must not leave, -1 and a non-null pointer, so
  // the check proves that they were written.
  zuzive_bool ok = -1;
  multiinst_recurso *r = reinterpret_cast<multiinst_recurso *>(1);
  multiinst_iniciar_acceso_recurso_si_es_posible(u"R", 0, &ok, &r);
  comprueba(ok == FALSO && r == nullptr, "la reclamación falla");
  // Code 183 would say that another instance holds the resource. Here nothing could be checked at
  // all, and a program that mistook one for the other would believe it was already running.
  comprueba(GetLastError() == ERROR_ACCESS_DENIED, "con el error de acceso, no 183");
  comprueba(multiinst_es_posible_acceso_recurso(u"R", 0) == FALSO, "la sonda falla");
  int del_directorio = 0, de_reclamacion = 0;
  for (const auto &i : g.informes()) {
    // A report counts only if it has the phrase in the right language, the quoted path and the
    // owner, so a vague message does not pass.
    if (i.mensaje.find(frase) != std::string::npos && i.mensaje.find("'" + ruta + "'") != std::string::npos &&
        i.mensaje.find(dueno) != std::string::npos)
      ++del_directorio;
    if (i.mensaje == "Error (R): reclama 5") ++de_reclamacion;
  }
  // One report of the directory per failed call, and the claims say they failed.
  comprueba(del_directorio == 6, "el directorio se explica una vez en cada llamada");
  comprueba(de_reclamacion == 2, "las reclamaciones se informan como fallo");
  if (fallos)
    for (const auto &i : g.informes()) std::fprintf(stderr, "  informe: %s | %s\n", i.condicion.c_str(), i.mensaje.c_str());
  if (m) vxmutex_destruye(&m);
  return fallos;
}
#endif

TEST_F(OtroUsuario, UnDirectorioPrivadoOcupadoPorOtroUsuarioEsUnFalloExplicado) {
  ZZ_SOLO_POSIX("a second user (setpriv) and the POSIX backend's private directory");
#ifndef _WIN32
  struct Caso {
    const char *que;
    const char *idioma;
    // Plants one kind of occupied directory at ruta. It is a plain function pointer, so the
    // lambdas capture nothing, and it returns void because the ASSERT macros need that.
    void (*planta)(const std::string &ruta, uid_t intruso, const std::string &destino);
  };
  const Caso casos[] = {
      {"0700 del intruso", "es_ES.UTF-8",
       [](const std::string &r, uid_t u, const std::string &) {
         ASSERT_EQ(mkdir(r.c_str(), 0700), 0);
         ASSERT_EQ(chown(r.c_str(), u, u), 0);
       }},
      {"0777 del intruso", "en",
       [](const std::string &r, uid_t u, const std::string &) {
         ASSERT_EQ(mkdir(r.c_str(), 0777), 0);
         ASSERT_EQ(chmod(r.c_str(), 0777), 0);
         ASSERT_EQ(chown(r.c_str(), u, u), 0);
       }},
      {"enlace del intruso", "es",
       [](const std::string &r, uid_t u, const std::string &destino) {
         ASSERT_EQ(mkdir(destino.c_str(), 0777), 0);
         ASSERT_EQ(chown(destino.c_str(), u, u), 0);
         ASSERT_EQ(symlink(destino.c_str(), r.c_str()), 0);
         // lchown changes the link itself; chown would follow it and change the target, leaving
         // the link owned by root.
         ASSERT_EQ(lchown(r.c_str(), u, u), 0);
       }},
  };
  zztest::DirectorioTemporal tmp;
  // The temporary directory is opened for others to pass through, so the user under test can reach
  // the link's target and the refusal is not caused by an unreachable path.
  ASSERT_EQ(chmod(tmp.ruta().c_str(), 0755), 0);
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    i_limpia();
    c.planta(shm_, intruso_, tmp.en(std::string("destino") + c.idioma));
    const std::string dueno = "uid " + std::to_string(intruso_);
    // XDG_RUNTIME_DIR is empty and the user has no directory under /run/user, so the library comes
    // to the /dev/shm path, which is the one occupied.
    EXPECT_EQ(i_como_usuario(victima_, "", c.idioma, "hija_directorio_ajeno",
                             {shm_, dueno, c.idioma[0] == 'e' && c.idioma[1] == 's' ? "es" : "en"}),
              0);
    // The intruder's directory is left as it was.
    struct stat st;
    ASSERT_EQ(lstat(shm_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, intruso_);
  }
#endif
}

#ifndef _WIN32
// args: the directory expected. The private directory must be there, a
// directory of this user's with mode 0700, and hold the objects.
ZZ_HIJA(hija_directorio_esperado) {
  namespace pl = zuzive::plataforma;
  if (pl::directorio_privado() < 0) return 1;
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"m");
  if (!m || !m->mutex) return 2;
  struct stat st;
  // The mask 07777 includes the set-id and sticky bits, so the mode has to be 0700 and nothing
  // more.
  if (stat(args[0].c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700)
    return 3;
  if (stat((args[0] + "/mutex.m").c_str(), &st) != 0) return 4;
  vxmutex_destruye(&m);
  return 0;
}
#endif

TEST_F(OtroUsuario, SinXdgSeUsaElDirectorioDeEjecucionDelUsuarioSiEsSuyo) {
  ZZ_SOLO_POSIX("a second user (setpriv) and the POSIX backend's private directory");
#ifndef _WIN32
  // ENOENT means that /run/user itself is missing and there is nothing to test; any other failure
  // is caught by the check that the directory exists.
  if (mkdir(run_.c_str(), 0700) != 0 && errno == ENOENT) GTEST_SKIP() << "this system has no /run/user";
  ASSERT_TRUE(zztest::existe(run_));
  ASSERT_EQ(chown(run_.c_str(), victima_, victima_), 0);
  EXPECT_EQ(i_como_usuario(victima_, "", "en", "hija_directorio_esperado", {run_ + "/zuzive"}), 0);
  EXPECT_FALSE(zztest::existe(shm_));
  // Someone else's runtime directory is no place for the user's objects.
  std::system(("rm -rf '" + run_ + "'").c_str());
  ASSERT_EQ(mkdir(run_.c_str(), 0755), 0);
  ASSERT_EQ(chown(run_.c_str(), intruso_, intruso_), 0);
  // The runtime directory exists but belongs to the other user, so the fallback in /dev/shm is
  // expected, and nothing may have been created inside the refused one.
  EXPECT_EQ(i_como_usuario(victima_, "", "en", "hija_directorio_esperado", {shm_}), 0);
  EXPECT_FALSE(zztest::existe(run_ + "/zuzive"));
  // $XDG_RUNTIME_DIR comes before both.
  zztest::DirectorioTemporal tmp;
  ASSERT_EQ(chown(tmp.ruta().c_str(), victima_, victima_), 0);
  EXPECT_EQ(i_como_usuario(victima_, tmp.ruta(), "en", "hija_directorio_esperado", {tmp.en("zuzive")}), 0);
#endif
}

#ifndef _WIN32
// Under the umask 0277 (no write for the owner, nothing for others) every
// kind of object is made, found again and shared with the next opener.
ZZ_HIJA(hija_umask_restrictiva) {
  // This umask turns a requested 0600 into 0400 and 0700 into 0500. The owner could then neither
  // reopen an object for writing nor create one in the directory, unless the modes are set again
  // after creation.
  umask(0277);
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"m");
  if (!m || !m->mutex) return 1;
  // The second opening of the same name is the real check: it has to open for writing a file that
  // was created under this umask.
  vxmutex_t *m2 = vxmutex_crea_entre_aplicaciones_u(u"m");
  if (!m2 || !m2->mutex) return 2;
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_compartida(u"T", u"I", 16);
  if (!v) return 3;
  zuzive_bool ok = FALSO;
  multiinst_recurso *r = nullptr;
  multiinst_iniciar_acceso_recurso_si_es_posible(u"R", 0, &ok, &r);
  if (ok != CIERTO) return 4;
  if (multiinst_es_posible_acceso_recurso(u"R", 0) != FALSO) return 5;  // held by us: refused, not failed
  if (GetLastError() != ERROR_ALREADY_EXISTS) return 6;
  struct stat st;
  const std::string dir = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zuzive";
  if (stat(dir.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700) return 7;
  // Another process of the user, with the usual umask, meets the same objects.
  if (zztest::hijo_ejecuta("hija_encuentra_objetos_de_umask") != 0) return 9;
  multiinst_finalizar_acceso_recurso(&r);
  // Once the holder has let go, the probe must say that the resource is free; before, it was
  // refused with ERROR_ALREADY_EXISTS and not with an access error.
  if (multiinst_es_posible_acceso_recurso(u"R", 0) != CIERTO) return 8;
  vxcompartida_nousar_destruye(&v);
  vxmutex_destruye(&m2);
  vxmutex_destruye(&m);
  return 0;
}
#endif

#ifndef _WIN32
ZZ_HIJA(hija_encuentra_objetos_de_umask) {
  umask(022);
  vxcompartida_t *v = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 16);
  if (!v) return 1;
  vxcompartida_nousar_destruye(&v);
  if (multiinst_es_posible_acceso_recurso(u"R", 0) != FALSO || GetLastError() != ERROR_ALREADY_EXISTS) return 2;
  uint32_t e = 0;
  // Opening an existing name succeeds and gives a handle, and the code says whether it was there
  // before. A null handle or another code would mean that this process made a mutex of its own
  // instead of sharing.
  winmutex_handle m = winmutex_crea(u"m", CIERTO, &e);
  if (!m || e != ERROR_ALREADY_EXISTS) return 3;
  winmutex_destruye(m, nullptr);
  return 0;
}
#endif

TEST_F(OtroUsuario, UnaUmaskRestrictivaNoDejaInservibleElDirectorio) {
  ZZ_SOLO_POSIX("umasks, a second user (setpriv) and the POSIX backend's private directory");
#ifndef _WIN32
  // The owner's rights are what the umask takes away, and only a user who is
  // not root feels that.
  zztest::DirectorioTemporal tmp;
  ASSERT_EQ(chown(tmp.ruta().c_str(), victima_, victima_), 0);
  EXPECT_EQ(i_como_usuario(victima_, tmp.ruta(), "en", "hija_umask_restrictiva", {}), 0);
#endif
}

#ifndef _WIN32
// A claimer that dies right after its open made the claim's file, before
// anything else: under the umask 0277 that is the moment a file of mode
// 0400 would be under the name.
int i_openat_que_muere(int dir, const char *ruta, int flags, mode_t modo) {
  int fd = ::openat(dir, ruta, flags, modo);
  // SIGKILL cannot be handled, so nothing is tidied up: the file stays exactly as the open left
  // it, with the mode the umask allowed.
  if (fd >= 0 && (flags & (O_CREAT | O_TMPFILE)) != 0) raise(SIGKILL);
  return fd;
}
#endif

#ifndef _WIN32
ZZ_HIJA(hija_reclama_y_muere_al_crear) {
  umask(0277);
  // The directory is prepared before the call is replaced, so the death falls in the claim and not
  // in setting up the directory.
  if (zuzive::plataforma::directorio_privado() < 0) return 2;
  zuzive::plataforma::llamadas().openat = i_openat_que_muere;
  zuzive_bool ok = FALSO;
  multiinst_recurso *r = nullptr;
  multiinst_iniciar_acceso_recurso_si_es_posible(u"R", 0, &ok, &r);
  // Reached only if the claim got through without creating a file by the replaced call; the parent
  // expects death by signal and takes this as a failure.
  return 3;
}
#endif

#ifndef _WIN32
// args: a claim's name. 0 when the claim was taken or found held by someone
// else, 1 when it failed.
ZZ_HIJA(hija_reclama_sin_fallar) {
  umask(0277);
  const std::u16string nombre = de_utf8(args[0]);
  zuzive_bool ok = FALSO;
  multiinst_recurso *r = nullptr;
  multiinst_iniciar_acceso_recurso_si_es_posible(nombre.c_str(), 0, &ok, &r);
  if (ok == CIERTO) {
    multiinst_finalizar_acceso_recurso(&r);
    return 0;
  }
  return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
}
#endif

#ifndef _WIN32
ZZ_HIJA(hija_reclamaciones_con_umask) {
  umask(0277);
  zztest::Hijo h = zztest::hijo_lanza("hija_reclama_y_muere_al_crear");
  // A helper ended by a signal is given as 128 plus the signal's number, here 128 + 9 = 137.
  if (h.espera() != 128 + SIGKILL) return 2;
  // What the dead claimer left must not keep the resource from anyone.
  zuzive_bool ok = FALSO;
  multiinst_recurso *r = nullptr;
  multiinst_iniciar_acceso_recurso_si_es_posible(u"R", 0, &ok, &r);
  if (ok != CIERTO) return 3;
  struct stat st;
  const std::string fichero = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zuzive/" +
                              zuzive::plataforma::nombre_de_instancia("R");
  if (stat(fichero.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) return 4;
  multiinst_finalizar_acceso_recurso(&r);
  // The same state as an older release's claimer leaves it: mode 0400.
  const std::string viejo = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zuzive/" +
                            zuzive::plataforma::nombre_de_instancia("V");
  int fd = open(viejo.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0400);
  if (fd < 0) return 6;
  close(fd);
  if (stat(viejo.c_str(), &st) != 0 || (st.st_mode & 07777) != 0400) return 7;
  multiinst_iniciar_acceso_recurso_si_es_posible(u"V", 0, &ok, &r);
  if (ok != CIERTO) return 8;
  // Taking the claim must also have repaired the file's mode to 0600, so that the next process can
  // open it without meeting the same obstacle.
  if (stat(viejo.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) return 9;
  multiinst_finalizar_acceso_recurso(&r);
  // First claims racing on fresh names: each is taken or held, never failed.
  for (int vuelta = 0; vuelta < 10; ++vuelta) {
    std::vector<zztest::Hijo> hijos;
    // Six processes for each name, ten names in turn. A fresh name each round makes the creation
    // of the file part of the race, not just its locking.
    for (int i = 0; i < 6; ++i) hijos.push_back(zztest::hijo_lanza("hija_reclama_sin_fallar", {"carrera" + std::to_string(vuelta)}));
    int fallos = 0;
    // Waits for all six before judging, so no process from this round is still running when the
    // function returns or the next round starts.
    for (auto &c : hijos) fallos += c.espera() != 0;
    if (fallos) return 5;
  }
  return 0;
}
#endif

TEST_F(OtroUsuario, UnaUmaskRestrictivaNoDejaReclamacionesImposibles) {
  ZZ_SOLO_POSIX("umasks, a second user (setpriv) and the POSIX backend's private directory");
#ifndef _WIN32
  zztest::DirectorioTemporal tmp;
  ASSERT_EQ(chown(tmp.ruta().c_str(), victima_, victima_), 0);
  EXPECT_EQ(i_como_usuario(victima_, tmp.ruta(), "en", "hija_reclamaciones_con_umask", {}), 0);
#endif
}

#ifndef _WIN32
class ObjetosAbandonados : public zztest::ConTemporal {
 protected:
  std::string dir() const { return tmp_.en("run/zuzive"); }
  // Lists the private directory in whatever order the system gives, which is why comparisons
  // between two listings sort them first. A directory that cannot be opened gives an empty list.
  std::vector<std::string> ficheros() const {
    std::vector<std::string> r;
    if (DIR *d = opendir(dir().c_str())) {
      while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) r.push_back(e->d_name);
      closedir(d);
    }
    return r;
  }
};
#else
class ObjetosAbandonados : public zztest::ConTemporal {};
#endif

TEST_F(ObjetosAbandonados, UnEnlaceDuroConElNombreDeUnMutexNoSeReinicia) {
  ZZ_SOLO_POSIX("a hard link planted in the POSIX backend's private directory");
#ifndef _WIN32
  namespace pl = zuzive::plataforma;
  // The size of a mutex's file, from a real one.
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"X");
  ASSERT_TRUE(m && m->mutex);
  const std::string ruta = dir() + "/" + pl::nombre_fichero_objeto("mutex", "X");
  struct stat st;
  ASSERT_EQ(stat(ruta.c_str(), &st), 0);
  vxmutex_destruye(&m);
  // Closing the last handle removes the file, which leaves the name free for the hard link below.
  ASSERT_FALSE(zztest::existe(ruta));
  const std::string otro = tmp_.en("otro");
  // The planted file has the size of a real mutex, and mode 0600 below, so neither gives it away;
  // what is left to notice is that it has a second name.
  const std::string datos(static_cast<size_t>(st.st_size), 'z');
  zztest::escribe_fichero(otro, datos);
  ASSERT_EQ(chmod(otro.c_str(), 0600), 0);
  ASSERT_EQ(link(otro.c_str(), ruta.c_str()), 0);
  zztest::Grabadora g;
  m = vxmutex_crea_entre_aplicaciones_u(u"X");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mutex, nullptr);
  EXPECT_TRUE(g.hay_mensaje_con("Error (X): crea 5"));
  // The other name's contents must be untouched: setting up the mutex through the link would
  // overwrite a file that has nothing to do with it.
  EXPECT_TRUE(zztest::lee_fichero(otro) == datos) << "written through the link";
  g.limpia();
  vxmutex_destruye(&m);
#endif
}

#ifndef _WIN32
// args: a prefix, how many of each object, the file to write when ready,
// and "sale" (return without closing anything) or "espera" (wait to be
// killed). Makes that many mutexes between applications, segments and
// claims, with names of their own.
// The handles stay reachable: never closed on purpose, not lost.
std::vector<void *> *s_dejados = new std::vector<void *>;
#endif

#ifndef _WIN32
ZZ_HIJA(hija_deja_objetos) {
  const int n = std::stoi(args[1]);
  for (int i = 0; i < n; ++i) {
    // Names are prefix.pid.index, so several helpers can run side by side and a test that knows
    // the pid can name one particular claim.
    const std::u16string nombre = de_utf8(args[0] + "." + std::to_string(getpid()) + "." + std::to_string(i));
    vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(nombre.c_str());
    if (!m || !m->mutex) return 2;
    vxcompartida_t *v = vxcompartida_nousar_crea_memoria_compartida(u"T", nombre.c_str(), 64);
    if (!v) return 3;
    zuzive_bool ok = FALSO;
    multiinst_recurso *r = nullptr;
    multiinst_iniciar_acceso_recurso_si_es_posible(nombre.c_str(), 0, &ok, &r);
    if (ok != CIERTO) return 4;
    s_dejados->insert(s_dejados->end(), {m, v, r});
  }
  // Written after the last object is held, so a parent that sees the file can count on the full
  // set being there.
  zztest::escribe_fichero(args[2], "");
  if (args[3] == "sale") return 0;
  zztest::espera_a_que_la_maten();
}
#endif

#ifndef _WIN32
// A process's first use of named objects: one mutex made and closed.
ZZ_HIJA(hija_primer_uso) {
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"otro");
  if (!m || !m->mutex) return 1;
  vxmutex_destruye(&m);
  return 0;
}
#endif

#ifndef _WIN32
// args: a claim's name. 0 when it is held by someone else, 1 when free.
ZZ_HIJA(hija_prueba_reclamacion) {
  const std::u16string nombre = de_utf8(args[0]);
  return multiinst_es_posible_acceso_recurso(nombre.c_str(), 0) == CIERTO ? 1 : 0;
}
#endif

#ifndef _WIN32
bool i_espera(const std::string &ruta) {
  // Up to 30000 waits of one millisecond, about half a minute, and then a final look decides. A
  // helper that dies early therefore ends in a failed check and not in an endless wait.
  for (int i = 0; i < 30000 && !zztest::existe(ruta); ++i) usleep(1000);
  return zztest::existe(ruta);
}
#endif

TEST_F(ObjetosAbandonados, LoDeUnProcesoMatadoSeVaEnElPrimerUsoDelSiguiente) {
  ZZ_SOLO_POSIX("the files the POSIX backend keeps for named objects in its private directory, left by a killed process, and their sweep");
#ifndef _WIN32
  constexpr int k_n = 50;
  const std::string listo = tmp_.en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_deja_objetos", {"muerto", std::to_string(k_n), listo, "espera"});
  ASSERT_TRUE(i_espera(listo));
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  // Each round of the helper leaves three files, one for the mutex, one for the segment and one
  // for the claim, so 50 rounds make 150.
  ASSERT_EQ(ficheros().size(), 3u * k_n);  // nobody was there to remove them
  EXPECT_EQ(zztest::hijo_ejecuta("hija_primer_uso"), 0);
  EXPECT_EQ(ficheros(), std::vector<std::string>{});
#endif
}

TEST_F(ObjetosAbandonados, UnaSalidaNormalSeLlevaLoQueQuedabaAbierto) {
  ZZ_SOLO_POSIX("the files the POSIX backend keeps for named objects in its private directory, left by a killed process, and their sweep");
#ifndef _WIN32
  const std::string listo = tmp_.en("listo");
  // No later process takes part here: the files must be gone as soon as the helper has ended,
  // removed by its own normal exit.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_deja_objetos", {"salido", "20", listo, "sale"}), 0);
  EXPECT_EQ(ficheros(), std::vector<std::string>{});
#endif
}

TEST_F(ObjetosAbandonados, LoQueTieneUnProcesoVivoSeQueda) {
  ZZ_SOLO_POSIX("the files the POSIX backend keeps for named objects in its private directory, left by a killed process, and their sweep");
#ifndef _WIN32
  const std::string listo = tmp_.en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_deja_objetos", {"vivo", "5", listo, "espera"});
  ASSERT_TRUE(i_espera(listo));
  const std::vector<std::string> antes = ficheros();
  ASSERT_EQ(antes.size(), 15u);
  // A stale leftover of the same kind next to them goes.
  zztest::escribe_fichero(dir() + "/mutex.suelto", std::string(64, '\0'));
  ASSERT_EQ(chmod((dir() + "/mutex.suelto").c_str(), 0600), 0);
  // This helper's first use sweeps the directory. It must remove the file without a holder, remove
  // its own mutex on closing, and leave the fifteen files of the live process.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_primer_uso"), 0);
  std::vector<std::string> despues = ficheros();
  std::sort(despues.begin(), despues.end());
  std::vector<std::string> esperados = antes;
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(despues, esperados);
  // Its claims are still its own.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_reclamacion", {"vivo." + std::to_string(h.pid) + ".3"}), 0);
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  // The exit code turns from 0 (held) to 1 (free) once the holder is dead, although its files are
  // still there: the claim depends on a living process and not on the file existing.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_prueba_reclamacion", {"vivo." + std::to_string(h.pid) + ".3"}), 1);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_primer_uso"), 0);
  EXPECT_EQ(ficheros(), std::vector<std::string>{});
#endif
}

}  // namespace

namespace {

#ifndef _WIN32
// args: the file to write once the claim on the empty name is held.
ZZ_HIJA(hija_reclama_vacio_y_espera) {
  if (!zuzive::plataforma::reclama_instancia("")) return 2;
  zztest::escribe_fichero(args[0], "");
  zztest::espera_a_que_la_maten();
}
#endif

TEST_F(ObjetosAbandonados, LaReclamacionDelNombreVacioDeUnMatadoTambienSeVa) {
  ZZ_SOLO_POSIX("the files the POSIX backend keeps for named objects in its private directory, left by a killed process, and their sweep");
#ifndef _WIN32
  const std::string listo = tmp_.en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_reclama_vacio_y_espera", {listo});
  ASSERT_TRUE(i_espera(listo));
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  // The empty name has a file name of its own too, and the sweep must recognise it as a claim like
  // the rest.
  ASSERT_EQ(ficheros(), std::vector<std::string>{zuzive::plataforma::nombre_de_instancia("")});
  EXPECT_EQ(zztest::hijo_ejecuta("hija_primer_uso"), 0);
  EXPECT_EQ(ficheros(), std::vector<std::string>{});
#endif
}

}  // namespace

namespace {

#ifndef _WIN32
// args: the file to write when ready. Sweeps the private directory over and
// over until killed.
ZZ_HIJA(hija_barre_sin_fin) {
  const int dir = zuzive::plataforma::directorio_privado();
  if (dir < 0) return 2;
  zztest::escribe_fichero(args[0], "");
  // Sweeping without pause makes it likely that a stop at an arbitrary moment lands inside a
  // sweep.
  for (;;) zuzive::plataforma::barre_objetos_abandonados(dir);
}
#endif

#ifndef _WIN32
// The inodes that hold, in /proc/locks, a granted write lock on byte 1.
std::vector<ino_t> i_con_byte_uno() {
  std::vector<ino_t> r;
  std::istringstream in(zztest::lee_fichero("/proc/locks"));
  std::string linea;
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    std::vector<std::string> t;
    for (std::string x; l >> x;) t.push_back(x);
    // "N: OFDLCK ADVISORY WRITE -1 MAJ:MIN:INO 1 1"; a waiter has "->" after N.
    if (t.size() != 8 || t[1] != "OFDLCK" || t[3] != "WRITE" || t[6] != "1" || t[7] != "1") continue;
    // The inode is what follows the last colon: for 08:01:1234 it is 1234.
    r.push_back(static_cast<ino_t>(std::stoull(t[5].substr(t[5].rfind(':') + 1))));
  }
  return r;
}
#endif

#ifndef _WIN32
// args: a prefix, how many, the file to write when ready. Holds that many
// claims until killed.
ZZ_HIJA(hija_deja_reclamaciones) {
  const int n = std::stoi(args[1]);
  for (int i = 0; i < n; ++i) {
    const std::u16string nombre = de_utf8(args[0] + "." + std::to_string(getpid()) + "." + std::to_string(i));
    zuzive_bool ok = FALSO;
    multiinst_recurso *r = nullptr;
    multiinst_iniciar_acceso_recurso_si_es_posible(nombre.c_str(), 0, &ok, &r);
    if (ok != CIERTO) return 4;
    s_dejados->push_back(r);
  }
  zztest::escribe_fichero(args[2], "");
  zztest::espera_a_que_la_maten();
}
#endif

#ifndef _WIN32
class SinBarridoParado : public ObjetosAbandonados {
 protected:
  // Objects and claims of a live holder, or (solo_reclamaciones) claims only.
  bool solo_reclamaciones_ = false;
  void SetUp() override {
    ObjetosAbandonados::SetUp();
    const std::string listo = tmp_.en("listo"), barre = tmp_.en("barre");
    // Both variants leave 300 files, either 100 rounds of three objects or 300 claims, so the
    // count checked at the end of SetUp is the same.
    vivo_ = solo_reclamaciones_
                ? zztest::hijo_lanza("hija_deja_reclamaciones", {"vivo", std::to_string(3 * k_n), listo})
                : zztest::hijo_lanza("hija_deja_objetos", {"vivo", std::to_string(k_n), listo, "espera"});
    ASSERT_TRUE(i_espera(listo));
    barrendero_ = zztest::hijo_lanza("hija_barre_sin_fin", {barre});
    ASSERT_TRUE(i_espera(barre));
    for (const std::string &f : ficheros()) {
      struct stat st;
      ASSERT_EQ(stat((dir() + "/" + f).c_str(), &st), 0);
      // /proc/locks knows inodes and not names, so this map is built once while the holder's files
      // are in place; it also serves to ignore locks on unrelated files.
      nombres_[st.st_ino] = f;
    }
    ASSERT_EQ(nombres_.size(), 3u * k_n);
  }
  void TearDown() override {
    if (barrendero_.pid > 0) {
      kill(barrendero_.pid, SIGCONT);
      barrendero_.mata(SIGKILL);
      barrendero_.espera();
    }
    if (vivo_.pid > 0) {
      // The helpers must be gone before the base class takes the temporary directory away, since
      // the sweeper works in it and the holder keeps files there.
      vivo_.mata(SIGKILL);
      vivo_.espera();
    }
    ObjetosAbandonados::TearDown();
  }
  // Stops the sweeper, and gives the files of the live holder on whose
  // byte 1 it holds a lock now (it stays stopped until sigue()).
  std::vector<std::string> para() {
    std::vector<std::string> r;
    if (kill(barrendero_.pid, SIGSTOP) != 0) return r;
    int estado = 0;
    // The stop signal takes effect a little later. WUNTRACED makes the wait return when the
    // sweeper has really stopped, so the list of locks read next cannot change under the test.
    if (waitpid(barrendero_.pid, &estado, WUNTRACED) != barrendero_.pid || !WIFSTOPPED(estado)) return r;
    for (ino_t ino : i_con_byte_uno()) {
      auto it = nombres_.find(ino);
      if (it != nombres_.end()) r.push_back(it->second);
    }
    return r;
  }
  void sigue() { kill(barrendero_.pid, SIGCONT); }
  static constexpr int k_n = 100;
  zztest::Hijo vivo_, barrendero_;
  std::map<ino_t, std::string> nombres_;
};
#else
class SinBarridoParado : public ObjetosAbandonados {};
#endif

TEST_F(SinBarridoParado, NuncaRetieneLaColaDeCierreDeUnObjetoVivo) {
  ZZ_SOLO_POSIX("a sweep of the POSIX backend's private directory stopped by SIGSTOP");
#ifndef _WIN32
  // Its closers queue on byte 1: a sweep stopped holding it would keep a
  // vxmutex_destruye waiting for as long as it stays stopped.
  for (int i = 0; i < 1000; ++i) {
    std::vector<std::string> v = para();
    // The sweeper is let go before the names are judged: the list was taken while it stood still,
    // and a failed assertion must not leave it stopped.
    sigue();
    for (const std::string &f : v)
      ASSERT_EQ(f.rfind("instancia.", 0), 0u) << "stopped holding the close queue of " << f << " (stop " << i << ")";
  }
#endif
}

#ifndef _WIN32
class SinBarridoParadoEnReclamaciones : public SinBarridoParado {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which reads it to choose the helper it starts.
    solo_reclamaciones_ = true;
    SinBarridoParado::SetUp();
  }
};
#else
class SinBarridoParadoEnReclamaciones : public SinBarridoParado {};
#endif

TEST_F(SinBarridoParadoEnReclamaciones, UnReclamanteNoLoEsperaSinLimite) {
  ZZ_SOLO_POSIX("a sweep of the POSIX backend's private directory stopped by SIGSTOP");
#ifndef _WIN32
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::string> v = para();
    for (const std::string &f : v) {
      // Only claims matter here; a stop that caught no lock on one is resumed and tried again.
      if (f.rfind("instancia.", 0) != 0) continue;
      // Stopped in the middle of a claim it sweeps: the resource is held by
      // the live holder, and a claimer must say so, not wait.
      const std::string nombre = f.substr(std::strlen("instancia."));
      zztest::Hijo c = zztest::hijo_lanza("hija_prueba_reclamacion", {nombre});
      int estado = -1;
      // Polls without blocking, because a claimer stuck behind the stopped sweep would otherwise
      // hang the test itself. The poll also collects the child's status for the check below.
      const bool acabo = zztest::espera_hasta([&] { return waitpid(c.pid, &estado, WNOHANG) == c.pid; }, 20);
      // Resumed as soon as the answer is known, whether or not the claimer finished, so the
      // cleanup and a failing assertion both find the sweeper running.
      sigue();
      if (!acabo) {
        c.mata(SIGKILL);
        c.espera();
      }
      ASSERT_TRUE(acabo) << "the claimer of " << nombre << " waited for the stopped sweep";
      EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
      return;
    }
    sigue();
  }
  // If no stop fell inside a claim, the question was never put, so the test counts as skipped
  // rather than passed.
  GTEST_SKIP() << "the sweeper was never stopped inside a claim";
#endif
}

}  // namespace
