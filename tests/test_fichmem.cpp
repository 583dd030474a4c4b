// Memory files in memory: creation, hand-over, positioned access, copies,
// comparison and text forms; the assembly family and the release at exit;
// the field lookup and the unique search against a plain scan.
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The define stands before the project headers, so whichever of them reads it while being included
// sees this module.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM
#include "atexit.h"
#include "comun/marco.h"
#include "dorudar.h"
#include "fichmem.h"
#include "fichmem/fichmem_interno.h"
#include "vezurev.h"
#include "zuzive.h"
#include "zz_test.h"

using zztest::Grabadora;

namespace {

// The length comes from the record and not from a terminator, so zero bytes inside the contents
// are kept. The record and its bytes must not be null.
std::string bytes_de(const fichmem_t *f) { return std::string(reinterpret_cast<const char *>(f->bitsArchivo), f->longitud); }

// Allocates through dudaved_malloc, so the block shows up in dudaved_bloques_vivos and can be
// handed over to a fichmem. The extra byte holds a zero that callers leave out of the length they
// pass: "hola!" takes 6 bytes and is handed over as 5.
uint8_t *buffer_rastreado(const std::string &s) {
  auto *p = static_cast<uint8_t *>(dudaved_malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

// Conditions reported, in order.
std::vector<std::string> condiciones(const Grabadora &g) {
  std::vector<std::string> v;
  for (auto &i : g.informes()) v.push_back(i.condicion);
  return v;
}

using V = std::vector<std::string>;

// ---- creation -----------------------------------------------------------------

TEST(FichmemCrea, CopiaExactaDeBytesYCadenas) {
  Grabadora g;
  // The zero in the middle tells a copy by length from a copy by terminator, which would end after
  // 1, 2. The expected string below needs its explicit 5 for the same reason.
  const uint8_t cinco[] = {1, 2, 0, 4, 5};
  fichmem_t *a = fichmem_crea(cinco, 5);
  fichmem_t *b = fichmem_crea32(cinco, 5);
  fichmem_t *c = fichmem_crea_de_cadena("abc");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->longitud, 5u);
  EXPECT_EQ(bytes_de(a), std::string("\x01\x02\x00\x04\x05", 5));
  EXPECT_NE(a->bitsArchivo, cinco);
  EXPECT_EQ(a->mapeo, nullptr);
  EXPECT_EQ(fichmem_sonIguales(a, b), CIERTO);
  EXPECT_EQ(c->longitud, 3u);
  EXPECT_EQ(bytes_de(c), "abc");
  EXPECT_EQ(g.cuantos(), 0u);
  fichmem_destruye(&a);
  fichmem_destruye(&b);
  fichmem_destruye(&c);
  EXPECT_EQ(a, nullptr);
}

// Runs a table of creators that must all answer null. The expected list holds the exact conditions
// reported, so a second report for the same mistake fails the case as well.
TEST(FichmemCrea, LongitudCeroNuncaHaceUnFichmem) {
  struct Caso {
    const char *que;
    fichmem_t *(*crea)();
    V esperado;
  };
  // Static, so that the lambdas can use it without a capture; one with a capture would not convert
  // to the plain function pointer in Caso.
  static const uint8_t x[] = {7};
  const Caso casos[] = {
      {"crea 0", [] { return fichmem_crea(x, 0); }, {"num_bytes > 0"}},
      {"crea32 0", [] { return fichmem_crea32(x, 0); }, {"num_bytes > 0"}},
      {"crea null", [] { return fichmem_crea(nullptr, 3); }, {"(origen) != NULL"}},
      {"cadena vacía", [] { return fichmem_crea_de_cadena(""); }, {"num_bytes > 0"}},
      {"cadena null", [] { return fichmem_crea_de_cadena(nullptr); }, {"(cadena) != NULL"}},
      {"base64 vacío", [] { return fichmem_crea_desde_cadena_base64(""); }, {"longitud > 0"}},
      {"hex vacío", [] { return fichmem_crea_desde_cadena_hexadecimal(""); }, {"longitud > 0"}},
      {"base64 malo", [] { return fichmem_crea_desde_cadena_base64("Zg="); }, {"texto Base64 válido"}},
      {"hex impar", [] { return fichmem_crea_desde_cadena_hexadecimal("abc"); }, {"texto hexadecimal válido"}},
      {"copia null", [] { return fichmem_copia(nullptr); }, {"(fichmem) != NULL"}},
  };
  // The count is taken before the loop and compared after it, so a creator that allocates
  // something before it rejects its input must also release it.
  int64_t vivos = dudaved_bloques_vivos();
  for (auto &c : casos) {
    // A recorder per case keeps the conditions of one case out of the next comparison.
    Grabadora g;
    EXPECT_EQ(c.crea(), nullptr) << c.que;
    EXPECT_EQ(condiciones(g), c.esperado) << c.que;
    for (auto &i : g.informes()) EXPECT_EQ(i.modulo, ZZ_MODULO_FICHMEM) << c.que;
  }
  EXPECT_EQ(dudaved_bloques_vivos(), vivos);
}

// Goes from text to bytes and back. Eight Base64 characters give the six bytes of "foobar", and
// the hexadecimal text must come back in lower case, with its leading 00 intact.
TEST(FichmemCrea, DesdeTexto) {
  fichmem_t *b = fichmem_crea_desde_cadena_base64("Zm9vYmFy");
  fichmem_t *h = fichmem_crea_desde_cadena_hexadecimal("00ff10");
  ASSERT_TRUE(b && h);
  EXPECT_EQ(bytes_de(b), "foobar");
  EXPECT_EQ(bytes_de(h), std::string("\x00\xff\x10", 3));
  char *tb = fichmem_convierte_a_cadena_base64(b);
  char *th = fichmem_convierte_a_cadena_hexadecimal(h);
  EXPECT_STREQ(tb, "Zm9vYmFy");
  EXPECT_STREQ(th, "00ff10");
  zuzive_libera_texto(&tb);
  zuzive_libera_texto(&th);
  fichmem_destruye(&b);
  fichmem_destruye(&h);
}

TEST(FichmemCrea, EntregaDejaLaVariableNulaYLiberaAlDestruir) {
  int64_t vivos = dudaved_bloques_vivos();
  uint8_t *buf = buffer_rastreado("hola!");
  // The hand-over sets buf to null, so the address is saved first to prove that the fichmem holds
  // the very same block.
  uint8_t *guardado = buf;
  fichmem_t *f = fichmem_crea_original(&buf, 5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(f->bitsArchivo, guardado);  // taken over, not copied
  EXPECT_EQ(f->longitud, 5u);

  char *cad = cad_copia_cadena("texto");
  char *cad_guardada = cad;
  fichmem_t *c = fichmem_crea_desde_cadena(&cad);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cad, nullptr);
  EXPECT_EQ(c->longitud, 5u);
  EXPECT_EQ(reinterpret_cast<char *>(c->bitsArchivo), cad_guardada);
  EXPECT_EQ(c->bitsArchivo[5], 0);  // the string's terminator stays behind the contents

  uint8_t *buf32 = buffer_rastreado("xy");
  fichmem_t *d = fichmem_crea_original32(&buf32, 2);
  EXPECT_EQ(buf32, nullptr);

  fichmem_destruye(&f);
  fichmem_destruye(&c);
  fichmem_destruye(&d);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(c, nullptr);
  // Back at the starting count: destroying a fichmem released both the record and the buffer it
  // had taken over, since nothing else here frees those buffers.
  EXPECT_EQ(dudaved_bloques_vivos(), vivos);
}

// Separates two refusals: a null address or a null variable, told apart by the asterisk in the
// condition, and a length of 0, where a real buffer exists and ownership must not move.
TEST(FichmemCrea, EntregaRechazadaNoTomaNada) {
  Grabadora g;
  EXPECT_EQ(fichmem_crea_original(nullptr, 4), nullptr);
  uint8_t *nulo = nullptr;
  EXPECT_EQ(fichmem_crea_original(&nulo, 4), nullptr);
  char **sin_variable = nullptr;
  EXPECT_EQ(fichmem_crea_desde_cadena(sin_variable), nullptr);
  char *cad_nula = nullptr;
  EXPECT_EQ(fichmem_crea_desde_cadena(&cad_nula), nullptr);
  EXPECT_EQ(condiciones(g), (V{"(bitsArchivo) != NULL", "(*bitsArchivo) != NULL", "(cadena) != NULL",
                               "(*cadena) != NULL"}));
  // Drops the four reports checked above, so the next comparison sees just the two about length.
  g.limpia();
  // A refused length leaves the buffer with the caller.
  uint8_t *buf = buffer_rastreado("abc");
  EXPECT_EQ(fichmem_crea_original(&buf, 0), nullptr);
  EXPECT_NE(buf, nullptr);
  // An empty string is still an allocated block with a terminator. Its length of 0 gets it
  // refused, so this test must release it at the end, as it does with buf.
  char *vacia = cad_copia_cadena("");
  EXPECT_EQ(fichmem_crea_desde_cadena(&vacia), nullptr);
  EXPECT_NE(vacia, nullptr);
  EXPECT_EQ(condiciones(g), (V{"longitud > 0", "longitud > 0"}));
  dudaved_free_pp(&buf, 1);
  dorudar_destruye(&vacia);
}

// ---- positioned access ------------------------------------------------------

TEST(FichmemPosicion, ValoresLittleEndianEnCualquierPosicion) {
  Grabadora g;
  fichmem_t *f = fichmem_crea(std::string(9, '\0').data(), 9);
  // The lowest byte goes first, so 0x01020304 is stored as 04 03 02 01. Reading two bytes at the
  // same place therefore gives 0x0304, the low half.
  fichmem_escribe_ulong_en_posicion(f, 0, 0x01020304);
  EXPECT_EQ(bytes_de(f).substr(0, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(fichmem_lee_ulong_en_posicion(f, 0), 0x01020304u);
  EXPECT_EQ(fichmem_lee_ushort_en_posicion(f, 0), 0x0304u);
  fichmem_escribe_ulong_en_posicion(f, 5, 0xA1B2C3D4);  // odd, and exactly longitud - 4
  EXPECT_EQ(bytes_de(f).substr(5), std::string("\xD4\xC3\xB2\xA1", 4));
  EXPECT_EQ(fichmem_lee_ulong_en_posicion(f, 5), 0xA1B2C3D4u);
  // The nine bytes are now 04 03 02 01 00 D4 C3 B2 A1. Offset 3 covers 01 00 D4 C3, which reads as
  // 0xC3D40001 and spans both writes and the untouched zero between them.
  EXPECT_EQ(fichmem_lee_ulong_en_posicion(f, 3), 0xC3D40001u);
  EXPECT_EQ(fichmem_lee_ushort_en_posicion(f, 7), 0xA1B2u);
  EXPECT_EQ(g.cuantos(), 0u);

  // One byte past the end: longitud - 3 for a 4-byte value, longitud - 1 for 2 bytes.
  std::string antes = bytes_de(f);
  // 6 + 4 = 10 exceeds the length of 9, so the write must leave the contents alone, including the
  // three bytes that would still have fitted.
  fichmem_escribe_ulong_en_posicion(f, 6, 0xFFFFFFFF);
  EXPECT_EQ(fichmem_lee_ulong_en_posicion(f, 6), 0u);
  EXPECT_EQ(fichmem_lee_ushort_en_posicion(f, 8), 0u);
  // Added in 32 bits, 0xFFFFFFFF + 4 would wrap to 3 and pass as inside the file. The sum has to
  // be made in a wider type for this to be refused.
  EXPECT_EQ(fichmem_lee_ulong_en_posicion(f, 0xFFFFFFFF), 0u);
  EXPECT_EQ(bytes_de(f), antes);
  // One report for each of the four refused calls: one write and three reads.
  EXPECT_EQ(condiciones(g), V(4, "posicion + size <= fichmem->longitud"));
  fichmem_destruye(&f);
}

// The position counts bytes and the size counts 16-bit characters. Two characters at position 3
// fill bytes 3 to 6, so "012" and "789" stay around them.
TEST(FichmemPosicion, TramosAnchosSeCuentanEnCaracteres) {
  fichmem_t *f = fichmem_crea_de_cadena("0123456789");
  const char16_t dos[] = u"AB";
  fichmem_escribe_buffer_u(f, 3, dos, 2);
  // The literal is split before 789 because \0 followed directly by 7 would be read as the single
  // octal escape \07.
  EXPECT_EQ(bytes_de(f), std::string("012A\0B\0" "789", 10));
  char16_t leido[2] = {};
  fichmem_lee_buffer_u(f, 3, leido, 2);
  EXPECT_EQ(leido[0], u'A');
  EXPECT_EQ(leido[1], u'B');
  char b[3] = {};
  fichmem_escribe_buffer(f, 8, "xy", 2);  // ends exactly at longitud
  fichmem_lee_buffer(f, 7, b, 3);
  EXPECT_EQ(std::string(b, 3), "7xy");
  fichmem_destruye(&f);
}

TEST(FichmemPosicion, ComprobacionesEnOrdenSinTocarNada) {
  fichmem_t *f = fichmem_crea_de_cadena("abcdef");
  char b[8] = {};
  struct Caso {
    const char *que;
    std::function<void()> llamada;
    V esperado;
  };
  // The huge sizes are chosen to wrap to harmless values. 2 + (2^64 - 2) gives 0, and 2^63 + 1
  // wide characters doubled give 2 bytes, which would fit in the six. A check that let the sum or
  // the product wrap would accept them.
  const Caso casos[] = {
      {"nulo", [&] { fichmem_lee_buffer(nullptr, 0, b, 1); }, {"(fichmem) != NULL"}},
      {"size 0", [&] { fichmem_escribe_buffer(f, 0, "x", 0); }, {"size > 0"}},
      {"fuera", [&] { fichmem_lee_buffer(f, 4, b, 3); }, {"posicion + size <= fichmem->longitud"}},
      {"buffer nulo", [&] { fichmem_escribe_buffer(f, 0, nullptr, 2); }, {"(buffer) != NULL"}},
      {"todo mal", [&] { fichmem_lee_buffer(f, 7, nullptr, 0); },
       {"size > 0", "posicion + size <= fichmem->longitud", "(buffer) != NULL"}},
      // A size near 2^64 must not wrap round the bounds check.
      {"enorme", [&] { fichmem_lee_buffer(f, 2, b, UINT64_MAX - 1); }, {"posicion + size <= fichmem->longitud"}},
      {"ancho enorme", [&] { fichmem_escribe_buffer_u(f, 0, u"x", (UINT64_MAX / 2) + 2); },
       {"posicion + size <= fichmem->longitud"}},
      {"ancho 0", [&] { fichmem_escribe_buffer_u(f, 0, u"x", 0); }, {"size > 0"}},
  };
  for (auto &c : casos) {
    Grabadora g;
    c.llamada();
    EXPECT_EQ(condiciones(g), c.esperado) << c.que;
  }
  // The contents and the zeroed read buffer are compared once, after the whole table, so a stray
  // write by any case shows up here.
  EXPECT_EQ(bytes_de(f), "abcdef");
  EXPECT_EQ(std::string(b, 8), std::string(8, '\0'));
  fichmem_destruye(&f);
}

TEST(FichmemPosicion, RegistroRotoSeInformaYNoSeUsa) {
  uint8_t byte = 'z';
  // These records are built by hand because the creators refuse such values: one has bytes but
  // length 0, the other a length but no bytes. They live on the stack and are not passed to
  // fichmem_destruye.
  fichmem_t roto{&byte, 0, nullptr};
  fichmem_t sin_bytes{nullptr, 4, nullptr};
  Grabadora g;
  EXPECT_EQ(fichmem_lee_ulong_en_posicion(&roto, 0), 0u);
  EXPECT_EQ(fichmem_lee_ulong_en_posicion(&sin_bytes, 0), 0u);
  EXPECT_EQ(fichmem_copia(&sin_bytes), nullptr);
  EXPECT_EQ(condiciones(g), (V{"fichmem->longitud > 0", "(fichmem->bitsArchivo) != NULL",
                               "(fichmem->bitsArchivo) != NULL"}));
  EXPECT_EQ(byte, 'z');
}

// ---- copies, comparison, checksum -----------------------------------------------

TEST(FichmemCopia, ContenidoYCadenaConCeroFinal) {
  // The inner zero is why the copies are compared with memcmp: a string comparison would stop
  // after 'a' and miss the 'b'.
  const char datos[] = {'a', 0, 'b'};
  fichmem_t *f = fichmem_crea(datos, 3);
  uint8_t *c = fichmem_copia_contenido(f);
  char *s = fichmem_copia_contenido_como_cadena(f);
  EXPECT_EQ(std::memcmp(c, datos, 3), 0);
  EXPECT_EQ(std::memcmp(s, datos, 3), 0);
  // The string form has one byte more than the contents, so index 3 is valid to read here; the
  // plain copy in c is compared over its three bytes only.
  EXPECT_EQ(s[3], 0);
  EXPECT_NE(c, f->bitsArchivo);
  zuzive_libera(reinterpret_cast<void **>(&c));
  zuzive_libera_texto(&s);

  fichmem_t *g = fichmem_copia(f);
  EXPECT_EQ(fichmem_sonIguales(f, g), CIERTO);
  EXPECT_NE(g->bitsArchivo, f->bitsArchivo);
  fichmem_t *prefijo = fichmem_crea(datos, 2);
  // The first two bytes are equal, so only the length can tell these apart. Both orders are tried
  // because a comparison bounded by one side's length could accept the shorter one.
  EXPECT_EQ(fichmem_sonIguales(f, prefijo), FALSO);
  EXPECT_EQ(fichmem_sonIguales(prefijo, f), FALSO);
  // Changing the copy must leave f as it was, which shows that the two have separate bytes. It
  // also places the difference in the last byte, behind the inner zero.
  g->bitsArchivo[2] = 'c';
  EXPECT_EQ(fichmem_sonIguales(f, g), FALSO);
  // The value expected is the plain sum of the bytes, 97 + 0 + 98 = 195.
  EXPECT_EQ(fichmem_calcula_crc32(f), uint32_t('a' + 'b'));
  {
    // Each of the three calls gets one null fichmem and answers FALSO, 0 or null, with three
    // reports between them.
    Grabadora r;
    EXPECT_EQ(fichmem_sonIguales(f, nullptr), FALSO);
    EXPECT_EQ(fichmem_calcula_crc32(nullptr), 0u);
    EXPECT_EQ(fichmem_convierte_a_cadena_base64(nullptr), nullptr);
    EXPECT_EQ(r.cuantos(), 3u);
  }
  fichmem_destruye(&f);
  fichmem_destruye(&g);
  fichmem_destruye(&prefijo);
}

// A null address and a null variable are both reported, and with the same condition text, unlike
// the hand-over creators, which tell the two apart. Destroying a variable that is already null is
// therefore not silent.
TEST(FichmemDestruye, VariableNulaYDireccionNula) {
  Grabadora g;
  fichmem_destruye(nullptr);
  fichmem_t *nulo = nullptr;
  fichmem_destruye(&nulo);
  EXPECT_EQ(condiciones(g), (V{"(fichmem) != NULL", "(fichmem) != NULL"}));
}

// ---- assembly -----------------------------------------------------------------

std::vector<int> s_orden;
// The suppliers take no arguments, so what they return and what they record has to live at
// namespace scope. The fixture owns both pieces, and the suppliers only lend them.
fichmem_t *s_ab = nullptr;
fichmem_t *s_cde = nullptr;
// Raised by i_cde if the watched destination is already filled while the sources are still being
// called.
bool s_copiado_antes_de_tiempo = false;
// Address of the variable a test wants watched. It stays null in tests that do not watch one, and
// i_cde checks for that.
fichmem_t **s_destino = nullptr;

// Logs 1 for each call, so s_orden shows how often and in what order the sources were asked.
const fichmem_t *i_ab() {
  s_orden.push_back(1);
  return s_ab;
}
const fichmem_t *i_cde() {
  s_orden.push_back(2);
  // The destination is filled only after the last supplier has returned.
  if (s_destino && *s_destino) s_copiado_antes_de_tiempo = true;
  return s_cde;
}
// A valid function that supplies no piece, as opposed to a null function pointer. The two are
// reported under different conditions.
const fichmem_t *i_nulo() { return nullptr; }

// Gives each test fresh pieces of unequal length, 2 and 3 bytes, so swapped or misplaced pieces
// change the assembled contents. The shared log and flag are reset as well, because they outlive a
// single test.
class FichmemGenera : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ab = fichmem_crea_de_cadena("ab");
    s_cde = fichmem_crea_de_cadena("cde");
    s_orden.clear();
    s_copiado_antes_de_tiempo = false;
  }
  void TearDown() override {
    fichmem_destruye(&s_ab);
    fichmem_destruye(&s_cde);
    // The address belongs to a local variable of the test that has just ended, so it must not be
    // kept for the next call of i_cde.
    s_destino = nullptr;
  }
};

TEST_F(FichmemGenera, DosPiezasSeguidasConCeroFinal) {
  fichmem_t *f = nullptr;
  s_destino = &f;
  fichmem_genera_contenido2(&f, i_ab, i_cde);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->longitud, 5u);
  EXPECT_EQ(bytes_de(f), "abcde");
  // The zero lies just behind the five counted bytes, so the assembled contents can also be read
  // as a string without the length including it.
  EXPECT_EQ(f->bitsArchivo[5], 0);
  EXPECT_EQ(f->mapeo, nullptr);
  EXPECT_EQ(bytes_de(s_ab), "ab");
  EXPECT_EQ(bytes_de(s_cde), "cde");
  EXPECT_EQ(s_orden, (std::vector<int>{1, 2}));
  EXPECT_FALSE(s_copiado_antes_de_tiempo);
  fichmem_destruye(&f);
}

// Every member, by its own N: the pieces alternate ab, cde.
TEST_F(FichmemGenera, CadaMiembroLlamaASusNFuentesEnOrden) {
  struct Miembro {
    size_t n;
    std::function<void(fichmem_t **)> llama;
  };
// Odd positions get i_ab and even ones i_cde. The expected text and order below are built with the
// same parity, counting from 1, so the two must change together.
#define ZZ_F(i) ((i) % 2 ? i_ab : i_cde)
// Pasting n into both names pairs the assembly function with the list of that many sources.
// Written this way, a member cannot be called with another member's number of sources.
#define ZZ_MIEMBRO(n) {n, [](fichmem_t **f) { fichmem_genera_contenido##n(f, FICHMEM_I_R##n(ZZ_F)); }},
  const Miembro miembros[] = {FICHMEM_GENERA_MIEMBROS(ZZ_MIEMBRO)};
#undef ZZ_MIEMBRO
#undef ZZ_F
  // Without this count, a member dropped from the list would go untested and the loop would still
  // pass.
  ASSERT_EQ(std::size(miembros), 21u);
  for (auto &m : miembros) {
    // The log grows with each supplier call, so it is emptied for each member; otherwise the order
    // would also hold the calls of the members before it.
    s_orden.clear();
    fichmem_t *f = nullptr;
    m.llama(&f);
    ASSERT_NE(f, nullptr) << m.n;
    std::string esperado;
    std::vector<int> orden;
    // Builds the expectation from the member's own n. For n = 3 the text is "abcdeab" and the
    // order 1, 2, 1.
    for (size_t i = 1; i <= m.n; ++i) {
      esperado += i % 2 ? "ab" : "cde";
      orden.push_back(i % 2 ? 1 : 2);
    }
    EXPECT_EQ(bytes_de(f), esperado) << m.n;
    EXPECT_EQ(f->bitsArchivo[f->longitud], 0);
    EXPECT_EQ(s_orden, orden) << m.n;
    fichmem_destruye(&f);
  }
}

TEST_F(FichmemGenera, FuentesOPiezasNulasDejanLaVariableNula) {
  // Taken after the fixture has made its pieces, so the comparison at the end covers just what
  // this test and the failed assemblies allocate.
  int64_t vivos = dudaved_bloques_vivos();
  {
    Grabadora g;
    fichmem_t *f = nullptr;
    // The null source sits in the middle, with good ones on both sides. One report is expected and
    // no partly assembled result.
    fichmem_genera_contenido3(&f, i_ab, nullptr, i_cde);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(condiciones(g), (V{"(fncptr_dame_contenido_const) != NULL"}));
  }
  {
    Grabadora g;
    fichmem_t *f = nullptr;
    // Here the function exists but returns null, so the fault appears only once it has been
    // called.
    fichmem_genera_contenido2(&f, i_nulo, i_ab);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(condiciones(g), (V{"(fichmem_trozo) != NULL"}));
  }
  {
    Grabadora g;
    fichmem_genera_contenido2(nullptr, i_ab, i_cde);
    fichmem_t *ocupada = fichmem_crea_de_cadena("ya");
    // Keeps the old address: replacing an occupied variable would lose the block it holds, so the
    // call must refuse and leave the pointer and its contents as they were.
    fichmem_t *antes = ocupada;
    fichmem_genera_contenido2(&ocupada, i_ab, i_cde);
    EXPECT_EQ(ocupada, antes);  // left as it was, not dropped
    EXPECT_EQ(bytes_de(ocupada), "ya");
    EXPECT_EQ(condiciones(g), (V{"(fichmem) != NULL", "*fichmem == NULL"}));
    fichmem_destruye(&ocupada);
  }
  EXPECT_EQ(dudaved_bloques_vivos(), vivos);
}

// ---- release at exit ------------------------------------------------------------

fichmem_t *s_al_salir = nullptr;
// Stays null from registration to release, to show that an empty variable is accepted at exit.
// Both variables have static storage, so the registered addresses remain valid after the function
// that registers them returns.
fichmem_t *s_al_salir_vacia = nullptr;

// Run by name from the test below, which expects 0. Each check returns its own number, so a
// failure tells which one it was.
ZZ_HIJA(hija_registra_atexit) {
  int64_t vivos = dudaved_bloques_vivos();
  fichmem_registra_atexit_contenido(&s_al_salir);
  fichmem_registra_atexit_contenido(&s_al_salir_vacia);
  // Put in after the registration: this is the one released.
  s_al_salir = fichmem_crea_de_cadena("fijo");
  // Makes sure the new fichmem is counted; if it were not, the equality checked after the release
  // would prove nothing.
  if (dudaved_bloques_vivos() <= vivos) return 10;
  // Runs the registered releases now instead of waiting for the real exit, while there is still
  // code left to look at the result.
  atexit_ejecuta_pendientes();
  if (s_al_salir != nullptr) return 11;
  if (s_al_salir_vacia != nullptr) return 12;
  if (dudaved_bloques_vivos() != vivos) return 13;
  return 0;
}

TEST(FichmemAtexit, DestruyeLoQueLaVariableTieneAlSalir) {
  EXPECT_EQ(zztest::hijo_ejecuta("hija_registra_atexit"), 0);
  Grabadora g;
  fichmem_registra_atexit_contenido(nullptr);
  EXPECT_EQ(condiciones(g), (V{"(fichmem) != NULL"}));
}

// ---- field lookup ------------------------------------------------------------------

struct CasoVariable {
  const char *contenido;
  const char *inicio;
  const char *fin;
  int16_t respuesta;
  // Offset just past the first start mask, filled in even when the answer is FALSO.
  uint32_t pos;
  // Offset of the first end mask minus pos, in unsigned arithmetic. With the end mask at 1 and pos
  // at 10 it wraps to 2^64 - 9.
  uint64_t tam;
};

TEST(FichmemBusca, CampoVariableEntreMascaras) {
  // In the first row "aY" is at 1, so the field starts at 1 + 2 = 3; "Zb" is at 8 and the size is
  // 8 - 3 = 5. CIERTO needs both masks to occur exactly once and at least one byte between them.
  // Sizes are in bytes, so the two-byte ñ of the last row puts its field at 2.
  const CasoVariable casos[] = {
      {"XaYvalueZbW", "aY", "Zb", CIERTO, 3, 5},
      {"XaYvaaYlueZbW", "aY", "Zb", FALSO, 3, 7},   // start mask twice: first occurrence
      {"XaYvalueZbZbW", "aY", "Zb", FALSO, 3, 5},   // end mask twice
      {"XaYZbW", "aY", "Zb", FALSO, 3, 0},          // adjacent: empty field
      {"XZbvalueaYW", "aY", "Zb", FALSO, 10, uint64_t(1) - 10},
      {"aaa", "aa", "a", FALSO, 2, uint64_t(0) - 2},  // overlapping occurrences count
      {"aaYb", "aY", "b", FALSO, 3, 0},              // the end mask right after the start mask
      {"\xc3\xb1" "campo\xe2\x82\xac", "\xc3\xb1", "\xe2\x82\xac", CIERTO, 2, 5},
  };
  for (auto &c : casos) {
    Grabadora g;
    fichmem_t *f = fichmem_crea_de_cadena(c.contenido);
    // 77 is neither an expected position nor an expected size in the table, so an output left
    // unwritten is noticed.
    uint32_t pos = 77;
    uint64_t tam = 77;
    int16_t r = fichmem_dame_posicion_buffer_variable(f, c.inicio, std::strlen(c.inicio), c.fin, std::strlen(c.fin),
                                                      &pos, &tam);
    EXPECT_EQ(r, c.respuesta) << c.contenido;
    EXPECT_EQ(pos, c.pos) << c.contenido;
    EXPECT_EQ(tam, c.tam) << c.contenido;
    EXPECT_EQ(g.cuantos(), 0u) << c.contenido;  // a missing or repeated marker is an answer, not a fault
    fichmem_destruye(&f);
  }
}

TEST(FichmemBusca, MascaraAusenteDaLaMarcaDeNoEncontrado) {
  Grabadora g;
  fichmem_t *f = fichmem_crea_de_cadena("XaYvalueZbW");
  uint32_t pos = 0;
  uint64_t tam = 0;
  EXPECT_EQ(fichmem_dame_posicion_buffer_variable(f, "qq", 2, "Zb", 2, &pos, &tam), FALSO);
  // The mark is given as it is, without the mask's length added: 0xFFFFFFFF + 2 cut to 32 bits
  // would be 1, which looks like a real position.
  EXPECT_EQ(pos, 0xFFFFFFFFu);
  uint64_t p = 0;
  // The unique search has a 64-bit position but uses the same 32-bit mark, so callers must compare
  // with 0xFFFFFFFF and not with a 64-bit -1.
  EXPECT_EQ(zuzive::detail::i_fichmem_busca_unica(f, "qq", 2, false, &p), FALSO);
  EXPECT_EQ(p, 0xFFFFFFFFu);
  EXPECT_EQ(g.cuantos(), 0u);
  fichmem_destruye(&f);
}

TEST(FichmemBusca, ComprobacionesDeLaBusqueda) {
  fichmem_t *f = fichmem_crea_de_cadena("XaYvalueZbW");
  uint32_t pos = 0;
  uint64_t tam = 0;
  struct Caso {
    const char *que;
    std::function<int16_t()> llamada;
    V esperado;
  };
  // Each call has a single bad argument, and just one condition may come back. The wide masks are
  // passed without a size, so an empty one ends up under the same condition as an explicit size of
  // 0.
  const Caso casos[] = {
      {"pos nulo", [&] { return fichmem_dame_posicion_buffer_variable(f, "aY", 2, "Zb", 2, nullptr, &tam); },
       {"(pos_valor) != NULL"}},
      {"tam nulo", [&] { return fichmem_dame_posicion_buffer_variable(f, "aY", 2, "Zb", 2, &pos, nullptr); },
       {"(tam_valor) != NULL"}},
      {"mascara 0", [&] { return fichmem_dame_posicion_buffer_variable(f, "aY", 0, "Zb", 2, &pos, &tam); },
       {"tam_masc > 0"}},
      {"mascara nula", [&] { return fichmem_dame_posicion_buffer_variable(f, nullptr, 2, "Zb", 2, &pos, &tam); },
       {"(buff2) != NULL"}},
      {"fichmem nulo", [&] { return fichmem_dame_posicion_buffer_variable(nullptr, "aY", 2, "Zb", 2, &pos, &tam); },
       {"(fichmem) != NULL"}},
      {"tam_valor 0", [&] { return fichmem_dame_posicion_buffer_constante_u(f, u"a", u"b", 0, &pos); },
       {"tam_valor > 0"}},
      {"pos nulo u", [&] { return fichmem_dame_posicion_buffer_constante_u(f, u"a", u"b", 1, nullptr); },
       {"(pos_valor) != NULL"}},
      {"mascara vacía u", [&] { return fichmem_dame_posicion_buffer_constante_u(f, u"", u"b", 1, &pos); },
       {"tam_masc > 0"}},
  };
  for (auto &c : casos) {
    Grabadora g;
    EXPECT_EQ(c.llamada(), FALSO) << c.que;
    EXPECT_EQ(condiciones(g), c.esperado) << c.que;
  }
  fichmem_destruye(&f);
}

TEST(FichmemBusca, MascaraDeTamanyo0SeInformaConLaMascara) {
  fichmem_t *f = fichmem_crea_de_cadena("XaYvalueZbW");
  uint32_t pos = 0;
  uint64_t tam = 0;
  struct Caso {
    const char *mascara_inicio;
    uint64_t tam_inicio;
    const char *mascara_fin;
    uint64_t tam_fin;
    const char *texto;
  };
  // The zero size is tried on the start mask and then on the end mask. The message has to carry
  // the text of the mask at fault, so a report that took the other one would fail.
  const Caso casos[] = {{"aY", 0, "Zb", 2, "aY"}, {"aY", 2, "<fin>", 0, "<fin>"}};
  for (const auto &c : casos) {
    SCOPED_TRACE(c.texto);
    Grabadora g;
    EXPECT_EQ(fichmem_dame_posicion_buffer_variable(f, c.mascara_inicio, c.tam_inicio, c.mascara_fin, c.tam_fin,
                                                    &pos, &tam),
              FALSO);
    auto v = g.informes();
    // Stops the test unless there is exactly one report, because v[0] is read next.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].condicion, "tam_masc > 0");
    EXPECT_TRUE(v[0].con_mensaje);
    EXPECT_EQ(v[0].mensaje, c.texto);
  }
  fichmem_destruye(&f);
}

// A mask given with size 0 need not be terminated: the report carries at
// most its first 256 units and reads no further (a mask that is not
// terminated within them ends where an inaccessible page begins), in valid
// UTF-8 (what is not becomes U+FFFD).
class AlFinalDeUnaPagina {
 public:
  AlFinalDeUnaPagina() : base_(zztest::dos_paginas_la_segunda_inaccesible(pagina_)) {}
  ~AlFinalDeUnaPagina() { zztest::libera_dos_paginas(base_, pagina_); }
  // Must be checked before pon, which computes addresses from base_ without testing it.
  bool ok() const { return base_ != nullptr; }
  // The bytes, followed by zeros up to `hueco` bytes, where the
  // inaccessible page begins.
  const void *pon(const void *bytes, size_t n, size_t hueco) {
    // A mask longer than the gap gets no padding, so its last byte is the last readable one and it
    // has no terminator. "<a>" in a gap of 256 is followed by 253 zeros instead. The gap must not
    // exceed one page.
    if (hueco < n) hueco = n;
    char *d = base_ + pagina_ - hueco;
    std::memset(d, 0, hueco);
    std::memcpy(d, bytes, n);
    return d;
  }

