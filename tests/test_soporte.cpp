// The support libraries: formatter, strings, codecs, Unicode conversion,
// diagnostics sink, tracked memory, exit callbacks, language slots and the
// platform layer's names and private directory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <string>

#include "atexit.h"
#include "dorudar.h"
#include "env.h"
#include "idioma.h"
#include "plataforma.h"
#include "rivuzeve.h"
#include "unicode.h"
#include "vezurev.h"
#include "vizirovodi_interno.h"
#include "vxassert.h"
#include "winbase.h"
#include "zz_test.h"

#define ZUZIVE_MODULO "test"

using zuzive::detail::a_utf8;
using zuzive::detail::de_utf8;

namespace {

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
  EXPECT_EQ(fmt_u(u"%d|%i|%u", -42, 7, 4000000000u), "-42|7|4000000000");
  EXPECT_EQ(fmt_u(u"%lu %lld %lli", 123456789ul, -9000000000ll, LLONG_MIN), "123456789 -9000000000 -9223372036854775808");
  EXPECT_EQ(fmt_u(u"%x %X %2.2x %02x", 255u, 255u, 7u, 10u), "ff FF 07 0a");
  EXPECT_EQ(fmt_u(u"[%5d][%-5d][%05d]", 42, 42, 42), "[   42][42   ][00042]");
  EXPECT_EQ(fmt_u(u"%*d|%.*s", 4, 1, 2, u"abc"), "   1|ab");
  EXPECT_EQ(fmt_u(u"%.2f %e", 3.14159, 1.0), "3.14 1.000000e+00");
  EXPECT_EQ(fmt_u(u"100%%"), "100%");
  EXPECT_EQ(fmt_u(u"%I64d", -5ll), "-5");
}

TEST(Formateador, TextosAnchosYCaracteres) {
  EXPECT_EQ(fmt_u(u"<%s>", u"año ñ 中文"), "<año ñ 中文>");
  EXPECT_EQ(fmt_u(u"%c%c", u'ñ', u'A'), "ñA");
  EXPECT_EQ(fmt_u(u"[%6s][%-4s]", u"ab", u"c"), "[    ab][c   ]");
  EXPECT_EQ(fmt_u(u"%s", static_cast<const char16_t *>(nullptr)), "(null)");
  // A character outside the BMP travels as its surrogate pair.
  EXPECT_EQ(fmt_u(u"%s", u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A message without conversions passes through unchanged.
  EXPECT_EQ(fmt_u(u"%s %s", u"<53994>Error CERRANDO fichero", u"a%d.txt"), "<53994>Error CERRANDO fichero a%d.txt");
}

TEST(Formateador, OchoBits) {
  char *s = nousar_formatea("%s-%05.1f-%lld", "x", 2.25, -1ll);
  EXPECT_STREQ(s, "x-002.2--1");
  dorudar_destruye(&s);
  EXPECT_EQ(s, nullptr);
  std::string largo(1000, 'z');
  s = nousar_formatea("%s!", largo.c_str());
  EXPECT_EQ(std::string(s), largo + "!");
  dorudar_destruye(&s);
}

TEST(CadenasAnchas, Operaciones) {
  char16_t *a = widestr_copia(u"Fichero");
  EXPECT_EQ(widestr_longitud(a), 7u);
  widestr_cad_concatena(&a, u".TXT");
  EXPECT_EQ(a_utf8(a), "Fichero.TXT");
  EXPECT_TRUE(widestr_cadenas_iguales_may_o_min(a, u"FICHERO.txt"));
  EXPECT_FALSE(widestr_cadenas_iguales(a, u"FICHERO.txt"));
  widestr_nousar_convertir_a_minusculas(a, ZUZIVE_MODULO, __LINE__);
  EXPECT_EQ(a_utf8(a), "fichero.txt");
  EXPECT_TRUE(widestr_nousar_es_subcadena(a, u"ero.t", ZUZIVE_MODULO, __LINE__));
  EXPECT_FALSE(widestr_nousar_es_subcadena(a, u"xyz", ZUZIVE_MODULO, __LINE__));
  char16_t *b = widestr_concatena(a, u"ÁÉÑ");
  widestr_nousar_convertir_a_minusculas(b, ZUZIVE_MODULO, __LINE__);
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
  cad_convertir_cadena_ascii_ansi(t);
  EXPECT_STREQ(t, "\xF1o \xFC \xE9 \xBA \xBD -|\x83");
}

// ---- codecs ---------------------------------------------------------------

struct VectorB64 {
  const char *claro;
  const char *b64;
  const char *hex;
};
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
    uint32_t m = 99;
    uint8_t *d = vizirovodi_nousar_cadena_Base64_a_buffer(v.b64, &m, ZUZIVE_MODULO, __LINE__);
    ASSERT_NE(d, nullptr) << v.b64;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d), m), v.claro);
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
  const char *b64_malos[] = {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm=v", "Zm9vY\x80==", "Zm9vYg=A",
                             "Zm 9v"};
  for (const char *t : b64_malos) {
    zztest::Grabadora g;
    uint32_t n = 7;
    EXPECT_EQ(vizirovodi_nousar_cadena_Base64_a_buffer(t, &n, ZUZIVE_MODULO, 11), nullptr) << t;
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(g.cuantos(), 1u) << t;
    EXPECT_EQ(g.informes()[0].modulo, ZUZIVE_MODULO);
    EXPECT_EQ(g.informes()[0].linea, 11);
  }
  const char *hex_malos[] = {"0", "abc", "0g", "zz", "12 4", "\xff\xff"};
  for (const char *t : hex_malos) {
    zztest::Grabadora g;
    uint32_t n = 7;
    EXPECT_EQ(vizirovodi_nousar_cadena_hexadecimal_a_buffer(t, &n, ZUZIVE_MODULO, __LINE__), nullptr) << t;
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(g.cuantos(), 1u);
  }
  zztest::Grabadora g;
  EXPECT_EQ(vizirovodi_nousar_cadena_Base64_a_buffer(nullptr, nullptr, ZUZIVE_MODULO, __LINE__), nullptr);
  EXPECT_TRUE(g.hay_condicion("(texto) != NULL"));
}