 private:
  // Declared before base_ on purpose: members are initialised in declaration order, so this 0 is
  // set before the constructor's call fills in the page size. With the order reversed, the 0 would
  // overwrite it.
  size_t pagina_ = 0;
  char *base_;
};

TEST(FichmemBusca, MascaraDeTamanyo0SinTerminarSeInformaAcotadaYEnUtf8) {
  fichmem_t *f = fichmem_crea_de_cadena("XaYvalueZbW");
  AlFinalDeUnaPagina pagina;
  ASSERT_TRUE(pagina.ok());
  const std::string fffd = "\xEF\xBF\xBD";
  struct Caso {
    std::string mascara;  // 8-bit, with a terminator only within 256 bytes
    std::string texto;
  };
  // Bytes that are not UTF-8 become one U+FFFD each, here \xFF and the unfinished \xC3. Text cut
  // at the limit ends in "...", and so does a mask of exactly 256 units, because no terminator was
  // seen within them. A zero inside the limit ends the text, giving "ab".
  const Caso casos[] = {
      {"<a>", "<a>"},
      {"<\xC3\xB1>", "<\xC3\xB1>"},  // UTF-8 stays as it is
      {"\xFF<a>\xC3", fffd + "<a>" + fffd},
      {std::string(300, 'x'), std::string(256, 'x') + "..."},
      {std::string(256, 'w'), std::string(256, 'w') + "..."},
      {"ab" + std::string(1, '\0') + "cd", "ab"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.texto);
    const void *m = pagina.pon(c.mascara.data(), c.mascara.size(), 256);
    Grabadora g;
    uint32_t pos = 0;
    uint64_t tam = 0;
    EXPECT_EQ(fichmem_dame_posicion_buffer_variable(f, m, 0, "Zb", 2, &pos, &tam), FALSO);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].condicion, "tam_masc > 0");
    EXPECT_EQ(v[0].mensaje, c.texto);
  }
  struct CasoAncho {
    std::u16string mascara;
    std::string texto;
  };
  // U+1F600 takes two 16-bit units and comes out as four UTF-8 bytes. A surrogate without its
  // partner, low or high, becomes U+FFFD.
  const CasoAncho anchos[] = {
      {u"<a>", "<a>"},
      {u"<\u00F1\U0001F600>", "<\xC3\xB1\xF0\x9F\x98\x80>"},
      {std::u16string(u"\xDC80<") + u"\xD83D", fffd + "<" + fffd},
      {std::u16string(300, u'y'), std::string(256, 'y') + "..."},
      {std::u16string(256, u'v'), std::string(256, 'v') + "..."},
  };
  for (const auto &c : anchos) {
    SCOPED_TRACE(c.texto);
    // The same limit of 256 units is 512 bytes here, so the gap doubles along with the size of the
    // mask.
    const void *m = pagina.pon(c.mascara.data(), c.mascara.size() * 2, 512);
    Grabadora g;
    uint64_t p = 0;
    // Calls the inner search directly because it takes a size, here 0, together with the wide
    // flag; the public wide lookup has no parameter for the size of a mask.
    EXPECT_EQ(zuzive::detail::i_fichmem_busca_unica(f, m, 0, true, &p), FALSO);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].condicion, "tam_masc > 0");
    EXPECT_EQ(v[0].mensaje, c.texto);
  }
  fichmem_destruye(&f);
}

// Wide masks: "<a>" + tam_valor characters + "</a>", placed at an odd offset.
TEST(FichmemBusca, MascarasAnchasEnPosicionImpar) {
  std::u16string texto = u"<a>VALOR</a>";
  std::string bytes = "#";  // one byte first: every character starts at an odd offset
  bytes.append(reinterpret_cast<const char *>(texto.data()), texto.size() * 2);
  bytes += "tail";
  fichmem_t *f = fichmem_crea(bytes.data(), bytes.size());
  // One byte of prefix plus the three characters of "<a>" at two bytes each, which makes 7.
  const uint32_t esperado = 1 + 3 * 2;
  // Only the exact size of 5 may match, with one below and one above refused. The position is the
  // same for the three, since it depends on the start mask alone.
  for (uint64_t t : {4, 5, 6}) {
    uint32_t pos = 0;
    int16_t r = fichmem_dame_posicion_buffer_constante_u(f, u"<a>", u"</a>", t, &pos);
    EXPECT_EQ(r, t == 5 ? CIERTO : FALSO) << t;
    EXPECT_EQ(pos, esperado) << t;
  }
  // 2 × tam_valor must not wrap round onto the real gap.
  uint32_t pos = 0;
  // Doubled, 5 + 2^63 is 2^64 + 10, which wraps to 10 bytes, exactly the gap that "VALOR" leaves.
  EXPECT_EQ(fichmem_dame_posicion_buffer_constante_u(f, u"<a>", u"</a>", 5 + (uint64_t(1) << 63), &pos), FALSO);
  char16_t leido[5];
  fichmem_lee_buffer_u(f, esperado, leido, 5);
  EXPECT_EQ(std::u16string(leido, 5), u"VALOR");
  // Masks with characters of 0x80 and above.
  std::u16string acentos = u"ñ€campo€ñ";
  fichmem_t *g = fichmem_crea(acentos.data(), acentos.size() * 2);
  EXPECT_EQ(fichmem_dame_posicion_buffer_constante_u(g, u"ñ€", u"€ñ", 5, &pos), CIERTO);
  EXPECT_EQ(pos, 4u);
  fichmem_destruye(&f);
  fichmem_destruye(&g);
}