TEST(Codecs, IdaYVueltaAleatoria) {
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
    for (auto &ch : s) ch = static_cast<char>(0x7F + r() % 0x81);
    ASSERT_EQ(a_utf8(de_utf8(s)), s);
  }
}

TEST(Unicode, FueraDelBmpYSustitutosSueltos) {
  EXPECT_EQ(de_utf8("\xf0\x9f\x98\x80"), u"\U0001F600");
  EXPECT_EQ(de_utf8("\xff"), std::u16string(1, char16_t(0xDCFF)));
  std::u16string suelto(1, char16_t(0xD800));
  EXPECT_EQ(a_utf8(suelto), "\xed\xa0\x80");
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
  SetLastError(1234);
  error_interno("(stream) != NULL", "zuzive (ZUZIVE.DLL)", 10, 0);
  EXPECT_EQ(GetLastError(), 1234u);  // a report keeps the caller's last error
  error_interno_msg_u(u"res != 0", "m", 11, u"fichero ñ", FALSO);
  error_interno_msg("c8", "m8", 12, "msg8", FALSO);
  char16_t *m = widestr_copia(u"liberado");
  error_interno_liberando_mensaje_u(&m, "ml", 13, 0);
  EXPECT_EQ(m, nullptr);
  error_interno_default_error(nullptr, nullptr, "md", 14, FALSO);
  uint32_t antes = vxassert_errores_guardados();
  vxassert_nousar_guarda_error_u(u"SAFE_MUTEX", "vxmutex (ZUZIVE.DLL)", 15, u"detalle");
  EXPECT_EQ(vxassert_errores_guardados(), antes + 1);
  assert_aviso(u"aviso");
  vxaviso_aviso_interno_como_error_u(u"interno");
  assert_reintentar_automaticamente_u(u"reintenta", 10);
  vxassert_caja_mensaje_u(u"título", u"caja");
  auto v = g.informes();
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
  EXPECT_EQ(v[0].condicion, "(stream) != NULL");
  EXPECT_EQ(v[0].modulo, "zuzive (ZUZIVE.DLL)");
  EXPECT_EQ(v[0].linea, 10);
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
  EXPECT_EQ(v[9].condicion, "título");
  EXPECT_EQ(v[9].mensaje, "caja");
}