// The plain scan the unique search must agree with, offset by offset.
int16_t i_busca_sencilla(const std::string &s, const std::string &m, uint64_t *pos) {
  *pos = 0xFFFFFFFF;
  // Stays FALSO with the not-found mark if nothing matches. On a second match the scan returns
  // FALSO but keeps the first position, which is what the real search must report too.
  int16_t encontrado = FALSO;
  // The sum on the left avoids s.size() - m.size(), which would wrap for a mask longer than the
  // text. Moving one byte at a time also finds overlapping occurrences.
  for (size_t i = 0; i + m.size() <= s.size(); ++i) {
    if (std::memcmp(s.data() + i, m.data(), m.size()) == 0) {
      if (*pos != 0xFFFFFFFF) return FALSO;
      encontrado = CIERTO;
      *pos = i;
    }
  }
  return encontrado;
}

TEST(FichmemBusca, BusquedaUnicaIgualQueLaSencilla) {
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 r(11);
  for (int vuelta = 0; vuelta < 3000; ++vuelta) {
    // Small alphabets make repeated and overlapping occurrences common;
    // lengths cross the 32-byte steps of the vector scan.
    size_t n = 1 + r() % 200;
    int alfabeto = static_cast<int>(2 + r() % 3);
    std::string s(n, 'a');
    for (auto &c : s) c = static_cast<char>('a' + r() % alfabeto);
    size_t tm = 1 + r() % 6;
    std::string m(tm, 'a');
    for (auto &c : m) c = static_cast<char>('a' + r() % alfabeto);
    // About a third of the masks are cut from the text itself, so they certainly occur, and their
    // length of up to 40 bytes goes beyond one 32-byte step. substr shortens those that reach the
    // end.
    if (r() % 3 == 0) m = s.substr(r() % n, 1 + r() % 40);
    if (m.empty()) continue;
    fichmem_t *f = fichmem_crea(s.data(), s.size());
    uint64_t p_ref = 0, p = 0;
    int16_t ref = i_busca_sencilla(s, m, &p_ref);
    ASSERT_EQ(zuzive::detail::i_fichmem_busca_unica(f, m.data(), m.size(), false, &p), ref) << s << " / " << m;
    if (ref) {
      ASSERT_EQ(p, p_ref) << s << " / " << m;
    }
    // Position after FALSO: the first occurrence, or the not-found mark.
    if (!ref) {
      // The raw search answers -1 when nothing is found, while the unique search gives 0xFFFFFFFF,
      // hence the translation before comparing. Its result is checked against std::string::find as
      // well.
      int64_t primero = zuzive::detail::i_fichmem_busca_desde(f->bitsArchivo, f->longitud, reinterpret_cast<const uint8_t *>(m.data()),
                                              m.size(), 0);
      ASSERT_EQ(p, primero < 0 ? 0xFFFFFFFFu : uint64_t(primero));
      size_t q = s.find(m);
      ASSERT_EQ(primero, q == std::string::npos ? -1 : int64_t(q));
    }
    // The search of our own that stands for memmem where there is none, from
    // every start: the first occurrence at or after it.
    for (size_t desde = 0; desde <= n; desde += 1 + desde / 8) {
      const auto *b = reinterpret_cast<const uint8_t *>(s.data());
      const uint8_t *e = zuzive::detail::i_fichmem_busca_bytes(b + desde, n - desde,
                                                               reinterpret_cast<const uint8_t *>(m.data()), m.size());
      const size_t q = s.find(m, desde);
      // The pointer is measured from the beginning of the text and not from desde, to match the
      // offsets that find returns.
      ASSERT_EQ(e == nullptr ? std::string::npos : size_t(e - b), q) << s << " / " << m << " desde " << desde;
    }
    fichmem_destruye(&f);
  }
}