TEST(Diagnostico, ReintentoPorDefectoCuentaAtrasConLaPausaReemplazable) {
  zztest::Dormidas d;
  testing::internal::CaptureStderr();
  assert_reintentar_automaticamente_u(u"fallo", 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.pausas(), (std::vector<uint32_t>{1000, 1000, 1000}));
  EXPECT_NE(err.find("fallo"), std::string::npos);
  EXPECT_NE(err.find("3 s"), std::string::npos);
}

TEST(DiagnosticoDeathTest, ExitErrorTerminaConSuCodigoTrasAvisar) {
  EXPECT_EXIT(
      {
        zztest::Grabadora g;
        g.al_informar = [](const zztest::Informe &i) {
          if (i.tipo == ZUZIVE_INFORME_SALIDA) std::fprintf(stderr, "salida %d\n", i.codigo_salida);
        };
        exit_error(4);
      },
      testing::ExitedWithCode(4), "salida 4");
  EXPECT_EXIT(exit_error(-13), testing::ExitedWithCode(243), "");
}

// ---- memory and exit callbacks ------------------------------------------------

TEST(Memoria, CuentaBloquesYTraspasa) {
  int64_t antes = dudaved_bloques_vivos();
  void *a = dudaved_malloc(10);
  auto *c = static_cast<uint8_t *>(dudaved_calloc(4, 8));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(c[i], 0);
  EXPECT_EQ(dudaved_bloques_vivos(), antes + 2);
  a = dudaved_realloc(a, 100000);
  EXPECT_EQ(dudaved_realloc(a, 0), nullptr);
  EXPECT_EQ(dudaved_bloques_vivos(), antes + 1);
  void *dueno = dudaved_asigna_doble_puntero_no_null(&c);
  EXPECT_EQ(c, nullptr);
  dudaved_free_pp(&dueno, 1);
  EXPECT_EQ(dueno, nullptr);
  dudaved_free_pp(&dueno, 1);  // null is allowed
  EXPECT_EQ(dudaved_bloques_vivos(), antes);
}

// The flags of the mapping that holds p, from /proc/self/smaps ("" if none).
std::string i_flags_de_mapeo(const void *p) {
  std::string smaps = zztest::lee_fichero("/proc/self/smaps");
  auto dir = reinterpret_cast<uintptr_t>(p);
  bool dentro = false;
  size_t i = 0;
  while (i < smaps.size()) {
    size_t fin = smaps.find('\n', i);
    if (fin == std::string::npos) fin = smaps.size();
    std::string linea = smaps.substr(i, fin - i);
    i = fin + 1;
    unsigned long long a = 0, b = 0;
    if (std::sscanf(linea.c_str(), "%llx-%llx ", &a, &b) == 2 && linea.find('-') < 16) {
      dentro = dir >= a && dir < b;
    } else if (dentro && linea.rfind("VmFlags:", 0) == 0) {
      return linea;
    }
  }
  return "";
}

// Sizes on both sides of the 2 MiB line (header included): each step keeps
// the bytes both sizes share, whichever way the block moves.
TEST(Memoria, LosBloquesConservanSusBytesAlCruzarLosDosMiB) {
  const size_t umbral = (size_t(2) << 20) - 16;
  const std::vector<size_t> tamanos{100,      umbral - 1, umbral,  3u << 20, 64u << 20, 5u << 20,
                                    umbral,   1000,       9u << 20, umbral - 1, 70u << 20, 10};
  int64_t antes = dudaved_bloques_vivos();
  auto *b = static_cast<uint8_t *>(dudaved_malloc(tamanos[0]));
  auto patron = [](size_t i) { return static_cast<uint8_t>(i * 7 + (i >> 12)); };
  for (size_t i = 0; i < tamanos[0]; ++i) b[i] = patron(i);
  for (size_t k = 1; k < tamanos.size(); ++k) {
    size_t viejo = tamanos[k - 1], nuevo = tamanos[k];
    b = static_cast<uint8_t *>(dudaved_realloc(b, nuevo));
    ASSERT_NE(b, nullptr);
    size_t comunes = std::min(viejo, nuevo);
    size_t mal = 0;
    for (size_t i = 0; i < comunes; i += 61) mal += b[i] != patron(i);
    mal += b[comunes - 1] != patron(comunes - 1);
    EXPECT_EQ(mal, 0u) << viejo << " -> " << nuevo;
    for (size_t i = comunes; i < nuevo; ++i) b[i] = patron(i);
    EXPECT_EQ(dudaved_bloques_vivos(), antes + 1);
  }
  dudaved_free_pp(&b, 1);
  EXPECT_EQ(dudaved_bloques_vivos(), antes);
}