// The first two occurrences of m in s, by the plain scan.
std::pair<int64_t, int64_t> i_dos_primeras(const std::string &s, const std::string &m) {
  // -1 stands for an occurrence that does not exist, in either half of the pair. The scan stops at
  // the second match, and overlapping ones count.
  int64_t a = -1;
  for (size_t i = 0; i + m.size() <= s.size(); ++i)
    if (std::memcmp(s.data() + i, m.data(), m.size()) == 0) {
      if (a >= 0) return {a, int64_t(i)};
      a = int64_t(i);
    }
  return {a, -1};
}

// The one-pass search of two masks, on every scan this CPU has (forced one
// after the other), against the plain scan of each mask; and the field
// lookup built on it against the two unique searches it replaces.
TEST(FichmemBusca, LosDosMarcadoresEnUnaPasadaEnCadaCamino) {
  for (int nivel : {2, 1, 0}) {
    int en_uso = zuzive::detail::i_fichmem_fuerza_camino(nivel);
    if (en_uso != nivel) continue;  // not on this CPU
    // The seed depends on the level, so the scans are not all tried on the same texts.
    std::mt19937 r(23 + nivel);
    for (int vuelta = 0; vuelta < 4000; ++vuelta) {
      // Lengths cross the 32- and 64-byte steps; masks of different sizes
      // stop the vector loop at different places.
      size_t n = 1 + r() % 300;
      int alfabeto = 2 + r() % 4;
      std::string s(n, 'a');
      for (auto &c : s) c = static_cast<char>('a' + r() % alfabeto);
      std::string m[2];
      for (auto &x : m) {
        x.assign(1 + r() % 7, 'a');
        for (auto &c : x) c = static_cast<char>('a' + r() % alfabeto);
        // These masks can be up to 70 bytes long, more than one 64-byte step, and are sure to
        // occur in the text.
        if (r() % 3 == 0) x = s.substr(r() % n, 1 + r() % 70);
      }
      int64_t primero[2], segundo[2];
      // One call fills both arrays, with index 0 for the first mask and 1 for the second. The
      // masks are drawn independently, so they may overlap, be equal or come in either order.
      zuzive::detail::i_fichmem_busca_par(reinterpret_cast<const uint8_t *>(s.data()), s.size(),
                                          reinterpret_cast<const uint8_t *>(m[0].data()), m[0].size(),
                                          reinterpret_cast<const uint8_t *>(m[1].data()), m[1].size(), primero,
                                          segundo);
      for (int k = 0; k < 2; ++k) {
        auto ref = i_dos_primeras(s, m[k]);
        ASSERT_EQ(primero[k], ref.first) << nivel << " " << s << " / " << m[k];
        ASSERT_EQ(segundo[k], ref.second) << nivel << " " << s << " / " << m[k];
      }
      fichmem_t *f = fichmem_crea(s.data(), s.size());
      uint64_t p1 = 0, p2 = 0;
      int16_t a = zuzive::detail::i_fichmem_busca_unica(f, m[0].data(), m[0].size(), false, &p1);
      int16_t b = zuzive::detail::i_fichmem_busca_unica(f, m[1].data(), m[1].size(), false, &p2);
      uint32_t pos = 7;
      uint64_t tam = 7;
      int16_t campo = fichmem_dame_posicion_buffer_variable(f, m[0].data(), m[0].size(), m[1].data(), m[1].size(),
                                                            &pos, &tam);
      // Kept in 64 bits so that a missing start mask stays visible: 0xFFFFFFFF + 2 is 0x100000001,
      // above the 32-bit range.
      uint64_t inicio = p1 + m[0].size();
      // Strictly greater, because p2 equal to inicio means an empty field, and a smaller p2 an end
      // mask that begins before the start mask has finished.
      ASSERT_EQ(campo, (a && b && p2 > inicio) ? CIERTO : FALSO) << s << " / " << m[0] << " / " << m[1];
      // A start that does not fit in 32 bits is reported as the not-found mark and not cut, which
      // would turn 0x100000001 into 1.
      ASSERT_EQ(pos, inicio > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(inicio));
      // The size uses the full 64-bit start, even where pos has been replaced by the mark, and
      // wraps if the end mask comes first.
      ASSERT_EQ(tam, p2 - inicio);
      fichmem_destruye(&f);
    }
  }
  // The forced scan stays in force after the loop, which ends on level 0, so the highest one is
  // asked for again before later searches run.
  zuzive::detail::i_fichmem_fuerza_camino(2);
}

TEST(FichmemBusca, CuatroGiBOMasRespondeFalso) {
  // A record whose length says 4 GiB over a small buffer: the search must
  // answer without reading past the buffer.
  std::string s = "XaYvalueZbW";
  // The length claims 2^32 bytes while the text has 11, so reading up to it would run far past the
  // string. The bytes belong to s, and the record is not passed to fichmem_destruye.
  fichmem_t grande{reinterpret_cast<uint8_t *>(s.data()), uint64_t(1) << 32, nullptr};
  uint32_t pos = 0;
  uint64_t tam = 0;
  Grabadora g;
  EXPECT_EQ(fichmem_dame_posicion_buffer_variable(&grande, "aY", 2, "Zb", 2, &pos, &tam), FALSO);
  EXPECT_EQ(pos, 0xFFFFFFFFu);
  // The wide lookup must refuse the same length. As with the byte lookup, FALSO is the whole
  // answer and nothing is reported.
  EXPECT_EQ(fichmem_dame_posicion_buffer_constante_u(&grande, u"a", u"b", 1, &pos), FALSO);
  EXPECT_EQ(g.cuantos(), 0u);
}

}  // namespace