TEST(Memoria, UnBloqueGrandeEsUnMapeoParaPaginasGrandesYAcero) {
  const size_t tam = size_t(16) << 20;
  auto *c = static_cast<uint8_t *>(dudaved_calloc(tam, 1));
  auto *m = static_cast<uint8_t *>(dudaved_malloc(tam));
  size_t distintos = 0;
  for (size_t i = 0; i < tam; i += 509) distintos += c[i] != 0;
  EXPECT_EQ(distintos, 0u);
  EXPECT_EQ(c[tam - 1], 0);
  for (uint8_t *p : {c, m}) {
    // The header opens the mapping, on a huge-page boundary.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(p) - 16) % (2u << 20), 0u);
    std::string flags = i_flags_de_mapeo(p + tam / 2);
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  }
  // Below the line a block stays on the heap: no advice, no own mapping.
  auto *pequeno = static_cast<uint8_t *>(dudaved_malloc(100000));
  EXPECT_EQ(i_flags_de_mapeo(pequeno).find(" hg"), std::string::npos);
  dudaved_free_pp(&pequeno, 1);
  m = static_cast<uint8_t *>(dudaved_realloc(m, tam * 4));
  EXPECT_NE(i_flags_de_mapeo(m + tam * 3).find(" hg"), std::string::npos);
  dudaved_free_pp(&c, 1);
  dudaved_free_pp(&m, 1);
  EXPECT_EQ(c, nullptr);
}

// Growth to zeros: every byte past the old size reads 0, also where a
// shrink left old bytes behind within the last page or heap chunk.
TEST(Memoria, CrecerACerosBorraLoQueQuedabaTrasElFinal) {
  struct Caso {
    size_t inicial, menguado, crecido;
  };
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
    for (size_t i = 0; i < k.menguado; ++i) mal += b[i] != 0xAB;
    for (size_t i = k.menguado; i < k.crecido; ++i) mal += b[i] != 0;
    EXPECT_EQ(mal, 0u) << k.inicial << " " << k.menguado << " " << k.crecido;
    dudaved_free_pp(&b, 1);
  }
}

ZZ_HIJA(hija_crecer_sin_espacio) {
  rlimit l{size_t(1) << 30, size_t(1) << 30};
  if (setrlimit(RLIMIT_AS, &l) != 0) return 10;
  int64_t antes = dudaved_bloques_vivos();
  for (size_t inicial : {size_t(100), size_t(4) << 20}) {
    auto *b = static_cast<uint8_t *>(dudaved_malloc(inicial));
    std::memset(b, 0x5C, inicial);
    if (dudaved_realloc_ceros_o_nulo(b, size_t(3) << 30) != nullptr) return 11;
    for (size_t i = 0; i < inicial; ++i)
      if (b[i] != 0x5C) return 12;
    // The block is still live and still the caller's.
    b = static_cast<uint8_t *>(dudaved_realloc_ceros_o_nulo(b, inicial * 2));
    if (!b || b[inicial - 1] != 0x5C || b[inicial] != 0) return 13;
    dudaved_free_pp(&b, 1);
  }
  return dudaved_bloques_vivos() == antes ? 0 : 14;
}

TEST(Memoria, CrecerACerosSinMemoriaDaNuloYDejaElBloque) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
  EXPECT_EQ(zztest::hijo_ejecuta("hija_crecer_sin_espacio"), 0);
#endif
}

// A released large block's mapping serves the next large block (warm pages,
// no new faults), cleared when the block is to be zero-filled.
TEST(Memoria, UnMapeoLiberadoSeReusaYACerosSeBorra) {
  const size_t tam = size_t(24) << 20;
  auto *a = static_cast<uint8_t *>(dudaved_malloc(tam));
  std::memset(a, 0xEE, tam);
  void *dir = a;
  dudaved_free_pp(&a, 1);
  auto *b = static_cast<uint8_t *>(dudaved_malloc(tam - 5000));
  EXPECT_EQ(static_cast<void *>(b), dir);
  std::memset(b, 0xEE, tam - 5000);
  dudaved_free_pp(&b, 1);
  auto *c = static_cast<uint8_t *>(dudaved_calloc(tam - 5000, 1));
  EXPECT_EQ(static_cast<void *>(c), dir);
  size_t distintos = 0;
  for (size_t i = 0; i < tam - 5000; i += 4093) distintos += c[i] != 0;
  distintos += c[tam - 5001] != 0;
  EXPECT_EQ(distintos, 0u);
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
  void *copia = b;
  dudaved_free_pp(&b, 1);
  zztest::Grabadora g;
  dudaved_free_pp(&copia, 1);
  EXPECT_TRUE(g.hay_condicion("bloque liberado dos veces"));
}

int s_llamadas_salida[3];
uint64_t s_valores[3][2];
void i_al_salir(void *p) {
  auto *v = static_cast<uint64_t *>(p);
  int i = static_cast<int>(v[0]);
  s_llamadas_salida[i]++;
  s_valores[i][0] = v[0];
  s_valores[i][1] = v[1];
}

TEST(Salida, CadaRetrollamadaUnaVezConSuBloque) {
  int x = 0;
  for (int i = 0; i < 3; ++i)
    nousar_atexit_anade(i_al_salir, dudaved_parametro(2, 4, i, 8, &x), ZUZIVE_MODULO, __LINE__);
  atexit_ejecuta_pendientes();
  atexit_ejecuta_pendientes();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s_llamadas_salida[i], 1);
    EXPECT_EQ(s_valores[i][0], static_cast<uint64_t>(i));
    EXPECT_EQ(s_valores[i][1], reinterpret_cast<uint64_t>(&x));
  }
}

ZZ_HIJA(hija_atexit) {
  nousar_atexit_anade([](void *) { std::printf("primera\n"); }, nullptr, ZUZIVE_MODULO, __LINE__);
  nousar_atexit_anade([](void *) { std::printf("segunda\n"); }, nullptr, ZUZIVE_MODULO, __LINE__);
  return 0;
}

TEST(Salida, AlTerminarElProcesoLaMasNuevaPrimero) {
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(tubo[1], 1);
    execl("/proc/self/exe", "x", "--zz-hija", "hija_atexit", nullptr);
    _exit(127);
  }
  close(tubo[1]);
  std::string salida;
  char b[64];
  ssize_t n;
  while ((n = read(tubo[0], b, sizeof b)) > 0) salida.append(b, static_cast<size_t>(n));
  close(tubo[0]);
  zztest::Hijo h;
  h.pid = pid;
  EXPECT_EQ(h.espera(), 0);
  EXPECT_EQ(salida, "segunda\nprimera\n");
}

// ---- environment, languages, conversions ------------------------------------

TEST(Entorno, EnpruebaSeLeeEnCadaConsulta) {
  setenv("ENPRUEBA", "", 1);
  EXPECT_FALSE(env_esta_definido_ENPRUEBA());
  setenv("ENPRUEBA", "1", 1);
  EXPECT_TRUE(env_esta_definido_ENPRUEBA());
}

TEST(Idioma, RanuraDesdeElEntornoYDesdeLaAplicacion) {
  const std::pair<const char *, int> casos[] = {
      {"es_ES.UTF-8", 0}, {"fr_FR", 1}, {"pt_BR.UTF-8", 2}, {"pt_PT", 3}, {"ca_ES", 4}, {"it", 5}, {"es_MX", 6},
      {"en_US", 8},       {"gl_ES", 9}, {"bg_BG", 10},       {"ro", 11},   {"zh_CN", 12}, {"de_DE", 13},
      {"ru_RU", 18},      {"th_TH", 25}, {"cs_CZ", 26},      {"hr_HR", 27}, {"hu_HU", 30}, {"pl_PL", 31},
      {"tr_TR", 33},      {"ja_JP", 39}, {"C", 8},           {"POSIX", 8}, {"xx", 8},    {"frx", 8},
  };
  for (auto &c : casos) EXPECT_EQ(idioma_ranura_de_locale(c.first), c.second) << c.first;
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(v);
  EXPECT_EQ(idioma_ranura_actual(), 8);
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_MESSAGES", "", 1);
  EXPECT_EQ(idioma_ranura_actual(), 13);
  setenv("LC_ALL", "ja_JP", 1);
  EXPECT_EQ(idioma_ranura_actual(), 39);
  setenv("LANGUAGE", "fr:de", 1);
  EXPECT_EQ(idioma_ranura_actual(), 1);
  zuzive_pon_idioma(31);
  EXPECT_EQ(idioma_ranura_actual(), 31);
  zuzive_pon_idioma(-1);
  EXPECT_EQ(idioma_ranura_actual(), 1);
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(v);
}

TEST(Conversiones, EstrechanConInformeSiNoCabe) {
  zztest::Grabadora g;
  EXPECT_EQ(cambtipo_size_t_a_unsigned_long(5), 5u);
  EXPECT_EQ(cambtipo_int64_a_unsigned_long(0xFFFFFFFFll), 0xFFFFFFFFu);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(cambtipo_size_t_a_unsigned_long(size_t(1) << 32), 0xFFFFFFFFu);
  EXPECT_EQ(cambtipo_int64_a_unsigned_long(-1), 0u);
  EXPECT_EQ(cambtipo_unsigned_int64_a_int64(UINT64_MAX), INT64_MAX);
  EXPECT_EQ(g.cuantos(), 3u);
}

// ---- platform -----------------------------------------------------------------

TEST(Plataforma, UltimoErrorPorHiloYCodigosDeWindows) {
  EXPECT_EQ(zuzive::plataforma::codigo_de_errno(ENOENT), 2u);
  EXPECT_EQ(zuzive::plataforma::codigo_de_errno(ENOSPC), 112u);
  EXPECT_EQ(zuzive::plataforma::codigo_de_errno(EACCES), 5u);
  uint32_t raro = zuzive::plataforma::codigo_de_errno(EXDEV);
  EXPECT_EQ(zuzive::plataforma::errno_de_codigo(raro), EXDEV);
  SetLastError(77);
  uint32_t en_hilo = 1;
  std::thread([&] { en_hilo = GetLastError(); }).join();
  EXPECT_EQ(en_hilo, 0u);
  EXPECT_EQ(GetLastError(), 77u);
  char16_t *t = strgetlasterror_texto_cod_error(2);
  EXPECT_EQ(a_utf8(t), "No such file or directory");
  widestr_destruye(&t);
}

TEST(Plataforma, NombresDeObjeto) {
  namespace pl = zuzive::plataforma;
  EXPECT_EQ(pl::nombre_de_objeto("zuzive_mutex"), "zuzive_mutex");
  EXPECT_EQ(pl::nombre_de_objeto("Global\\a b/c"), "Global%5Ca%20b%2Fc");
  EXPECT_EQ(pl::nombre_de_objeto(".."), "%2E.");
  std::string largo(300, 'a'), otro = largo;
  otro[299] = 'b';
  EXPECT_LE(pl::nombre_de_objeto(largo).size(), 200u);
  EXPECT_NE(pl::nombre_de_objeto(largo), pl::nombre_de_objeto(otro));
  std::string escapes(150, '/');
  std::string n = pl::nombre_de_objeto(escapes);
  EXPECT_LE(n.size(), 200u);
  EXPECT_EQ(n.find('/'), std::string::npos);
}

class DirectorioPrivado : public zztest::ConTemporal {};

TEST_F(DirectorioPrivado, SeCreaConModo0700YSeRechazaLoAjeno) {
  namespace pl = zuzive::plataforma;
  int fd = pl::directorio_privado();
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(stat(tmp_.en("run/zuzive").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(pl::directorio_privado(), fd);

  // A symbolic link planted in its place, and a directory open to the group.
  const std::string otro = tmp_.en("otro");
  ASSERT_EQ(mkdir(otro.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((otro + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((otro + "/real").c_str(), (otro + "/zuzive").c_str()), 0);
  setenv("XDG_RUNTIME_DIR", otro.c_str(), 1);
  {
    zztest::Grabadora g;
    EXPECT_EQ(pl::directorio_privado(), -1);
    EXPECT_EQ(g.cuantos(), 1u);
  }
  const std::string abierto = tmp_.en("abierto");
  ASSERT_EQ(mkdir(abierto.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((abierto + "/zuzive").c_str(), 0770), 0);
  chmod((abierto + "/zuzive").c_str(), 0770);
  setenv("XDG_RUNTIME_DIR", abierto.c_str(), 1);
  {
    zztest::Grabadora g;
    EXPECT_EQ(pl::directorio_privado(), -1);
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_TRUE(g.hay_condicion("directorio privado seguro"));
  }
}

}  // namespace
